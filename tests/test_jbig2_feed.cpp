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
#include "tests/support/jbig2_samples.h"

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
using jbig2_fixture::PAGE;
using jbig2_fixture::TextPage;
using jbig2_fixture::end_of_page;
using jbig2_fixture::halftone_stream;
using jbig2_fixture::mmr_region;
using jbig2_fixture::page_segment;
using jbig2_fixture::rows_of;
using jbig2_fixture::test_bitmap;
using jbig2_fixture::text_page;
using jbig2_fixture::text_region;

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
    const std::vector<jbig2_fixture::Sample> rows = jbig2_fixture::region_samples();
    for (const jbig2_fixture::Sample& row : rows) {
        SCOPED_TRACE(row.what);
        long live = heap_live_blocks();
        GeneralPicture picture;
        general_fixture::Through result =
            read_image({row.stream, row.globals, row.width, row.height}, picture);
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
    // A text region below the top rows that declares 2^28 symbol
    // instances, which jbig2dec would spend a minute on.
    std::string many = jbig2_fixture::text_region_data(37, 12, 0, 11, 3, text.widths,
                                                       text.placements);
    many.replace(19, 4, be32(1u << 28));
    // A symbol dictionary that declares 2^20 new symbols (and as many
    // exported) for an image of 851 pixels.
    const std::string symbols = jbig2_fixture::be16(0) + std::string(8, '\0') +
                                be32(1u << 20) + be32(1u << 20);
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
        {"a text region of more symbol instances than it has pixels",
         top + segment(2, JBIG2_SYMBOL_DICTIONARY, {}, PAGE,
                       jbig2_fixture::symbol_dictionary_data(text.symbols)) +
             segment(3, JBIG2_TEXT_IMMEDIATE, {2}, PAGE, many) + end_of_page(4),
         GENERAL_IMAGE_PARTIAL, 11,
         "11 of 23 rows decoded: JBIG2 segment 3 declares more symbol instances than its region "
         "has pixels"},
        {"a symbol dictionary of more symbols than the image has pixels",
         top + segment(2, JBIG2_SYMBOL_DICTIONARY, {}, PAGE, symbols) +
             segment(3, JBIG2_TEXT_IMMEDIATE, {2}, PAGE,
                     jbig2_fixture::text_region_data(37, 12, 0, 11, 3, text.widths,
                                                     text.placements)) +
             end_of_page(4),
         GENERAL_IMAGE_PARTIAL, 11,
         "11 of 23 rows decoded: JBIG2 segment 2 declares more symbols than the image has "
         "pixels"},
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
    // A segment that declares more pixels than the page may have (four
    // times the image's bitmap and 1 MiB) is not decoded: it would take
    // that memory and the time of its pixels.
    std::string patterns;
    patterns += '\1';
    patterns += static_cast<char>(255);
    patterns += static_cast<char>(255);
    patterns += be32(1u << 24);  // 16 M patterns of 255 x 255
    std::string grid = jbig2_fixture::region_info(64, 64, 0, 0, 0);
    grid += '\1';
    grid += be32(60000) + be32(60000) + be32(0) + be32(0) + jbig2_fixture::be16(1 << 8) +
            jbig2_fixture::be16(0);
    std::string huge_region = jbig2_fixture::region_info(60000, 60000, 0, 0, 0) + '\1';
    struct Row {
        const char* what;
        std::string stream;
        const char* reason;
    };
    const Row rows[] = {
        {"a pattern dictionary of 16 M patterns",
         page_segment(64, 64) + segment(1, JBIG2_PATTERN_DICTIONARY, {}, PAGE, patterns) +
             segment(2, JBIG2_HALFTONE_LOSSLESS, {1}, PAGE, grid),
         "JBIG2 segment 1 declares patterns of more pixels than the page may have"},
        {"a halftone grid of 60000 x 60000",
         page_segment(64, 64) + segment(1, JBIG2_HALFTONE_LOSSLESS, {}, PAGE, grid),
         "JBIG2 segment 1 declares a halftone grid of more pixels than the page may have"},
        {"a generic region of 60000 x 60000",
         page_segment(64, 64) + segment(1, JBIG2_GENERIC_LOSSLESS, {}, PAGE, huge_region),
         "JBIG2 segment 1 declares a region of more pixels than the page may have"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GeneralPicture picture;
        general_fixture::Through result = read_image({row.stream, "", 64, 64}, picture);
        EXPECT_EQ(result.code, GENERAL_IMAGE_DATA);
        EXPECT_STREQ(result.error.reason, row.reason);
        general_free_picture(picture);
    }

    // Pattern dictionaries each within the page's room, 2 GiB or more
    // together: refused before anything is decoded.
    std::string many = page_segment(4096, 4096);
    std::string dictionary;
    dictionary += '\1';
    dictionary += static_cast<char>(64);
    dictionary += static_cast<char>(64);
    dictionary += be32(16383);  // 16384 patterns of 64 x 64: about 10 MB each
    for (uint32_t i = 1; i <= 250; ++i)
        many += segment(i, JBIG2_PATTERN_DICTIONARY, {}, PAGE, dictionary);
    Jbig2Plan declared;
    jbig2_plan_data(nullptr, 0, reinterpret_cast<const unsigned char*>(many.data()), many.size(),
                    4096 / 8 * 4096, declared);
    EXPECT_TRUE(declared.readable);
    EXPECT_FALSE(declared.overdeclared);
    EXPECT_GE(declared.working_bytes, GENERAL_MAX_PICTURE_BYTES);
    GeneralPicture picture;
    general_fixture::Through result = read_image({many, "", 4096, 4096}, picture);
    EXPECT_EQ(result.code, GENERAL_IMAGE_DATA);
    EXPECT_EQ(std::strncmp(result.error.reason,
                           "the JBIG2 data declares 2048 MiB or more of working memory", 58),
              0)
        << result.error.reason;
    general_free_picture(picture);

    // Globals hold dictionaries: they are fed up to anything else (here a
    // page of 2^29 rows, which jbig2dec would hold with no bound of the
    // image's), and the page's text region still finds its dictionary.
    const TextPage text = text_page();
    const std::string globals =
        segment(0, JBIG2_SYMBOL_DICTIONARY, {}, 0,
                jbig2_fixture::symbol_dictionary_data(text.symbols)) +
        segment(5, JBIG2_PAGE_INFORMATION, {}, 0, jbig2_fixture::page_info(40, 1u << 29));
    const std::string page =
        segment(1, JBIG2_PAGE_INFORMATION, {}, PAGE, jbig2_fixture::page_info(40, 20)) +
        segment(2, JBIG2_TEXT_IMMEDIATE, {0}, PAGE, text_region(text)) + end_of_page(3);
    Jbig2Plan fed;
    jbig2_plan_data(reinterpret_cast<const unsigned char*>(globals.data()), globals.size(),
                    reinterpret_cast<const unsigned char*>(page.data()), page.size(), 5 * 20, fed);
    EXPECT_EQ(fed.globals_fed, globals.find(std::string("\0\0\0\5", 4)));
    result = read_image({page, globals, 40, 20}, picture);
    ASSERT_EQ(result.code, GENERAL_OK) << result.error.reason;
    EXPECT_TRUE(general_fixture::picture_bytes(picture) == picture_of(text.page));
    general_free_picture(picture);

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
