// Linked into every test program that calls the general reader through its
// module: the test programs do not lie beside the module of the build tree,
// as the program does, so the loader is pointed at it through
// VEXLOR_GENERAL_MODULE before main, unless the environment already names
// a module. The programs the tests start inherit the setting.
#include <cstdlib>

#ifndef VEXLOR_GENERAL_MODULE_BUILT
#error "VEXLOR_GENERAL_MODULE_BUILT is the path of the built module (tests/CMakeLists.txt)"
#endif

namespace {

struct BuildTreeModule {
    BuildTreeModule() { setenv("VEXLOR_GENERAL_MODULE", VEXLOR_GENERAL_MODULE_BUILT, 0); }
};

const BuildTreeModule build_tree_module;

}  // namespace
