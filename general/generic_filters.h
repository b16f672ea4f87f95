// The generic filters of an image stream decoded here, not by libqpdf:
// Flate (through zlib), LZW (with its early change), RunLength, ASCIIHex
// and ASCII85, and the TIFF and PNG predictors after Flate or LZW.
//
// libqpdf's own decoding throws at the first fault and keeps nothing of
// what came before it, and gathers its output in buffers of its own before
// a caller sees a byte. These decoders write straight into the caller's
// block, stop at its capacity, and at a fault (data that ends early, a bad
// code, a wrong check value) keep every byte decoded before it and say
// why: a damaged image is written as far as it decodes.
//
// Plain records and integer codes; nothing is thrown; every read of the
// input is checked against its end. Working memory (a filter's output
// before the next filter of a chain, a predictor's two rows, zlib's state)
// comes from the counting allocator and is given back before an answer.
#ifndef VEXLOR_GENERAL_GENERIC_FILTERS_H
#define VEXLOR_GENERAL_GENERIC_FILTERS_H

#include <cstddef>
#include <cstdint>

// The filters (GenericFilter::kind).
const int GENERIC_FLATE = 1;
const int GENERIC_LZW = 2;
const int GENERIC_RUN_LENGTH = 3;
const int GENERIC_ASCII_HEX = 4;
const int GENERIC_ASCII85 = 5;

// Most filters in one chain.
const int GENERIC_MAX_FILTERS = 8;

// One filter of a chain and its parameters. `predictor` 1 (none), 2 (TIFF)
// or 10 to 15 (PNG, each row tagged with its own); `colors`, `bits` and
// `columns` size the predictor's rows; `early_change` is LZW's (1: the code
// width grows one code early, 0: it does not).
struct GenericFilter {
    int kind = 0;
    int predictor = 1;
    int colors = 1;
    int bits = 8;
    long long columns = 1;
    int early_change = 1;
};

struct GenericChain {
    GenericFilter filters[GENERIC_MAX_FILTERS];
    int count = 0;
};

// The codes of generic_decode.
const int GENERIC_OK = 0;
const int GENERIC_NO_MEMORY = -1;    // a working block cannot be obtained
const int GENERIC_BAD_PARAMS = -2;   // a filter kind or predictor not read here, or
                                     // predictor rows no block can hold

// Longest fault text kept, terminator included.
const int GENERIC_FAULT_CAPACITY = 128;

// What a decoding gave: `size` bytes written into the caller's block;
// `full` when the block's capacity was reached (what decodes beyond it is
// not decoded); `damaged` when the data ended early or a fault stopped it
// before its end, with `fault` saying which and where ("the Flate data
// ends early", "LZW code 3000 past the table's 600 entries"); a stream that
// ends well but gives fewer bytes than the block holds is not damaged.
struct GenericDecoded {
    size_t size = 0;
    bool full = false;
    bool damaged = false;
    char fault[GENERIC_FAULT_CAPACITY] = {};
};

// Decodes `data` (`size` bytes, read) through `chain` (read; its filters in
// the order they were applied to the data: the first one's encoding is
// undone first) into `out` (`capacity` bytes, written from its start).
//   decoded  receives what came out (written)
// Result: GENERIC_OK (even for damaged data: `decoded` tells),
//   GENERIC_NO_MEMORY, GENERIC_BAD_PARAMS.
int generic_decode(const unsigned char* data, size_t size, const GenericChain& chain,
                   unsigned char* out, size_t capacity, GenericDecoded& decoded);

// As generic_decode, into a new block (the counting allocator's, handed
// to the caller: free it with heap_free; never null after GENERIC_OK) that
// grows as the bytes come, up to `limit` bytes (`decoded.full` at it).
int generic_decode_new(const unsigned char* data, size_t size, const GenericChain& chain,
                       size_t limit, unsigned char*& block, GenericDecoded& decoded);

// The most bytes `size` bytes of data can decode to through `chain`, with
// every filter at its largest expansion (Flate about 1032 times, LZW about
// 3641, RunLength 64, the ASCII filters less than once), at least 4096;
// UINT64_MAX past 2^63. Samples an image promises beyond this cannot come
// from its data: the image's size is then not set aside for it.
uint64_t generic_most_decoded(size_t size, const GenericChain& chain);

#endif
