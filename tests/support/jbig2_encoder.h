// A small JBIG2 encoder for the general reader's tests: segment headers,
// and the arithmetic coding of generic regions, refinement regions,
// symbol dictionaries and text regions, each the mirror of the decoding
// procedure (the same contexts in the same order), so that a stream made
// here decodes to the bitmap that went in. Bitmaps are rows of whole
// bytes, most significant bit first, 1 = black.
//
// Made for small fixed test bitmaps, not for speed or compression: every
// pixel is coded, with the nominal adaptive pixels of template 0.
#ifndef VEXLOR_TESTS_SUPPORT_JBIG2_ENCODER_H
#define VEXLOR_TESTS_SUPPORT_JBIG2_ENCODER_H

#include <cstdint>
#include <string>
#include <vector>

namespace jbig2_fixture {

// A bitmap of `width` x `height`.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::string rows;  // (width + 7) / 8 bytes a row
};

Bitmap blank(int width, int height);
int pixel(const Bitmap& bitmap, int x, int y);  // 0 outside
void set_pixel(Bitmap& bitmap, int x, int y, int value);

// `part` drawn into `page` at (x, y) by OR.
void draw(Bitmap& page, const Bitmap& part, int x, int y);

// Four big-endian bytes.
std::string be32(uint32_t value);
std::string be16(uint32_t value);

// One segment of an embedded stream: its number, type, the segments it
// refers to (each written in 1, 2 or 4 bytes by `number`), its page (1
// byte) and its data.
std::string segment(uint32_t number, int type, const std::vector<uint32_t>& referred,
                    uint32_t page, const std::string& data);

// Page information: `width` x `height` (0xFFFFFFFF: told by the stripes),
// striped with stripes of at most `stripe` rows when `stripe` is not 0.
std::string page_info(uint32_t width, uint32_t height, uint32_t stripe = 0);

// Region segment information: size, place and external combination
// operator (0 OR, 4 REPLACE).
std::string region_info(uint32_t width, uint32_t height, uint32_t x, uint32_t y, int op);

// The data of an immediate generic region: arithmetic coding, template 0
// with the nominal adaptive pixels, no typical prediction.
std::string generic_region_data(const Bitmap& bitmap, uint32_t x, uint32_t y, int op);

// The data of a refinement region of `target` against `reference` (both
// the region's size, the reference at no offset): template 1, typical
// prediction on (the rows that the reference predicts are coded as such).
std::string refinement_region_data(const Bitmap& target, const Bitmap& reference, uint32_t x,
                                   uint32_t y, int op);

// The data of a symbol dictionary of `symbols` (all exported, in order;
// one height class for each run of equal heights, heights ascending):
// arithmetic coding, template 0 with the nominal adaptive pixels.
std::string symbol_dictionary_data(const std::vector<Bitmap>& symbols);

// One symbol placed by a text region: the symbol's index and its top
// left corner in the region.
struct Placement {
    int symbol;
    int x;
    int y;
};

// The data of an immediate text region of `width` x `height` at (x, y)
// that places `placements` (sorted by y, then x) of a dictionary of
// `symbol_count` symbols of `widths`: arithmetic coding, one strip a row
// of placements, top-left corners, OR.
std::string text_region_data(uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                             int symbol_count, const std::vector<int>& widths,
                             const std::vector<Placement>& placements);

}  // namespace jbig2_fixture

#endif
