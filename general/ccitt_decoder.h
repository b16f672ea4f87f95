// A CCITT fax decoder: group 3 one-dimensional (modified Huffman) and
// two-dimensional (modified READ) rows, and group 4 (modified modified
// READ), with the options a PDF fax stream carries.
//
// The general reader wraps fax data into a TIFF file where a TIFF tells
// exactly what the data holds; where it cannot (rows that start on a byte
// in group 4 or mixed data, data without its end-of-block code, a row
// count other than the image's, ...) the data is decoded here to 1-bit
// samples. Every read is checked against the data's end; a code no table
// holds stops the decoding, and the rows decoded before it are kept.
#ifndef VEXLOR_GENERAL_CCITT_DECODER_H
#define VEXLOR_GENERAL_CCITT_DECODER_H

#include <cstddef>
#include <cstdint>

// The parameters of one fax stream, as its /DecodeParms give them:
//   k                   < 0 group 4; 0 group 3 one-dimensional; > 0 group 3
//                       with one- and two-dimensional rows, each row tagged
//   columns             pixels a row (1 to 2^20)
//   rows                rows to decode at most (1 or more)
//   byte_align          each row starts on a byte (for k >= 0, an end-of-line
//                       code before a row ends on one instead)
//   end_of_line         each row is preceded by an end-of-line code (they
//                       are taken wherever they are found, this only says
//                       they are expected)
//   end_of_block        the data ends with an end-of-block code (group 4's
//                       two end-of-line codes, group 3's six); false: the
//                       data ends after `rows` rows, or where it ends
//   damaged_rows        rows of group 3 data with end-of-line codes that may
//                       be damaged before the damage is an error: each is
//                       replaced by the row before it and the decoding
//                       goes on after the next end-of-line code
struct CcittParams {
    long long k = 0;
    long long columns = 1728;
    long long rows = 1;
    bool byte_align = false;
    bool end_of_line = false;
    bool end_of_block = true;
    long long damaged_rows = 0;
};

// Longest fault text kept, terminator included.
const int CCITT_FAULT_CAPACITY = 128;

// What a decoding gave: `rows` rows written, from the top; `damaged` when a
// fault stopped it before `rows` reached the rows asked for and before an
// end-of-block code, with `fault` saying which ("row 12: a code no
// two-dimensional mode has"); data that simply ends is told as "the fax
// data ends after row N".
struct CcittDecoded {
    long long rows = 0;
    bool damaged = false;
    char fault[CCITT_FAULT_CAPACITY] = {};
};

// The codes of ccitt_decode.
const int CCITT_OK = 0;
const int CCITT_BAD_PARAMS = -1;  // columns or rows out of range, or rows of
                                  // more bytes than `row_bytes`
const int CCITT_NO_MEMORY = -2;   // the decoder's two rows of changes cannot be had

// Decodes the fax data `data` (`size` bytes, read) into `out` (written):
// rows of `row_bytes` bytes, most significant bit first, a 1 bit for each
// black pixel of the fax (its "ink"), the bits past `columns` zero; at most
// params.rows rows, and no more than `out` holds (`row_bytes` x params.rows
// bytes, which the caller provides).
//   decoded  receives the rows written and any fault (written)
// Result: CCITT_OK (also for damaged data: `decoded` tells),
//   CCITT_BAD_PARAMS, CCITT_NO_MEMORY.
int ccitt_decode(const unsigned char* data, size_t size, const CcittParams& params,
                 unsigned char* out, size_t row_bytes, CcittDecoded& decoded);

#endif
