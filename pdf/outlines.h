// Outline (bookmark) reader: the OutlineTable of every outline item, in
// pre-order, with its title span and target page index.
#ifndef VEXLOR_PDF_OUTLINES_H
#define VEXLOR_PDF_OUTLINES_H

#include "pdf/scanner.h"

#include <cstdint>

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

// Reads the outline tree named by the catalog span [catalog_start,
// catalog_end). Result 0: done, with `table`/`count` delivered (or left
// empty when there is no "/Outlines"); -1: failure, scan_error holds the
// code and nothing is delivered.
int read_outlines(const Byte* document_begin, const Byte* document_end, const Byte* catalog_start,
                  const Byte* catalog_end, const Byte* xref_begin, const Byte* xref_end,
                  const Byte* pages_begin, const Byte* pages_end, OutlineEntry*& table,
                  int& count);

#endif
