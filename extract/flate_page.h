// The samples of a Flate page: what its stream decodes to, sized by the
// image's dimensions and decoded once.
#ifndef VEXLOR_EXTRACT_FLATE_PAGE_H
#define VEXLOR_EXTRACT_FLATE_PAGE_H

#include "pdf/scanner.h"

#include <cstdint>

// Largest decode capacity a page is decoded against: what a signed 32-bit
// size can hold.
const long long LARGEST_DECODE_CAPACITY = INT32_MAX;

// What the writer of Flate pages in `flate_format` (FLATE_AS_BMP or
// FLATE_AS_PNG, run.h) answers for an image of these parameters before it
// reads a sample: 0 when it takes the layout, else the code it fails the
// page with (the image writers' shared first checks, check_image_layout,
// or PNG_UNAVAILABLE in a build without the PNG writer).
int check_flate_layout(int flate_format, int32_t width, int32_t height, int32_t bits,
                       int32_t gray);

// A Flate page's stream as stored (read only), the image's parameters as
// the locator read them, and check_flate_layout's answer for the page.
struct FlateStream {
    const Byte* stream = nullptr;
    int32_t length = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    int32_t gray = 0;
    int layout = 0;
    // The bytes the samples' block is to have at least, when more than the
    // samples: room its writer works in (the PNG writer's filtered rows).
    long long room = 0;
};

// What decode_flate_page hands the writer: a new heap block owned by the
// caller and the count of its bytes the writer reads (the decoded samples up
// to the image's need; those missing count as 0), null and 0 when the
// writer refuses the layout, which it then does by itself; and what the
// decoding cost: `decode_calls` raised by one for each decoding (at most
// one), `largest_buffer` raised to the decode buffer's size.
struct FlateSamples {
    Byte* samples = nullptr;
    int32_t length = 0;
    long long capacity = 0;  // the bytes of the block `samples`
    int decode_calls = 0;
    long long largest_buffer = 0;
};

// Decodes the stream of a Flate page for its writer, into `out`.
//
// The answer is the one of the schedule this program has always followed:
// a buffer of f times the stream length for the factors f of 20, 30, 40,
// ... (from the first one that holds the image's samples and one chunk
// more, see first_decode_factor in flate_page.cpp) up to a 32-bit
// capacity, decoded again into each larger one while the decoder answers
// "too small", the page decoded once the buffer holds its samples and a
// chunk. But the stream is decoded once, against the last capacity of the
// schedule that matters, into a block of no more than the image's sample
// bytes (the decoded bytes beyond them are counted, not kept); the code of
// each step of the schedule follows from that by computation. Before
// anything is decoded, a page is refused by the image's dimensions alone:
// when they promise far more samples than any stream of its length can
// inflate to (PAGE_DATA_FAR_TOO_SHORT), and when the writer's size rule
// refuses the image (BMP_TOO_LARGE in `layout`: the result is then 0, with
// no samples, and the writer answers its code).
//
// Result: 0, the page goes on to its writer; PAGE_DATA_FAR_TOO_SHORT;
// PAGE_NO_DECODE_BUFFER when the schedule reaches no capacity that holds
// the decoded data within 32 bits, or the block cannot be obtained; another
// negative code of inflate_image.
int decode_flate_page(const FlateStream& page, FlateSamples& out);

// Bytes of the block decode_flate_page asks for a page of these parameters
// (its samples, at most the image's sample bytes), told without decoding:
// 0 for a page answered without a decode. For the workers' memory budget.
long long flate_page_block_bytes(int32_t length, int32_t width, int32_t height, int32_t bits,
                                 int32_t gray, int layout);

// Test support: decode_flate_page with the schedule's largest capacity
// `largest_capacity` (1 to LARGEST_DECODE_CAPACITY) in place of the 32-bit
// limit, so that the pages whose answer that limit decides can be shown
// with small streams.
int decode_flate_page_within(const FlateStream& page, long long largest_capacity,
                             FlateSamples& out);

#endif
