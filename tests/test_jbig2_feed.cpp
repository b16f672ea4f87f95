// Tests of the JBIG2 feed (general/jbig2_feed.cpp): streams made here
// segment by segment (tests/support/jbig2_encoder.h for the arithmetic
// codings, libtiff's group 4 code for the MMR ones) in PDF images read by
// the general reader, each page checked against the bitmap that went in:
// generic, refinement, halftone and text regions, a symbol dictionary in
// /JBIG2Globals, striped pages; streams jbig2dec stops in, with the rows
// above kept and its own message; and the working memory the segments
// declare.
#include "general/jbig2_feed.h"
#include "general/general_reader.h"

#include "platform/heap.h"
#include "tests/support/fax_fixtures.h"
#include "tests/support/general_fixtures.h"
#include "tests/support/jbig2_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using general_fixture::image_page;
using general_fixture::stream_body;
using general_fixture::through;
using jbig2_fixture::Bitmap;
using jbig2_fixture::be32;
using jbig2_fixture::segment;

const uint32_t PAGE = 1;

Bitmap test_bitmap(int width, int height)
{
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.rows = fax_fixture::test_bitmap(width, height);
    return bitmap;
}

// The rows [from, from + count) of `bitmap`.
Bitmap rows_of(const Bitmap& bitmap, int from, int count)
{
    Bitmap part = jbig2_fixture::blank(bitmap.width, count);
    const size_t row = static_cast<size_t>((bitmap.width + 7) / 8);
    part.rows = bitmap.rows.substr(static_cast<size_t>(from) * row, static_cast<size_t>(count) * row);
    return part;
}

// Immediate lossless generic region data coded with MMR (libtiff's group 4).
std::string mmr_region(const Bitmap& bitmap, uint32_t x, uint32_t y)
{
    return jbig2_fixture::region_info(static_cast<uint32_t>(bitmap.width),
                                      static_cast<uint32_t>(bitmap.height), x, y, 0) +
           '\1' + fax_fixture::group4(bitmap.rows, bitmap.width, bitmap.height);
}

std::string page_segment(uint32_t width, uint32_t height, uint32_t stripe = 0)
{
    return segment(0, JBIG2_PAGE_INFORMATION, {}, PAGE,
                   jbig2_fixture::page_info(width, height, stripe));
}

std::string end_of_page(uint32_t number)
{
    return segment(number, JBIG2_END_OF_PAGE, {}, PAGE, "");
}

// A halftone page: four 4 x 4 patterns (blank, a middle square, a
// checker, black) in an MMR pattern dictionary, and a 10 x 6 grid of them
// (cell (n, m) takes pattern (n + m) % 4) in an MMR halftone region, its
// two bit planes Gray-coded as the format has them. `expected` receives
// the page.
std::string halftone_stream(Bitmap& expected)
{
    const int size = 4;
    const int count = 4;
    Bitmap collective = jbig2_fixture::blank(size * count, size);
    std::vector<Bitmap> patterns(count, jbig2_fixture::blank(size, size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int on[count] = {0, (x == 1 || x == 2) && (y == 1 || y == 2), (x + y) % 2, 1};
            for (int p = 0; p < count; ++p) {
                jbig2_fixture::set_pixel(patterns[static_cast<size_t>(p)], x, y, on[p]);
                jbig2_fixture::set_pixel(collective, p * size + x, y, on[p]);
            }
        }
    }
    const int grid_w = 10;
    const int grid_h = 6;
    expected = jbig2_fixture::blank(grid_w * size, grid_h * size);
    Bitmap high = jbig2_fixture::blank(grid_w, grid_h);
    Bitmap low = jbig2_fixture::blank(grid_w, grid_h);
    for (int m = 0; m < grid_h; ++m) {
        for (int n = 0; n < grid_w; ++n) {
            int value = (n + m) % count;
            jbig2_fixture::draw(expected, patterns[static_cast<size_t>(value)], n * size, m * size);
            // The planes as coded: the high bit, then each bit XOR the one above.
            jbig2_fixture::set_pixel(high, n, m, (value >> 1) & 1);
            jbig2_fixture::set_pixel(low, n, m, (value & 1) ^ ((value >> 1) & 1));
        }
    }
    std::string dictionary;
    dictionary += '\1';  // MMR
    dictionary += static_cast<char>(size);
    dictionary += static_cast<char>(size);
    dictionary += be32(count - 1);
    dictionary += fax_fixture::group4(collective.rows, collective.width, collective.height);
    std::string region = jbig2_fixture::region_info(static_cast<uint32_t>(expected.width),
                                                    static_cast<uint32_t>(expected.height), 0, 0, 0);
    region += '\1';  // MMR, OR, default pixel 0, no skipping
    region += be32(grid_w) + be32(grid_h) + be32(0) + be32(0);
    region += jbig2_fixture::be16(size << 8) + jbig2_fixture::be16(0);  // one cell across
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
    std::vector<jbig2_fixture::Placement> placements;
    Bitmap page;
};

