// The producers whose documents are accepted.
//
// The setting is the list of plain tool names below; the entries compared
// with the bytes after "/Producer" are built from it in the form the tools
// write: a space, "(", the UTF-16BE mark as "\376\377", then per character
// "\0" and the three-digit octal escape of its code, and last "\0\40".
#ifndef VEXLOR_EXTRACT_PRODUCERS_H
#define VEXLOR_EXTRACT_PRODUCERS_H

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

// Writes the entry for `name` into `out` (PRODUCER_ENTRY_CAPACITY bytes,
// NUL-ended). Result: its length, or -1 when the name is too long.
int build_producer_entry(const char* name, char* out);

#endif
