// Tests of the fax decoder against libtiff's encoder: the same bitmaps
// coded by libtiff as group 4, group 3 one- and two-dimensional (with and
// without fill before the end-of-line codes) and modified Huffman decode
// to the bits that went in, whole and cut short, with long runs that reach
// every kind of run-length code; bad parameters and bad data are answered.
#include "general/ccitt_decoder.h"

#include "platform/heap.h"
#include "tests/support/fax_fixtures.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

namespace {

struct Coding {
    const char* what;
    int compression;
    uint32_t group3;
    CcittParams params;  // k, byte_align, end_of_line; columns and rows set per bitmap
};

std::vector<Coding> codings()
{
    CcittParams g4;
    g4.k = -1;
    CcittParams g3;
    g3.k = 0;
    g3.end_of_line = true;
    CcittParams g3_2d = g3;
    g3_2d.k = 4;
    CcittParams g3_fill = g3;
    g3_fill.byte_align = true;
    CcittParams g3_2d_fill = g3_2d;
    g3_2d_fill.byte_align = true;
    CcittParams huffman;
    huffman.k = 0;
    huffman.byte_align = true;
    return {
        {"group 4", COMPRESSION_CCITTFAX4, 0, g4},
        {"group 3 one-dimensional", COMPRESSION_CCITTFAX3, 0, g3},
        {"group 3 two-dimensional", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, g3_2d},
        {"group 3 one-dimensional, end-of-line codes on bytes", COMPRESSION_CCITTFAX3,
         GROUP3OPT_FILLBITS, g3_fill},
        {"group 3 two-dimensional, end-of-line codes on bytes", COMPRESSION_CCITTFAX3,
         GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, g3_2d_fill},
        {"modified Huffman (rows on bytes, no end-of-line codes)", COMPRESSION_CCITTRLE, 0,
         huffman},
    };
}

struct Bitmap {
    const char* what;
    int width;
    int height;
    std::string rows;
};

std::vector<Bitmap> bitmaps()
{
    return {
        {"37 x 23, a frame and a diagonal", 37, 23, fax_fixture::test_bitmap(37, 23)},
        {"2700 x 14, long runs", 2700, 14, fax_fixture::long_runs_bitmap(2700, 14)},
    };
}

// Decodes `strip` with `params` for a bitmap; the rows written.
std::string decode(const std::string& strip, CcittParams params, const Bitmap& bitmap,
                   CcittDecoded& decoded, int& code)
{
    params.columns = bitmap.width;
    if (params.rows <= 1)
        params.rows = bitmap.height;
    const size_t row_bytes = static_cast<size_t>((bitmap.width + 7) / 8);
    std::string out(row_bytes * static_cast<size_t>(params.rows), '\x55');
    code = ccitt_decode(reinterpret_cast<const unsigned char*>(strip.data()), strip.size(), params,
                        reinterpret_cast<unsigned char*>(&out[0]), row_bytes, decoded);
    return out;
}

TEST(CcittDecoder, EveryCodingOfLibtiffDecodesToTheBitsThatWentIn)
{
    for (const Bitmap& bitmap : bitmaps()) {
        for (const Coding& coding : codings()) {
            SCOPED_TRACE(std::string(bitmap.what) + ", " + coding.what);
            const std::string strip = fax_fixture::fax_strip(bitmap.rows, bitmap.width,
                                                             bitmap.height, coding.compression,
                                                             coding.group3);
            ASSERT_FALSE(strip.empty());
            long live = heap_live_blocks();
            CcittDecoded decoded;
            int code = 0;
            std::string out = decode(strip, coding.params, bitmap, decoded, code);
            ASSERT_EQ(code, CCITT_OK);
            EXPECT_EQ(decoded.rows, bitmap.height) << decoded.fault;
            EXPECT_FALSE(decoded.damaged) << decoded.fault;
            EXPECT_EQ(out, bitmap.rows);
            EXPECT_EQ(heap_live_blocks(), live);

            // Cut in two: the rows before the cut are whole, the decoding
            // stops with a reason, and no row past the asked ones is touched.
            const std::string half = strip.substr(0, strip.size() / 2);
            out = decode(half, coding.params, bitmap, decoded, code);
            ASSERT_EQ(code, CCITT_OK);
            EXPECT_GT(decoded.rows, 0);
            EXPECT_LT(decoded.rows, bitmap.height);
            EXPECT_NE(decoded.fault[0], '\0');
            const size_t row_bytes = static_cast<size_t>((bitmap.width + 7) / 8);
            // The last row written may be the one the cut went through.
            const size_t whole = static_cast<size_t>(decoded.rows - 1) * row_bytes;
            EXPECT_EQ(out.substr(0, whole), bitmap.rows.substr(0, whole));
            EXPECT_EQ(heap_live_blocks(), live);
        }
    }
}

TEST(CcittDecoder, RowsAskedForEndTheDecodingWhateverFollows)
{
    const Bitmap bitmap = bitmaps()[0];
    const std::string strip = fax_fixture::fax_strip(bitmap.rows, bitmap.width, bitmap.height,
                                                     COMPRESSION_CCITTFAX4);
    CcittParams params;
    params.k = -1;
    params.end_of_block = false;
    params.rows = 10;
    CcittDecoded decoded;
    int code = 0;
    std::string out = decode(strip, params, bitmap, decoded, code);
    ASSERT_EQ(code, CCITT_OK);
    EXPECT_EQ(decoded.rows, 10);
    EXPECT_FALSE(decoded.damaged);
    EXPECT_EQ(out, bitmap.rows.substr(0, out.size()));
}

TEST(CcittDecoder, BadParametersAndBadDataAreAnswered)
{
    const unsigned char junk[] = {0x00, 0x01, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3C};
    unsigned char out[64] = {};
    struct Row {
        const char* what;
        long long k;
        long long columns;
        long long rows;
        size_t row_bytes;
        int code;
        bool damaged;
    };
    const Row rows[] = {
        {"no columns", -1, 0, 1, 8, CCITT_BAD_PARAMS, false},
        {"columns past 2^20", -1, (1LL << 20) + 1, 1, 8, CCITT_BAD_PARAMS, false},
        {"rows wider than the block's", -1, 65, 1, 8, CCITT_BAD_PARAMS, false},
        {"no rows", -1, 8, 0, 8, CCITT_BAD_PARAMS, false},
        {"group 4 of junk", -1, 64, 8, 8, CCITT_OK, true},
        {"group 3 of junk", 0, 64, 8, 8, CCITT_OK, true},
        {"mixed rows of junk", 2, 64, 8, 8, CCITT_OK, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CcittParams params;
        params.k = row.k;
        params.columns = row.columns;
        params.rows = row.rows;
        CcittDecoded decoded;
        EXPECT_EQ(ccitt_decode(junk, sizeof junk, params, out, row.row_bytes, decoded), row.code);
        if (row.code == CCITT_OK) {
            EXPECT_LT(decoded.rows, row.rows);
            EXPECT_NE(decoded.fault[0], '\0');
        }
    }

    // Zero-length runs repeated (white 00110101, black 0000110111, over
    // and over, alone or after the horizontal mode's 001) never end a row:
    // past the most changes a row may have, the row is damaged, not
    // written past its room (each row's changes are a block of exactly
    // that room, which the sanitizer build watches).
    auto packed = [](const std::string& bits) {
        std::string bytes((bits.size() + 7) / 8, '\0');
        for (size_t i = 0; i < bits.size(); ++i) {
            if (bits[i] == '1')
                bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
        }
        return bytes;
    };
    std::string zero_runs;
    std::string horizontal_zero_runs;
    for (int i = 0; i < 40; ++i) {
        zero_runs += "001101010000110111";
        horizontal_zero_runs += "001001101010000110111";
    }
    const struct {
        const char* what;
        long long k;
        std::string bits;
    } endless[] = {
        {"one-dimensional rows", 0, zero_runs},
        {"a mixed row, one-dimensional (tag bit 1)", 4, "1" + zero_runs},
        {"group 4, horizontal mode", -1, horizontal_zero_runs},
        {"a mixed row, two-dimensional (tag bit 0)", 4, "0" + horizontal_zero_runs},
    };
    for (const auto& row : endless) {
        SCOPED_TRACE(row.what);
        const long long k = row.k;
        const std::string data = packed(row.bits);
        CcittParams params;
        params.k = k;
        params.columns = 3;
        params.rows = 2;
        long live = heap_live_blocks();
        CcittDecoded decoded;
        EXPECT_EQ(ccitt_decode(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                               params, out, 1, decoded),
                  CCITT_OK);
        EXPECT_EQ(decoded.rows, 0);
        EXPECT_NE(decoded.fault[0], '\0');
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

}  // namespace
