// Named destinations: the tables that turn a destination name into a page.
//
// An outline item may name its target instead of pointing at a page. String
// names (literal or hex strings) are resolved through the name tree under
// the catalog's "/Names" dictionary, key "/Dests"; name objects through the
// catalog's own "/Dests" dictionary. Both are read here into flat arrays of
// NamedDestination records that point into the document buffer.
//
// Both stand on the reading rules of reader_rules.h.
#ifndef VEXLOR_PDF_NAMED_DESTINATIONS_H
#define VEXLOR_PDF_NAMED_DESTINATIONS_H

#include "pdf/scanner.h"

#include <cstddef>
#include <cstdint>

struct ObjectLineIndex;

// One named destination. Spans point into the document buffer.
struct NamedDestination {
    int32_t name_length;   // name length in bytes, without its delimiters
    const Byte* name;      // after "(" or "<" of a string key, after "/" of a name key
    int32_t page_object;   // object number of the destination page; 0 for "null"
    int32_t view_length;   // view part length (after "R" and white space, up to "]"); 0 for "null"
    const Byte* view;      // first byte of the view part; null for "null"
};

// scan_error of a value that is neither a reference, a dictionary, an array
// nor "null".
const int DESTINATION_VALUE_UNKNOWN = -1624;

// Builds the string table from the name tree under the catalog's "/Names"
// dictionary, key "/Dests", in tree order: leaves in depth-first order of
// the "/Kids" arrays, within a leaf the pairs of its "/Names" array.
// [catalog_start, catalog_end) is the catalog dictionary's inside.
// The XrefText is looked up through `xref_index` (null: none).
// Result 0: done; `table`/`count` receive an exact-size heap block owned by
// the caller, or null and 0 when there is no such tree or it has no pairs.
// Result -1: failure, nothing delivered, scan_error holds the code:
//   -2    the document ends inside a key
//   -135  the document ends inside a "/Kids" array of an inner node
//   -136  an inner node's "/Kids" array holds something other than references
//   -137  the walk stack is shorter than the depth says
//   -138  a walk stack line has no resume offset
//   -140  a kid reference has no generation
//   -141  the document ends inside a kid reference, or in white space or a
//         comment around a key or value of a "/Names" array
//   -142  a kid reference does not end with "R"
//   -143  a kid is not in the cross-reference text
//   -144  a kid cannot be classified as inner node or leaf
//   -145  the walk stack or the visited-node set cannot be allocated
//   -146  the walk stack cannot be grown, or a kid is a node met before
//         (a "/Kids" entry leading back to an ancestor, or a node listed
//         twice)
//   -147  the table block cannot be allocated
//   -148  the table block cannot be grown
//   -150  the exact-size copy of the table cannot be allocated
//   -151  a dictionary does not begin with "<"; a "/Names" value is not an
//         array; a key of a "/Names" array is not a string
//   -152  the document ends inside a dictionary's "<<"
//   -153  the second byte of a dictionary's "<<" is not "<"
//   -154  a dictionary has no end; a leaf or a lone root has no "/Names";
//         a destination dictionary has no "/D"; the document ends in white
//         space after "/Dests" or after the root's "/Kids"
//   -155  the same places ending in a comment; the root's "/Kids" is not an
//         array
//   -157  the "/Dests" reference has no generation
//   -158  "/Dests" or the root's "/Kids" is followed by a byte other than
//         white space or "%"; the document ends before the "R" of "/Dests"
//   -159  the document ends in a comment there
//   -160  the "/Dests" reference does not end with "R"
//   -161  the document ends in white space inside a value; a value's
//         reference has no generation; the document ends after a
//         destination array's "["
//   -162  the document ends in a comment inside a value; a destination
//         dictionary's "<<" is broken; a destination array lacks its page
//         reference or is cut off
//   -163  a reference does not end with "R"
//   -164  a referenced object is not listed or cannot be opened
//   -1624 a value is neither a reference, a dictionary, an array nor "null"
int read_destination_name_tree(const Byte* document_begin, const Byte* document_end,
                               const Byte* catalog_start, const Byte* catalog_end,
                               const Byte* xref_begin, const Byte* xref_end,
                               NamedDestination*& table, int& count,
                               const ObjectLineIndex* xref_index = nullptr);

// Builds the name table from the catalog's "/Dests" dictionary, in the order
// of its keys. Results as for read_destination_name_tree; codes -2 (the
// document ends inside a key name), -141, -147, -148, -150, -151 to -155
// (-155 also: a key does not begin with "/" or the document ends after it),
// -161 to -164 and -1624 with the meanings above.
int read_destination_dictionary(const Byte* document_begin, const Byte* document_end,
                                const Byte* catalog_start, const Byte* catalog_end,
                                const Byte* xref_begin, const Byte* xref_end,
                                NamedDestination*& table, int& count,
                                const ObjectLineIndex* xref_index = nullptr);

// The first entry of `table` (of `count` entries) whose name has
// `name_length` bytes equal to those at `name`; a NUL byte held by both
// names at the same position ends the comparison as equal. Null when none
// matches or the table is empty.
const NamedDestination* find_named_destination(const NamedDestination* table, int count,
                                               const Byte* name, int name_length);

#endif
