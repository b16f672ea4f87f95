// Page tree walker: the PageList, one line per page in document order.
//
// Line i (from 0) describes page i + 1: "object generation\n", or, for a
// page that inherits attributes, "object generation mask resources_holder
// media_box_holder crop_box_holder rotate_holder\n". The walk is depth
// first in "/Kids" order without recursion; the path is kept as lines of a
// walk stack text.
#ifndef VEXLOR_PDF_PAGE_TREE_H
#define VEXLOR_PDF_PAGE_TREE_H

#include "pdf/outlines.h"
#include "pdf/page_boxes.h"
#include "pdf/scanner.h"
#include "pdf/tree_nodes.h"

#include <cstdint>

// Inheritance bits of page_mask / inherited_mask.
const int INHERIT_RESOURCES = 1;
const int INHERIT_MEDIA_BOX = 2;
const int INHERIT_CROP_BOX = 4;
const int INHERIT_ROTATE = 8;

// Walks the page tree of the catalog `root_object`.
// When `outline_naming` is true it also fills the box tables (`node_boxes`
// is replaced: an old block is freed first; `node_box_count` counts its
// records; `page_boxes` receives a new table of page count + 1 records) and
// ends by calling read_outlines, whose table and count come back in
// `outlines`/`outline_count`. With it false those out-values are untouched.
// Result: the page count (the root's "/Count", or the number of PageList
// lines when the root has none) with [pages_begin, pages_end) a new
// exact-size heap block; -1 on failure with scan_error holding the code (the
// codes are listed above read_page_tree in page_tree.cpp). After a failure
// of read_outlines the PageList has been delivered all the same.
int read_page_tree(const Byte* document_begin, const Byte* document_end, int root_object,
                   const Byte* xref_begin, const Byte* xref_end, Byte*& pages_begin,
                   Byte*& pages_end, OutlineEntry*& outlines, int& outline_count,
                   PageBox*& page_boxes, bool outline_naming, NodeBox*& node_boxes,
                   int& node_box_count);

#endif