TextPage text_page()
{
    TextPage text;
    Bitmap l = jbig2_fixture::blank(5, 7);
    Bitmap t = jbig2_fixture::blank(6, 7);
    Bitmap i = jbig2_fixture::blank(4, 9);
    for (int y = 0; y < 7; ++y) {
        jbig2_fixture::set_pixel(l, 0, y, 1);
        jbig2_fixture::set_pixel(t, 2, y, 1);
        jbig2_fixture::set_pixel(t, 3, y, 1);
    }
    for (int x = 0; x < 5; ++x)
        jbig2_fixture::set_pixel(l, x, 6, 1);
    for (int x = 0; x < 6; ++x)
        jbig2_fixture::set_pixel(t, x, 0, 1);
    jbig2_fixture::set_pixel(i, 1, 0, 1);
    for (int y = 3; y < 9; ++y) {
        jbig2_fixture::set_pixel(i, 1, y, 1);
        jbig2_fixture::set_pixel(i, 2, y, 1);
    }
    text.symbols = {l, t, i};
    text.widths = {5, 6, 4};
    text.placements = {{0, 1, 2}, {1, 8, 2}, {0, 16, 2}, {2, 3, 10}, {1, 10, 10}, {2, 30, 10}};
    text.page = jbig2_fixture::blank(40, 20);
    for (const auto& p : text.placements)
        jbig2_fixture::draw(text.page, text.symbols[static_cast<size_t>(p.symbol)], p.x, p.y);
    return text;
}

std::string text_region(const TextPage& text)
{
    return jbig2_fixture::text_region_data(40, 20, 0, 0, 3, text.widths, text.placements);
}

// The picture's bits for `bitmap`: 0 black, the padding bits zero.
std::string picture_of(const Bitmap& bitmap)
{
    std::string out = bitmap.rows;
    const size_t row = static_cast<size_t>((bitmap.width + 7) / 8);
    const unsigned tail = static_cast<unsigned>(bitmap.width % 8);
    const unsigned char mask = static_cast<unsigned char>(tail == 0 ? 0xFF : 0xFF << (8 - tail));
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char>(~out[i]);
        if (i % row == row - 1)
            out[i] = static_cast<char>(out[i] & mask);
    }
    return out;
}

struct Jbig2Image {
    std::string stream;
    std::string globals;  // empty: none
    int width;
    int height;
};

// Reads `image` as a PDF image through the reader.
general_fixture::Through read_image(const Jbig2Image& image, GeneralPicture& picture)
{
    std::string dict = "/Width " + std::to_string(image.width) + " /Height " +
                       std::to_string(image.height) + " /BitsPerComponent 1 /Filter /JBIG2Decode";
    std::vector<fixture::ObjectBody> more;
    if (!image.globals.empty()) {
        dict += " /DecodeParms << /JBIG2Globals 6 0 R >>";
        more.push_back({6, stream_body("", image.globals)});
    }
    return through(image_page(dict, image.stream, image.width, image.height, more), picture);
}

