// The "/MediaBox" reader of the page tree walk, and the locale-free number
// parser that reads its numbers.
//
// With outline naming on, read_page_tree checks the "/MediaBox" array of
// the root, of every "/Pages" node and of every page with check_media_box:
// an array that the end of the document cuts off fails the walk. Nothing
// keeps the boxes: no part of the program reads them.
#ifndef VEXLOR_PDF_PAGE_BOXES_H
#define VEXLOR_PDF_PAGE_BOXES_H

#include "pdf/scanner.h"

#include <cstddef>
#include <cstdint>

// Converts the decimal real number at `cursor` without moving the cursor:
// leading white space, an optional sign, digits with an optional decimal
// point and fraction, an optional exponent ("e" or "E", optional sign,
// digits). Bytes that do not form a number give 0. The result is the value
// rounded to single precision (to infinity beyond its range). Reads nothing
// at or beyond `end` and does not depend on the locale.
float decimal_real(const Byte* cursor, const Byte* end);

// The answers of read_media_box besides its codes.
const int MEDIA_BOX_READ = 1;         // the four numbers are in `box`
const int MEDIA_BOX_NOT_ARRAY = 0;    // the value is not a direct array (`box` untouched)

// The codes of read_media_box: the document ends before the array does.
const int BOX_CUT_IN_SPACE = -154;     // among white space or while stepping over a number
const int BOX_CUT_IN_COMMENT = -155;   // inside a comment, or right after the "["

// Reads the "/MediaBox" value whose key starts at `key` (found by find_key,
// so its 9 bytes lie before `document_end`).
// Result: MEDIA_BOX_READ, MEDIA_BOX_NOT_ARRAY, or, when the document ends
// first, BOX_CUT_IN_SPACE or BOX_CUT_IN_COMMENT.
int read_media_box(const Byte* key, const Byte* document_end, float box[4]);

// read_media_box for the check of the walk: the same answers, the box
// read and dropped.
int check_media_box(const Byte* key, const Byte* document_end);

#endif
