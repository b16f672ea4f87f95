// The entry of a Windows program that is its own general reader's program
// (reader_process.h): vexlor.exe and Vexlor.exe call it before anything
// else. A process started as the reader's child (its first argument
// READER_CHILD_ARGUMENT) serves the program that started it and ends
// there; any other process returns at once, nothing changed.
#ifndef VEXLOR_GENERAL_READER_CHILD_ENTRY_H
#define VEXLOR_GENERAL_READER_CHILD_ENTRY_H

void reader_child_entry();

#endif
