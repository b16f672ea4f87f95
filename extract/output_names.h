// The names of a run's output files: the base its names start from, the
// numbered names, and the folder part of a name. Used by the driver, the
// bookmark namer, the file writer and the command line.
#ifndef VEXLOR_EXTRACT_OUTPUT_NAMES_H
#define VEXLOR_EXTRACT_OUTPUT_NAMES_H

#include <cstddef>

// True when the `length` bytes of `name` end in ".pdf" in any letter case
// (ASCII letters only: the bytes of a double-byte character never spell
// ".pdf" in their trail position in any case).
bool has_pdf_ending(const char* name, std::size_t length);

// The code of make_base_name and numbered_output_name.
const int MADE_NAME_TOO_LONG = -1;   // the name would pass MAX_NAME_LENGTH bytes

// Copies `output_base` into `base` (NAME_BUFFER_SIZE bytes) without a final
// ".pdf" of any letter case. Result: 0, or MADE_NAME_TOO_LONG when it does
// not fit.
int make_base_name(const char* output_base, char* base);

// Number of decimal digits of `value` (at least 1): of a book's page count,
// the digits every numbered name of the book has.
int page_number_digits(int value);

// Writes base + "-" + page number zero-padded to `digit_count` + extension
// into `name` (NAME_BUFFER_SIZE bytes). Result: 0, or MADE_NAME_TOO_LONG
// (nothing usable is written then).
int numbered_output_name(const char* base, int page_index, int digit_count, const char* extension,
                         char* name);

// Length in bytes of the folder part of the zero-terminated `path`: up to
// and including its last folder separator; 0 when it has none, so that
// outline names go to the current folder. Windows: '\\' or '/', the lead
// bytes of the ANSI code page's double-byte characters (IsDBCSLeadByteEx)
// passing over their trail bytes; Linux: '/'.
int directory_part(const char* path);

#endif
