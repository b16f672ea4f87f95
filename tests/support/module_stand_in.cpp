// Stand-ins for the general reader's program, for the tests of what the
// program answers when the reader it finds is not one it can use
// (tests/test_general_module.cpp). One source, four builds:
//   - plain: a program that ends without a word on its channel;
//   - VEXLOR_STAND_IN_ENTRY: a program that says hello as a reader of
//     another build does (another version of the wire);
//   - VEXLOR_STAND_IN_LIBRARY: a shared library;
//   - VEXLOR_STAND_IN_NEEDS_LIBRARY: a program that needs that library,
//     built so that the loader does not find it.
#if defined(VEXLOR_STAND_IN_ENTRY)
#include <unistd.h>

#include <cstdint>

int main()
{
    // A hello frame: its kind (1), its payload's length, a version no
    // build has and a layout.
    uint64_t frame[4] = {1, 16, 999999, 0};
    return write(3, frame, sizeof frame) == static_cast<ssize_t>(sizeof frame) ? 0 : 1;
}
#elif defined(VEXLOR_STAND_IN_LIBRARY)
int general_stand_in_value()
{
    return 1;
}
#elif defined(VEXLOR_STAND_IN_NEEDS_LIBRARY)
int general_stand_in_value();

int main()
{
    return general_stand_in_value();
}
#else
int main()
{
    return 0;
}
#endif
