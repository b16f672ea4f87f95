// JBIG2 streams of every region kind for the general reader's tests and
// the JBIG2 fuzz target's seeds, made segment by segment: the arithmetic
// codings by tests/support/jbig2_encoder.h, the MMR ones by libtiff's
// group 4 code (so this builds with the general reader only, whose tests
// link libtiff). Each comes with the page it decodes to.
#ifndef VEXLOR_TESTS_SUPPORT_JBIG2_SAMPLES_H
#define VEXLOR_TESTS_SUPPORT_JBIG2_SAMPLES_H

#include "general/jbig2_feed.h"
#include "tests/support/fax_fixtures.h"
#include "tests/support/jbig2_encoder.h"

#include <string>
#include <vector>

namespace jbig2_fixture {

const uint32_t PAGE = 1;

inline Bitmap test_bitmap(int width, int height)
{
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.rows = fax_fixture::test_bitmap(width, height);
    return bitmap;
}

// The rows [from, from + count) of `bitmap`.
inline Bitmap rows_of(const Bitmap& bitmap, int from, int count)
{
    Bitmap part = blank(bitmap.width, count);
    const size_t row = static_cast<size_t>((bitmap.width + 7) / 8);
    part.rows = bitmap.rows.substr(static_cast<size_t>(from) * row, static_cast<size_t>(count) * row);
    return part;
}

// Immediate lossless generic region data coded with MMR (libtiff's group 4).
inline std::string mmr_region(const Bitmap& bitmap, uint32_t x, uint32_t y)
{
    return region_info(static_cast<uint32_t>(bitmap.width),
                                      static_cast<uint32_t>(bitmap.height), x, y, 0) +
           '\1' + fax_fixture::group4(bitmap.rows, bitmap.width, bitmap.height);
}

inline std::string page_segment(uint32_t width, uint32_t height, uint32_t stripe = 0)
{
    return segment(0, JBIG2_PAGE_INFORMATION, {}, PAGE,
                   page_info(width, height, stripe));
}

inline std::string end_of_page(uint32_t number)
{
    return segment(number, JBIG2_END_OF_PAGE, {}, PAGE, "");
}

// A halftone page: four 4 x 4 patterns (blank, a middle square, a
// checker, black) in an MMR pattern dictionary, and a 10 x 6 grid of them
// (cell (n, m) takes pattern (n + m) % 4) in an MMR halftone region, its
// two bit planes Gray-coded as the format has them. `expected` receives
// the page.
inline std::string halftone_stream(Bitmap& expected)
{
    const int size = 4;
    const int count = 4;
    Bitmap collective = blank(size * count, size);
    std::vector<Bitmap> patterns(count, blank(size, size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int on[count] = {0, (x == 1 || x == 2) && (y == 1 || y == 2), (x + y) % 2, 1};
            for (int p = 0; p < count; ++p) {
                set_pixel(patterns[static_cast<size_t>(p)], x, y, on[p]);
                set_pixel(collective, p * size + x, y, on[p]);
            }
        }
    }
    const int grid_w = 10;
    const int grid_h = 6;
    expected = blank(grid_w * size, grid_h * size);
    Bitmap high = blank(grid_w, grid_h);
    Bitmap low = blank(grid_w, grid_h);
    for (int m = 0; m < grid_h; ++m) {
        for (int n = 0; n < grid_w; ++n) {
            int value = (n + m) % count;
            draw(expected, patterns[static_cast<size_t>(value)], n * size, m * size);
            // The planes as coded: the high bit, then each bit XOR the one above.
            set_pixel(high, n, m, (value >> 1) & 1);
            set_pixel(low, n, m, (value & 1) ^ ((value >> 1) & 1));
        }
    }
    std::string dictionary;
    dictionary += '\1';  // MMR
    dictionary += static_cast<char>(size);
    dictionary += static_cast<char>(size);
    dictionary += be32(count - 1);
    dictionary += fax_fixture::group4(collective.rows, collective.width, collective.height);
    std::string region = region_info(static_cast<uint32_t>(expected.width),
                                                    static_cast<uint32_t>(expected.height), 0, 0, 0);
    region += '\1';  // MMR, OR, default pixel 0, no skipping
    region += be32(grid_w) + be32(grid_h) + be32(0) + be32(0);
    region += be16(size << 8) + be16(0);  // one cell across
    region += fax_fixture::group4(high.rows, grid_w, grid_h);
    region += fax_fixture::group4(low.rows, grid_w, grid_h);
    return page_segment(static_cast<uint32_t>(expected.width), static_cast<uint32_t>(expected.height)) +
           segment(1, JBIG2_PATTERN_DICTIONARY, {}, PAGE, dictionary) +
           segment(2, JBIG2_HALFTONE_LOSSLESS, {1}, PAGE, region) + end_of_page(3);
}

// Three symbols (an L, a T, a dotted I; heights ascending) and the page a
// text region makes of them.
struct TextPage {
    std::vector<Bitmap> symbols;
    std::vector<int> widths;
    std::vector<Placement> placements;
    Bitmap page;
};

inline TextPage text_page()
{
    TextPage text;
    Bitmap l = blank(5, 7);
    Bitmap t = blank(6, 7);
    Bitmap i = blank(4, 9);
    for (int y = 0; y < 7; ++y) {
        set_pixel(l, 0, y, 1);
        set_pixel(t, 2, y, 1);
        set_pixel(t, 3, y, 1);
    }
    for (int x = 0; x < 5; ++x)
        set_pixel(l, x, 6, 1);
    for (int x = 0; x < 6; ++x)
        set_pixel(t, x, 0, 1);
    set_pixel(i, 1, 0, 1);
    for (int y = 3; y < 9; ++y) {
        set_pixel(i, 1, y, 1);
        set_pixel(i, 2, y, 1);
    }
    text.symbols = {l, t, i};
    text.widths = {5, 6, 4};
    text.placements = {{0, 1, 2}, {1, 8, 2}, {0, 16, 2}, {2, 3, 10}, {1, 10, 10}, {2, 30, 10}};
    text.page = blank(40, 20);
    for (const auto& p : text.placements)
        draw(text.page, text.symbols[static_cast<size_t>(p.symbol)], p.x, p.y);
    return text;
}

inline std::string text_region(const TextPage& text)
{
    return text_region_data(40, 20, 0, 0, 3, text.widths, text.placements);
}

// One JBIG2 image: its seed file's name, what it shows, its stream and
// globals (empty: none), the image's size and the page it decodes to.
struct Sample {
    const char* name;
    const char* what;
    std::string stream;
    std::string globals;
    int width;
    int height;
    Bitmap expected;
};

// A stream of every region kind jbig2dec decodes, and striped pages.
inline std::vector<Sample> region_samples()
{
    const Bitmap bitmap = test_bitmap(37, 23);
    // A reference the refinement turns into `bitmap`: the same with its
    // diagonal gone and a block added.
    Bitmap rough = bitmap;
    for (int x = 1; x < 22; ++x)
        set_pixel(rough, x, x, 0);
    for (int y = 3; y < 8; ++y)
        for (int x = 5; x < 12; ++x)
            set_pixel(rough, x, y, 1);
    Bitmap halftone;
    const std::string halftone_data = halftone_stream(halftone);
    const TextPage text = text_page();
    const std::string dictionary = symbol_dictionary_data(text.symbols);
    const std::string top = generic_region_data(rows_of(bitmap, 0, 16), 0, 0, 0);
    const std::string bottom = mmr_region(rows_of(bitmap, 16, 7), 0, 16);
    // A page of unknown height whose last stripe ends below its last
    // region: rows of the default pixel down to it.
    Bitmap taller = blank(37, 30);
    taller.rows.replace(0, bitmap.rows.size(), bitmap.rows);
    return {
        {"seed-generic-mmr.jb2", "a generic region, MMR",
         fax_fixture::jbig2_mmr_page(bitmap.rows, 37, 23), "", 37, 23, bitmap},
        {"seed-generic-arithmetic.jb2", "a generic region, arithmetic coding",
         page_segment(37, 23) +
             segment(1, JBIG2_GENERIC_LOSSLESS, {}, PAGE, generic_region_data(bitmap, 0, 0, 0)) +
             end_of_page(2),
         "", 37, 23, bitmap},
        {"seed-no-end-of-page.jb2", "a generic region and no end-of-page segment",
         page_segment(37, 23) +
             segment(1, JBIG2_GENERIC_LOSSLESS, {}, PAGE, generic_region_data(bitmap, 0, 0, 0)),
         "", 37, 23, bitmap},
        {"seed-refinement.jb2", "a refinement region over the page (typical prediction)",
         page_segment(37, 23) + segment(1, JBIG2_GENERIC_LOSSLESS, {}, PAGE, mmr_region(rough, 0, 0)) +
             segment(2, JBIG2_REFINEMENT_LOSSLESS, {}, PAGE,
                     refinement_region_data(bitmap, rough, 0, 0, 4)) +
             end_of_page(3),
         "", 37, 23, bitmap},
        {"seed-halftone.jb2", "a halftone region over a pattern dictionary", halftone_data, "",
         40, 24, halftone},
        {"seed-text.jb2", "a text region over a symbol dictionary",
         page_segment(40, 20) + segment(1, JBIG2_SYMBOL_DICTIONARY, {}, PAGE, dictionary) +
             segment(2, JBIG2_TEXT_IMMEDIATE, {1}, PAGE, text_region(text)) + end_of_page(3),
         "", 40, 20, text.page},
        {"seed-text-globals.jb2", "a text region over the symbol dictionary of /JBIG2Globals",
         segment(1, JBIG2_PAGE_INFORMATION, {}, PAGE, page_info(40, 20)) +
             segment(2, JBIG2_TEXT_IMMEDIATE, {0}, PAGE, text_region(text)) + end_of_page(3),
         segment(0, JBIG2_SYMBOL_DICTIONARY, {}, 0, dictionary), 40, 20, text.page},
        {"seed-striped.jb2", "a striped page of unknown height, two stripes",
         page_segment(37, 0xFFFFFFFFu, 16) + segment(1, JBIG2_GENERIC_LOSSLESS, {}, PAGE, top) +
             segment(2, JBIG2_END_OF_STRIPE, {}, PAGE, be32(15)) +
             segment(3, JBIG2_GENERIC_LOSSLESS, {}, PAGE, bottom) +
             segment(4, JBIG2_END_OF_STRIPE, {}, PAGE, be32(22)) + end_of_page(5),
         "", 37, 23, bitmap},
        {"seed-striped-taller.jb2", "a striped page whose last stripe ends below its regions",
         page_segment(37, 0xFFFFFFFFu, 16) + segment(1, JBIG2_GENERIC_LOSSLESS, {}, PAGE, top) +
             segment(2, JBIG2_END_OF_STRIPE, {}, PAGE, be32(15)) +
             segment(3, JBIG2_GENERIC_LOSSLESS, {}, PAGE, bottom) +
             segment(4, JBIG2_END_OF_STRIPE, {}, PAGE, be32(29)) + end_of_page(5),
         "", 37, 30, taller},
    };
}

}  // namespace jbig2_fixture

#endif
