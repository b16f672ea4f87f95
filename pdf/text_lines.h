// The line reader over the texts the structure reader makes: the XrefText
// (one line per object, its number first) and the PageList (one line per
// page). Every walk over their lines and both look-ups go through here:
// the line of object N in the XrefText (find_object_line) and the Nth line
// of the PageList (find_line).
//
// Lines end with a line feed; the last line of a text may lack it.
//
// Both look-ups read a text from its first line. A run that makes one
// look-up per tree node over the XrefText, a line per object, would cost
// the square of the book's size, so the XrefText can be indexed once
// (index_object_lines) into an ObjectLineIndex the caller owns, whose
// blocks go with it: find_object_line given that index and exactly the
// indexed span then searches the index by halving, and answers what the
// scan answers, codes included. An index is only read once built: several
// threads may look up through one while none builds or drops it, and two
// documents keep two indexes side by side. The PageList needs no index:
// the page loop takes its pages line by line, and each page's image is
// found from its line.
#ifndef VEXLOR_PDF_TEXT_LINES_H
#define VEXLOR_PDF_TEXT_LINES_H

#include "pdf/scanner.h"
#include "platform/heap.h"

#include <cstddef>

// What the scan of find_object_line meets in one indexed text [begin, end).
// Step k reads number k of `numbers` (int32_t, ascending) at begin +
// start k of `starts` (uint32_t offsets, count + 1 of them); the line it
// answers ends one byte before begin + start k + 1. After the last step
// (`count` of them) the scan stops with `stop_code`. Empty `starts`: no
// index.
struct ObjectLineIndex {
    const Byte* begin = nullptr;
    const Byte* end = nullptr;
    Block starts;
    Block numbers;
    std::size_t count = 0;
    int stop_code = 0;
};

// Codes of find_object_line.
const int OBJECT_LINE_NOT_FOUND = -92;   // no line starts with the number, or a line that
                                         // does not start with a number comes first
const int OBJECT_LINE_UNENDED = -95;     // a line without a line feed ends the text
                                         // before the number is found

// Takes the line that starts at `p`, which lies in [begin, end].
// Result: true with [line_begin, line_end) the line without its line feed
// and `p` on the start of the following line (or `end`), or false when `p`
// is at the end of the text.
bool next_line(const Byte*& p, const Byte* end, const Byte*& line_begin, const Byte*& line_end);

// The last line of the text [begin, end), as next_line would give it.
// Result: true with [line_begin, line_end) the line without its line feed,
// or false when the text is empty.
bool find_last_line(const Byte* begin, const Byte* end, const Byte*& line_begin,
                    const Byte*& line_end);

// Finds line `index` (counted from 0) of the text [begin, end), reading
// it from its first line.
// Result: true with [line_begin, line_end) the line without its line feed,
// or false when the text has no such line (a negative index included).
bool find_line(const Byte* begin, const Byte* end, int index, const Byte*& line_begin,
               const Byte*& line_end);

// Finds the line of object `object_number` in the XrefText [begin, end),
// through `index` when it indexes exactly that span (null: the scan):
// the lines are read from the start, each line's first number with
// read_number, and the first line whose number is `object_number` answers.
// Result: 0 with `line_begin` where that line's number read started and
// `line_end` on its line feed (or `end`), OBJECT_LINE_NOT_FOUND or
// OBJECT_LINE_UNENDED.
int find_object_line(const Byte* begin, const Byte* end, int object_number,
                     const Byte*& line_begin, const Byte*& line_end,
                     const ObjectLineIndex* index = nullptr);

// The look-up of find_object_line, always by reading the text from its
// first line, indexed or not: the reference the indexed answers are held
// to.
int scan_for_object_line(const Byte* begin, const Byte* end, int object_number,
                         const Byte*& line_begin, const Byte*& line_end);

// Answers of index_object_lines (and of the tests' line index).
enum LineIndexAnswer {
    LINE_INDEX_BUILT = 1,     // built now for the span into the caller's index
    LINE_INDEX_PRESENT = 0,   // the index held the span before
    LINE_INDEX_NONE = -1,     // no index: the scans answer
};

// Indexes the XrefText [begin, end) for find_object_line into `index`: the
// position and number of every line the scan would read, and how the scan
// ends. Texts of 4 GiB or more and texts whose line numbers do not ascend
// are not indexed; nor is any text into an index that holds another one.
// The index blocks are optional heap blocks (heap_alloc_optional): without
// them the scans answer, more slowly.
// Result: LINE_INDEX_BUILT, LINE_INDEX_PRESENT or LINE_INDEX_NONE.
LineIndexAnswer index_object_lines(const Byte* begin, const Byte* end, ObjectLineIndex& index);

#endif
