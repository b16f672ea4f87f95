// An index of the lines of a text (the PageList), for the tests that hold
// the look-ups of the line reader (pdf/text_lines.h) to a second way of
// finding the same lines: find_line and the line count read the text from
// its first line, find_indexed_line and count_lines through an index built
// once by index_lines. The product looks its pages up by their PageList
// line, so only the tests build this index.
#ifndef VEXLOR_TESTS_SUPPORT_LINE_INDEX_H
#define VEXLOR_TESTS_SUPPORT_LINE_INDEX_H

#include "pdf/scanner.h"
#include "pdf/text_lines.h"
#include "platform/heap.h"

namespace fixture {

// The lines of one indexed text [begin, end), as next_line splits it: line
// i starts at begin + start i of `starts` (uint32_t offsets, count + 1 of
// them) and ends one byte before begin + start i + 1. Empty `starts`: no
// index.
struct LineIndex {
    const Byte* begin = nullptr;
    const Byte* end = nullptr;
    Block starts;
    int count = 0;
};

// The number of lines of the text [begin, end), read from its first line.
int scan_line_count(const Byte* begin, const Byte* end);

// find_line through `lines` when it indexes exactly the span [begin, end)
// (null, or another span: find_line itself). The same answer as find_line.
bool find_indexed_line(const Byte* begin, const Byte* end, int index, const Byte*& line_begin,
                       const Byte*& line_end, const LineIndex* lines);

// The number of lines of the text [begin, end), through `lines` as
// find_indexed_line reads it (else scan_line_count).
int count_lines(const Byte* begin, const Byte* end, const LineIndex* lines = nullptr);

// Indexes the text [begin, end) for find_indexed_line and count_lines into
// `lines`: the start of every line. Texts of 4 GiB or more, or of more than
// 2147483647 lines, are not indexed; nor is any text into an index that
// holds another one. The block is optional (heap_alloc_optional): without
// it the scans answer. Result: LINE_INDEX_BUILT, LINE_INDEX_PRESENT or
// LINE_INDEX_NONE.
LineIndexAnswer index_lines(const Byte* begin, const Byte* end, LineIndex& lines);

}  // namespace fixture

#endif
