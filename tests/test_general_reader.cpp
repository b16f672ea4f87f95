// Tests of the general reader on documents written here from a few lines:
// each colour space and depth against the samples that went in, every
// generic filter and predictor, DCT and JPX copies (also behind other
// filters), CCITT wrapped into TIFF and JBIG2 decoded (both from fax data
// that libtiff encodes here), the content walk (drawing order, forms, q/Q/cm
// and the resolution, each image once, inline images, loops and the depth
// limit), bookmarks, the opening codes, bad images, and the two ways of
// spreading a document over threads.
#include "general/general_reader.h"
#include "general/general_internal.h"

#include "pdf/text_string.h"
#include "platform/heap.h"
#include "tests/support/fax_fixtures.h"
#include "tests/support/general_fixtures.h"
#include "tests/support/jpeg_encoder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using general_fixture::image_page;
using general_fixture::one_page;
using general_fixture::picture_bytes;
using general_fixture::stream_body;
using general_fixture::through;
using general_fixture::zlib_compress;

// ASCII85 of `data`, ended by "~>".
std::string ascii85(const std::string& data)
{
    // Each four bytes are read as one big-endian number and written as five base-85 digits counted
    // from '!'. "AB" becomes 0x41420000, whose leading digits 20, 82 and 65 give "5sb" before the
    // end mark.
    std::string out;
    for (size_t at = 0; at < data.size(); at += 4) {
        // The last group may hold one to three bytes. The loop below fills it up with zeros for
        // the arithmetic, and n remembers how many were real.
        size_t n = data.size() - at < 4 ? data.size() - at : 4;
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value = value << 8 | (i < n ? static_cast<unsigned char>(data[at + i]) : 0);
        // The short form 'z' stands for four zero bytes, so a final group of fewer zero bytes has
        // to be written out in digits, or the decoder would give back too many bytes.
        if (n == 4 && value == 0) {
            out += 'z';
            continue;
        }
        // The remainders come out least significant first, so the group is filled from its end.
        char group[5];
        for (int i = 4; i >= 0; --i) {
            group[i] = static_cast<char>('!' + value % 85);
            value /= 85;
        }
        // A group of n bytes needs n + 1 digits: two for one byte, five for four. The digits left
        // out belong to the zeros added above.
        out.append(group, n + 1);
    }
    return out + "~>";
}

// 9-bit LZW codes packed most significant bit first.
std::string lzw_codes(const std::vector<unsigned>& codes)
{
    // The codes pass through a bit accumulator that never holds more than 16 bits still to be
    // written. The width stays at nine bits throughout, so a caller must pass few enough codes
    // that an LZW decoder has not yet moved to ten; the longest list here has 73.
    std::string out;
    unsigned long long bits = 0;
    int count = 0;
    for (unsigned code : codes) {
        bits = bits << 9 | code;
        count += 9;
        // The oldest eight bits leave first. Bits already written stay above `count` in the
        // accumulator, and the mask with 0xFF keeps them out of the byte.
        while (count >= 8) {
            out += static_cast<char>((bits >> (count - 8)) & 0xFF);
            count -= 8;
        }
    }
    // Bits left over go to the top of a last byte with zeros below. The codes 256, 65, 66 and 257
    // make 36 bits, so four full bytes 80 10 48 50 and then 10, which holds the last four bits.
    if (count > 0)
        out += static_cast<char>((bits << (8 - count)) & 0xFF);
    return out;
}

// ---- Samples --------------------------------------------------------------------------

struct SampleRow {
    // Shown by SCOPED_TRACE, so that a failure inside the shared loop names its row.
    const char* what;
    std::string dict;       // after "/Type /XObject /Subtype /Image"
    std::string data;       // as stored
    std::vector<fixture::ObjectBody> more;  // objects from 6
    // Channels of the picture handed back, not of the stored samples: a CMYK image stores four for
    // each pixel and is expected as three.
    int channels;
    // Bits of a sample in the picture. Gray of 2 and 4 bits comes out as 8, while 1 bit and 16
    // bits keep their depth.
    int depth;
    std::string expected;   // the picture's bytes
    // Expected where the samples went through the CMYK conversion, also when CMYK is reached
    // through a palette or a four-component ICC profile. The other rows leave it at its default.
    bool from_cmyk = false;
};

// Gives the inside of an image dictionary without its brackets. `extra` goes last, where a row
// adds its filter, its decode array or its predictor parameters.
std::string gray_dict(int width, int height, int bits, const std::string& extra = "")
{
    return "/Width " + std::to_string(width) + " /Height " + std::to_string(height) +
           " /ColorSpace /DeviceGray /BitsPerComponent " + std::to_string(bits) + " " + extra;
}

// As gray_dict, but the colour space is PDF text put in as it stands. It can therefore be a name
// or a whole array, and the Indexed row with /Decode [15 0] passes that further key along with it.
std::string sized(int width, int height, int bits, const std::string& space,
                  const std::string& extra = "")
{
    return "/Width " + std::to_string(width) + " /Height " + std::to_string(height) +
           " /ColorSpace " + space + " /BitsPerComponent " + std::to_string(bits) + " " + extra;
}

