// The producers whose documents are accepted.
//
// The setting is the list of plain tool names below; the entries compared
// with the bytes after "/Producer" are built from it in the form the tools
// write: a space, "(", the UTF-16BE mark as "\376\377", then per character
// "\0" and the three-digit octal escape of its code, and last "\0\40".
#ifndef VEXLOR_EXTRACT_PRODUCERS_H
#define VEXLOR_EXTRACT_PRODUCERS_H

#include "pdf/scanner.h"

const char PRODUCER_KEY[] = "/Producer";
const int PRODUCER_KEY_LENGTH = 9;
// Bytes compared for every entry (also for longer ones).
const int PRODUCER_COMPARE_LENGTH = 51;
// A key position is tried only while it lies more than this many bytes
// before the end of the document.
const int PRODUCER_SCAN_MARGIN = 60;

const int ACCEPTED_PRODUCER_COUNT = 4;
// Longest entry the table holds, in bytes (names of up to 16 characters).
const int PRODUCER_ENTRY_CAPACITY = 2 + 8 + 16 * 6 + 5 + 1;

// The accepted tool names, in the order they are compared.
extern const char* const ACCEPTED_PRODUCER_NAMES[ACCEPTED_PRODUCER_COUNT];

// Entry `index` of ACCEPTED_PRODUCERS (built once from the names); its
// length goes to `length`. Null for an index out of range.
const char* accepted_producer(int index, int& length);

// Room for the producer of a refused document as a message shows it: its
// text cut to PRODUCER_TEXT_LIMIT bytes, "..." and a NUL.
const int PRODUCER_TEXT_LIMIT = 80;
const int PRODUCER_TEXT_SIZE = PRODUCER_TEXT_LIMIT + 4;

// Writes the value after a "/Producer" key as text a message can show:
//   value     the byte after the key (read); the value is the string token
//             after optional white space
//   end       the end of the document (read)
//   out       receives the text and a NUL (PRODUCER_TEXT_SIZE bytes;
//             written; empty when the result is 0)
// The token is decoded as a PDF text string (PDF's single-byte encoding or
// UTF-16 with its mark) into the narrow form of names, control characters
// become spaces, and text longer than PRODUCER_TEXT_LIMIT bytes is cut
// (never inside a character on Linux) and ends in "...".
// Result: the text's length, or 0 when the value is no string token, does
// not decode, or is blank.
int describe_producer(const Byte* value, const Byte* end, char* out);

// The accepted tool name that `text` (a refused producer as
// describe_producer gives it) names as a word of its own, or null: a
// document an accepted tool made whose producer entry another program
// wrote again in another form (a hex string, other escapes, other text
// around the name), which the byte comparison of the entries refuses.
const char* accepted_producer_in(const char* text);

// Writes the entry for `name` into `out` (PRODUCER_ENTRY_CAPACITY bytes,
// NUL-ended). Result: its length, or -1 when the name is too long.
int build_producer_entry(const char* name, char* out);

#endif
