// The steps every tree of the document shares: opening a node's
// dictionary, finding the inside of its "/Kids" array, and reading that
// array one kid reference at a time up to its "]". The page tree walker and
// the destination name tree walk both stand on them.
#ifndef VEXLOR_PDF_TREE_NODES_H
#define VEXLOR_PDF_TREE_NODES_H

#include "pdf/scanner.h"

struct Document;
struct ObjectLineIndex;

// The codes of open_node_dictionary for a tree node; the catalog and the
// root node of the page tree pass their own, in the same order.
const int NODE_NOT_OPENED = -102;      // the object cannot be opened
const int NODE_NO_DICTIONARY = -103;   // its body does not begin with "<<"
const int NODE_UNENDED = -104;         // the dictionary has no end
const int NODE_DICTIONARY_CODES[3] = {NODE_NOT_OPENED, NODE_NO_DICTIONARY, NODE_UNENDED};

// The codes of the "/Kids" value after its key.
const int KIDS_CUT_AFTER_KEY = -107;   // the document ends after "/Kids"
const int KIDS_NOT_ARRAY = -109;       // the value is not an array (or its offset
                                       // lies beyond 2^31 - 1)

// Opens object `object_number` at `object_offset` of `document` and finds
// its dictionary: [start, end) from just after "<<" to the matching ">>".
// Result: 0, or codes[0], codes[1] or codes[2] (NODE_NOT_OPENED,
// NODE_NO_DICTIONARY and NODE_UNENDED by default).
int open_node_dictionary(const Document& document, int object_offset, int object_number,
                         const Byte*& start, const Byte*& end,
                         const int codes[3] = NODE_DICTIONARY_CODES);

// The "/Kids" value after the key at `kids` in `document`: white space,
// then "[". Result: the offset from the document's first byte of the byte
// after "[", KIDS_CUT_AFTER_KEY or KIDS_NOT_ARRAY.
int kids_array_after_key(const Document& document, const Byte* kids);

// Tells an intermediate tree node from a leaf: the offset from the
// document's first byte of the byte after the "[" of the "/Kids" array of
// object `object_number` at `object_offset`, 0 when its dictionary has no
// "/Kids", or NODE_NOT_OPENED, NODE_NO_DICTIONARY, NODE_UNENDED,
// KIDS_CUT_AFTER_KEY or KIDS_NOT_ARRAY.
int find_kids_array(const Document& document, int object_offset, int object_number);

// Codes of the "/Kids" array steps, the same in every tree walk.
const int KIDS_CUT_BEFORE_CLOSE = -135;   // the document ends inside the array
const int KIDS_NOT_REFERENCES = -136;     // something other than references before "]"
const int KID_NO_GENERATION = -140;       // a kid reference has no generation
const int KID_CUT_BEFORE_R = -141;        // the document ends inside a kid reference
const int KID_NO_R = -142;                // a kid reference does not end with "R"
const int KID_NOT_LISTED = -143;          // a kid is not in the cross-reference text

// The answers of read_kid_reference besides its codes.
const int KID_READ = 1;   // a kid reference was read
const int KID_NONE = 0;   // no number at the cursor: the end of the array, or
                          // what is not a reference

// Reads the kid reference "N G R" at `cursor` in a "/Kids" array of
// `document` and looks N up in its XrefText, through `xref_index` when that
// indexes the XrefText (the document's own index, or one a walk built for
// itself; otherwise the text is read from its first line).
// Result: KID_READ with `kid` N, `generation` G, `offset` the object's
// offset and `cursor` just past the "R"; KID_NONE with the cursor where the
// number read stopped; or KID_NO_GENERATION, KID_CUT_BEFORE_R, KID_NO_R or
// KID_NOT_LISTED.
int read_kid_reference(const Document& document, const ObjectLineIndex& xref_index,
                       const Byte*& cursor, int& kid, int& generation, int& offset);

// The end of an inner node's "/Kids" array, after its last kid: white space
// and comments, then "]". Result: 0 with the cursor on the "]",
// KIDS_CUT_BEFORE_CLOSE or KIDS_NOT_REFERENCES.
int close_kids_array(const Byte*& cursor, const Byte* document_end);

#endif