// Each row becomes a one-page document, is read through to a picture, and is compared byte for
// byte. A row for a new colour space or filter needs its expected bytes worked out by hand, since
// nothing here computes them.
TEST(GeneralSamples, EachColourSpaceDepthAndFilterGivesTheSamplesThatWentIn)
{
    // The length is given with each literal because the bytes hold zeros, at which a plain C
    // string would end.
    const std::string gray6("\x00\x80\xFF\x10\x20\x30", 6);
    // Two pixels in C, M, Y, K order. The first has no ink and gives white. The second has full
    // magenta and yellow with black 0x80, which leaves no green or blue and (255 - 0) x (255 -
    // 128) / 255 = 127 of red, the 7F expected below.
    const std::string cmyk("\x00\x00\x00\x00\x00\xFF\xFF\x80", 8);
    const std::string white_dark_red("\xFF\xFF\xFF\x7F\x00\x00", 6);
    // Samples under 8 bits are spread over the full range: 4-bit values times 17, so 05 AF under
    // /Decode [1 0] turns from 0, 5, A, F into FF AA 55 00; 2-bit values times 85, so 1B gives 00
    // 55 AA FF. PNG Up adds the row above modulo 256: A0 + 80 gives 20 and 31 + FF gives 30. The
    // TIFF predictor adds the pixel to the left: 01 02 03 after 10 20 30 gives 11 22 33. In
    // RunLength data, FE repeats the next byte 257 - 254 = 3 times and 80 ends it.
    const std::vector<SampleRow> rows = {
        {"DeviceGray 8 bits, no filter", gray_dict(3, 2, 8), gray6, {}, 1, 8, gray6},
        {"DeviceGray 8 bits, Flate with the PNG Up predictor",
         gray_dict(3, 2, 8, "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 3 >>"),
         zlib_compress(std::string("\x02\x00\x80\xFF\x02\x10\xA0\x31", 8)), {}, 1, 8, gray6},
        {"DeviceGray 4 bits, /Decode [1 0]", gray_dict(4, 1, 4, "/Decode [1 0]"),
         std::string("\x05\xAF", 2), {}, 1, 8, std::string("\xFF\xAA\x55\x00", 4)},
        {"DeviceGray 2 bits", gray_dict(4, 2, 2), std::string("\x1B\xE4", 2), {}, 1, 8,
         std::string("\x00\x55\xAA\xFF\xFF\xAA\x55\x00", 8)},
        {"DeviceGray 1 bit: black and white, the row's padding cleared", gray_dict(10, 2, 1),
         std::string("\xA5\xFF\x0F\x40", 4), {}, 1, 1, std::string("\xA5\xC0\x0F\x40", 4)},
        {"DeviceGray 1 bit, /Decode [1 0]", gray_dict(8, 1, 1, "/Decode [1 0]"),
         std::string("\x0F", 1), {}, 1, 1, std::string("\xF0", 1)},
        {"DeviceGray 16 bits kept", gray_dict(2, 1, 16), std::string("\x12\x34\xFF\xFF", 4), {},
         1, 16, std::string("\x12\x34\xFF\xFF", 4)},
        {"DeviceRGB 8 bits behind ASCIIHex", sized(2, 1, 8, "/DeviceRGB", "/Filter /AHx"),
         "FF0000 0080ff>", {}, 3, 8, std::string("\xFF\x00\x00\x00\x80\xFF", 6)},
        {"DeviceRGB 16 bits kept", sized(1, 1, 16, "/DeviceRGB"),
         std::string("\x01\x02\x03\x04\x05\x06", 6), {}, 3, 16,
         std::string("\x01\x02\x03\x04\x05\x06", 6)},
        {"DeviceRGB 8 bits, Flate with the TIFF predictor",
         sized(2, 1, 8, "/DeviceRGB",
               "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 2 >>"),
         zlib_compress(std::string("\x10\x20\x30\x01\x02\x03", 6)), {}, 3, 8,
         std::string("\x10\x20\x30\x11\x22\x33", 6)},
        {"CalRGB", sized(1, 1, 8, "[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]"),
         std::string("\x10\x20\x30", 3), {}, 3, 8, std::string("\x10\x20\x30", 3)},
        {"CalGray", sized(1, 1, 8, "[/CalGray << /WhitePoint [0.9505 1 1.089] >>]"),
         std::string("\x42", 1), {}, 1, 8, std::string("\x42", 1)},
        {"ICCBased with 3 components", sized(1, 1, 8, "[/ICCBased 6 0 R]"),
         std::string("\x10\x20\x30", 3), {{6, stream_body("/N 3", "profile")}}, 3, 8,
         std::string("\x10\x20\x30", 3)},
        {"ICCBased with 1 component", sized(2, 1, 8, "[/ICCBased 6 0 R]"),
         std::string("\x01\xFE", 2), {{6, stream_body("/N 1", "profile")}}, 1, 8,
         std::string("\x01\xFE", 2)},
        {"Indexed over DeviceRGB, 2 bits, an index past the palette taking its last colour",
         sized(4, 1, 2, "[/Indexed /DeviceRGB 2 <FF000000FF000000FF>]"), std::string("\x1B", 1),
         {}, 3, 8,
         std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\xFF", 12)},
        {"Indexed over ICCBased gray, the palette in a stream",
         sized(2, 1, 8, "[/Indexed [/ICCBased 6 0 R] 1 7 0 R]"), std::string("\x01\x00", 2),
         {{6, stream_body("/N 1", "profile")}, {7, stream_body("", std::string("\x20\xE0", 2))}},
         1, 8, std::string("\xE0\x20", 2)},
        {"Indexed over DeviceCMYK", sized(1, 1, 8, "[/Indexed /DeviceCMYK 0 <00FF0000>]"),
         std::string("\x00", 1), {}, 3, 8, std::string("\xFF\x00\xFF", 3), true},
        {"Indexed, 4 bits, /Decode [15 0]",
         sized(2, 1, 4, "[/Indexed /DeviceGray 15 <000102030405060708090A0B0C0D0E0F>] /Decode [15 0]"),
         std::string("\x0F", 1), {}, 1, 8, std::string("\x0F\x00", 2)},
        {"DeviceCMYK by the plain formula", sized(2, 1, 8, "/DeviceCMYK"), cmyk, {}, 3, 8,
         white_dark_red, true},
        {"DeviceCMYK 16 bits, read through each sample's high byte",
         sized(2, 1, 16, "/DeviceCMYK"),
         std::string("\x00\xFF\x00\xFF\x00\xFF\x00\xFF\x00\x00\xFF\xFF\xFF\x00\x80\x00", 16),
         {}, 3, 8, white_dark_red, true},
        {"ICCBased with 4 components", sized(2, 1, 8, "[/ICCBased 6 0 R]"), cmyk,
         {{6, stream_body("/N 4", "profile")}}, 3, 8, white_dark_red, true},
        {"An image mask", "/Width 8 /Height 1 /ImageMask true", std::string("\x0F", 1), {}, 1, 1,
         std::string("\x0F", 1)},
        {"An image mask, /Decode [1 0]", "/Width 8 /Height 1 /ImageMask true /Decode [1 0]",
         std::string("\x0F", 1), {}, 1, 1, std::string("\xF0", 1)},
        {"RunLength", gray_dict(4, 1, 8, "/Filter /RunLengthDecode"),
         std::string("\xFE\x07\x00\x09\x80", 5), {}, 1, 8, std::string("\x07\x07\x07\x09", 4)},
        {"ASCII85 then Flate", gray_dict(3, 2, 8, "/Filter [/A85 /Fl]"),
         ascii85(zlib_compress(gray6)), {}, 1, 8, gray6},
        {"LZW", gray_dict(2, 1, 8, "/Filter /LZWDecode"), lzw_codes({256, 65, 66, 257}), {}, 1,
         8, "AB"},
        {"More data than the image needs", gray_dict(2, 1, 8), "ABCDEF", {}, 1, 8, "AB"},
    };
    // One loop for all rows, so each picture is freed before the next row begins and the block
    // count can be checked row by row.
    for (const SampleRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Taken before anything of the row is allocated. The comparison at the end then covers the
        // document, page and image data used on the way as well as the picture.
        long live = heap_live_blocks();
        GeneralPicture picture;
        general_fixture::Through result =
            through(image_page(row.dict, row.data, 1, 1, row.more), picture);
        // A fatal check, because the fields below mean nothing without a picture. The stage and
        // the reason are printed to show how far the row came.
        ASSERT_EQ(result.code, GENERAL_OK) << result.stage << ": " << result.error.reason;
        EXPECT_EQ(picture.form, GENERAL_PICTURE_SAMPLES);
        EXPECT_EQ(picture.channels, row.channels);
        EXPECT_EQ(picture.depth, row.depth);
        EXPECT_EQ(picture.from_cmyk, row.from_cmyk);
        // The rows lie one after another with nothing between or after them, so the expected
        // string can be compared with the whole block. Ten 1-bit samples take two bytes, the
        // second with six padding bits that are cleared: A5 FF is expected as A5 C0.
        EXPECT_EQ(picture.size, picture.row_bytes * static_cast<size_t>(picture.height));
        EXPECT_EQ(picture_bytes(picture), row.expected);
        general_free_picture(picture);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

// An image that must be refused, with the step that refuses it. A row pins both, so moving a check
// from one step to the other shows up here even if the code stays the same.
struct FailureRow {
    const char* what;
    std::string dict;
    std::string data;
    // In these rows, colour spaces and filters that cannot be handled stop the fetch, while sizes,
    // sample depths, predictor parameters and the data itself are judged by the conversion.
    int stage;  // 2 fetch, 3 convert
    int code;
};

// Besides the code, each row asks for a reason in words, no picture and no block left behind.
// Callers can thus report a refusal without freeing anything.
TEST(GeneralSamples, BadImagesAnswerTheirCode)
{
    // The figures are picked to meet one check each. 40000 x 40000 pixels of six bytes are 9.6
    // thousand million bytes, past 2 GiB. A row of 2000000000 bytes is still below 2 GiB, so it is
    // answered as bad data and not as too large. In the predictor rows, 110 bytes are ten rows of
    // a tag and ten samples, and 100 bytes are ten rows without tags: the right amount for the
    // image, which leaves the parameters as the reason for the refusal.
    const std::vector<FailureRow> rows = {
        {"data shorter than the image", gray_dict(4, 4, 8), "abc", 3, GENERAL_IMAGE_DATA},
        {"Flate data that is not Flate", gray_dict(2, 1, 8, "/Filter /FlateDecode"),
         "not compressed", 3, GENERAL_IMAGE_DATA},
        {"a Lab colour space without its white point",
         sized(1, 1, 8, "[/Lab << /Range [-100 100 -100 100] >>]"), "abc", 2,
         GENERAL_IMAGE_UNSUPPORTED},
        {"a Pattern colour space", sized(1, 1, 8, "[/Pattern]"), "a", 2,
         GENERAL_IMAGE_UNSUPPORTED},
        {"a Separation colour space", sized(1, 1, 8, "[/Separation /Spot /DeviceGray 6 0 R]"),
         "a", 2, GENERAL_IMAGE_UNSUPPORTED},
        {"an unknown filter", gray_dict(1, 1, 8, "/Filter /FooDecode"), "a", 2,
         GENERAL_IMAGE_UNSUPPORTED},
        {"an image filter that is not last", gray_dict(1, 1, 8, "/Filter [/DCTDecode /Fl]"), "a",
         2, GENERAL_IMAGE_UNSUPPORTED},
        {"3 bits a sample", gray_dict(1, 1, 3), "a", 3, GENERAL_IMAGE_UNSUPPORTED},
        {"no width", "/Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "a", 3,
         GENERAL_IMAGE_DATA},
        {"a negative height", gray_dict(1, -5, 8), "a", 3, GENERAL_IMAGE_DATA},
        {"samples of 2 GiB or more", sized(40000, 40000, 16, "/DeviceRGB"), "a", 3,
         GENERAL_IMAGE_TOO_LARGE},
        {"a width past what a row can hold", gray_dict(2000000000, 1, 8), "a", 3,
         GENERAL_IMAGE_DATA},
        {"an Indexed space without its palette", sized(1, 1, 8, "[/Indexed /DeviceRGB 0]"), "a",
         2, GENERAL_IMAGE_UNSUPPORTED},
        {"a predictor without its columns' data",
         gray_dict(3, 2, 8, "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 3 >>"),
         zlib_compress("\x02"), 3, GENERAL_IMAGE_DATA},
        // Held against the image before anything decodes (the decoder would
        // set aside a row of two thousand million bytes first).
        {"a predictor row far longer than the image",
         gray_dict(10, 10, 8,
                   "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 2147483647 >>"),
         zlib_compress(std::string(110, '\0')), 3, GENERAL_IMAGE_DATA},
        {"a predictor row of many colours",
         gray_dict(10, 10, 8,
                   "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 30000 /Columns 10 >>"),
         zlib_compress(std::string(100, '\0')), 3, GENERAL_IMAGE_DATA},
        {"a predictor depth no predictor takes",
         gray_dict(10, 10, 8,
                   "/Filter /FlateDecode /DecodeParms << /Predictor 2 /BitsPerComponent 3 >>"),
         zlib_compress(std::string(100, '\0')), 3, GENERAL_IMAGE_DATA},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.what);
        long live = heap_live_blocks();
        GeneralPicture picture;
        general_fixture::Through result = through(image_page(row.dict, row.data, 1, 1), picture);
        // Checked before the code, since two steps can answer the same code:
        // GENERAL_IMAGE_UNSUPPORTED comes from the fetch for a Pattern space and from the
        // conversion for 3 bits a sample.
        EXPECT_EQ(result.stage, row.stage);
        EXPECT_EQ(result.code, row.code) << result.error.reason;
        // The returned code and the one in the error record must agree, because a caller may keep
        // just the record.
        EXPECT_EQ(result.error.code, row.code);
        EXPECT_NE(result.error.reason[0], '\0');
        // A refused picture holds no block, which is why this loop has no call to free it.
        EXPECT_EQ(picture.bytes, nullptr);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

// ---- Data that ends early ----------------------------------------------------------------

// Zlib data of `raw` in stored blocks of `block` bytes each, so that a cut
// at a known offset leaves a known count of decoded bytes: two bytes of
// header, then each block's five bytes of lengths before its bytes.
std::string stored_zlib(const std::string& raw, size_t block)
{
    // The two header bytes name deflate and pass zlib's own header check: 0x7801 is 30721, a
    // multiple of 31.
    std::string out = "\x78\x01";
    // At least one byte of `raw` is needed, since the block that carries the end flag is written
    // inside this loop.
    for (size_t at = 0; at < raw.size(); at += block) {
        size_t n = raw.size() - at < block ? raw.size() - at : block;
        // The low bit marks the last block, and the two bits above it are zero for a stored one.
        // Stored blocks start on a byte, so the flag can be written as a byte of its own.
        out += static_cast<char>(at + n == raw.size() ? 1 : 0);
        // The length is two bytes, low byte first, so `block` must not pass 65535.
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        // The length again with its bits turned over. Inflate compares the two and stops at a
        // block where they disagree, which the damaged data further down makes use of.
        out += static_cast<char>(~n & 0xFF);
        out += static_cast<char>((~n >> 8) & 0xFF);
        out += raw.substr(at, n);
    }
    uLong adler = adler32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((adler >> shift) & 0xFF);
    return out;
}

TEST(GeneralSamples, DataThatEndsEarlyKeepsTheRowsThatDecodedAndFillsTheRest)
{
    // 16 x 10 gray samples of a pattern that no row repeats.
    const int width = 16;
    // 160 bytes in all. In stored blocks of 64 bytes that is four rows, four rows and two rows.
    const int height = 10;
    std::string raw;
    // The remainder plus one lies between 1 and 251, so no sample is zero. A zero in the result
    // can then come from nothing but the fill, and the border between decoded bytes and fill is
    // exact.
    for (int i = 0; i < width * height; ++i)
        raw += static_cast<char>((i * 7 + i / 16 * 13) % 251 + 1);
    const std::string dict = gray_dict(width, height, 8, "/Filter /FlateDecode");
    const std::string whole = stored_zlib(raw, 64);  // blocks of four rows
    // Rows with the Up predictor: a tag byte 2 and the differences.
    std::string predicted;
    // Each predicted row has 17 bytes, the tag and 16 differences, which is where the 17 in the
    // cut offset of its row comes from.
    for (int y = 0; y < height; ++y) {
        predicted += '\x02';
        for (int x = 0; x < width; ++x) {
            // The row above the first one counts as zeros, so the first row is stored with its own
            // values.
            unsigned char up = y > 0 ? static_cast<unsigned char>(raw[(y - 1) * width + x]) : 0;
            // The difference is kept to its low byte, and the decoder's addition wraps the same
            // way: 5 below 250 is stored as 11, and 250 + 11 is 5 again modulo 256.
            predicted += static_cast<char>(static_cast<unsigned char>(raw[y * width + x]) - up);
        }
    }
    // 256 clears the table. Then come 72 literals, four rows and half of the fifth, with no end
    // code 257, so the decoder runs out of data in the middle of a row.
    std::vector<unsigned> literals = {256};
    for (int i = 0; i < 4 * width + 8; ++i)
        literals.push_back(static_cast<unsigned char>(raw[i]));
    // Seventeen literal codes, then one past the table's 275 entries.
    std::vector<unsigned> past_table(literals.begin(), literals.begin() + 18);
    // 500 fits in nine bits but stands for no table entry yet, so the code itself is what stops
    // the decoder. The 17 bytes before it are one row and one byte.
    past_table.push_back(500);
    // A second block whose lengths do not check: damage after four rows.
    std::string damaged = stored_zlib(raw, 64).substr(0, 2 + 5 + 64);
    // The block claims 64 bytes (40 00, low byte first), but the second pair is 00 00 where the
    // complement would be BF FF. The 64 bytes after it are good data that must not appear in the
    // picture.
    damaged += std::string("\x00\x40\x00\x00\x00", 5) + raw.substr(64, 64);
    struct Row {
        const char* what;
        std::string dict;
        std::string data;
        int code;
        // Counts complete rows. A row that was begun adds to `kept` below but not here.
        long long rows;      // rows that decoded
        // With no predictor, the bytes of a row that was begun are kept too: 72 bytes are 4 rows
        // and 8 samples. With the Up predictor the unfinished row is dropped, so a cut nine bytes
        // into the fifth row keeps 64.
        size_t kept;         // sample bytes kept (the rest zero)
        const char* reason;  // the start of the reason
    };
    // The cut offsets are written as sums of the stream's parts: 2 for the header, 5 before each
    // block, then samples. 2 + 5 + 64 + 5 + 32 leaves 96 samples, six whole rows. The last two
    // check bytes may be absent without harm, since every row has decoded by then. Behind ASCII85,
    // 64 + 20 samples are five rows and four samples, so a cut in the inner data is counted the
    // same way.
    const std::vector<Row> rows = {
        {"whole", dict, whole, GENERAL_OK, height, raw.size(), ""},
        {"cut inside the zlib header", dict, whole.substr(0, 1), GENERAL_IMAGE_DATA, 0, 0,
         "no row of 10 decoded: the Flate data ends early"},
        {"cut inside the first row", dict, whole.substr(0, 2 + 5 + 9), GENERAL_IMAGE_DATA, 0, 0,
         "no row of 10 decoded"},
        {"cut mid-row", dict, whole.substr(0, 2 + 5 + 64 + 5 + 8), GENERAL_IMAGE_PARTIAL, 4, 72,
         "4 of 10 rows decoded: the Flate data ends early"},
        {"cut at a row end", dict, whole.substr(0, 2 + 5 + 64 + 5 + 32), GENERAL_IMAGE_PARTIAL, 6,
         96, "6 of 10 rows decoded: the Flate data ends early"},
        {"cut before the check value", dict, whole.substr(0, whole.size() - 2), GENERAL_OK, height,
         raw.size(), ""},
        {"damaged after four rows", dict, damaged, GENERAL_IMAGE_PARTIAL, 4, 64,
         "4 of 10 rows decoded: the Flate data is damaged"},
        {"a stream that ends well but short", dict, zlib_compress(raw.substr(0, 50)),
         GENERAL_IMAGE_PARTIAL, 3, 50, "3 of 10 rows decoded"},
        {"LZW without its end code, mid-row",
         gray_dict(width, height, 8, "/Filter /LZWDecode"), lzw_codes(literals),
         GENERAL_IMAGE_PARTIAL, 4, 72, "4 of 10 rows decoded"},
        {"LZW with a code past its table",
         gray_dict(width, height, 8, "/Filter /LZWDecode"),
         lzw_codes(past_table),
         GENERAL_IMAGE_PARTIAL, 1, 17, "1 of 10 rows decoded: the LZW data is damaged"},
        {"the Up predictor cut mid-row",
         gray_dict(width, height, 8,
                   "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 16 >>"),
         stored_zlib(predicted, 4096).substr(0, 2 + 5 + 4 * 17 + 9), GENERAL_IMAGE_PARTIAL, 4, 64,
         "4 of 10 rows decoded"},
        {"ASCII85 before Flate, the Flate data cut",
         gray_dict(width, height, 8, "/Filter [/ASCII85Decode /FlateDecode]"),
         ascii85(whole.substr(0, 2 + 5 + 64 + 5 + 20)), GENERAL_IMAGE_PARTIAL, 5, 84,
         "5 of 10 rows decoded"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        long live = heap_live_blocks();
        GeneralPicture picture;
        general_fixture::Through result = through(image_page(row.dict, row.data, 16, 10), picture);
        EXPECT_EQ(result.code, row.code) << result.error.reason;
        // Compares the beginning of the reason, as far as the row gives it. The rows that succeed
        // give an empty text and so ask nothing of the reason here.
        EXPECT_EQ(std::string(result.error.reason).compare(0, std::strlen(row.reason), row.reason),
                  0)
            << result.error.reason;
        // Without one complete row there is no picture at all, even if some samples of the first
        // row decoded: the cut after nine samples answers GENERAL_IMAGE_DATA with no bytes.
        if (row.code == GENERAL_IMAGE_DATA) {
            EXPECT_EQ(picture.bytes, nullptr);
        } else {
            EXPECT_EQ(picture.rows_decoded, row.rows);
            // The picture keeps its full declared size whatever the data gave, so the tail is
            // compared with zeros and not left out.
            std::string expected = raw.substr(0, row.kept) + std::string(raw.size() - row.kept, '\0');
            EXPECT_EQ(picture_bytes(picture), expected);
        }
        // Needed for a partial picture as much as for a whole one, because its code is not
        // GENERAL_OK but it does own a block. After a refusal the record is empty.
        general_free_picture(picture);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

// A few bytes that declare far more samples than any data of their length
// can decode to are refused before the image's size is set aside.
TEST(GeneralSamples, SamplesFarBeyondWhatTheDataCanGiveAreRefusedUnset)
{
    // 30000 x 30000 gray samples are 900 million bytes, below the 2 GiB limit, so that check does
    // not stop them. Deflate expands data by about a thousand times at most, and a stream made
    // from 100 equal bytes is far too short for this.
    GeneralPicture picture;
    general_fixture::Through result =
        through(image_page(gray_dict(30000, 30000, 8, "/Filter /FlateDecode"),
                           zlib_compress(std::string(100, '\x80')), 1, 1),
                picture);
    EXPECT_EQ(result.code, GENERAL_IMAGE_DATA);
    // Short data ends in the same code after decoding. The wording of the reason is what tells
    // that the size was judged beforehand.
    EXPECT_NE(std::strstr(result.error.reason, "could decode to"), nullptr) << result.error.reason;
    EXPECT_EQ(picture.bytes, nullptr);
}

// ---- Copied streams ---------------------------------------------------------------------

std::string hex_of(const std::string& bytes)
{
    // Two digits for each byte and the '>' that ends ASCIIHex data.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Taken as unsigned, since a negative value shifted right would index before the digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

// A JPEG or JPEG 2000 stream is handed on undecoded, and the generic filters in front of it are
// undone first. Byte equality is the whole test, so a new encoding of the same pixels would fail
// it.
TEST(GeneralCopies, DctAndJpxBytesComeOutAsStoredBehindAnyGenericFilters)
{
    // 64 RGB pixels with two running channels and a constant third.
    std::string pixels;
    for (int i = 0; i < 8 * 8; ++i)
        pixels += std::string{static_cast<char>(i * 4), static_cast<char>(255 - i), 'x'};
    const std::string jpeg = fixture::encode_jpeg(pixels, 8, 8, false);
    // The 12-byte signature box that opens a JP2 file, then text that no JPEG 2000 decoder could
    // read. The row passes only if nothing tries to decode the data. The explicit length keeps the
    // three leading zero bytes.
    const std::string jpx = std::string("\x00\x00\x00\x0CjP  \r\n\x87\n", 12) + "any codestream";
    struct Row {
        const char* what;
        std::string filter;
        std::string data;
        int form;
        std::string expected;
    } rows[] = {
        {"DCT", "/DCTDecode", jpeg, GENERAL_PICTURE_JPEG, jpeg},
        {"Flate then DCT", "[/FlateDecode /DCTDecode]", zlib_compress(jpeg), GENERAL_PICTURE_JPEG,
         jpeg},
        {"ASCIIHex then DCT", "[/AHx /DCT]", hex_of(jpeg), GENERAL_PICTURE_JPEG, jpeg},
        {"JPX", "/JPXDecode", jpx, GENERAL_PICTURE_JPX, jpx},
        {"Flate then JPX", "[/FlateDecode /JPXDecode]", zlib_compress(jpx), GENERAL_PICTURE_JPX,
         jpx},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GeneralPicture picture;
        // The dictionary says 8 x 8 RGB at 8 bits, in agreement with the JPEG; the JPX rows use
        // the same figures.
        general_fixture::Through result = through(
            image_page(sized(8, 8, 8, "/DeviceRGB", "/Filter " + row.filter), row.data, 8, 8),
            picture);
        ASSERT_EQ(result.code, GENERAL_OK) << result.stage << ": " << result.error.reason;
        EXPECT_EQ(picture.form, row.form);
        // The expected string is the innermost data, before hex or Flate was put around it.
        EXPECT_EQ(picture_bytes(picture), row.expected);
        general_free_picture(picture);
    }
}

// A document whose image object 5 is `body` as written (its dictionary,
// "stream", line end and data as they stand), on one page.
std::string page_with_image_body(const std::string& body, std::vector<fixture::ObjectBody> more = {})
{
    // The image goes in as object 5, the number the page's resources name, so the objects in
    // `more` must use other numbers. The body is taken raw because the tests vary the very bytes
    // between the dictionary and the data.
    more.insert(more.begin(), {5, body});
    return one_page("q 8 0 0 8 0 0 cm /Im0 Do Q", "/XObject << /Im0 5 0 R >>", more);
}

// `pdf` with an update appended that gives object 5 the body `body`.
std::string with_update(const std::string& pdf, const std::string& body)
{
    // The last startxref is the one in force, so an update can be put on a document that has been
    // updated already.
    std::size_t at = pdf.rfind("startxref");
    // Skips the nine letters of the keyword. stol passes over the line end before the number and
    // stops at the one after it.
    long previous = std::stol(pdf.substr(at + 9));
    std::string out = pdf;
    // Offsets are taken before each append, so they point at the first byte of what is added next.
    std::size_t object = out.size();
    out += "5 0 obj\n" + body + "\nendobj\n";
    std::size_t xref = out.size();
    char entry[32];
    // A cross-reference entry is exactly 20 bytes: ten digits, a space, five digits, a space, the
    // letter and a two-byte line end. Readers step through the table by that size, so the space
    // before the newline has to stay.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object);
    // The new table lists object 5 alone. /Prev leads to the older table for the other objects,
    // and the newer entry wins for this one, although the old image is still in the file.
    out += "xref\n5 1\n" + std::string(entry) + "trailer\n<< /Size 6 /Root 1 0 R /Prev " +
           std::to_string(previous) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The span is an offset and a length at which the document's own bytes hold the JPEG, so it can be
// used without a copy. The rows fix when such an answer is allowed; the loop then holds it against
// the copy made by general_fetch_image.
TEST(GeneralSpans, AJpegIsARunOfTheFileOnlyWhereTheCopyHoldsTheSameBytes)
{
    std::string pixels;
    for (int i = 0; i < 8 * 8; ++i)
        pixels += std::string{static_cast<char>(i * 4), static_cast<char>(255 - i), 'x'};
    // Plain JPEG data. `tricky` below puts an endstream and endobj between two such JPEGs, so a
    // search for the first end mark would give a run that is too short.
    const std::string jpeg = fixture::encode_jpeg(pixels, 8, 8, false);
    // Bytes that look like the end of the stream inside its data.
    const std::string tricky = jpeg + "\nendstream\nendobj\r\n" + jpeg;
    const std::string dict = "/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                             "/BitsPerComponent 8 /ColorSpace /DeviceRGB";
    // The length written is a parameter apart from the data, so a row can state a wrong one. The
    // line end after the keyword is free for the same reason.
    auto body = [&](const std::string& extra, const std::string& line_end,
                    const std::string& data, long long length) {
        return "<< " + dict + " " + extra + " /Length " + std::to_string(length) + " >>\nstream" +
               line_end + data + "\nendstream";
    };
    const long long n = static_cast<long long>(jpeg.size());
    // A span is expected for LF or CR LF after the keyword, a DCT filter alone, and a /Length that
    // fits, direct or through another object. It is refused for a lone CR, a space before the line
    // end, a length that is 5 short or 9 long, a filter in front of DCT (the stored bytes are then
    // no JPEG), and an /F key, which puts the data in another file. In the update row the old
    // image is still in the file with other data, so the run must be that of the new one.
    struct Row {
        const char* what;
        std::string pdf;
        bool span;
    } rows[] = {
        {"LF after stream", page_with_image_body(body("/Filter /DCTDecode", "\n", jpeg, n)), true},
        {"CR LF after stream", page_with_image_body(body("/Filter /DCTDecode", "\r\n", jpeg, n)),
         true},
        {"the filter in an array", page_with_image_body(body("/Filter [/DCT]", "\n", jpeg, n)),
         true},
        {"end-like bytes inside the data",
         page_with_image_body(body("/Filter /DCTDecode", "\n", tricky,
                                   static_cast<long long>(tricky.size()))),
         true},
        {"brackets and keywords in strings of the dictionary",
         page_with_image_body(body("/Filter /DCTDecode /Name (>> stream \\) [) /A [<< /B [1] >>]",
                                   "\n", jpeg, n)),
         true},
        {"an indirect /Length",
         page_with_image_body("<< " + dict + " /Filter /DCTDecode /Length 6 0 R >>\nstream\n" +
                                  jpeg + "\nendstream",
                              {{6, std::to_string(n)}}),
         true},
        {"an update that replaces the image",
         with_update(page_with_image_body(body("/Filter /DCTDecode", "\n", tricky,
                                               static_cast<long long>(tricky.size()))),
                     body("/Filter /DCTDecode", "\r\n", jpeg, n)),
         true},
        {"CR alone after stream", page_with_image_body(body("/Filter /DCTDecode", "\r", jpeg, n)),
         false},
        {"a space before the line end",
         page_with_image_body(body("/Filter /DCTDecode", " \n", jpeg, n)), false},
        {"a /Length too short", page_with_image_body(body("/Filter /DCTDecode", "\n", jpeg, n - 5)),
         false},
        {"a /Length too long", page_with_image_body(body("/Filter /DCTDecode", "\n", jpeg, n + 9)),
         false},
        {"Flate before DCT",
         page_with_image_body(body("/Filter [/FlateDecode /DCTDecode]", "\n", zlib_compress(jpeg),
                                   static_cast<long long>(zlib_compress(jpeg).size()))),
         false},
        {"an external file key",
         page_with_image_body(body("/Filter /DCTDecode /F (x.jpg)", "\n", jpeg, n)), false},
        {"a JPX image", page_with_image_body(body("/Filter /JPXDecode", "\n", jpeg, n)), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The text of the row stays alive past general_close, and offsets are checked against this
        // same text.
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(row.pdf.data());
        GeneralDocument* document = nullptr;
        GeneralError error;
        ASSERT_EQ(general_open_memory(bytes, row.pdf.size(), nullptr, document, error), GENERAL_OK)
            << error.reason;
        GeneralPage page;
        ASSERT_EQ(general_read_page(*document, 0, page, error), GENERAL_OK) << error.reason;
        // Fatal, because index 0 is used for both the span and the fetch.
        ASSERT_EQ(page.count, 1);
        std::size_t offset = 0;
        std::size_t length = 0;
        // Asked before the fetch, so the answer rests on the document and the page record alone.
        bool span = general_image_span(*document, page, 0, offset, length);
        EXPECT_EQ(span, row.span);
        // Where it answers a run, the run holds exactly what the copy holds
        // and what the conversion hands back.
        GeneralImageData data;
        // Fetched for the refused rows as well, but its code is checked only beside a span: a row
        // with a wrong /Length need not give usable data.
        int fetched = general_fetch_image(*document, page, 0, data, error);
        if (span) {
            ASSERT_EQ(fetched, GENERAL_OK) << error.reason;
            // substr would quietly shorten a run that reaches past the end, so the range is
            // checked before the bytes are compared.
            ASSERT_LE(offset + length, row.pdf.size());
            std::string run = row.pdf.substr(offset, length);
            EXPECT_EQ(run, std::string(reinterpret_cast<const char*>(data.data), data.size));
            // A third witness beside the run and the copy. A caller that writes the run to disk
            // must get the same file as one that goes through the conversion.
            GeneralPicture picture;
            ASSERT_EQ(general_convert_image(data, picture, error), GENERAL_OK) << error.reason;
            EXPECT_EQ(picture.form, GENERAL_PICTURE_JPEG);
            EXPECT_EQ(picture_bytes(picture), run);
            general_free_picture(picture);
        } else {
            // A refusal leaves both numbers at zero, so a caller that overlooks the answer has an
            // empty run and not half of one.
            EXPECT_EQ(offset, 0u);
            EXPECT_EQ(length, 0u);
        }
        // Called whatever the fetch answered, as the records are built to be freed in that state.
        general_free_image_data(data);
        general_free_page(page);
        general_close(document);
    }

    // A document read from its path has no bytes of its own to point into.
    std::string dir = fixture::make_scratch_dir("general-span");
    std::string path = fixture::join_path(dir, "one.pdf");
    // The first row again, which did give a span from memory, so the way of opening is the one
    // thing that differs.
    ASSERT_TRUE(fixture::write_file(path, rows[0].pdf));
    GeneralDocument* document = nullptr;
    GeneralError error;
    ASSERT_EQ(general_open(path.c_str(), nullptr, document, error), GENERAL_OK);
    GeneralPage page;
    ASSERT_EQ(general_read_page(*document, 0, page, error), GENERAL_OK);
    std::size_t offset = 0;
    std::size_t length = 0;
    // The image is the same and readable, yet the answer is no, so a caller needs the copying path
    // in any case.
    EXPECT_FALSE(general_image_span(*document, page, 0, offset, length));
    general_free_page(page);
    general_close(document);
}

// ---- Fax data: CCITT and JBIG2 -----------------------------------------------------------

using fax_fixture::group4;
using fax_fixture::put32;
using fax_fixture::read_tiff;
using fax_fixture::segment;
using fax_fixture::test_bitmap;
using fax_fixture::TiffFacts;

// The fax bytes are not coded anew: a TIFF is put around them and libtiff reads it back. Raw bytes
// and decoded rows are both compared, the first for the copy and the second for the tags that tell
// a reader how to decode it.
TEST(GeneralFax, CcittStreamsAreWrappedByteForByteIntoATiff)
{
    // 37 pixels are not a whole number of bytes: each row has five bytes, the last with five
    // pixels and three padding bits. Mistakes in row length or padding show at such a width.
    const int width = 37;
    const int height = 23;
    const std::string bitmap = test_bitmap(width, height);
    const std::string fax = group4(bitmap, width, height);
    // With no fax data the comparisons below would prove nothing.
    ASSERT_FALSE(fax.empty());
    struct Row {
        const char* what;
        std::string parms;
        // /BlackIs1 is told through this tag. The raw data and the rows libtiff decodes from it
        // are the same in all three rows of the table.
        uint16_t photometric;
    } rows[] = {
        {"BlackIs1 false: 0 bits black, min-is-white", "/K -1 /Columns 37 /Rows 23",
         PHOTOMETRIC_MINISWHITE},
        {"BlackIs1 true", "/K -1 /Columns 37 /Rows 23 /BlackIs1 true", PHOTOMETRIC_MINISBLACK},
        {"no /Rows: the image's height", "/K -1 /Columns 37", PHOTOMETRIC_MINISWHITE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GeneralPicture picture;
        general_fixture::Through result = through(
            image_page("/Width 37 /Height 23 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                       "/Filter /CCITTFaxDecode /DecodeParms << " + row.parms + " >>",
                       fax, 37, 23),
            picture);
        ASSERT_EQ(result.code, GENERAL_OK) << result.stage << ": " << result.error.reason;
        // The kind is known from the filter at the fetch, before any conversion.
        EXPECT_EQ(result.facts.kind, GENERAL_KIND_CCITT);
        EXPECT_EQ(picture.form, GENERAL_PICTURE_TIFF);
        TiffFacts tiff = read_tiff(picture_bytes(picture));
        EXPECT_EQ(tiff.width, 37u);
        EXPECT_EQ(tiff.height, 23u);
        EXPECT_EQ(tiff.compression, COMPRESSION_CCITTFAX4);
        EXPECT_EQ(tiff.photometric, row.photometric);
        // Equal to the stream, with no added end code and no change of bit order.
        EXPECT_EQ(tiff.raw, fax);
        EXPECT_EQ(tiff.rows, bitmap);
        general_free_picture(picture);
    }
}

// Fax data a TIFF cannot tell exactly is decoded to samples; a wrap that
// is exact stays a TIFF, read back here by libtiff.
TEST(GeneralFax, CcittDataATiffCannotCarryIsDecodedToItsRows)
{
    // The same bitmap is coded in several ways below, so all the full rows of the table share
    // their expected bits.
    const int width = 37;
    const int height = 23;
    const std::string bitmap = test_bitmap(width, height);
    const std::string g4 = group4(bitmap, width, height);
    // Fill bits put zeros before an end-of-line code so that it ends on a byte boundary, the
    // layout that rows marked /EncodedByteAlign with end-of-line codes need.
    const std::string g3_fill =
        fax_fixture::fax_strip(bitmap, width, height, COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS);
    const std::string g3_2d =
        fax_fixture::fax_strip(bitmap, width, height, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING);
    const std::string g3_2d_fill = fax_fixture::fax_strip(
        bitmap, width, height, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS);
    // The picture's bits: 0 black, the padding bits zero.
    std::string black_zero = bitmap;
    // The test bitmap has 1 for black. With /BlackIs1 false the samples are the reverse, so one
    // string is turned over and the other keeps the bits as they are.
    std::string black_one = bitmap;
    for (size_t i = 0; i < bitmap.size(); ++i) {
        black_zero[i] = static_cast<char>(~bitmap[i]);
        // Byte 4 of each five-byte row holds the last five pixels, and F8 keeps those. The padding
        // is cleared in both strings, as the turned one would otherwise have ones there.
        if (i % 5 == 4) {
            black_zero[i] = static_cast<char>(black_zero[i] & 0xF8);
            black_one[i] = static_cast<char>(black_one[i] & 0xF8);
        }
    }
    struct Row {
        const char* what;
        std::string data;
        std::string parms;
        int code;
        // -1 stands for a row count not known beforehand, as where the data is cut at half its
        // length; the loop then asks for more than zero rows.
        long long rows;           // rows decoded (samples)
        std::string expected;     // the first rows' bits (samples), or the TIFF's rows
        // Also chooses the branch in the loop: nonzero means a TIFF with this compression is
        // expected, zero means decoded samples.
        int compression;          // of a TIFF; 0 for samples
    };
    // Two limits appear here. /Rows 10 in an image 23 high gives ten rows, 50 bytes, and a partial
    // answer, because the image wants more than the parameters promise. The last row holds the
    // same kind of mixed coding as the aligned ones but unaligned, which a TIFF can express, so it
    // is wrapped.
    const std::vector<Row> rows = {
        {"group 4 without its end-of-block code", g4, "/K -1 /Columns 37 /EndOfBlock false",
         GENERAL_OK, height, black_zero, 0},
        {"group 3, end-of-line codes on bytes", g3_fill,
         "/K 0 /Columns 37 /EncodedByteAlign true /EndOfLine true", GENERAL_OK, height, black_zero,
         0},
        {"mixed rows on bytes", g3_2d_fill, "/K 4 /Columns 37 /EncodedByteAlign true", GENERAL_OK,
         height, black_zero, 0},
        {"mixed rows on bytes, /BlackIs1 true", g3_2d_fill,
         "/K 4 /Columns 37 /EncodedByteAlign true /BlackIs1 true", GENERAL_OK, height, black_one, 0},
        {"/Rows 10 of 23", g4, "/K -1 /Columns 37 /Rows 10", GENERAL_IMAGE_PARTIAL, 10,
         black_zero.substr(0, 50), 0},
        {"group 4 cut short", g4.substr(0, g4.size() / 2), "/K -1 /Columns 37 /EndOfBlock false",
         GENERAL_IMAGE_PARTIAL, -1, "", 0},
        {"mixed rows without alignment still wrap", g3_2d, "/K 4 /Columns 37", GENERAL_OK, 0,
         bitmap, COMPRESSION_CCITTFAX3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        long live = heap_live_blocks();
        GeneralPicture picture;
        general_fixture::Through result = through(
            image_page("/Width 37 /Height 23 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                       "/Filter /CCITTFaxDecode /DecodeParms << " + row.parms + " >>",
                       row.data, 37, 23),
            picture);
        // Fatal, and compared with the row's own code: a partial answer counts as expected and
        // still hands back a picture.
        ASSERT_EQ(result.code, row.code) << result.stage << ": " << result.error.reason;
        if (row.compression != 0) {
            ASSERT_EQ(picture.form, GENERAL_PICTURE_TIFF);
            TiffFacts tiff = read_tiff(picture_bytes(picture));
            EXPECT_EQ(tiff.compression, row.compression);
            EXPECT_EQ(tiff.raw, row.data);
            EXPECT_EQ(tiff.rows, row.expected);
        } else {
            ASSERT_EQ(picture.form, GENERAL_PICTURE_SAMPLES);
            EXPECT_EQ(picture.depth, 1);
            EXPECT_EQ(picture.width, width);
            // The height is the image's, not the number of rows that decoded.
            EXPECT_EQ(picture.height, height);
            // Guards the substr calls below, which throw if they start past the end.
            ASSERT_EQ(picture.size, bitmap.size());
            const std::string bytes = picture_bytes(picture);
            if (row.rows >= 0)
                EXPECT_EQ(picture.rows_decoded, row.rows);
            else
                EXPECT_GT(picture.rows_decoded, 0);
            // For the cut data the expected string is empty, so nothing is compared here and the
            // check of the fill below does the work.
            EXPECT_EQ(bytes.substr(0, row.expected.size()), row.expected);
            // Rows the data does not hold are samples 0: black.
            const size_t decoded = static_cast<size_t>(picture.rows_decoded) * 5;
            // Five bytes a row, so ten decoded rows leave the last 65 of the 115 bytes to be zero.
            EXPECT_EQ(bytes.substr(decoded), std::string(bytes.size() - decoded, '\0'));
            if (row.code == GENERAL_IMAGE_PARTIAL) {
                EXPECT_NE(std::strstr(result.error.reason, " of 23 rows decoded"), nullptr)
                    << result.error.reason;
            }
        }
        general_free_picture(picture);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

// JBIG2 data comes back as samples, never as a copy of the stream. The rows cover the globals
// stream and the decode array, and the two calls after them cover data that must be refused.
TEST(GeneralFax, Jbig2GenericRegionsAreDecodedToBlackAndWhite)
{
    const int width = 37;
    const int height = 23;
    const std::string bitmap = test_bitmap(width, height);
    // An immediate lossless generic region coded with MMR, which is the
    // group 4 code: a generic region made by hand from libtiff's fax data.
    std::string stream = fax_fixture::jbig2_mmr_page(bitmap, width, height);
    struct Row {
        const char* what;
        std::string extra;
        std::vector<fixture::ObjectBody> more;
        // Whether the expected bits are turned over once more because of /Decode [1 0].
        bool inverted;
    } rows[] = {
        {"without globals", "", {}, false},
        {"with an empty /JBIG2Globals stream", "/DecodeParms << /JBIG2Globals 6 0 R >>",
         {{6, stream_body("", "")}}, false},
        {"/Decode [1 0]", "/Decode [1 0]", {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GeneralPicture picture;
        general_fixture::Through result = through(
            image_page("/Width 37 /Height 23 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                       "/Filter /JBIG2Decode " + row.extra,
                       stream, 37, 23, row.more),
            picture);
        ASSERT_EQ(result.code, GENERAL_OK) << result.stage << ": " << result.error.reason;
        EXPECT_EQ(picture.form, GENERAL_PICTURE_SAMPLES);
        EXPECT_EQ(picture.depth, 1);
        EXPECT_EQ(picture.width, width);
        EXPECT_EQ(picture.height, height);
        // Fatal, since the loop below indexes the picture by the bitmap's length.
        ASSERT_EQ(picture.size, bitmap.size());
        // The picture's 0 is black; the padding bits are zero.
        for (size_t i = 0; i < bitmap.size(); ++i) {
            // JBIG2 has 1 for black and the picture has 0, so the plain case is the complement of
            // the bitmap and the inverted case is the bitmap itself.
            unsigned char want = static_cast<unsigned char>(row.inverted ? bitmap[i] : ~bitmap[i]);
            // The three padding bits are zero in both cases, also after the complement has set
            // them.
            if (i % 5 == 4)
                want &= 0xF8;
            EXPECT_EQ(picture.bytes[i], want) << "byte " << i;
        }
        general_free_picture(picture);
    }
    GeneralPicture picture;
    general_fixture::Through broken = through(
        image_page("/Width 37 /Height 23 /BitsPerComponent 1 /Filter /JBIG2Decode", "junk", 1, 1),
        picture);
    // Text in place of segments is bad data, and not an unsupported image.
    EXPECT_EQ(broken.code, GENERAL_IMAGE_DATA);

    // A page of 60000 x 60000 declared for an image of 8 x 8: far larger
    // than the image, so it is refused, not decoded.
    std::string huge_page;
    // Page information is 19 bytes: width, height, then eleven bytes for the resolution, flags and
    // striping, here zero. Such a page would take 60000 x 60000 / 8 = 450 million bytes, against 8
    // for the image.
    put32(huge_page, 60000);
    put32(huge_page, 60000);
    huge_page += std::string(11, '\0');
    // Segment type 48 is page information and 49 ends the page. No region lies between them, so
    // the declared size is all there is to judge.
    broken = through(image_page("/Width 8 /Height 8 /BitsPerComponent 1 /Filter /JBIG2Decode",
                                segment(0, 48, huge_page) + segment(1, 49, ""), 8, 8),
                     picture);
    EXPECT_EQ(broken.code, GENERAL_IMAGE_DATA);
    EXPECT_NE(std::strstr(broken.error.reason, "is far larger than the image of 8 x 8"), nullptr)
        << broken.error.reason;
    EXPECT_EQ(picture.bytes, nullptr);
}

// A JBIG2 page may be larger than the image that holds it, up to four
// times the image's own bitmap and 1 MiB: a page past that is refused
// before decoding, and a page within it is decoded whatever the image's
// size says (jbig2dec's memory is then what its segments declare).
TEST(GeneralFax, Jbig2PagesAreHeldToFourTimesTheImagesBitmap)
{
    // An image of 8192 x 8192 has a bitmap of 8 MiB: the page may take
    // 33 MiB. The pages are 1024 bytes a row.
    const uint32_t width = 8192;
    // 1024 rows of 1024 bytes are the 1 MiB allowed on top of four times the image.
    const uint32_t slack_rows = 1u << 10;
    struct Row {
        const char* what;
        uint32_t page_height;
        int code;
    };
    // 4 x 8192 + 1024 = 33792 rows are allowed. The first page has 31744 rows, or 31 MiB, and the
    // second 50176 rows, or 49 MiB. The tests keep a distance from the limit and do not fix the
    // exact row where it falls.
    const Row rows[] = {
        {"a page 2 MiB under the limit", 4 * width + slack_rows - 2048, GENERAL_OK},
        {"a page 16 MiB past it", 4 * width + slack_rows + 16384, GENERAL_IMAGE_DATA},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string page_info;
        put32(page_info, width);
        put32(page_info, row.page_height);
        page_info += std::string(11, '\0');
        GeneralPicture picture;
        general_fixture::Through result = through(
            image_page("/Width 8192 /Height 8192 /BitsPerComponent 1 /Filter /JBIG2Decode",
                       segment(0, 48, page_info) + segment(1, 49, ""), 8, 8),
            picture);
        EXPECT_EQ(result.code, row.code) << result.stage << ": " << result.error.reason;
        if (row.code == GENERAL_OK) {
            // The picture takes its size from the JBIG2 page and not from the image dictionary, so
            // its height here is 31744 and not 8192. Callers must read it from the picture.
            EXPECT_EQ(picture.width, static_cast<int>(width));
            EXPECT_EQ(picture.height, static_cast<int>(row.page_height));
        } else {
            EXPECT_EQ(picture.bytes, nullptr);
        }
        general_free_picture(picture);
    }
}

// ---- The content walk ------------------------------------------------------------------

std::string gray_image(int width, int height)
{
    // Uncompressed samples of one gray. The walk tests look at placement and size, so the content
    // does not matter.
    return stream_body("/Type /XObject /Subtype /Image " + gray_dict(width, height, 8),
                       std::string(static_cast<size_t>(width * height), '\x80'));
}

// What one entry of a page's list must say. An inline image has no object of its own and is
// expected with number 0.
struct Drawn {
    int object;
    double x_ppi;
    double y_ppi;
};

void expect_drawn(const GeneralPage& page, const std::vector<Drawn>& expected)
{
    // Fatal, so a wrong count cannot lead to an index past either list. It leaves this helper
    // alone, and the calling test goes on to free its page.
    ASSERT_EQ(page.count, static_cast<int>(expected.size()));
    for (int i = 0; i < page.count; ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        EXPECT_EQ(page.images[i].object_number, expected[i].object);
        // Compared with a tolerance, as the resolution comes from matrix products and lengths in
        // floating point.
        EXPECT_NEAR(page.images[i].x_ppi, expected[i].x_ppi, 1e-6);
        EXPECT_NEAR(page.images[i].y_ppi, expected[i].y_ppi, 1e-6);
    }
}

// Opens `pdf` and reads page `index`.
struct ReadPage {
    // The code of the step that failed, or of the page once the document has opened. A caller
    // frees the page after a successful read.
    int code = 0;
    GeneralPage page;
    GeneralError error;
};

ReadPage read_page_of(const std::string& pdf, int index = 0)
{
    ReadPage result;
    GeneralDocument* document = nullptr;
    result.code = general_open_memory(reinterpret_cast<const unsigned char*>(pdf.data()),
                                      pdf.size(), nullptr, document, result.error);
    // The page is read only from a document that opened. The close below runs in both cases, with
    // a null document after a failure.
    if (result.code == GENERAL_OK)
        result.code = general_read_page(*document, index, result.page, result.error);
    // Closed before the page is handed back, so page records must hold nothing that points into
    // the document.
    general_close(document);
    return result;
}

TEST(GeneralPages, ImagesComeInDrawingOrderWithTheirResolutionEachOnce)
{
    // B at 144 x 72 points, A at 36 x 36 points, then a form (scaled by 2)
    // drawing C over 10 x 20 of its units, then A again (drawn twice, listed
    // once), then an inline image at 1 x 1 point (72 ppi).
    std::string content =
        "q 144 0 0 72 0 0 cm /B Do Q\n"
        "q 36 0 0 36 100 100 cm /A Do Q\n"
        "q 1 0 0 1 300 300 cm /F Do Q\n"
        "/A Do\n"
        "BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI\n";
    // Resolution is pixels times 72 over points. B: 144 pixels over 144 and 72 points give 72 and
    // 144 ppi. A: 72 pixels over 36 points give 144. C: the form's matrix doubles 10 x 20 units to
    // 20 x 40 points, so its 40 pixels give 144 and 72. The inline image has one pixel on one
    // point, 72.
    std::string pdf = one_page(
        content, "/XObject << /A 5 0 R /B 6 0 R /F 7 0 R >>",
        {{5, gray_image(72, 72)},
         {6, gray_image(144, 144)},
         {7, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [2 0 0 2 0 0] "
                         "/Resources << /XObject << /C 8 0 R >> >>",
                         "q 10 0 0 20 0 0 cm /C Do Q")},
         {8, gray_image(40, 40)}});
    ReadPage read = read_page_of(pdf);
    ASSERT_EQ(read.code, GENERAL_OK) << read.error.reason;
    // A's second drawing, outside any q, covers one point and would give 5184 ppi. Its entry still
    // says 144 and keeps its place in the order.
    expect_drawn(read.page, {{6, 72, 144}, {5, 144, 144}, {8, 144, 72}, {0, 72, 72}});
    EXPECT_EQ(read.page.inline_images, 0);
    // The repeat is counted here and not listed, so a page that draws one image many times yields
    // a single file.
    EXPECT_EQ(read.page.images[1].drawn, 2);
    // The inline image is an ordinary entry marked by this flag, while the page's inline_images
    // count stays 0.
    EXPECT_TRUE(read.page.images[3].inline_image);
    EXPECT_EQ(read.page.images[0].width, 144);
    EXPECT_STREQ(read.page.images[0].colour_space, "DeviceGray");
    EXPECT_EQ(read.page.images[0].kind, GENERAL_KIND_SAMPLES);
    general_free_page(read.page);
}

TEST(GeneralPages, PlacementsAndLayouts)
{
    struct Row {
        const char* what;
        std::string pdf;
        std::vector<Drawn> drawn;
        int too_deep;
    };
    // Fourteen forms, each drawing the next; the last draws the image.
    std::vector<fixture::ObjectBody> chain = {{5, gray_image(72, 72)}};
    // The forms are objects 6 to 19, and form i names object 7 + i, the next one. The last, object
    // 19, names the image instead.
    for (int i = 0; i < 14; ++i) {
        std::string inner = i == 13 ? "/Im Do" : "/Next Do";
        std::string next = i == 13 ? "/Im 5 0 R" : "/Next " + std::to_string(7 + i) + " 0 R";
        chain.push_back({6 + i, stream_body("/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << " +
                                                next + " >> >>",
                                            inner)});
    }
    // Resolution follows the length of each edge after the matrix. In a quarter turn the width
    // runs along (0, 72) and the height along (-72, 0), or 36 points long in the second row, which
    // doubles that axis to 144. In the row of nested cm, the inner Q drops the first 36 x 36, so 2
    // x 36 and 2 x 18 leave 72 x 36 points; after the last Q the second image covers one point, 72
    // x 72 ppi. A form that draws itself ends without counting as too deep.
    std::vector<Row> rows = {
        {"turned a quarter", one_page("q 0 72 -72 0 0 0 cm /Im Do Q", "/XObject << /Im 5 0 R >>",
                                      {{5, gray_image(72, 144)}}),
         {{5, 72, 144}}, 0},
        {"turned a quarter with unequal scales: each edge's own length",
         one_page("q 0 72 -36 0 0 0 cm /Im Do Q", "/XObject << /Im 5 0 R >>",
                  {{5, gray_image(72, 72)}}),
         {{5, 72, 144}}, 0},
        {"cm applied on cm, Q restoring",
         one_page("q 2 0 0 2 0 0 cm q 36 0 0 36 0 0 cm Q 36 0 0 18 0 0 cm /Im Do Q /Im2 Do",
                  "/XObject << /Im 5 0 R /Im2 6 0 R >>", {{5, gray_image(72, 72)}, {6, gray_image(72, 72)}}),
         {{5, 72, 144}, {6, 72 * 72, 72 * 72}}, 0},
        {"a degenerate matrix gives no resolution",
         one_page("0 0 0 0 0 0 cm /Im Do", "/XObject << /Im 5 0 R >>", {{5, gray_image(8, 8)}}),
         {{5, 0, 0}}, 0},
        {"more Q than q", one_page("Q Q 72 0 0 72 0 0 cm /Im Do", "/XObject << /Im 5 0 R >>",
                                   {{5, gray_image(72, 72)}}),
         {{5, 72, 72}}, 0},
        {"a form that draws itself", one_page("/F Do", "/XObject << /F 5 0 R >>",
                                              {{5, stream_body("/Subtype /Form /BBox [0 0 1 1] "
                                                               "/Resources << /XObject << /F 5 0 R >> >>",
                                                               "/F Do")}}),
         {}, 0},
        {"a form without resources uses the page's",
         one_page("/F Do", "/XObject << /F 6 0 R /Im 5 0 R >>",
                  {{5, gray_image(72, 72)},
                   {6, stream_body("/Subtype /Form /BBox [0 0 1 1]", "72 0 0 72 0 0 cm /Im Do")}}),
         {{5, 72, 72}}, 0},
        {"forms deeper than the limit", one_page("/F Do", "/XObject << /F 6 0 R >>", chain), {}, 1},
        {"a name not in the resources, and a Do without a name",
         one_page("/Nothing Do 5 Do Do", "/XObject << /Im 5 0 R >>", {{5, gray_image(1, 1)}}), {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ReadPage read = read_page_of(row.pdf);
        // Loops, spare Q operators and unknown names are no errors of the page: the odd piece is
        // passed over and the read succeeds.
        ASSERT_EQ(read.code, GENERAL_OK) << read.error.reason;
        expect_drawn(read.page, row.drawn);
        // Tells a page whose images were out of reach from one that has none, as both lists are
        // empty.
        EXPECT_EQ(read.page.forms_too_deep, row.too_deep);
        general_free_page(read.page);
    }
}

TEST(GeneralPages, InheritedResourcesContentArraysAndPageIndexes)
{
    // The first page has no resources of its own and takes those of the page tree. Its content is
    // split in the middle of a cm operator, so the two streams have to be read as one: apart,
    // neither holds a complete matrix. 300 pixels over 72 points are 300 ppi.
    std::string pdf = general_fixture::document({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /XObject << /Im 7 0 R >> >> >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents [5 0 R 6 0 R] >>"},
        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>"},
        {5, stream_body("", "q 72 0 0 72")},
        {6, stream_body("", " 0 0 cm /Im Do Q")},
        {7, gray_image(300, 300)},
    });
    ReadPage first = read_page_of(pdf, 0);
    ASSERT_EQ(first.code, GENERAL_OK) << first.error.reason;
    expect_drawn(first.page, {{7, 300, 300}});
    general_free_page(first.page);
    ReadPage second = read_page_of(pdf, 1);
    // A page without /Contents reads well and is empty.
    EXPECT_EQ(second.code, GENERAL_OK);
    EXPECT_EQ(second.page.count, 0);
    // The nearest indexes outside the two pages, one on each side.
    for (int index : {-1, 2}) {
        ReadPage none = read_page_of(pdf, index);
        EXPECT_EQ(none.code, GENERAL_NO_SUCH_PAGE);
        EXPECT_EQ(none.page.images, nullptr);
    }
}

TEST(GeneralPages, ContentThatDecodesPastTheLimitIsRefusedNotHeld)
{
    // 72 MiB of spaces behind two Flate filters: a few kilobytes stored.
    std::string spaces(72u << 20, ' ');
    // Compressed twice because one pass over equal bytes still leaves tens of kilobytes that
    // repeat themselves, and a second pass shrinks those again.
    std::string bomb = zlib_compress(zlib_compress(spaces));
    // clear alone keeps the capacity, so the 72 MiB are given up before the reader does its own
    // work.
    spaces.clear();
    spaces.shrink_to_fit();
    // Makes sure the stored size is small, so that the refusal can come only from the decoded
    // size.
    ASSERT_LT(bomb.size(), 1u << 20);
    std::string page_bomb = general_fixture::document({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>"},
        {4, stream_body("/Filter [/FlateDecode /FlateDecode]", bomb)},
    });
    ReadPage read = read_page_of(page_bomb);
    EXPECT_EQ(read.code, GENERAL_PAGE_CONTENT);
    // The limit is named in the reason, which sets this refusal apart from content that is
    // damaged.
    EXPECT_NE(std::string(read.error.reason).find("64 MiB"), std::string::npos) << read.error.reason;
    EXPECT_EQ(read.page.images, nullptr);

    // The same data as the content of a form. The limit holds there too, and exceeding it fails
    // the whole page and not just the form.
    std::string form_bomb = one_page("/F Do", "/XObject << /F 5 0 R >>",
                                     {{5, stream_body("/Subtype /Form /BBox [0 0 1 1] "
                                                      "/Filter [/FlateDecode /FlateDecode]",
                                                      bomb)}});
    read = read_page_of(form_bomb);
    EXPECT_EQ(read.code, GENERAL_PAGE_CONTENT);
}

// ---- Opening ----------------------------------------------------------------------------

TEST(GeneralOpen, EachKindOfFileAnswersItsCode)
{
    std::string good = image_page(gray_dict(1, 1, 8), "a", 1, 1);
    // The cross-reference offset pointing into nothing: recovery reads it.
    std::string bad_offset = good;
    // Ten characters lead from the start of the keyword past its line end to the first digit of
    // the offset. A 9 there sends it far from the table.
    bad_offset.replace(bad_offset.rfind("startxref\n") + 10, 1, "9");
    // A recovered document opens with warnings, and one that cannot be rebuilt answers
    // GENERAL_DAMAGED. The %PDF header is looked for within the first 1024 bytes, so 1100 spaces
    // before it make the file no PDF. With 100 spaces it opens without a warning, although the
    // offsets in it were written as if it began at 0.
    struct Row {
        const char* what;
        std::string bytes;
        int code;
        int pages;
        bool warnings;
    } rows[] = {
        {"a whole document", good, GENERAL_OK, 1, false},
        {"a broken cross-reference offset, recovered", bad_offset, GENERAL_OK, 1, true},
        {"no cross-reference table before the trailer, recovered",
         good.substr(0, good.find("xref")) + good.substr(good.find("trailer")), GENERAL_OK, 1, true},
        {"no trailer either", good.substr(0, good.find("xref")), GENERAL_DAMAGED, 0, false},
        {"empty", "", GENERAL_NOT_A_PDF, 0, false},
        {"text", "just some text\n", GENERAL_NOT_A_PDF, 0, false},
        {"a header and nothing of a PDF", "%PDF-1.4\nnothing here at all\n", GENERAL_DAMAGED, 0,
         false},
        {"a header after 1024 bytes", std::string(1100, ' ') + good, GENERAL_NOT_A_PDF, 0, false},
        {"a header after junk within 1024 bytes", std::string(100, ' ') + good, GENERAL_OK, 1,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        long live = heap_live_blocks();
        GeneralDocument* document = nullptr;
        GeneralError error;
        int code = general_open_memory(reinterpret_cast<const unsigned char*>(row.bytes.data()),
                                       row.bytes.size(), nullptr, document, error);
        EXPECT_EQ(code, row.code) << error.reason;
        EXPECT_EQ(error.code, row.code);
        // The document is set exactly when the call succeeds, and the line after the next asks the
        // same of an empty reason. Callers may test either one.
        EXPECT_EQ(document != nullptr, row.code == GENERAL_OK);
        EXPECT_EQ(error.reason[0] == '\0', row.code == GENERAL_OK) << error.reason;
        if (document != nullptr) {
            EXPECT_EQ(general_page_count(*document), row.pages);
            EXPECT_EQ(general_warning_count(*document) > 0, row.warnings);
            EXPECT_FALSE(general_is_encrypted(*document));
        }
        // Reached with a null document for the rows that fail, which closing has to accept.
        general_close(document);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

TEST(GeneralOpen, FromAPath)
{
    std::string dir = fixture::make_scratch_dir("general-open");
    std::string path = fixture::join_path(dir, "book.pdf");
    ASSERT_TRUE(fixture::write_file(path, image_page(gray_dict(1, 1, 8), "a", 1, 1)));
    GeneralDocument* document = nullptr;
    GeneralError error;
    EXPECT_EQ(general_open(path.c_str(), nullptr, document, error), GENERAL_OK) << error.reason;
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(general_page_count(*document), 1);
    general_close(document);
    std::string missing = fixture::join_path(dir, "missing.pdf");
    // `document` still holds the closed pointer at this moment. The check below makes sure that a
    // failed open overwrites it with null.
    EXPECT_EQ(general_open(missing.c_str(), nullptr, document, error), GENERAL_FILE_UNREADABLE);
    EXPECT_EQ(document, nullptr);
    // A folder can be opened on Linux but not read as a file, and it answers the same code as a
    // path that does not exist.
    EXPECT_EQ(general_open(dir.c_str(), nullptr, document, error), GENERAL_FILE_UNREADABLE);
    fixture::remove_tree(dir);
}

// ---- Bookmarks --------------------------------------------------------------------------

std::string decoded_title(const GeneralOutline& outline)
{
    // The title goes back into the form of a PDF string token and then through the program's own
    // text decoder. The comparison thus covers what a caller would use as a name, including UTF-16
    // titles.
    char token[512];
    int length = general_title_token(outline, token, sizeof token);
    // Each failure gives a text of its own, so a mismatch shows whether the token or the decoding
    // went wrong.
    if (length < 0)
        return "(no token)";
    char text[512];
    int got = decode_text_string(reinterpret_cast<const Byte*>(token), length, text, sizeof text);
    return got < 0 ? "(undecodable)" : std::string(text, static_cast<size_t>(got));
}

TEST(GeneralOutlines, TitlesAndTargetsOfEveryKindOfDestination)
{
    // The destinations cover a direct array, a name in the name tree, a GoTo action, a name in the
    // catalog's older /Dests, and none. The last item has itself as /Next, so the walk must notice
    // that it has been there.
    std::string pdf = general_fixture::document({
        {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names << /Dests 20 0 R >> "
            "/Dests << /old [3 0 R /Fit] >> >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>"},
        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>"},
        {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>"},
        {10, "<< /Type /Outlines /First 11 0 R /Last 16 0 R /Count 5 >>"},
        {11, "<< /Title (Direct) /Parent 10 0 R /Next 12 0 R /Dest [4 0 R /Fit] "
             "/First 14 0 R /Last 14 0 R /Count 1 >>"},
        {14, "<< /Title <FEFF65E5672C> /Parent 11 0 R /Dest [5 0 R /XYZ 0 0 0] >>"},
        {12, "<< /Title (Named \\(tree\\)) /Parent 10 0 R /Prev 11 0 R /Next 13 0 R /Dest (chapter) >>"},
        {13, "<< /Title (Action) /Parent 10 0 R /Prev 12 0 R /Next 15 0 R "
             "/A << /S /GoTo /D [3 0 R /Fit] >> >>"},
        {15, "<< /Title (Old name) /Parent 10 0 R /Prev 13 0 R /Next 16 0 R /Dest /old >>"},
        {16, "<< /Title (Nowhere) /Parent 10 0 R /Prev 15 0 R /Next 16 0 R >>"},
        {20, "<< /Names [(chapter) [5 0 R /Fit]] >>"},
    });
    GeneralDocument* document = nullptr;
    GeneralError error;
    ASSERT_EQ(general_open_memory(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(),
                                  nullptr, document, error),
              GENERAL_OK);
    // Taken after the document is open, because the document stays open until the end of the test
    // and its own blocks must not disturb the count.
    long live = heap_live_blocks();
    GeneralOutlines outlines;
    ASSERT_EQ(general_read_outlines(*document, outlines, error), GENERAL_OK) << error.reason;
    // Entries come depth first: the child of "Direct" stands right behind it with depth 2, before
    // the next item of the top level. Page indexes start at 0, so object 4 is page 1, and -1 means
    // no target. FEFF65E5672C is UTF-16 and comes out as six bytes of UTF-8.
    struct Want {
        std::string title;
        int depth;
        int page;
    } want[] = {
        {"Direct", 1, 1}, {"\xE6\x97\xA5\xE6\x9C\xAC", 2, 2}, {"Named (tree)", 1, 2},
        {"Action", 1, 0}, {"Old name", 1, 0},                 {"Nowhere", 1, -1},
    };
    // Fatal, because the loop uses the count as its bound on `want`.
    ASSERT_EQ(outlines.count, 6);
    for (int i = 0; i < outlines.count; ++i) {
        SCOPED_TRACE(want[i].title);
        EXPECT_EQ(decoded_title(outlines.entries[i]), want[i].title);
        EXPECT_EQ(outlines.entries[i].depth, want[i].depth);
        EXPECT_EQ(outlines.entries[i].page_index, want[i].page);
    }
    // The record keeps the bytes as the file has them, with the UTF-16 mark in front. Decoding is
    // left to the caller.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(outlines.entries[1].title),
                          static_cast<size_t>(outlines.entries[1].title_size)),
              std::string("\xFE\xFF\x65\xE5\x67\x2C", 6));
    char small[8];
    // The six letters and two delimiters fill eight bytes by themselves. A buffer that is too
    // small gives -1 and not a shortened token, which could be read as a different title.
    EXPECT_EQ(general_title_token(outlines.entries[0], small, 8), -1);
    EXPECT_EQ(general_title_token(outlines.entries[0], small, 3), -1);
    general_free_outlines(outlines);
    EXPECT_EQ(heap_live_blocks(), live);

    // Loops and shared kids: each item once.
    std::string looped = general_fixture::document({
        {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>"},
        {10, "<< /First 11 0 R >>"},
        {11, "<< /Title (A) /First 13 0 R /Next 12 0 R /Dest [3 0 R /Fit] >>"},
        {12, "<< /Title (B) /First 13 0 R /Next 11 0 R /Dest [0 /Fit] >>"},
        {13, "<< /Title (C) /First 11 0 R /Next 13 0 R /Dest [7 /Fit] >>"},
    });
    GeneralDocument* loops = nullptr;
    ASSERT_EQ(general_open_memory(reinterpret_cast<const unsigned char*>(looped.data()),
                                  looped.size(), nullptr, loops, error),
              GENERAL_OK);
    ASSERT_EQ(general_read_outlines(*loops, outlines, error), GENERAL_OK);
    // Three items refer to each other in circles. A comes first, then its child C, then B. C is
    // also named as a child of B and A as a child of C, but both were visited by then, so C keeps
    // the depth of its first visit.
    ASSERT_EQ(outlines.count, 3);
    EXPECT_EQ(decoded_title(outlines.entries[0]), "A");
    EXPECT_EQ(decoded_title(outlines.entries[1]), "C");
    EXPECT_EQ(outlines.entries[1].depth, 2);
    // A destination may give a page number instead of a reference. Numbers past the last page
    // count as no target and not as an error.
    EXPECT_EQ(outlines.entries[1].page_index, -1);  // page number 7 of 1
    EXPECT_EQ(decoded_title(outlines.entries[2]), "B");
    EXPECT_EQ(outlines.entries[2].page_index, 0);   // page number 0
    general_free_outlines(outlines);
    general_close(loops);

    GeneralDocument* plain = nullptr;
    std::string none = image_page(gray_dict(1, 1, 8), "a", 1, 1);
    ASSERT_EQ(general_open_memory(reinterpret_cast<const unsigned char*>(none.data()), none.size(),
                                  nullptr, plain, error),
              GENERAL_OK);
    // A document without bookmarks is a success with an empty list, so callers can tell it from an
    // outline that could not be read.
    EXPECT_EQ(general_read_outlines(*plain, outlines, error), GENERAL_OK);
    EXPECT_EQ(outlines.count, 0);
    EXPECT_EQ(outlines.entries, nullptr);
    general_close(plain);
    general_close(document);
}

// ---- Threads ----------------------------------------------------------------------------

// Every image of every page of `pdf` converted, as one string a picture.
std::vector<std::string> all_pictures(const std::string& pdf)
{
    // Holds no test assertions, as it also runs on worker threads. A failure leaves a picture out,
    // and the comparison with the expected list finds that.
    std::vector<std::string> out;
    GeneralDocument* document = nullptr;
    GeneralError error;
    if (general_open_memory(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(), nullptr,
                            document, error) != GENERAL_OK)
        return out;
    for (int p = 0; p < general_page_count(*document); ++p) {
        GeneralPage page;
        if (general_read_page(*document, p, page, error) != GENERAL_OK)
            continue;
        for (int i = 0; i < page.count; ++i) {
            GeneralImageData data;
            GeneralPicture picture;
            // The conversion runs only on data that was fetched. Both records are freed below in
            // any case, whichever of the two steps failed.
            if (general_fetch_image(*document, page, i, data, error) == GENERAL_OK &&
                general_convert_image(data, picture, error) == GENERAL_OK)
                out.push_back(picture_bytes(picture));
            general_free_picture(picture);
            general_free_image_data(data);
        }
        general_free_page(page);
    }
    general_close(document);
    return out;
}

std::string many_pages()
{
    std::vector<fixture::ObjectBody> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    std::string kids;
    const int pages = 12;
    for (int i = 0; i < pages; ++i) {
        // Three objects for each page: 3 + 3i is the page, the next its content and the one after
        // that its image.
        int page = 3 + 3 * i;
        kids += std::to_string(page) + " 0 R ";
        std::string samples;
        // The step between samples is i + 1, so the twelve images all differ, and a picture that
        // lands in the wrong place is noticed.
        for (int s = 0; s < 64 * 64 * 3; ++s)
            samples += static_cast<char>((s * (i + 1)) & 0xFF);
        objects.push_back({page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 64 64] /Contents " +
                                     std::to_string(page + 1) + " 0 R /Resources << /XObject << /Im " +
                                     std::to_string(page + 2) + " 0 R >> >> >>"});
        objects.push_back({page + 1, stream_body("", "q 64 0 0 64 0 0 cm /Im Do Q")});
        objects.push_back({page + 2, stream_body("/Type /XObject /Subtype /Image " +
                                                     sized(64, 64, 8, "/DeviceRGB", "/Filter /FlateDecode"),
                                                 zlib_compress(samples))});
    }
    // The page tree is added last, once the list of kids is complete. Its number is still 2, as
    // the catalog expects.
    objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>"});
    return general_fixture::document(objects);
}

// Two ways to share the work: each thread opens the document for itself, or one thread reads and
// fetches while others convert. A document is not used by two threads at once in either of them.
TEST(GeneralThreads, DocumentsOfTheirOwnAndConversionsOffTheOwningThread)
{
    const std::string pdf = many_pages();
    const std::vector<std::string> expected = all_pictures(pdf);
    // The single-threaded result is the measure for everything below, so it must be complete
    // first.
    ASSERT_EQ(expected.size(), 12u);

    // Each worker with a document of its own.
    std::vector<std::vector<std::string>> got(4);
    // Each worker writes to its own element of a vector that no longer grows, so no lock is
    // needed.
    std::vector<std::thread> workers;
    for (size_t w = 0; w < got.size(); ++w)
        workers.emplace_back([&, w] { got[w] = all_pictures(pdf); });
    for (std::thread& worker : workers)
        worker.join();
    for (const std::vector<std::string>& one : got)
        EXPECT_EQ(one, expected);

    // One thread fetching, the workers converting.
    GeneralDocument* document = nullptr;
    GeneralError error;
    ASSERT_EQ(general_open_memory(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(),
                                  nullptr, document, error),
              GENERAL_OK);
    // Sized beforehand, so the records keep their places while they are filled and later read by
    // the workers.
    std::vector<GeneralImageData> fetched(expected.size());
    for (int p = 0; p < general_page_count(*document); ++p) {
        GeneralPage page;
        ASSERT_EQ(general_read_page(*document, p, page, error), GENERAL_OK);
        // Image 0 is enough, since each page here draws exactly one.
        ASSERT_EQ(general_fetch_image(*document, page, 0, fetched[static_cast<size_t>(p)], error),
                  GENERAL_OK);
        general_free_page(page);
    }
    // The document is closed before any conversion starts. The fetched data must therefore be
    // complete in itself, and that is what allows other threads to convert it.
    general_close(document);
    std::vector<std::string> converted(fetched.size());
    // The threads were joined above, and destroying one that is still running would end the
    // program.
    workers.clear();
    for (size_t w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            // Worker w takes every fourth image from w on, so worker 1 has 1, 5 and 9. No two
            // workers touch the same element.
            for (size_t i = w; i < fetched.size(); i += 4) {
                GeneralPicture picture;
                // One error record for each worker, as they would otherwise write to the same one.
                GeneralError worker_error;
                if (general_convert_image(fetched[i], picture, worker_error) == GENERAL_OK)
                    converted[i] = picture_bytes(picture);
                general_free_picture(picture);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(converted, expected);
    // Freed after the join, because the workers read these records until they end.
    for (GeneralImageData& data : fetched)
        general_free_image_data(data);
}

// ---- Allocation failures ----------------------------------------------------------------

TEST(GeneralMemory, EveryFailedRequestIsAnsweredAndNothingIsLeft)
{
    // The smallest image that needs both a palette and inflated data, so that those requests are
    // among the ones made to fail.
    std::string pdf = image_page(sized(2, 1, 8, "[/Indexed /DeviceRGB 1 <FF0000 00FF00>]",
                                       "/Filter /FlateDecode"),
                                 zlib_compress(std::string("\x00\x01", 2)), 1, 1);
    // Request k fails for k = 1, 2, 3 and so on, each time with a fresh read, until a run makes
    // fewer than k requests and succeeds.
    for (long k = 1; k < 40; ++k) {
        SCOPED_TRACE("request " + std::to_string(k));
        long live = heap_live_blocks();
        heap_fail_at(k);
        GeneralPicture picture;
        general_fixture::Through result = through(pdf, picture);
        // Read before the switch is set back, so the figure belongs to this run.
        long requests = heap_requests();
        // Switched off before anything is checked, so that the checks and the freeing run with
        // allocation working normally.
        heap_fail_at(0);
        if (result.code == GENERAL_OK) {
            EXPECT_EQ(picture_bytes(picture), std::string("\xFF\x00\x00\x00\xFF\x00", 6));
            general_free_picture(picture);
            // Success is right only if the failure never struck. A run with k or more requests
            // that still answers GENERAL_OK has swallowed a failed one.
            EXPECT_LT(requests, k);
            EXPECT_EQ(heap_live_blocks(), live);
            break;
        }
        // A failed request must be reported as such at whatever step it falls, and not as bad data
        // or a damaged file, which would send a user looking at the document.
        EXPECT_EQ(result.code, GENERAL_NO_MEMORY) << result.stage << ": " << result.error.reason;
        // Checked after each failure, since a block lost on one error path shows up only for the k
        // that leads there.
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

}  // namespace
