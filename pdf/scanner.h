// Document buffer and the byte-scanning primitives of the structure reader.
//
// The reader never builds PDF objects. It holds the whole file in one heap
// block and moves cursors over it with these routines; every routine takes
// an explicit end pointer and never reads at or beyond it. Spans are
// [begin, end) pairs of byte pointers.
#ifndef VEXLOR_PDF_SCANNER_H
#define VEXLOR_PDF_SCANNER_H

#include <cstddef>

typedef unsigned char Byte;

// First size of every growing work block of the reader and its growth step.
const int GROW_STEP = 16384;
// Free bytes demanded before a new line is written into a work block.
const int GROW_MARGIN = 260;

// Last-error code of the structure reader: 0 after success, a negative value
// naming the failure point; a diagnostic only. The run's is the calling
// thread's. Each thread has its own: the page workers of a run locate pages with the
// reader's line routines, and what they leave here never reaches the
// calling thread's code, which stays the run's.
extern thread_local int scan_error;

// Byte classes. Bytes 0x80..0xFF belong to none.
bool is_white_space(Byte b);   // NUL, tab, LF, FF, CR, space
bool is_delimiter(Byte b);     // ( ) < > [ ] { } / %
bool is_line_end(Byte b);      // LF, CR
bool is_digit(Byte b);         // 0..9

// The codes of load_document (described below).
const int LOAD_CANNOT_OPEN = -1;
const int LOAD_CANNOT_READ = -2;

// Reads the whole file at `path` into one heap block of exactly its length.
// `begin` receives the block as soon as it exists (before the read), so a
// failed read leaves it for the caller to free; `end` is set on success.
// Result: 1 on success, 0 on failure with scan_error
//   -1  (LOAD_CANNOT_OPEN) the file cannot be opened for reading
//   -2  (LOAD_CANNOT_READ) the block cannot be obtained, or fewer bytes
//       than the length arrived
int load_document(const char* path, Byte*& begin, Byte*& end);

// Searches [begin, cursor) backwards for `keyword`, accepting a candidate
// only when it stands as a whole token: at `begin` or after white space, and
// followed by white space, '%' or the document end (`document_end` bounds
// the look at the byte after a match). A match with a '%' before it on its
// own line lies in a comment: the search goes on from that '%'.
// Result: 1 with `cursor` on the first byte of the match, or 0 with
// scan_error
//   -13 the keyword is empty
//   -14 no acceptable occurrence (the cursor may have moved back to the
//       '%' of a commented-out match)
int find_keyword_backward(const Byte* begin, const Byte*& cursor, const Byte* document_end,
                          const char* keyword);

// Reads one unsigned decimal number: white space and comments, then a digit
// run that must end in white space or a delimiter before `end`. Leading
// zeros are allowed; no sign is. A well-ended run whose value is above
// 2147483647 is refused.
// Result: the value with the cursor on the byte after the run, or -1 with
// scan_error (the cursor may have moved over white space and comments)
//   -9  the cursor is at or beyond `end` on entry
//   -10 `end` reached while skipping white space or a comment
//   -11 the first significant byte is not a digit (cursor on it)
//   -12 `end` reached inside the digit run
//   -13 the run is followed by a byte that is neither white space nor a
//       delimiter
//   -14 the value exceeds 2147483647
int read_number(const Byte*& cursor, const Byte* end);

// Finds `key` (a name such as "/Kids") at the start of a token in [start,
// end), followed by a byte that may follow a key. Gap bytes, comments and
// literal strings that start a token are stepped over; any other token is
// stepped over up to white space or a delimiter; nesting is not respected.
// Every step keeps room for the key and one byte after it. Result: the key's first byte, or null with scan_error
//   -2  the span runs out in a gap, a comment or a literal string, or has no
//       room for the key at the next token (also for an empty key)
//   -3  the span runs out inside a skipped token
const Byte* find_key(const char* key, const Byte* start, const Byte* end);

// Finds the close token that ends the dictionary whose opening token lies
// just before `start` (see the design notes in scanner.cpp for the token
// rules). Result: the close token's first byte, or null. Leaves scan_error
// untouched.
const Byte* find_dict_end(const Byte* start, const Byte* end, const char* close_token,
                          const char* open_token);

// Replaces the heap block [begin, end) by one `extra` bytes larger holding a
// copy of all old bytes. Result: 1 with both pointers describing the new
// block, or 0 with nothing changed. Leaves scan_error untouched.
int grow_buffer(Byte*& begin, Byte*& end, std::size_t extra);

// Shared skips of the higher reader routines.
//
// skip_white_space: steps over white space and, when `comments` is true,
// comments from '%' to the next line end. Result: 1 with the cursor on the
// next significant byte, 0 when `end` was reached among white space, -1
// when it was reached inside a comment (cursor at `end` either way).
int skip_white_space(const Byte*& cursor, const Byte* end, bool comments);

// `at` on "(": the ")" that closes the literal string (nesting counted, a
// backslash steps over the byte after it unexamined), or null when `end`
// comes first.
const Byte* step_over_literal_string(const Byte* at, const Byte* end);

// True when the bytes at `at` equal `text` and all of them lie before `end`.
bool bytes_equal(const Byte* at, const Byte* end, const char* text);

#endif
