// JBIG2 data fed to jbig2dec: the segment headers of an embedded stream
// read by a bounded walk of our own (what the stream declares: its page,
// stripes, regions and dictionaries), the working memory jbig2dec is
// allowed from those declarations, and the page it decodes turned into
// the reader's black-and-white picture. Not part of the reader's
// interface; general_convert.cpp and the reader's tests use it.
#ifndef VEXLOR_GENERAL_JBIG2_FEED_H
#define VEXLOR_GENERAL_JBIG2_FEED_H

#include "general/general_reader.h"

#include <cstddef>
#include <cstdint>

// Segment types read here by their data.
enum Jbig2SegmentType {
    JBIG2_SYMBOL_DICTIONARY = 0,
    JBIG2_TEXT_INTERMEDIATE = 4,
    JBIG2_TEXT_IMMEDIATE = 6,
    JBIG2_TEXT_LOSSLESS = 7,
    JBIG2_PATTERN_DICTIONARY = 16,
    JBIG2_HALFTONE_INTERMEDIATE = 20,
    JBIG2_HALFTONE_IMMEDIATE = 22,
    JBIG2_HALFTONE_LOSSLESS = 23,
    JBIG2_GENERIC_INTERMEDIATE = 36,
    JBIG2_GENERIC_IMMEDIATE = 38,
    JBIG2_GENERIC_LOSSLESS = 39,
    JBIG2_REFINEMENT_INTERMEDIATE = 40,
    JBIG2_REFINEMENT_IMMEDIATE = 42,
    JBIG2_REFINEMENT_LOSSLESS = 43,
    JBIG2_PAGE_INFORMATION = 48,
    JBIG2_END_OF_PAGE = 49,
    JBIG2_END_OF_STRIPE = 50,
    JBIG2_END_OF_FILE = 51,
};

// A data length that tells none (an immediate generic region whose end is
// found by its closing marker).
const uint32_t JBIG2_UNKNOWN_LENGTH = 0xFFFFFFFFu;

// One segment's header, as the walk read it.
struct Jbig2SegmentHeader {
    uint32_t number = 0;
    int type = 0;
    uint32_t page = 0;
    uint32_t referred_count = 0;
    const unsigned char* referred = nullptr;  // the referred-to numbers
    int referred_size = 1;                    // bytes of each
    const unsigned char* data = nullptr;  // its data, inside the stream
    size_t length = 0;                    // bytes of it inside the stream
    bool cut = false;                     // the stream ends inside its data
};

// A walk over the segments of an embedded stream (no file header): the
// part not read yet.
struct Jbig2Walk {
    const unsigned char* at = nullptr;
    const unsigned char* end = nullptr;
};

// Reads the next segment header of `walk` (both) into `header` (written)
// and steps past its data; a segment whose data the stream cuts short is
// delivered with `cut` set and ends the walk. Header fields are read as
// jbig2dec reads them (the referred-to segment numbers 1, 2 or 4 bytes by
// the segment's own number, the page association 1 or 4 bytes by the
// flags); an immediate generic region of unknown length ends after its
// closing marker and row count.
// Result: 1 a segment read, 0 no byte left (or fewer than a header's
//   smallest size, which jbig2dec also leaves unread), -1 a header that
//   cannot be read (a segment number of all ones, a referred-to count
//   jbig2dec refuses, a header cut short).
int jbig2_next_segment(Jbig2Walk& walk, Jbig2SegmentHeader& header);

