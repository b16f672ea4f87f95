// The line reader over the texts the structure reader makes: the XrefText
// (one line per object, its number first) and the PageList (one line per
// page). Every walk over their lines and both look-ups go through here:
// the line of object N in the XrefText (find_object_line) and the Nth line
// of the PageList (find_line).
//
// Lines end with a line feed; the last line of a text may lack it.
#ifndef VEXLOR_PDF_TEXT_LINES_H
#define VEXLOR_PDF_TEXT_LINES_H

#include "pdf/scanner.h"

// Codes of find_object_line.
const int OBJECT_LINE_NOT_FOUND = -92;   // no line starts with the number
const int OBJECT_LINE_UNENDED = -95;     // a line without a line feed ends the text first

// Takes the line that starts at `p`, which lies in [begin, end].
// Result: true with [line_begin, line_end) the line without its line feed
// and `p` on the start of the following line (or `end`), or false when `p`
// is at the end of the text.
bool next_line(const Byte*& p, const Byte* end, const Byte*& line_begin, const Byte*& line_end);

// Finds line `index` (counted from 0) of the text [begin, end).
// Result: true with [line_begin, line_end) the line without its line feed,
// or false when the text has no such line (a negative index included).
bool find_line(const Byte* begin, const Byte* end, int index, const Byte*& line_begin,
               const Byte*& line_end);

// The number of lines of the text [begin, end).
int count_lines(const Byte* begin, const Byte* end);

// Finds the line of object `object_number` in the XrefText [begin, end):
// the lines are read from the start, each line's first number with
// read_number, and the first line whose number is `object_number` answers.
// Result: 0 with `line_begin` where that line's number read started and
// `line_end` on its line feed (or `end`), or a code:
//   -92 (OBJECT_LINE_NOT_FOUND) no line starts with the number, or a line
//       that does not start with a number comes first
//   -95 (OBJECT_LINE_UNENDED) a line without a line feed ends the text
//       before the number is found
// scan_error is left as read_number leaves it.
int find_object_line(const Byte* begin, const Byte* end, int object_number,
                     const Byte*& line_begin, const Byte*& line_end);

#endif
