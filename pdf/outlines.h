// Outline (bookmark) reader: the OutlineTable of every outline item, in
// pre-order, with its title span and target page index.
//
// Entry 0 is the outline root (the "/Outlines" dictionary, depth 0, no
// title, page_index -1); entries 1 to count - 1 are the items: an item,
// then its children from "/First" along "/Next", then its next sibling.
#ifndef VEXLOR_PDF_OUTLINES_H
#define VEXLOR_PDF_OUTLINES_H

#include "pdf/scanner.h"

#include <cstdint>

struct Document;

// One outline item. Spans point into the document buffer and own nothing.
struct OutlineEntry {
    int32_t title_length;   // "/Title" token length, delimiters included; 0 = none
    const Byte* title;      // the token's "(" or "<"; null = none
    int32_t depth;          // 0 for the outline root, 1 for top-level items
    int32_t page_index;     // 0-based target page; -1 = none or unresolved
    int32_t view_length;    // destination view part length; 0 = none
    const Byte* view;       // first byte of the view part; null = none
    int32_t child_count;    // immediate children
    int32_t open_count;     // signed "/Count"; 0 when absent
    int32_t color_length;   // "/C" array contents length; 0 when absent
    const Byte* color;      // first byte of those contents; null when absent
    int32_t flags;          // "/F"; 0 when absent
};

// The codes of read_outlines of its own. It answers besides them the
// dictionary rule's (VALUE_DICTIONARY_CODES, for an item or an action) and
// the reference rule's (REFERENCE_CUT_IN_SPACE to REFERENCE_NOT_OPENED) of
// reader_rules.h, and the codes of the destination tables
// (named_destinations.h) when a table it needs cannot be read.
//
// The page index map cannot be made: no PageList line begins with an object
// number above 0, or its block cannot be obtained.
const int OUTLINE_NO_PAGE_MAP = -1;
const int OUTLINE_TITLE_CUT = -2;          // the document ends inside a title string
// The frame stack, the outline table block or the set of items entered
// cannot be obtained.
const int OUTLINE_NO_BLOCK = -147;
const int OUTLINE_CANNOT_GROW = -148;      // the frame stack or the outline table block
                                           // cannot be grown
const int OUTLINE_COLOR_CUT = -161;        // the document ends inside a "/C" array
const int OUTLINE_BAD_FLAGS = -161;        // a referenced "/F" value is not a positive number
const int OUTLINE_BAD_COUNT = -162;        // a "/Count" value is not a number
const int OUTLINE_COLOR_CUT_AFTER_OPEN = -162;   // the document ends right after "/C"'s "["
// A "/First" or "/Next" chain comes back to an item already entered.
const int OUTLINE_ITEM_REVISITED = -165;
// Items written inside one another would make one walk search more than
// four times the document's length plus 16 MiB of dictionaries.
const int OUTLINE_TOO_COSTLY = -166;

// Reads the outline tree of `document` named by the catalog span
// [catalog_start, catalog_end) (the catalog dictionary's inside, in the
// document); the document's PageList is what destination pages are looked
// up in; its XrefText is looked up through its index when it has one.
// Result 0: done, with `table` (a heap block the caller frees) and `count`
// delivered, or both left untouched when there is no "/Outlines"; or a
// code of read_outlines (above), nothing delivered and every block obtained
// here freed.
int read_outlines(const Document& document, const Byte* catalog_start, const Byte* catalog_end,
                  OutlineEntry*& table, int& count);

#endif
