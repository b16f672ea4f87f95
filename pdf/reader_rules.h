// The reading rules shared by the structure readers: the page tree walker,
// the outline reader, the named-destination readers and the tree node
// opener stand on them.
//
// A reader looks at the document and its cross-reference text (a
// Document, whose XrefText is looked up through its index when it has
// one); it skips white space with a pair of codes of its own,
// follows references to object bodies, opens dictionaries, steps over
// strings and arrays, and remembers where it has been in a set sized by
// the document. The literal-string step is the scanner's
// (step_over_literal_string in scanner.h), which find_key uses as well.
#ifndef VEXLOR_PDF_READER_RULES_H
#define VEXLOR_PDF_READER_RULES_H

#include "pdf/scanner.h"

#include <cstddef>

struct Document;

// The longest span a reader hands on: its length must fit an int32_t.
const std::ptrdiff_t LONGEST_SPAN = 2147483647;

// Codes of the reference rule (follow_reference, open_reference_end).
const int REFERENCE_CUT_IN_SPACE = -161;     // the document ends in white space, or the
                                             // generation is missing
const int REFERENCE_CUT_IN_COMMENT = -162;   // the document ends in a comment
const int REFERENCE_NO_R = -163;             // the reference does not end with "R"
const int REFERENCE_NOT_OPENED = -164;       // the object is not listed or cannot be opened

// Skips white space and comments up to the document's end. Result 0 with
// the cursor on a significant byte, else `white_code` (the end met among
// white space) or `comment_code` (met inside a comment).
int skip_space_or_fail(const Byte*& cursor, const Byte* document_end, int white_code,
                       int comment_code);

// The end of a reference "N G R" in `document` whose N is known and whose
// G has just been read: white space, "R", and the object's body (looked up
// in the document's XrefText). Result 0 with `cursor` just past the "R" and
// `body` on the first byte of object `number`'s body, or
// REFERENCE_CUT_IN_SPACE, REFERENCE_CUT_IN_COMMENT, REFERENCE_NO_R or
// REFERENCE_NOT_OPENED.
int open_reference_end(const Document& document, int number, const Byte*& cursor,
                       const Byte*& body);

// Reference rule for the value after a key in `document`; `cursor` is the
// byte after the key, `bound` the end of the dictionary holding it (it
// bounds the first number only). A value "N G R" with N above 0 becomes
// the body of object N; any other value stays where it stands.
// Result 0 with `value` on the value's first byte and `object_number` N (0
// for a direct value), or a code of the reference rule
// (REFERENCE_CUT_IN_SPACE ... REFERENCE_NOT_OPENED).
int follow_reference(const Document& document, const Byte* cursor, const Byte* bound,
                     const Byte*& value, int& object_number);

// The answers of the dictionary rule, by what is wrong; each reader names
// its own.
struct DictionaryCodes {
    int not_open;         // the first byte is not "<" (or there is none)
    int cut_in_open;      // the document ends after the first "<"
    int second_byte;      // the second byte is not "<"
    int cut_after_open;   // the document ends right after the "<<"
    int no_end;           // the dictionary has no end (open_dictionary only)
};

// The codes of a dictionary value met by the outline and destination
// readers, field by field of DictionaryCodes.
const DictionaryCodes VALUE_DICTIONARY_CODES = {-151, -152, -153, -152, -154};

// Dictionary rule, first half: `value` must begin with "<<" and a byte must
// follow it. Result 0 with `start` just after the "<<", or one of `codes`
// (not_open, cut_in_open, second_byte, cut_after_open).
int enter_dictionary(const Byte* value, const Byte* document_end, const Byte*& start,
                     const DictionaryCodes& codes = VALUE_DICTIONARY_CODES);

// Dictionary rule: `value` must begin with "<<". Result 0 with [start, end)
// the inside of the dictionary (end on its closing ">>"), or a code of
// `codes` (VALUE_DICTIONARY_CODES by default).
int open_dictionary(const Byte* value, const Byte* document_end, const Byte*& start,
                    const Byte*& end, const DictionaryCodes& codes = VALUE_DICTIONARY_CODES);

// String step of a hex string or array step: the first `target` byte from
// `at` on, stepping over comments from "%" to the line end; null when `end`
// comes first. Used for the ">" of a hex string and the "]" of an array.
const Byte* step_to_byte(const Byte* at, const Byte* end, Byte target);

// The closing delimiter of the string token at `at` ("(" or "<"): its ")"
// or ">", or null when `end` comes first or `at` holds neither.
const Byte* step_over_string(const Byte* at, const Byte* end);

// True for a byte that ends a name: white space or a delimiter other than "/".
bool ends_name(Byte b);

// A set of offsets in the document, for walks that must not come back to a
// place they have been. An object is named by its offset (its header there
// carries its number), so the set is sized by the document's length and
// never by an object number, which a document may make as large as it likes.
struct VisitedObjects {
    Byte* bits;
    std::size_t largest;   // the largest number the set can hold
};

// The code of open_visited_set.
const int VISITED_NO_BLOCK = -1;   // the set's block cannot be obtained

// Obtains the zeroed block for the numbers 0 to `largest` (one bit each).
// Result 0, or VISITED_NO_BLOCK (the set is then empty).
int open_visited_set(VisitedObjects& set, std::size_t largest);

// Marks `number`. Result: true when it was not marked before; false when
// it was, or when it lies outside the set (it cannot be told apart then).
bool visit_object(VisitedObjects& set, std::size_t number);

// Unmarks every number.
void clear_visited_set(VisitedObjects& set);

// Frees the block; the set is empty afterwards.
void close_visited_set(VisitedObjects& set);

#endif
