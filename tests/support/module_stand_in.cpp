// Stand-ins for the general reader's module, for the tests of what the
// program answers when the module it finds is not one it can use
// (tests/test_general_module.cpp). One source, four builds:
//   - plain: a module without the entry function;
//   - VEXLOR_STAND_IN_ENTRY: a module whose entry refuses every host, as a
//     module of another build does;
//   - VEXLOR_STAND_IN_LIBRARY: a shared library;
//   - VEXLOR_STAND_IN_NEEDS_LIBRARY: a module that needs that library,
//     built so that the loader does not find it.
#if defined(VEXLOR_STAND_IN_ENTRY)
extern "C" const void* vexlor_general_module(const void*)
{
    return nullptr;
}
#elif defined(VEXLOR_STAND_IN_LIBRARY)
int general_stand_in_value()
{
    return 1;
}
#elif defined(VEXLOR_STAND_IN_NEEDS_LIBRARY)
int general_stand_in_value();

extern "C" int general_stand_in_call()
{
    return general_stand_in_value();
}
#else
extern "C" int general_stand_in_nothing()
{
    return 0;
}
#endif
