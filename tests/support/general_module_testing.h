// Test support of the general reader's loader (general/general_module.cpp),
// for the suites that call the reader through its module.
#ifndef VEXLOR_TESTS_SUPPORT_GENERAL_MODULE_TESTING_H
#define VEXLOR_TESTS_SUPPORT_GENERAL_MODULE_TESTING_H

// Makes the loader forget its answer: the next call of the reader searches
// for the module again, reading VEXLOR_GENERAL_MODULE anew. A module loaded
// before stays loaded (and is answered again where it is found again), so
// documents opened through it stay good. Not while another thread calls
// the reader.
void general_module_forget();

#endif
