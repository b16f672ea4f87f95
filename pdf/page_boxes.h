// The box tables of the page tree walk, and the locale-free number parser
// that reads their numbers.
//
// With outline naming on, read_page_tree records the "/MediaBox" of every
// "/Pages" node whose value is a direct array (the node box table, in walk
// order) and the effective media box of every page (the page box table, in
// PageList order). Who reads them: the walk itself, for the box a page
// inherits; after the walk nothing in the program does: the driver
// holds both tables until the run answers (the tests read them).
#ifndef VEXLOR_PDF_PAGE_BOXES_H
#define VEXLOR_PDF_PAGE_BOXES_H

#include "pdf/scanner.h"

#include <cstddef>
#include <cstdint>

// "/MediaBox" of a "/Pages" node whose value is a direct array.
struct NodeBox {
    int32_t object_number;
    float box[4];   // lower-left x, lower-left y, upper-right x, upper-right y
};

// Effective media box of one page; four times -1.0 when unknown.
struct PageBox {
    float box[4];
};

// Converts the decimal real number at `cursor` without moving the cursor:
// leading white space, an optional sign, digits with an optional decimal
// point and fraction, an optional exponent ("e" or "E", optional sign,
// digits). Bytes that do not form a number give 0. The result is the value
// rounded to single precision (to infinity beyond its range). Reads nothing
// at or beyond `end` and does not depend on the locale.
float decimal_real(const Byte* cursor, const Byte* end);

// Reads the "/MediaBox" value whose key starts at `key` (found by find_key,
// so its 9 bytes lie before `document_end`).
// Result: 1 with the four numbers in `box`; 0 when the value is not a direct
// array (`box` untouched); -1 when the document ends first, with scan_error
//   -154 the end is reached among white space or while stepping over a number
//   -155 the end is reached inside a comment, or right after the "["
int read_media_box(const Byte* key, const Byte* document_end, float box[4]);

// Records of each box table for `page_count` pages (-1 when the root has no
// "/Count": then `largest_object`, the largest object number of the
// XrefText, since every page is one of those objects) in a document of
// `document_length` bytes. The count is bounded by the number of page
// references the document can hold, so a hostile "/Count" cannot ask for a
// block far beyond the document's size. Result: 0 when the tables cannot be
// sized in this address space.
std::size_t box_records(int page_count, int largest_object, std::size_t document_length);

// Obtains both tables of `records` records each, every page box set to
// unknown. Result 1, or 0 when one cannot be obtained (what was obtained is
// delivered all the same, for the caller to free).
int open_box_tables(std::size_t records, NodeBox*& node_boxes, PageBox*& page_boxes);

// Appends the record of node `object_number` with `box` to the node box
// table of `count` records when fewer than `capacity` are there.
void add_node_box(NodeBox* node_boxes, int& count, int capacity, int object_number,
                  const float box[4]);

// Copies into `box` the node box of node `holder`, when the table of `count`
// records has one; `box` is left as it is otherwise.
void inherited_box(const NodeBox* node_boxes, int count, int holder, float box[4]);

#endif
