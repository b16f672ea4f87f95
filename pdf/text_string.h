// Decoding of PDF string tokens (outline titles) into narrow text.
#ifndef VEXLOR_PDF_TEXT_STRING_H
#define VEXLOR_PDF_TEXT_STRING_H

#include "pdf/scanner.h"

// The codes of decode_text_string.
// The token is empty or starts with neither '(' nor '<'; or the conversion
// of UTF-16 text failed, for instance because the text and its terminator
// do not fit in the buffer.
const int TEXT_NOT_A_STRING = -1;
const int TEXT_BAD_LITERAL = -2;     // a literal string token shorter than 2 bytes or
                                     // not ending in ')'
const int TEXT_TOO_LONG = -3;        // the decoded bytes, or the single-byte text and its
                                     // terminator, do not fit in the buffer
const int TEXT_BAD_HEX_TOKEN = -4;   // a hex string token shorter than 2 bytes or not
                                     // ending in '>'
// A hex string holds a byte that is neither white space nor a hex digit
// where a first digit is due, or neither a hex digit nor '>' where a second
// digit is due.
const int TEXT_BAD_HEX_DIGIT = -5;
const int TEXT_NO_MEMORY = -7;       // the temporary block for UTF-16 text cannot be obtained

// Decodes one string token, read in place, into zero-terminated text.
//   token         the token's opening '(' or '<' (read)
//   token_length  bytes of the token, both delimiters included
//   buffer        receives the decoded bytes and then the text (written)
//   capacity      size of `buffer` in bytes
// Text introduced by the bytes FE FF is UTF-16BE and is converted into the
// narrow character set of file names (platform/text_conversion.h); other
// text is returned byte for byte. One temporary heap block for UTF-16 text.
// Result: the text's length in bytes without its NUL (0 or more), or a code
// of decode_text_string (TEXT_NOT_A_STRING ... TEXT_NO_MEMORY). After a
// failure the content of `buffer` is undefined.
int decode_text_string(const Byte* token, int token_length, char* buffer, int capacity);

#endif
