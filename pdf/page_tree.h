// Page tree walker: the PageList, one line per page in document order.
//
// Line i (from 0) describes page i + 1: "object generation\n", or, for a
// page that inherits attributes, "object generation mask resources_holder
// media_box_holder crop_box_holder rotate_holder\n". The walk is depth
// first in "/Kids" order without recursion; the path is kept as lines of a
// walk stack text.
#ifndef VEXLOR_PDF_PAGE_TREE_H
#define VEXLOR_PDF_PAGE_TREE_H

#include "pdf/page_boxes.h"
#include "pdf/scanner.h"
#include "pdf/tree_nodes.h"
#include "platform/heap.h"

#include <cstdint>

struct Document;

// The codes of the page tree walk (STAGE_PAGE_TREE), which read_page_tree
// answers together with the "/Kids" array steps' codes of tree_nodes.h
// (KIDS_CUT_BEFORE_CLOSE, KIDS_NOT_REFERENCES, KID_NO_GENERATION to
// KID_NOT_LISTED) and the box codes of page_boxes.h (BOX_CUT_IN_SPACE,
// BOX_CUT_IN_COMMENT: the root node's "/MediaBox" array cut off by the end
// of the document, outline naming on). The outline reader and the
// destination tables it reads answer some of the same numbers (-147, -148
// and -154 among them, each meaning another thing there), so a code is read
// with its stage.
const int CATALOG_NOT_LISTED = -111;       // the catalog is not in the XrefText
const int CATALOG_NOT_OPENED = -112;       // the catalog cannot be opened
const int CATALOG_NO_DICTIONARY = -113;    // its body does not begin with "<<"
const int CATALOG_UNENDED = -114;          // its dictionary has no end
const int CATALOG_NO_TYPE = -115;          // no "/Type" in the catalog
const int CATALOG_CUT_AFTER_TYPE = -116;   // the document ends after the catalog's "/Type"
const int CATALOG_WRONG_TYPE = -117;       // the catalog's type is not "/Catalog"
// "/Catalog" is followed by a byte that is neither white space nor a
// delimiter.
const int CATALOG_BAD_AFTER_TYPE = -118;
const int CATALOG_NO_PAGES = -119;         // no "/Pages" in the catalog
const int ROOT_NO_NUMBER = -120;           // the root node's object number cannot be read
const int ROOT_NO_GENERATION = -121;       // its generation cannot be read
const int ROOT_CUT_BEFORE_R = -122;        // the document ends before the "R"
const int ROOT_NO_R = -123;                // the reference does not end with "R"
const int ROOT_NOT_LISTED = -124;          // the root node is not in the XrefText
const int ROOT_NOT_OPENED = -125;          // the root node cannot be opened
const int ROOT_NO_DICTIONARY = -126;       // its body does not begin with "<<"
const int ROOT_UNENDED = -127;             // its dictionary has no end
const int ROOT_NO_TYPE = -128;             // no "/Type" in the root node
const int ROOT_CUT_AFTER_TYPE = -129;      // the document ends after the root node's "/Type"
// The root node's type is not "/Pages" followed by white space or a
// delimiter.
const int ROOT_WRONG_TYPE = -130;
const int ROOT_BAD_COUNT = -131;           // the root node's "/Count" value cannot be read
const int ROOT_NO_KIDS = -132;             // no "/Kids" in the root node
const int ROOT_CUT_AFTER_KIDS = -133;      // the document ends after the root node's "/Kids"
const int ROOT_KIDS_NOT_ARRAY = -134;      // the root node's "/Kids" value is not an array
const int WALK_STACK_SHORT = -137;         // the walk stack is shorter than the depth says
const int WALK_STACK_NO_RESUME = -138;     // a walk stack line has no resume offset
const int WALK_STACK_BAD_STATE = -139;     // a walk stack line has a broken attribute part
const int PAGE_TREE_BAD_KID = -144;        // a kid cannot be read (a code of the kid step below)
const int PAGE_TREE_NO_WALK_BLOCKS = -145; // the walk stack or its visited bits cannot be obtained
// The walk stack cannot be grown, or a kid is a "/Pages" node already
// entered (a loop back to an ancestor, or a subtree listed twice).
const int PAGE_TREE_NODE_AGAIN = -146;
const int PAGE_LIST_NO_BLOCK = -147;       // the PageList work block cannot be obtained
const int PAGE_LIST_CANNOT_GROW = -148;    // the PageList work block cannot be grown
const int PAGE_TREE_NO_PAGES = -149;       // the tree has no page at all
const int PAGE_LIST_NO_EXACT_BLOCK = -150; // the exact-size PageList block cannot be obtained

