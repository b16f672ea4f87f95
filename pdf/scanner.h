// Document buffer and the byte-scanning primitives of the structure reader.
//
// The reader never builds PDF objects. It holds the whole file in one
// buffer (a heap block, or a snapshot of a large file: load_document) and
// moves cursors over it with these routines; every routine takes
// an explicit end pointer and never reads at or beyond it. Spans are
// [begin, end) pairs of byte pointers.
#ifndef VEXLOR_PDF_SCANNER_H
#define VEXLOR_PDF_SCANNER_H

#include <cstddef>

#include "platform/file_bytes.h"

typedef unsigned char Byte;

// First size of every growing work block of the reader and its growth step.
const int GROW_STEP = 16384;
// Free bytes demanded before a new line is written into a work block.
const int GROW_MARGIN = 260;

// Byte classes. Bytes 0x80..0xFF belong to none.
bool is_white_space(Byte b);   // NUL, tab, LF, FF, CR, space
bool is_delimiter(Byte b);     // ( ) < > [ ] { } / %
bool is_line_end(Byte b);      // LF, CR
bool is_digit(Byte b);         // 0..9

// The codes of load_document.
const int LOAD_CANNOT_OPEN = -1;   // the file cannot be opened for reading
const int LOAD_CANNOT_READ = -2;   // the block cannot be obtained, or fewer bytes
                                   // than the length arrived

// Reads the whole file at `path` into `file` (which starts empty): a file
// of PLATFORM_SNAPSHOT_THRESHOLD bytes or more as a snapshot where the
// system can make one (platform_map_snapshot), any other into one heap
// block of exactly its length. Either way `file` holds the bytes the file
// had when it was opened. On failure `file` is left empty.
// Result: 0, LOAD_CANNOT_OPEN or LOAD_CANNOT_READ.
int load_document(const char* path, FileBytes& file);

// The codes of find_keyword_backward.
const int KEYWORD_EMPTY = -13;       // the keyword is empty
const int KEYWORD_NOT_FOUND = -14;   // no acceptable occurrence (the cursor may have
                                     // moved back to the '%' of a commented-out match)

// Searches [begin, cursor) backwards for `keyword`, accepting a candidate
// only when it stands as a whole token: at `begin` or after white space, and
// followed by white space, '%' or the document end (`document_end` bounds
// the look at the byte after a match). A match with a '%' before it on its
// own line lies in a comment: the search goes on from that '%'.
// Result: 0 with `cursor` on the first byte of the match, KEYWORD_EMPTY or
// KEYWORD_NOT_FOUND.
int find_keyword_backward(const Byte* begin, const Byte*& cursor, const Byte* document_end,
                          const char* keyword);

// The codes of read_number.
const int NUMBER_AT_END = -9;         // the cursor is at or beyond `end` on entry
const int NUMBER_CUT_IN_SPACE = -10;  // `end` reached among white space or in a comment
const int NUMBER_NOT_DIGIT = -11;     // the first significant byte is not a digit
                                      // (the cursor on it)
const int NUMBER_CUT_IN_DIGITS = -12; // `end` reached inside the digit run
const int NUMBER_BAD_END = -13;       // the run ends in a byte that is neither white
                                      // space nor a delimiter
const int NUMBER_TOO_LARGE = -14;     // the value exceeds 2147483647

// Reads one unsigned decimal number: white space and comments, then a digit
// run that must end in white space or a delimiter before `end`. Leading
// zeros are allowed; no sign is. A well-ended run whose value is above
// 2147483647 is refused.
// Result: the value with the cursor on the byte after the run and `code`
// 0, or -1 with `code` set to a code of read_number, NUMBER_AT_END to
// NUMBER_TOO_LARGE (the cursor may have moved over white space and
// comments).
int read_number(const Byte*& cursor, const Byte* end, int& code);

// read_number for a caller that needs no code: the same value and cursor.
int read_number(const Byte*& cursor, const Byte* end);

// The codes of find_key.
const int KEY_RUNS_OUT = -2;       // out of span in a gap, a comment or a literal
                                   // string, or no room for the key at the next
                                   // token (also for an empty key)
const int KEY_CUT_IN_TOKEN = -3;   // out of span inside a skipped token

// Finds `key` (a name such as "/Kids") at the start of a token in [start,
// end), followed by a byte that may follow a key. Gap bytes, comments and
// literal strings that start a token are stepped over; any other token is
// stepped over up to white space or a delimiter; nesting is not respected.
// Every step keeps room for the key and one byte after it. Result: the
// key's first byte with `code` 0, or null with `code` KEY_RUNS_OUT or
// KEY_CUT_IN_TOKEN.
const Byte* find_key(const char* key, const Byte* start, const Byte* end, int& code);

// find_key for a caller that needs no code: the same answer.
const Byte* find_key(const char* key, const Byte* start, const Byte* end);

// Finds the close token that ends the dictionary whose opening token lies
// just before `start` (see the design notes in scanner.cpp for the token
// rules). Result: the close token's first byte, or null.
const Byte* find_dict_end(const Byte* start, const Byte* end, const char* close_token,
                          const char* open_token);

// The code of grow_buffer.
const int BUFFER_CANNOT_GROW = -1;   // the larger block cannot be obtained, or its
                                     // size would not fit a span

// Replaces the heap block [begin, end) by one `extra` bytes larger holding a
// copy of all old bytes. Result: 0 with both pointers describing the new
// block, or BUFFER_CANNOT_GROW with nothing changed.
int grow_buffer(Byte*& begin, Byte*& end, std::size_t extra);

// Shared skips of the higher reader routines.

// What skip_white_space met.
enum SkipAnswer {
    SKIP_AT_BYTE = 1,          // the cursor is on the next significant byte
    SKIP_END_IN_SPACE = 0,     // `end` was reached among white space
    SKIP_END_IN_COMMENT = -1,  // `end` was reached inside a comment
};

// Steps over white space and, when `comments` is true, comments from '%'
// to the next line end (the cursor is at `end` unless the answer is
// SKIP_AT_BYTE). Result: SKIP_AT_BYTE, SKIP_END_IN_SPACE or
// SKIP_END_IN_COMMENT (only with `comments`).
SkipAnswer skip_white_space(const Byte*& cursor, const Byte* end, bool comments);

// `at` on "(": the ")" that closes the literal string (nesting counted, a
// backslash steps over the byte after it unexamined), or null when `end`
// comes first.
const Byte* step_over_literal_string(const Byte* at, const Byte* end);

// True when the bytes at `at` equal `text` and all of them lie before `end`.
bool bytes_equal(const Byte* at, const Byte* end, const char* text);

#endif
