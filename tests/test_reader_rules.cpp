// Tests of the reading rules the structure readers share: the dictionary
// rule with each reader's codes, the string steps, the reference rule and
// the visited set. Each row's bytes sit in a block of exactly their size,
// so the sanitizer sees any read past the end.
#include "pdf/reader_rules.h"

#include "platform/heap.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The vector's iterators go by the text's length, so a NUL inside the text is copied and no
// terminator is added. An empty text gives an empty vector, and the readers then get a span whose
// begin equals its end.
std::vector<Byte> bytes_of(const std::string& text)
{
    return std::vector<Byte>(text.begin(), text.end());
}

// Each row's bytes go through three calls: open_dictionary with its default codes, open_dictionary
// with the node codes, and enter_dictionary. The last needs the opening token only, so "<< /A 1"
// is -154 for the first call but 0 for enter_dictionary.
TEST(ReaderRules, DictionaryRuleAnswersTheReadersCodes)
{
    // The default codes answer -152 both for "<" and for "<<" with nothing behind it; this set
    // tells the two apart as -1 and -2.
    const DictionaryCodes node = {-1, -1, -1, -2, -2};
    struct Row {
        const char* what;
        std::string text;
        int value_code;   // with VALUE_DICTIONARY_CODES
        int node_code;    // with the node codes above
        int entered;      // enter_dictionary with the value codes
        std::string inside;
    };
    // The closing token needs a byte after it: "<<>>" as the last bytes counts as having no end,
    // while "<<>>" and a line feed is an empty dictionary.
    const Row rows[] = {
        {"empty", "", -151, -1, -151, ""},
        {"not a dictionary", "[1]", -151, -1, -151, ""},
        {"one open byte", "<", -152, -1, -152, ""},
        {"hex string", "<41>", -153, -1, -153, ""},
        {"open token alone", "<<", -152, -2, -152, ""},
        {"no end", "<< /A 1", -154, -2, 0, ""},
        {"end token as the last bytes", "<<>>", -154, -2, 0, ""},
        {"empty dictionary", "<<>>\n", 0, 0, 0, ""},
        {"nested", "<< /A << /B 2 >> >> tail", 0, 0, 0, " /A << /B 2 >> "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<Byte> block = bytes_of(row.text);
        const Byte* begin = block.data();
        const Byte* end = begin + block.size();
        const Byte* start = nullptr;
        const Byte* close = nullptr;
        EXPECT_EQ(open_dictionary(begin, end, start, close), row.value_code);
        // The two pointers are read on success only. In the nested row they stand at offsets 2 and
        // 17, so the inner ">>" at 14 did not end the outer dictionary.
        if (row.value_code == 0) {
            EXPECT_EQ(std::string(start, close), row.inside);
        }
        EXPECT_EQ(open_dictionary(begin, end, start, close, node), row.node_code);
        const Byte* inside = nullptr;
        EXPECT_EQ(enter_dictionary(begin, end, inside), row.entered);
        if (row.entered == 0) {
            EXPECT_EQ(inside, begin + 2);
        }
    }
}

// The step answers the closing byte itself, not the one after it. In "(a(b)c)" the parenthesis at
// 4 closes the inner pair and the one at 6 is the answer.
TEST(ReaderRules, StringStepsFindTheClosingDelimiter)
{
    struct Row {
        const char* what;
        std::string text;
        long close;   // offset of the closing byte; -1 for none
    };
    // A ">" inside a comment does not end a hex string: in the row with the comment the one at 5
    // is passed over and the one at 7 is found.
    const Row rows[] = {
        {"literal", "(abc) x", 4},
        {"nested literal", "(a(b)c)", 6},
        {"escaped parenthesis", "(a\\)b)", 5},
        {"backslash as the last byte", "(a\\", -1},
        {"cut literal", "(a(b)", -1},
        {"hex", "<414>", 4},
        {"hex with a comment", "<41 %>\n>", 7},
        {"cut hex", "<41", -1},
        {"neither", "/Name", -1},
        {"empty", "", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<Byte> block = bytes_of(row.text);
        const Byte* begin = block.data();
        const Byte* close = step_over_string(begin, begin + block.size());
        if (row.close < 0) {
            EXPECT_EQ(close, nullptr);
        } else {
            EXPECT_EQ(close, begin + row.close);
        }
    }
}

TEST(ReaderRules, ReferenceRuleFollowsToTheBody)
{
    fixture::ObjectDocument doc = fixture::object_document({{1, "<< /V 2 0 R >>"}, {2, "42"}});
    struct Row {
        const char* what;
        std::string value;   // what follows the key
        int code;
        int object_number;
        std::string at;      // the first bytes at the value
    };
    const Row rows[] = {
        {"reference", " 2 0 R", 0, 2, "42"},
        {"zero is no object number", " 0 >>", 0, 0, " >>"},
        {"number without generation", " 7 >>", REFERENCE_CUT_IN_SPACE, 0, ""},
        {"direct name", " /Name", 0, 0, "/Name"},
        {"object not listed", " 9 0 R", REFERENCE_NOT_OPENED, 0, ""},
        {"no R", " 2 0 S", REFERENCE_NO_R, 0, ""},
        {"number cut by the end is no reference", " 2", 0, 0, ""},
        {"end in white space", "  ", REFERENCE_CUT_IN_SPACE, 0, ""},
        {"end in a comment", " % note", REFERENCE_CUT_IN_COMMENT, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Document document;
        fixture::fill_document(document, doc.bytes + row.value, doc.xref);
        // The row's value is appended behind the finished file, so the offsets in the
        // cross-reference data stay true and the cursor starts at the old size. The value's last
        // byte is also the document's last, which is what the rows about a cut rely on.
        const Byte* cursor = document.begin() + doc.bytes.size();
        const Byte* value = nullptr;
        int object_number = -1;
        int code = follow_reference(document, cursor, document.end(), value, object_number);
        EXPECT_EQ(code, row.code);
        // For a reference the value points at the body of object 2, "42"; for a direct value it
        // stays in the appended bytes and the object number is 0.
        if (row.code == 0) {
            EXPECT_EQ(object_number, row.object_number);
            EXPECT_EQ(std::string(value, value + row.at.size()), row.at);
        }
    }
}

TEST(ReaderRules, VisitedSetMarksOnce)
{
    VisitedObjects set = {nullptr, 0};
    ASSERT_EQ(open_visited_set(set, 16), 0);
    struct Row {
        std::size_t number;
        bool first_visit;
    };
    const Row rows[] = {{0, true},   {0, false},  {7, true},   {8, true},
                        {16, true},  {16, false}, {17, false}, {7, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(visit_object(set, row.number), row.first_visit);
    }
    clear_visited_set(set);
    EXPECT_TRUE(visit_object(set, 7));
    close_visited_set(set);
    EXPECT_EQ(set.bits, nullptr);
    EXPECT_FALSE(visit_object(set, 0));

    heap_fail_at(1);
    EXPECT_EQ(open_visited_set(set, 16), VISITED_NO_BLOCK);
    heap_fail_at(0);
    EXPECT_EQ(set.bits, nullptr);
    EXPECT_FALSE(visit_object(set, 0)) << "an empty set marks nothing";
}

}  // namespace
