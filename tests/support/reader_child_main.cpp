// The entry of a Windows suite that calls the general reader as the
// programs do, through its children: the suite's executable is started
// again as the reader's child (general/reader_child_entry.h), and runs its
// tests otherwise.
#include "general/reader_child_entry.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    reader_child_entry();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
