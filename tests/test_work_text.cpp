// Tests of the growing text of the structure reader: the codes it passes
// back, growth at the margin's boundary, the decimal writer and the copy.
#include "pdf/work_text.h"

#include "platform/heap.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(WorkText, MakeRoomAnswersTheCallersCodes)
{
    struct Row {
        const char* what;
        long fail_at;        // heap request that fails; 0 for none
        std::size_t used;    // bytes written before the second call
        int first;           // first call: obtains the block
        int second;          // second call, margin GROW_MARGIN
        std::size_t capacity;
    };
    const std::size_t step = GROW_STEP;
    const std::size_t margin = GROW_MARGIN;
    const Row rows[] = {
        {"first block cannot be obtained", 1, 0, -7, 0, 0},
        {"room left", 0, step - margin - 1, 0, 0, step},
        {"exactly the margin left grows", 0, step - margin, 0, 0, 2 * step},
        {"growth fails", 2, step - margin, 0, -8, step},
        {"growth not needed, nothing asked", 2, step - margin - 1, 0, 0, step},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        long live = heap_live_blocks();
        heap_fail_at(row.fail_at);
        WorkText text = {nullptr, nullptr, 0};
        EXPECT_EQ(make_room(text, margin, -7, -8), row.first);
        if (row.first == 0) {
            EXPECT_EQ(text.used, 0u);
            text.used = row.used;
            EXPECT_EQ(make_room(text, margin, -7, -8), row.second);
            EXPECT_EQ(static_cast<std::size_t>(text.end - text.begin), row.capacity);
            EXPECT_EQ(text.used, row.used);
        } else {
            EXPECT_EQ(text.begin, nullptr);
        }
        heap_fail_at(0);
        free_text(text);
        EXPECT_EQ(text.begin, nullptr);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

TEST(WorkText, PutDecimalWritesPlainDigits)
{
    struct Row {
        long long value;
        const char* text;
    };
    const Row rows[] = {{0, "0"}, {7, "7"}, {10, "10"}, {2147483647, "2147483647"},
                        {9223372036854775807LL, "9223372036854775807"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Byte buffer[24] = {};
        Byte* write = buffer;
        put_decimal(write, row.value);
        EXPECT_EQ(std::string(buffer, write), row.text);
    }
}

TEST(WorkText, CopyHoldsExactlyWhatWasWritten)
{
    long live = heap_live_blocks();
    WorkText text = {nullptr, nullptr, 0};
    ASSERT_EQ(make_room(text, GROW_MARGIN, -1, -2), 0);
    put_bytes(text, "12 0\n", 5);
    Byte* copy = copy_text(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy, copy + 5), "12 0\n");
    heap_free(copy);
    heap_fail_at(1);
    EXPECT_EQ(copy_text(text), nullptr);
    heap_fail_at(0);
    free_text(text);
    EXPECT_EQ(heap_live_blocks(), live);
}

}  // namespace

namespace {

// A Block gives its heap block back when it goes, whichever way it goes:
// at the end of its scope, when given another block, or after a move (once,
// by its new owner); a failed request is an empty Block that frees nothing.
TEST(Block, FreesItsBlockOnceWhicheverWayItGoes)
{
    long live = heap_live_blocks();
    struct Row {
        const char* what;
        int steps;  // what is done with the blocks: see the switch
    };
    const Row rows[] = {{"scope ends", 0}, {"assigned another", 1}, {"moved on", 2},
                        {"freed early", 3}, {"moved onto itself", 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            Block first = block_alloc(16);
            ASSERT_FALSE(first.empty());
            EXPECT_EQ(first.size, 16u);
            EXPECT_EQ(heap_live_blocks(), live + 1);
            if (row.steps == 1) {
                first = block_alloc_zeroed(8);
                EXPECT_EQ(first.data[7], 0);
                EXPECT_EQ(heap_live_blocks(), live + 1);
            } else if (row.steps == 2) {
                Block second = std::move(first);
                EXPECT_TRUE(first.empty());
                EXPECT_EQ(first.size, 0u);
                EXPECT_EQ(heap_live_blocks(), live + 1);
            } else if (row.steps == 3) {
                block_free(first);
                EXPECT_TRUE(first.empty());
                EXPECT_EQ(heap_live_blocks(), live);
            } else if (row.steps == 4) {
                Block& same = first;
                first = std::move(same);
                EXPECT_FALSE(first.empty());
            }
        }
        EXPECT_EQ(heap_live_blocks(), live);
    }

    heap_fail_at(1);
    Block refused = block_alloc(32);
    heap_fail_at(0);
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(refused.size, 0u);
    EXPECT_EQ(heap_live_blocks(), live);
}

}  // namespace
