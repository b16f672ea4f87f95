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

struct Document;

// One named destination. Spans point into the document buffer.
struct NamedDestination {
    int32_t name_length;   // name length in bytes, without its delimiters
    const Byte* name;      // after "(" or "<" of a string key, after "/" of a name key
    int32_t page_object;   // object number of the destination page; 0 for "null"
    int32_t view_length;   // view part length (after "R" and white space, up to "]"); 0 for "null"
    const Byte* view;      // first byte of the view part; null for "null"
};

// The codes of the two table readers of their own; one number may stand
// for several places, each named here. Besides them the readers answer the
// codes of the "/Kids" array steps (tree_nodes.h: KIDS_CUT_BEFORE_CLOSE,
// KIDS_NOT_REFERENCES, KID_NO_GENERATION to KID_NOT_LISTED), those of the
// dictionary rule for a dictionary's "<<" (VALUE_DICTIONARY_CODES) and the
// reference rule's REFERENCE_NO_R (reader_rules.h).
const int DESTINATION_KEY_CUT = -2;              // the document ends inside a key (or a
                                                 // key name of "/Dests")
const int DESTINATION_STACK_SHORT = -137;        // the walk stack is shorter than the depth says
const int DESTINATION_STACK_NO_RESUME = -138;    // a walk stack line has no resume offset
// The document ends in white space or a comment around a key or value of a
// "/Names" array or of the "/Dests" dictionary.
const int DESTINATION_CUT_IN_NAMES = -141;
const int DESTINATION_BAD_KID = -144;            // a kid is neither an inner node nor a leaf
const int DESTINATION_NO_WALK_BLOCKS = -145;     // the walk stack or the visited set cannot be had
// The walk stack cannot be grown, or a kid is a node met before (a "/Kids"
// entry leading back to an ancestor, or a node listed twice).
const int DESTINATION_NODE_AGAIN = -146;
const int DESTINATION_NO_TABLE = -147;           // the table block cannot be obtained
const int DESTINATION_TABLE_CANNOT_GROW = -148;  // the table block cannot be grown
const int DESTINATION_NO_EXACT_TABLE = -150;     // the exact-size copy cannot be obtained
const int DESTINATION_NOT_ARRAY = -151;          // a "/Names" value is not an array
const int DESTINATION_KEY_NOT_STRING = -151;     // a key of a "/Names" array is not a string
const int DESTINATION_UNENDED = -154;            // a dictionary has no end
const int DESTINATION_NO_NAMES = -154;           // a leaf or a lone root has no "/Names"
const int DESTINATION_NO_D = -154;               // a destination dictionary has no "/D"
// The document ends in white space after "/Dests", after the root's
// "/Kids" or before a key of the "/Dests" dictionary (DESTINATION_CUT_IN_COMMENT:
// the same in a comment).
const int DESTINATION_CUT_IN_SPACE = -154;
const int DESTINATION_CUT_IN_COMMENT = -155;
const int DESTINATION_KIDS_NOT_ARRAY = -155;     // the root's "/Kids" is not an array
// A key of the "/Dests" dictionary does not begin with "/", or the document
// ends after its "/".
const int DESTINATION_BAD_KEY = -155;
const int DESTS_NO_GENERATION = -157;            // the "/Dests" reference has no generation
// "/Dests" or the root's "/Kids" is followed by a byte other than white
// space or "%".
const int DESTS_BAD_AFTER_KEY = -158;
const int DESTS_CUT_BEFORE_R = -158;             // the document ends before the "R" of "/Dests"
const int DESTS_CUT_IN_COMMENT = -159;           // the document ends in a comment there
const int DESTS_NO_R = -160;                     // the "/Dests" reference does not end with "R"
// The document ends in white space inside a value, a value's reference has
// no generation, or the document ends after a destination array's "[".
const int DESTINATION_VALUE_CUT = -161;
// The document ends in a comment inside a value, a destination
// dictionary's "<<" is broken, or a destination array lacks its page
// reference or is cut off.
const int DESTINATION_VALUE_BROKEN = -162;
const int DESTINATION_NOT_OPENED = -164;         // a referenced object is not listed or
                                                 // cannot be opened
// A value that is neither a reference, a dictionary, an array nor "null".
const int DESTINATION_VALUE_UNKNOWN = -1624;

// Builds the string table of `document` from the name tree under the
// catalog's "/Names" dictionary, key "/Dests", in tree order: leaves in
// depth-first order of the "/Kids" arrays, within a leaf the pairs of its
// "/Names" array. [catalog_start, catalog_end) is the catalog dictionary's
// inside, in the document. The XrefText is looked up through the
// document's index when it has one.
// Result 0: done; `table`/`count` receive an exact-size heap block owned by
// the caller, or null and 0 when there is no such tree or it has no pairs.
// Otherwise a code of the table readers (above), with `table`/`count` null
// and 0.
int read_destination_name_tree(const Document& document, const Byte* catalog_start,
                               const Byte* catalog_end, NamedDestination*& table, int& count);

// Builds the name table from the catalog's "/Dests" dictionary, in the order
// of its keys. Results as for read_destination_name_tree, and its codes
// but those of the tree walk (the "/Kids" steps' and
// DESTINATION_STACK_SHORT to DESTINATION_NODE_AGAIN) and of the "/Dests"
// reference of the names dictionary (DESTS_NO_GENERATION to DESTS_NO_R).
int read_destination_dictionary(const Document& document, const Byte* catalog_start,
                                const Byte* catalog_end, NamedDestination*& table, int& count);

// The first entry of `table` (of `count` entries) whose name has
// `name_length` bytes equal to those at `name`; a NUL byte held by both
// names at the same position ends the comparison as equal. Null when none
// matches or the table is empty.
const NamedDestination* find_named_destination(const NamedDestination* table, int count,
                                               const Byte* name, int name_length);

#endif
