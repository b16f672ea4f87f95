// Tests of the line reader over the XrefText and the PageList: the Nth
// line, the line count and the line of an object, with the boundary rows
// (empty text, last line without a line feed, index one past the end).
#include "pdf/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<Byte> bytes_of(const std::string& text)
{
    return std::vector<Byte>(text.begin(), text.end());
}

TEST(TextLines, FindLineAndCount)
{
    struct Row {
        const char* what;
        std::string text;
        int index;
        const char* line;   // null: no such line
        int count;
    };
    const Row rows[] = {
        {"empty text", "", 0, nullptr, 0},
        {"negative index", "3 0\n", -1, nullptr, 1},
        {"first line", "3 0\n7 0\n", 0, "3 0", 2},
        {"last line", "3 0\n7 0\n", 1, "7 0", 2},
        {"one past the last line", "3 0\n7 0\n", 2, nullptr, 2},
        {"last line without a line feed", "3 0\n7 0", 1, "7 0", 2},
        {"empty line", "3 0\n\n7 0\n", 1, "", 3},
        {"lone line feed", "\n", 0, "", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<Byte> block = bytes_of(row.text);
        const Byte* begin = block.data();
        const Byte* end = begin + block.size();
        const Byte* line_begin = nullptr;
        const Byte* line_end = nullptr;
        bool found = find_line(begin, end, row.index, line_begin, line_end);
        EXPECT_EQ(found, row.line != nullptr);
        if (found && row.line != nullptr) {
            EXPECT_EQ(std::string(line_begin, line_end), row.line);
        }
        EXPECT_EQ(count_lines(begin, end), row.count);
    }
}

TEST(TextLines, FindObjectLine)
{
    const std::string text = "0 0 65535 f\n1 15 0 n\n12 712 0 n\n";
    struct Row {
        const char* what;
        std::string text;
        int number;
        int code;
        const char* line;
    };
    const Row rows[] = {
        {"first line", text, 0, 0, "0 0 65535 f"},
        {"last line", text, 12, 0, "12 712 0 n"},
        {"absent between lines", text, 5, OBJECT_LINE_NOT_FOUND, nullptr},
        {"a prefix is not the number", text, 1234, OBJECT_LINE_NOT_FOUND, nullptr},
        {"negative number", text, -1, OBJECT_LINE_NOT_FOUND, nullptr},
        {"empty text", "", 0, OBJECT_LINE_NOT_FOUND, nullptr},
        {"matching last line without a line feed", "1 10 0 n\n5 100 0 n", 5, 0, "5 100 0 n"},
        {"unended line before the number", "1 10 0 n", 5, OBJECT_LINE_UNENDED, nullptr},
        {"first matching line wins", "3 1 0 n\n3 2 0 n\n", 3, 0, "3 1 0 n"},
        {"line without a number first", "x 1 0 n\n5 100 0 n\n", 5, OBJECT_LINE_NOT_FOUND,
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<Byte> block = bytes_of(row.text);
        const Byte* begin = block.data();
        const Byte* line_begin = nullptr;
        const Byte* line_end = nullptr;
        int code = find_object_line(begin, begin + block.size(), row.number, line_begin, line_end);
        EXPECT_EQ(code, row.code);
        if (code == 0 && row.line != nullptr) {
            EXPECT_EQ(std::string(line_begin, line_end), row.line);
        }
    }
}

}  // namespace
