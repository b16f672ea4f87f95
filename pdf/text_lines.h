// The line reader over the texts the structure reader makes: the XrefText
// (one line per object, its number first) and the PageList (one line per
// page). Every walk over their lines and both look-ups go through here:
// the line of object N in the XrefText (find_object_line) and the Nth line
// of the PageList (find_line).
//
// Lines end with a line feed; the last line of a text may lack it.
//
// Both look-ups read a text from its first line. A run that makes one
// look-up per page or per tree node over texts of a line per object or page
// would cost the square of the book's size, so a text can be indexed once
// (index_object_lines, index_lines): the look-ups given exactly the indexed
// span then search the index by halving or read it directly, and answer
// what the scans answer, codes and scan_error included. The index records
// are process-wide and only read once built: several threads may look up
// while none builds or releases one.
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

// The last line of the text [begin, end), as next_line would give it.
// Result: true with [line_begin, line_end) the line without its line feed,
// or false when the text is empty.
bool find_last_line(const Byte* begin, const Byte* end, const Byte*& line_begin,
                    const Byte*& line_end);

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

// The same look-ups as the three above, always by reading the text from
// its first line, indexed or not: the reference the indexed answers are
// held to.
bool scan_for_line(const Byte* begin, const Byte* end, int index, const Byte*& line_begin,
                   const Byte*& line_end);
int scan_line_count(const Byte* begin, const Byte* end);
int scan_for_object_line(const Byte* begin, const Byte* end, int object_number,
                         const Byte*& line_begin, const Byte*& line_end);

// Answers of index_object_lines and index_lines.
const int LINE_INDEX_BUILT = 1;     // built now for the span; the caller releases it
const int LINE_INDEX_PRESENT = 0;   // the span was indexed before
const int LINE_INDEX_NONE = -1;     // no index: the scans answer

// Indexes the XrefText [begin, end) for find_object_line: the position and
// number of every line the scan would read, and how the scan ends. Texts
// of 4 GiB or more and texts whose line numbers do not ascend are not
// indexed; nor is any text while another one's object index is held.
// The index blocks are optional heap blocks (heap_alloc_optional): without
// them the scans answer, more slowly. scan_error is left as it was.
// Result: LINE_INDEX_BUILT, LINE_INDEX_PRESENT or LINE_INDEX_NONE.
int index_object_lines(const Byte* begin, const Byte* end);

// Indexes the text [begin, end) (the PageList) for find_line and
// count_lines: the start of every line. Texts of 4 GiB or more, or of more
// than 2147483647 lines, are not indexed; nor is any text while another
// one's line index is held. Optional heap blocks, as above.
// Result: LINE_INDEX_BUILT, LINE_INDEX_PRESENT or LINE_INDEX_NONE.
int index_lines(const Byte* begin, const Byte* end);

// Frees the object index, or the line index, and empties its record (no
// index afterwards). Call them before the indexed text is freed, never
// while another thread may look up.
void release_object_line_index();
void release_line_index();

#endif