// What the segments of an image's data declare, and the working memory
// jbig2dec is held to for them.
struct Jbig2Plan {
    bool readable = true;        // every segment header could be read
    bool page_seen = false;      // a page information segment
    uint32_t page_width = 0;
    uint32_t page_height = 0;    // 0xFFFFFFFF: told by its stripes
    uint32_t stripe_size = 0;    // striped pages: the largest stripe
    bool striped = false;
    bool default_black = false;  // the page's default pixel is 1
    bool end_row_seen = false;   // an end-of-stripe segment on the page
    uint32_t last_end_row = 0;   // the last one's end row
    uint64_t region_bottom = 0;  // the lowest row a region reaches, + 1
    bool cut = false;            // the stream ends inside a segment's data
    uint32_t cut_segment = 0;    // that segment's number
    uint64_t cut_index = 0;      // and its place in the stream (0 the first)
    // A region of the stream that refers to a segment neither stream
    // holds before it (a dictionary of globals that are missing): the
    // first such, its place in the stream, and the number it lacks.
    bool lacks_segment = false;
    uint32_t lacking_region = 0;
    uint64_t lacking_index = 0;
    uint32_t lacked = 0;
    // The first segment that declares more than its content can hold (a
    // text region of more symbol instances than its region has pixels, a
    // symbol dictionary of more new symbols than the image has pixels, and
    // at least 65536, all its dictionaries together, or more exported
    // symbols than they have; a region,
    // collective pattern bitmap or halftone grid larger than the page may
    // be): jbig2dec would spend its time (and memory) on it, so neither it
    // nor what follows it in its stream is decoded. In the stream: its number, place, where its header
    // starts and what it declares; in the globals: the bytes before it.
    bool overdeclared = false;
    uint32_t overdeclared_segment = 0;
    uint64_t overdeclared_index = 0;
    size_t overdeclared_offset = 0;
    const char* overdeclared_what = "";
    size_t globals_fed = 0;
    // The rows the page will have (a page of unknown height: its largest
    // stripe, its lowest region and the end row of its last stripe), the
    // bytes of its bitmap, and where the page information's height is in
    // the stream.
    uint64_t page_rows = 0;
    uint64_t page_bytes = 0;
    size_t page_height_offset = 0;
    // The working memory the declarations need: the data's copies, the
    // page twice (a striped page grows by a copy), every dictionary's
    // declared size (pattern dictionaries exactly, symbol dictionaries
    // their symbol records and an allowance of the image's own bitmap for
    // their bitmaps), every intermediate region kept, and the largest
    // immediate region with its own working images (a halftone region's
    // grid planes and values), plus a fixed slack for jbig2dec's records.
    // Saturates at UINT64_MAX.
    uint64_t working_bytes = 0;
    // The most bytes the page's bitmap may take: four times the image's
    // bitmap and JBIG2_PAGE_SLACK.
    uint64_t page_allowance = 0;
};

// Fixed working memory allowed besides what the segments declare
// (contexts, arithmetic statistics, code tables).
const uint64_t JBIG2_FIXED_SLACK = 8u << 20;

// A page's bitmap may take four times the image's own bitmap and this
// many bytes; so may every region, dictionary bitmap and halftone grid.
const uint64_t JBIG2_PAGE_SLACK = 1u << 20;

// Reads what `globals` (may be null) and `stream` declare into `plan`
// (written). `image_bitmap` is the bytes of the image's own bitmap
// (/Width x /Height at 1 bit), the allowance for symbol bitmaps.
// May throw std::bad_alloc (the segment numbers seen are kept).
void jbig2_plan_data(const unsigned char* globals, size_t globals_size,
                     const unsigned char* stream, size_t stream_size, uint64_t image_bitmap,
                     Jbig2Plan& plan);

// The first row of the page that a region at or after the segment at
// `index` (0 the first of `stream`, in stream order) paints: the rows above
// it are whole when jbig2dec stops at that segment. `page_height` when no
// region follows.
uint64_t jbig2_rows_before(const unsigned char* stream, size_t stream_size, uint64_t index,
                           uint64_t page_height);

// The input of one JBIG2 image: its data after the generic filters, its
// decoded /JBIG2Globals (or null), the image dictionary's size and whether
// an inverting /Decode turns black into 1.
struct Jbig2Input {
    const unsigned char* stream = nullptr;
    size_t stream_size = 0;
    const unsigned char* globals = nullptr;
    size_t globals_size = 0;
    long long image_width = 0;
    long long image_height = 0;
    bool black_is_one = false;  // /Decode [1 0]: the picture keeps JBIG2's 1 for black
    // Working memory jbig2dec may be granted; data that declares this
    // much or more is refused.
    uint64_t most_working = GENERAL_MAX_PICTURE_BYTES;
};

// Decodes the page of `input` (read) with jbig2dec into `picture`
// (written: 1-bit samples, 0 black unless `black_is_one`, the page's own
// size; a page of unknown height takes the end row of its last stripe).
// jbig2dec's working memory is held to the plan's working bytes; a page
// far larger than the image (past four times the image's bitmap and
// JBIG2_PAGE_SLACK) and declarations of `most_working` bytes or more (2
// GiB) are refused before decoding; a globals stream is fed up to its
// first segment that is not a dictionary (or code table, profile,
// extension, end of file). A page of unknown height is given jbig2dec with the height its
// segments come to, so that it is not grown region by region.
// Where jbig2dec stops at a segment it cannot decode, the data ends
// inside a segment, or a region refers to a segment the data does not
// hold (which jbig2dec decodes as blank), the rows above that segment's
// region are delivered with GENERAL_IMAGE_PARTIAL ("K of N rows decoded:
// jbig2dec: MESSAGE", or the fault), or refused with GENERAL_IMAGE_DATA
// when no row is above it; every other refusal's reason is jbig2dec's own
// message where it gave one. May throw std::bad_alloc.
// Result: GENERAL_OK, GENERAL_IMAGE_PARTIAL, GENERAL_IMAGE_DATA,
//   GENERAL_IMAGE_TOO_LARGE, GENERAL_NO_MEMORY.
int jbig2_feed_decode(const Jbig2Input& input, GeneralPicture& picture, GeneralError& error);

#endif
