// The accepted producer entries, built from the plain tool names.
#include "extract/producers.h"

#include "extract/run.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The settings every run of a test is made with, and the report of the
// last run, as the tests set and read them.
RunSettings run_settings;
RunReport run_report;

int extract_pages_as_set(const char* input, int first, int last, const char* base,
                         PageObserver observer = nullptr, void* context = nullptr)
{
    return extract_pages(input, first, last, base, observer, context, run_settings, &run_report);
}

// The four producer values as the tools write them after "/Producer",
// byte for byte (the backslashes and digits are the bytes of the file): a
// space, "(", the UTF-16BE mark \376\377, each letter as \0 and its octal
// code, and the space \0\40. They are written out here rather than built,
// so that neither the program's builder nor the fixture writer's is taken
// on trust.
struct AcceptedValue {
    const char* name;
    const char* value;
};
const AcceptedValue ACCEPTED_VALUES[] = {
    {"Tarnel", R"v( (\376\377\0\124\0\141\0\162\0\156\0\145\0\154\0\40)v"},
    {"Veskor", R"v( (\376\377\0\126\0\145\0\163\0\153\0\157\0\162\0\40)v"},
    {"Lumbra", R"v( (\376\377\0\114\0\165\0\155\0\142\0\162\0\141\0\40)v"},
    {"Quindar", R"v( (\376\377\0\121\0\165\0\151\0\156\0\144\0\141\0\162\0\40)v"},
};

}  // namespace

TEST(AcceptedProducers, EntriesAreTheFourValuesByteForByte)
{
    static_assert(sizeof ACCEPTED_VALUES / sizeof ACCEPTED_VALUES[0] == 4, "four values");
    ASSERT_EQ(ACCEPTED_PRODUCER_COUNT, 4);
    for (int i = 0; i < 4; ++i) {
        const AcceptedValue& expected = ACCEPTED_VALUES[i];
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(ACCEPTED_PRODUCER_NAMES[i], expected.name);
        int length = 0;
        const char* entry = accepted_producer(i, length);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(std::string(entry, static_cast<std::size_t>(length)), expected.value);
        EXPECT_EQ(std::string(entry), expected.value) << "the entry ends at its length";
        // The fixture writer puts the same bytes into the files it makes.
        EXPECT_EQ(fixture::producer_value(expected.name), std::string(expected.value) + ")");
    }
}

// A file whose "/Producer" is followed by one of the written-out values
// (and its closing parenthesis) is extracted; the same value with its last
// compared byte changed is refused. The fourth is compared over its first
// 51 bytes only, so a change after them is still accepted.
TEST(AcceptedProducers, FilesWithTheWrittenOutValuesAreExtracted)
{
    std::string dir = fixture::make_scratch_dir("producers");
    std::string path = fixture::join_path(dir, "book.pdf");
    std::vector<fixture::FixturePage> pages = {fixture::jpeg_page(4, 4, "\xFF\xD8 p \xFF\xD9")};
    run_settings.outline_naming = false;
    struct Row {
        std::string what;
        std::string raw;
        int expected;
    };
    std::vector<Row> rows;
    for (const AcceptedValue& accepted : ACCEPTED_VALUES) {
        std::string value = accepted.value;
        rows.push_back({std::string(accepted.name), value + ")", 0});
        std::string changed = value;
        changed[PRODUCER_COMPARE_LENGTH - 1] = changed[PRODUCER_COMPARE_LENGTH - 1] == '1' ? '2' : '1';
        rows.push_back({std::string(accepted.name) + ", byte 51 changed", changed + ")", -16});
    }
    std::string quindar = ACCEPTED_VALUES[3].value;
    rows.push_back({"Quindar, byte 52 changed", quindar.substr(0, 51) + "9" + quindar.substr(52) + ")", 0});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fixture::TarnelOptions options;
        options.raw_producer = row.raw;
        ASSERT_TRUE(fixture::write_file(path, fixture::tarnel_pdf(pages, options)));
        EXPECT_EQ(extract_pages_as_set(path.c_str(), 0, 0, path.c_str()), row.expected);
        EXPECT_EQ(fixture::file_exists(fixture::join_path(dir, "book-1.jpg")), row.expected == 0);
        std::remove(fixture::join_path(dir, "book-1.jpg").c_str());
    }
    fixture::remove_tree(dir);
}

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

// The accepted tool a refused producer's text names as a word of its own
// (an entry another program wrote again), or none.
TEST(AcceptedProducers, ARewrittenEntryIsToldByTheNameInsideIt)
{
    struct Row {
        const char* text;
        const char* accepted;  // null: none
    };
    const Row rows[] = {
        {"Tarnel", "Tarnel"},
        {"Quindar 2.1; modified with another tool", "Quindar"},
        {"(Veskor)", "Veskor"},
        {"Tarnelix", nullptr},
        {"ProTarnel", nullptr},
        {"tarnel", nullptr},
        {"Another tool", nullptr},
        {"", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const char* found = accepted_producer_in(row.text);
        if (row.accepted == nullptr)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_STREQ(found, row.accepted);
    }
}
