// The accepted producer entries, built from the plain tool names.
#include "extract/producers.h"

#include "tests/support/pdf_builder.h"

#include <gtest/gtest.h>

#include <string>

TEST(AcceptedProducers, EntriesHaveTheLengthsOfTheirNames)
{
    const int expected[ACCEPTED_PRODUCER_COUNT] = {51, 51, 51, 57};
    for (int i = 0; i < ACCEPTED_PRODUCER_COUNT; ++i) {
        SCOPED_TRACE(ACCEPTED_PRODUCER_NAMES[i]);
        int length = 0;
        const char* entry = accepted_producer(i, length);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(length, expected[i]);
        EXPECT_EQ(std::string(entry).size(), static_cast<size_t>(expected[i]));
    }
    int length = -1;
    EXPECT_EQ(accepted_producer(ACCEPTED_PRODUCER_COUNT, length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST(AcceptedProducers, EntriesAreWhatTheToolsWriteAfterTheKey)
{
    // The fixture writer encodes names on its own; both must agree on the
    // bytes before the closing parenthesis.
    for (int i = 0; i < ACCEPTED_PRODUCER_COUNT; ++i) {
        SCOPED_TRACE(ACCEPTED_PRODUCER_NAMES[i]);
        int length = 0;
        std::string entry = accepted_producer(i, length);
        std::string written = fixture::producer_value(ACCEPTED_PRODUCER_NAMES[i]);
        EXPECT_EQ(entry + ")", written);
    }
    int length = 0;
    EXPECT_EQ(std::string(accepted_producer(0, length)),
              " (\\376\\377\\0\\124\\0\\141\\0\\162\\0\\156\\0\\145\\0\\154\\0\\40");
}

TEST(AcceptedProducers, NamesTooLongForAnEntryAreRefused)
{
    char out[PRODUCER_ENTRY_CAPACITY];
    EXPECT_EQ(build_producer_entry("ABCDEFGHIJKLMNOP", out), PRODUCER_ENTRY_CAPACITY - 1);
    EXPECT_EQ(build_producer_entry("ABCDEFGHIJKLMNOPQ", out), -1);
    EXPECT_EQ(build_producer_entry("", out), 15);
}