TEST(Jbig2Feed, EveryRegionKindDecodesToTheBitmapThatWentIn)
{
    const Bitmap bitmap = test_bitmap(37, 23);
    // A reference the refinement turns into `bitmap`: the same with its
    // diagonal gone and a block added.
    Bitmap rough = bitmap;
    for (int x = 1; x < 22; ++x)
        jbig2_fixture::set_pixel(rough, x, x, 0);
    for (int y = 3; y < 8; ++y)
        for (int x = 5; x < 12; ++x)
            jbig2_fixture::set_pixel(rough, x, y, 1);
    ASSERT_NE(rough.rows, bitmap.rows);
    Bitmap halftone;
    const std::string halftone_data = halftone_stream(halftone);
    const TextPage text = text_page();
    const std::string dictionary = jbig2_fixture::symbol_dictionary_data(text.symbols);
    // A page of unknown height whose last stripe ends below its last
    // region: rows of the default pixel down to it.
    Bitmap taller = jbig2_fixture::blank(37, 30);
    taller.rows.replace(0, bitmap.rows.size(), bitmap.rows);

    struct Row {
        const char* what;
        Jbig2Image image;
        Bitmap expected;
    };
    const std::vector<Row> rows = {
        {"a generic region, MMR",
         {fax_fixture::jbig2_mmr_page(bitmap.rows, 37, 23), "", 37, 23}, bitmap},
        {"a generic region, arithmetic coding",
         {page_segment(37, 23) +
              segment(1, JBIG2_GENERIC_LOSSLESS, {}, PAGE,
                      jbig2_fixture::generic_region_data(bitmap, 0, 0, 0)) +
              end_of_page(2),
          "", 37, 23},
         bitmap},
        {"a generic region and no end-of-page segment",
         {page_segment(37, 23) + segment(1, JBIG2_GENERIC_LOSSLESS, {}, PAGE,
                                         jbig2_fixture::generic_region_data(bitmap, 0, 0, 0)),
          "", 37, 23},
         bitmap},
        {"a refinement region over the page (typical prediction)",
         {page_segment(37, 23) + segment(1, JBIG2_GENERIC_LOSSLESS, {}, PAGE, mmr_region(rough, 0, 0)) +
              segment(2, JBIG2_REFINEMENT_LOSSLESS, {}, PAGE,
                      jbig2_fixture::refinement_region_data(bitmap, rough, 0, 0, 4)) +
              end_of_page(3),
          "", 37, 23},
         bitmap},
        {"a halftone region over a pattern dictionary", {halftone_data, "", 40, 24}, halftone},
        {"a text region over a symbol dictionary",
         {page_segment(40, 20) + segment(1, JBIG2_SYMBOL_DICTIONARY, {}, PAGE, dictionary) +
              segment(2, JBIG2_TEXT_IMMEDIATE, {1}, PAGE, text_region(text)) + end_of_page(3),
          "", 40, 20},
         text.page},
        {"a text region over the symbol dictionary of /JBIG2Globals",
         {segment(1, JBIG2_PAGE_INFORMATION, {}, PAGE, jbig2_fixture::page_info(40, 20)) +
              segment(2, JBIG2_TEXT_IMMEDIATE, {0}, PAGE, text_region(text)) + end_of_page(3),
          segment(0, JBIG2_SYMBOL_DICTIONARY, {}, 0, dictionary), 40, 20},
         text.page},
        {"a striped page of unknown height, two stripes",
         {page_segment(37, 0xFFFFFFFFu, 16) +
              segment(1, JBIG2_GENERIC_LOSSLESS, {}, PAGE,
                      jbig2_fixture::generic_region_data(rows_of(bitmap, 0, 16), 0, 0, 0)) +
              segment(2, JBIG2_END_OF_STRIPE, {}, PAGE, be32(15)) +
              segment(3, JBIG2_GENERIC_LOSSLESS, {}, PAGE, mmr_region(rows_of(bitmap, 16, 7), 0, 16)) +
              segment(4, JBIG2_END_OF_STRIPE, {}, PAGE, be32(22)) + end_of_page(5),
          "", 37, 23},
         bitmap},
        {"a striped page whose last stripe ends below its regions",
         {page_segment(37, 0xFFFFFFFFu, 16) +
              segment(1, JBIG2_GENERIC_LOSSLESS, {}, PAGE,
                      jbig2_fixture::generic_region_data(rows_of(bitmap, 0, 16), 0, 0, 0)) +
              segment(2, JBIG2_END_OF_STRIPE, {}, PAGE, be32(15)) +
              segment(3, JBIG2_GENERIC_LOSSLESS, {}, PAGE, mmr_region(rows_of(bitmap, 16, 7), 0, 16)) +
              segment(4, JBIG2_END_OF_STRIPE, {}, PAGE, be32(29)) + end_of_page(5),
          "", 37, 30},
         taller},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        long live = heap_live_blocks();
        GeneralPicture picture;
        general_fixture::Through result = read_image(row.image, picture);
        ASSERT_EQ(result.code, GENERAL_OK) << result.stage << ": " << result.error.reason;
        EXPECT_EQ(picture.form, GENERAL_PICTURE_SAMPLES);
        EXPECT_EQ(picture.depth, 1);
        EXPECT_EQ(picture.width, row.expected.width);
        EXPECT_EQ(picture.height, row.expected.height);
        EXPECT_EQ(picture.rows_decoded, row.expected.height);
        EXPECT_TRUE(general_fixture::picture_bytes(picture) == picture_of(row.expected));
        general_free_picture(picture);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

// Where jbig2dec stops at a segment (one it does not decode, one that
// fails), the data ends inside one, or a region refers to a dictionary
// that is not there (which jbig2dec decodes as blank), the rows above that
// segment's region are delivered, written partly, with jbig2dec's own
// message or the fault; with no row above it the image is refused with
// it. A stop after the last region loses nothing.
TEST(Jbig2Feed, StreamsJbig2decStopsInKeepTheRowsAboveAndSayWhy)
{
    const Bitmap bitmap = test_bitmap(37, 23);
    const std::string top = page_segment(37, 23) +
                            segment(1, JBIG2_GENERIC_LOSSLESS, {}, PAGE, mmr_region(rows_of(bitmap, 0, 11), 0, 0));
    const std::string rest =
        jbig2_fixture::generic_region_data(rows_of(bitmap, 11, 12), 0, 11, 0);
    std::string cut = top + segment(2, JBIG2_GENERIC_LOSSLESS, {}, PAGE, rest);
    cut.resize(cut.size() - 6);
    std::string no_dictionary = jbig2_fixture::region_info(37, 23, 0, 0, 0);
    no_dictionary += '\1';
    no_dictionary += be32(4) + be32(4) + be32(0) + be32(0) + jbig2_fixture::be16(4 << 8) +
                     jbig2_fixture::be16(0);
    const TextPage text = text_page();
    struct Row {
        const char* what;
        std::string stream;
        int code;
        long long rows;          // rows kept (partly written)
        const char* reason;      // the start of the reason
    };
    const std::vector<Row> rows = {
        {"an intermediate generic region, which jbig2dec does not decode",
         top + segment(2, JBIG2_GENERIC_INTERMEDIATE, {}, PAGE, rest) +
             segment(3, JBIG2_REFINEMENT_IMMEDIATE, {2}, PAGE,
                     jbig2_fixture::refinement_region_data(rows_of(bitmap, 11, 12),
                                                           rows_of(bitmap, 11, 12), 0, 11, 0)) +
             end_of_page(4),
         GENERAL_IMAGE_PARTIAL, 11,
         "11 of 23 rows decoded: jbig2dec: unhandled segment type 'intermediate generic region' "
         "(NYI) (segment 2)"},
        {"the data ends inside the second region", cut, GENERAL_IMAGE_PARTIAL, 11,
         "11 of 23 rows decoded: the JBIG2 data ends inside segment 2"},
        {"a halftone region without its pattern dictionary, first on the page",
         page_segment(37, 23) + segment(1, JBIG2_HALFTONE_LOSSLESS, {}, PAGE, no_dictionary) +
             end_of_page(2),
         GENERAL_IMAGE_DATA, 0, "jbig2dec: no pattern dictionary found"},
        {"a text region whose symbol dictionary is not there",
         segment(1, JBIG2_PAGE_INFORMATION, {}, PAGE, jbig2_fixture::page_info(40, 20)) +
             segment(2, JBIG2_TEXT_IMMEDIATE, {0}, PAGE, text_region(text)) + end_of_page(3),
         GENERAL_IMAGE_DATA, 0,
         "JBIG2 segment 2 refers to segment 0, which neither the data nor its globals hold"},
        {"bytes after an end-of-file segment",
         top + segment(2, JBIG2_GENERIC_LOSSLESS, {}, PAGE, rest) + end_of_page(3) +
             segment(4, JBIG2_END_OF_FILE, {}, 0, "") + "stray bytes after the end",
         GENERAL_OK, 23, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        long live = heap_live_blocks();
        GeneralPicture picture;
        general_fixture::Through result = read_image({row.stream, "", 37, 23}, picture);
        EXPECT_EQ(result.code, row.code) << result.error.reason;
        EXPECT_EQ(std::strncmp(result.error.reason, row.reason, std::strlen(row.reason)), 0)
            << result.error.reason;
        if (row.code == GENERAL_IMAGE_DATA) {
            EXPECT_EQ(picture.bytes, nullptr);
        } else {
            EXPECT_EQ(picture.rows_decoded, row.rows);
            ASSERT_EQ(picture.size, bitmap.rows.size());
            const size_t kept = static_cast<size_t>(row.rows) * 5;
            EXPECT_TRUE(general_fixture::picture_bytes(picture).substr(0, kept) ==
                        picture_of(bitmap).substr(0, kept));
        }
        general_free_picture(picture);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

// jbig2dec's memory follows what the segments declare: the page, the
// dictionaries and the regions' grids. A stream of a few bytes that
// declares 2 GiB or more of them is refused before anything is decoded;
// the pages above, small as they are, needed little besides the fixed
// slack.
TEST(Jbig2Feed, WorkingMemoryFollowsWhatTheSegmentsDeclare)
{
    std::string patterns;
    patterns += '\1';
    patterns += static_cast<char>(255);
    patterns += static_cast<char>(255);
    patterns += be32(1u << 24);  // 16 M patterns of 255 x 255
    std::string grid = jbig2_fixture::region_info(64, 64, 0, 0, 0);
    grid += '\1';
    grid += be32(60000) + be32(60000) + be32(0) + be32(0) + jbig2_fixture::be16(1 << 8) +
            jbig2_fixture::be16(0);
    std::string symbols = jbig2_fixture::be16(0) + std::string(8, '\0') + be32(1u << 31) +
                          be32(1u << 31);
    struct Row {
        const char* what;
        std::string stream;
    };
    const Row rows[] = {
        {"a pattern dictionary of 16 M patterns",
         page_segment(64, 64) + segment(1, JBIG2_PATTERN_DICTIONARY, {}, PAGE, patterns)},
        {"a halftone grid of 60000 x 60000",
         page_segment(64, 64) + segment(1, JBIG2_HALFTONE_LOSSLESS, {}, PAGE, grid)},
        {"a symbol dictionary of 2^31 symbols",
         page_segment(64, 64) + segment(1, JBIG2_SYMBOL_DICTIONARY, {}, PAGE, symbols)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Jbig2Plan plan;
        jbig2_plan_data(nullptr, 0, reinterpret_cast<const unsigned char*>(row.stream.data()),
                        row.stream.size(), 512, plan);
        EXPECT_TRUE(plan.readable);
        EXPECT_GE(plan.working_bytes, GENERAL_MAX_PICTURE_BYTES);
        GeneralPicture picture;
        general_fixture::Through result = read_image({row.stream, "", 64, 64}, picture);
        EXPECT_EQ(result.code, GENERAL_IMAGE_DATA);
        EXPECT_EQ(std::strncmp(result.error.reason, "the JBIG2 data declares 2 GiB or more", 37), 0)
            << result.error.reason;
        general_free_picture(picture);
    }

    Bitmap halftone;
    const std::string halftone_data = halftone_stream(halftone);
    Jbig2Plan plan;
    jbig2_plan_data(nullptr, 0, reinterpret_cast<const unsigned char*>(halftone_data.data()),
                    halftone_data.size(), 5 * 24, plan);
    EXPECT_TRUE(plan.page_seen);
    EXPECT_EQ(plan.page_width, 40u);
    EXPECT_EQ(plan.page_height, 24u);
    EXPECT_GT(plan.working_bytes, JBIG2_FIXED_SLACK);
    EXPECT_LT(plan.working_bytes, JBIG2_FIXED_SLACK + (64u << 10));
}

}  // namespace