// True for the codes of a page tree that is there but not written as
// Tarnel writes it, rather than damaged or cut short: a catalog or root
// node dictionary whose end the scanner's rules do not find (">>" followed
// by a letter, as in ">>endobj"), a "/Kids" value that is not a direct
// array (a reference to one), a kid the node step cannot read (its own
// dictionary in another layout). Codes of objects that are missing, cannot
// be opened at their offsets, end early or loop, and of memory, are not.
inline bool page_tree_code_is_layout(int code)
{
    return code == CATALOG_UNENDED || code == ROOT_UNENDED || code == ROOT_KIDS_NOT_ARRAY ||
           code == PAGE_TREE_BAD_KID;
}

// The codes of the step that reads one kid of the tree (page_tree.cpp),
// with the node codes of tree_nodes.h (NODE_NOT_OPENED, NODE_NO_DICTIONARY,
// NODE_UNENDED, KIDS_CUT_AFTER_KEY, KIDS_NOT_ARRAY) and the box codes; the
// walk answers each of them as PAGE_TREE_BAD_KID.
const int PAGE_NODE_NO_TYPE = -105;        // a kid node has no "/Type"
const int PAGE_NODE_CUT_AFTER_TYPE = -106; // the document ends after a kid node's "/Type"
const int PAGE_NODE_WRONG_TYPE = -107;     // a kid node is neither "/Page" nor "/Pages"
const int PAGE_NODE_NO_KIDS = -108;        // an intermediate node has no "/Kids"
const int PAGE_NODE_BAD_AFTER_TYPE = -110; // "/Page" followed by neither white space
                                           // nor a delimiter

// Inheritance bits of page_mask / inherited_mask.
const int INHERIT_RESOURCES = 1;
const int INHERIT_MEDIA_BOX = 2;
const int INHERIT_CROP_BOX = 4;
const int INHERIT_ROTATE = 8;

// Walks the page tree of `document`, from its catalog (root_object).
// When `check_boxes` is true (a run with outline naming) it also checks
// every "/MediaBox" array of the tree (check_media_box): one that the end
// of the document cuts off fails the walk. The outline tree is read by its
// own reader afterwards (read_outlines, with the catalog that open_catalog
// finds), by the caller.
// The XrefText is looked up through the document's index when it indexes
// that text; otherwise the walk indexes it for itself (the index goes with
// the walk), or scans it when that cannot be done.
// Result: the page count (the root's "/Count", or the number of PageList
// lines when the root has none) with `pages` a new exact-size block
// holding the PageList and `code` 0; -1 on failure with `code` a code of
// the walk (above) and `pages` left untouched.
int read_page_tree(const Document& document, bool check_boxes, Block& pages, int& code);

// Opens the catalog of `document` (its root_object), as the page tree walk
// does first, and checks its type (looking it up through the document's
// index when it has one).
// Result: 0 with [catalog_start, catalog_end) its dictionary's contents,
// or a code of the walk, CATALOG_NOT_LISTED to CATALOG_BAD_AFTER_TYPE.
int open_catalog(const Document& document, const Byte*& catalog_start, const Byte*& catalog_end);

#endif
