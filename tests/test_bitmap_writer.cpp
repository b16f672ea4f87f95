// Tests of write_bmp. Pictures are described here as sample values per
// pixel, packed into the PDF layout by the test itself; each written file is
// read back by a small bitmap reader of the test's own and every pixel is
// compared with the colour the sample values stand for.
#include "tests/support/image_files.h"
#include "extract/bitmap_writer.h"

#include "platform/heap.h"
#include "tests/support/samples.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

typedef std::vector<Byte> Bytes;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// ---- A bitmap reader of the test's own ----------------------------------------------

uint32_t field(const std::string& b, std::size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<Byte>(b.at(at + static_cast<std::size_t>(i)));
    return v;
}

struct Bitmap {
    std::string bytes;
    uint32_t file_size, reserved, offset, info_size;
    int32_t width, height;
    uint32_t planes, bit_count, compression, image_size, x_ppm, y_ppm, colours_used, important;
    uint32_t stride;

    explicit Bitmap(std::string file) : bytes(std::move(file))
    {
        file_size = field(bytes, 2, 4);
        reserved = field(bytes, 6, 4);
        offset = field(bytes, 10, 4);
        info_size = field(bytes, 14, 4);
        width = static_cast<int32_t>(field(bytes, 18, 4));
        height = static_cast<int32_t>(field(bytes, 22, 4));
        planes = field(bytes, 26, 2);
        bit_count = field(bytes, 28, 2);
        compression = field(bytes, 30, 4);
        image_size = field(bytes, 34, 4);
        x_ppm = field(bytes, 38, 4);
        y_ppm = field(bytes, 42, 4);
        colours_used = field(bytes, 46, 4);
        important = field(bytes, 50, 4);
        stride = (static_cast<uint32_t>(width) * bit_count + 31) / 32 * 4;
    }

    // First byte of image row y (0 = top); the file stores rows bottom-up.
    std::size_t row(int y) const
    {
        return offset + static_cast<std::size_t>(height - 1 - y) * stride;
    }

    Byte at(std::size_t i) const { return static_cast<Byte>(bytes.at(i)); }

    Rgb pixel(int x, int y) const
    {
        std::size_t r = row(y);
        if (bit_count == 1) {
            int index = (at(r + static_cast<std::size_t>(x / 8)) >> (7 - x % 8)) & 1;
            std::size_t entry = 54 + 4 * static_cast<std::size_t>(index);
            return {at(entry + 2), at(entry + 1), at(entry)};
        }
        std::size_t p = r + 3 * static_cast<std::size_t>(x);
        return {at(p + 2), at(p + 1), at(p)};
    }
};

// ---- Pictures in the PDF sample layout --------------------------------------------

using fixture::pack;
using fixture::Picture;

// The colour pixel (x, y) stands for when only the first `length` bytes of
// the packed samples exist: each sample scaled so that its largest value is
// 255, a missing one being 0.
Rgb expected_colour(const Picture& p, std::size_t length, int x, int y)
{
    return {fixture::expected_component(p, length, x, y, 0),
            fixture::expected_component(p, length, x, y, 1),
            fixture::expected_component(p, length, x, y, 2)};
}

// Checks every header field and every pixel of the file written for the
// first `length` packed bytes of `p`.
void check_file(const std::string& path, const Picture& p, std::size_t length)
{
    bool ok = false;
    Bitmap bmp(fixture::read_file(path, &ok));
    ASSERT_TRUE(ok);
    bool palette = p.gray && p.bits == 1;
    uint32_t bit_count = palette ? 1 : 24;
    uint32_t offset = palette ? 62 : 54;
    uint32_t stride = (static_cast<uint32_t>(p.width) * bit_count + 31) / 32 * 4;
    uint32_t image_size = stride * static_cast<uint32_t>(p.height);

    EXPECT_EQ(bmp.bytes.substr(0, 2), "BM");
    EXPECT_EQ(bmp.file_size, offset + image_size);
    EXPECT_EQ(bmp.bytes.size(), offset + image_size);
    EXPECT_EQ(bmp.reserved, 0u);
    EXPECT_EQ(bmp.offset, offset);
    EXPECT_EQ(bmp.info_size, 40u);
    EXPECT_EQ(bmp.width, p.width);
    EXPECT_EQ(bmp.height, p.height);
    EXPECT_EQ(bmp.planes, 1u);
    EXPECT_EQ(bmp.bit_count, bit_count);
    EXPECT_EQ(bmp.compression, 0u);
    EXPECT_EQ(bmp.image_size, image_size);
    EXPECT_EQ(bmp.x_ppm, 3780u);
    EXPECT_EQ(bmp.y_ppm, 3780u);
    EXPECT_EQ(bmp.colours_used, 0u);
    EXPECT_EQ(bmp.important, 0u);
    if (palette) {
        EXPECT_EQ(bmp.bytes.substr(54, 8), std::string("\0\0\0\0\xFF\xFF\xFF\0", 8));
    }
    if (bmp.bytes.size() != offset + image_size)
        return;

    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x)
            ASSERT_EQ(bmp.pixel(x, y), expected_colour(p, length, x, y)) << "x " << x << " y " << y;
        std::size_t used = palette ? (static_cast<std::size_t>(p.width) + 7) / 8
                                   : 3 * static_cast<std::size_t>(p.width);
        for (std::size_t i = used; i < stride; ++i)
            ASSERT_EQ(bmp.at(bmp.row(y) + i), 0) << "padding byte " << i << " of row " << y;
    }
}

class BitmapWriter : public ::testing::Test {
protected:
    void SetUp() override { dir = fixture::make_scratch_dir("bitmap"); ASSERT_FALSE(dir.empty()); }
    void TearDown() override { fixture::remove_tree(dir); }
    std::string path(const std::string& name) const { return fixture::join_path(dir, name); }
    std::string dir;
};

struct Conversion {
    bool gray;
    int bits;
    int no_memory;   // the code for a bitmap that cannot be held in memory
};

const Conversion CONVERSIONS[] = {
    {true, 1, -1}, {true, 2, -2}, {true, 4, -3}, {true, 8, -4},
    {false, 1, -5}, {false, 2, -6}, {false, 4, -7}, {false, 8, -8},
};

std::string name_of(const Conversion& c)
{
    return std::string(c.gray ? "gray" : "rgb") + std::to_string(c.bits);
}

// Two colours per conversion, every component different from the others
// in RGB, so that a swap of red and blue shows.
struct TwoColours {
    int background[3];
    int mark[3];
};

TwoColours colours_for(const Conversion& c)
{
    if (c.gray) {
        int top = (1 << c.bits) - 1;
        return {{top, 0, 0}, {top / 3, 0, 0}};
    }
    switch (c.bits) {
    case 1: return {{1, 1, 0}, {0, 0, 1}};
    case 2: return {{3, 1, 0}, {0, 2, 3}};
    case 4: return {{15, 6, 1}, {2, 9, 14}};
    default: return {{250, 120, 10}, {5, 60, 200}};
    }
}

// Every conversion, two pictures each: 5 x 3 with a mark in the top left
// corner (a flip, a channel swap and the row padding all show in it), and a
// 17 x 2 ramp through every sample value; each with all its samples, with a
// row and a byte missing, and with none.
TEST_F(BitmapWriter, EveryConversionPixelByPixel)
{
    for (const Conversion& conv : CONVERSIONS) {
        TwoColours two = colours_for(conv);
        int levels = 1 << conv.bits;
        std::vector<Picture> pictures = {
            {5, 3, conv.bits, conv.gray,
             [two](int x, int y, int c) {
                 return x == 0 && y == 0 ? two.mark[c] : two.background[c];
             }},
            {17, 2, conv.bits, conv.gray,
             [levels](int x, int y, int c) { return (x + 5 * y + 7 * c) % levels; }},
        };
        for (const Picture& p : pictures) {
            Bytes packed = pack(p);
            for (std::size_t length : {packed.size(), packed.size() - p.row_bytes() - 1,
                                       std::size_t{0}}) {
                std::string what = name_of(conv) + " " + std::to_string(p.width) + "x" +
                                   std::to_string(p.height) + ", " + std::to_string(length) +
                                   " of " + std::to_string(packed.size()) + " bytes";
                SCOPED_TRACE(what);
                // Exactly `length` bytes, so that a read beyond them is caught.
                Bytes given(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(length));
                std::string file = path(name_of(conv) + "-" + std::to_string(p.width) + "-" +
                                        std::to_string(length) + ".bmp");
                long live = heap_live_blocks();
                ASSERT_EQ(write_bmp(file.c_str(), given.data(), static_cast<int32_t>(length),
                                    p.width, p.height, p.bits, p.gray ? 1 : 0),
                          0);
                EXPECT_EQ(heap_live_blocks(), live);
                check_file(file, p, length);
            }
        }
    }
}

// The scale factors, stated as the values they must give.
TEST_F(BitmapWriter, SampleValuesScaleToFullRange)
{
    struct Row {
        int bits;
        std::vector<int> shown;
    };
    const Row rows[] = {
        {1, {0, 255}},
        {2, {0, 85, 170, 255}},
        {4, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bits);
        int n = static_cast<int>(row.shown.size());
        // RGB, so that 1 bit goes through scaling too; red counts up.
        Picture p{n, 1, row.bits, false, [](int x, int, int c) { return c == 0 ? x : 0; }};
        Bytes packed = pack(p);
        std::string file = path("scale" + std::to_string(row.bits) + ".bmp");
        ASSERT_EQ(write_bmp(file.c_str(), packed.data(), static_cast<int32_t>(packed.size()),
                            p.width, 1, p.bits, 0),
                  0);
        Bitmap bmp(fixture::read_file(file));
        for (int x = 0; x < n; ++x)
            EXPECT_EQ(bmp.pixel(x, 0), (Rgb{row.shown[static_cast<std::size_t>(x)], 0, 0}));
    }
}

// 1-bit gray rows are copied as they are, the unused bits after the last
// pixel included; the row padding after them is 0.
TEST_F(BitmapWriter, OneBitGrayRowsCopiedWhole)
{
    Picture p{5, 2, 1, true, [](int x, int y, int) { return (x + y) % 2; }};
    Bytes packed = pack(p, true);
    ASSERT_EQ(packed, (Bytes{0x57, 0xAF}));
    std::string file = path("gray1.bmp");
    ASSERT_EQ(write_bmp(file.c_str(), packed.data(), 2, 5, 2, 1, 1), 0);
    std::string bytes = fixture::read_file(file);
    ASSERT_EQ(bytes.size(), 62u + 8u);
    // Bottom row first.
    EXPECT_EQ(bytes.substr(62), std::string("\xAF\0\0\0\x57\0\0\0", 8));
}

TEST_F(BitmapWriter, RefusedWithoutWritingAFile)
{
    const Bytes samples(64, 0x5A);
    struct Row {
        std::string what;
        int32_t width, height, bits, gray;
        int code;
    };
    const std::vector<Row> rows = {
        {"3 bits", 2, 2, 3, 1, -11},
        {"16 bits", 2, 2, 16, 0, -11},
        {"0 bits", 2, 2, 0, 1, -11},
        {"-8 bits", 2, 2, -8, 0, -11},
        {"width 0", 0, 2, 8, 1, -12},
        {"height 0", 2, 0, 8, 0, -12},
        {"negative width", -5, 2, 1, 1, -12},
        {"negative height", 2, -1, 4, 0, -12},
        // 300000 x 100000 bytes of pixels.
        {"100000 x 100000 RGB", 100000, 100000, 8, 0, BMP_TOO_LARGE},
        {"largest width, 1-bit gray", 2147483647, 9, 1, 1, BMP_TOO_LARGE},
        {"largest width and height, RGB 1 bit", 2147483647, 2147483647, 1, 0, BMP_TOO_LARGE},
        {"gray 2, over 2 GiB", 50000, 50000, 2, 1, BMP_TOO_LARGE},
        {"gray 4, over 2 GiB", 50000, 50000, 4, 1, BMP_TOO_LARGE},
        {"RGB 2, over 2 GiB", 50000, 50000, 2, 0, BMP_TOO_LARGE},
        {"RGB 4, over 2 GiB", 50000, 50000, 4, 0, BMP_TOO_LARGE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string file = path("refused.bmp");
        heap_reset_counts();
        EXPECT_EQ(write_bmp(file.c_str(), samples.data(), static_cast<int32_t>(samples.size()),
                            row.width, row.height, row.bits, row.gray),
                  row.code);
        EXPECT_EQ(heap_requests(), 0) << "no block may be asked for";
        EXPECT_FALSE(fixture::file_exists(file));
    }
}

// The pixel data size (stride x height) must fit in a signed 32-bit
// integer; the headers and the palette in front of it do not count. At the
// largest size that fits the block is asked for (and made to fail here, so
// no 2 GiB are used); one row more is refused without asking.
TEST_F(BitmapWriter, PixelDataUpTo2GiBIsAttempted)
{
    const Bytes samples(64, 0x5A);
    struct Row {
        std::string what;
        int32_t width, height, bits, gray;
        int code;
        long requests;
    };
    const std::vector<Row> rows = {
        // Rows of 4 bytes: 4 x 536870911 is 2^31 - 4.
        {"gray 8, largest that fits", 1, 536870911, 8, 1, -4, 1},
        {"gray 8, one row over", 1, 536870912, 8, 1, BMP_TOO_LARGE, 0},
        // The 62 bytes before the pixels may take the file past 2^31 - 1.
        {"gray 1, largest that fits", 32, 536870911, 1, 1, -1, 1},
        {"gray 1, one row over", 32, 536870912, 1, 1, BMP_TOO_LARGE, 0},
        // Rows of 9 bytes padded to 12: 12 x 178956970 is 2^31 - 8.
        {"RGB 8, largest that fits", 3, 178956970, 8, 0, -8, 1},
        {"RGB 8, one row over", 3, 178956971, 8, 0, BMP_TOO_LARGE, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string file = path("limit.bmp");
        long live = heap_live_blocks();
        heap_fail_at(1);
        int code = write_bmp(file.c_str(), samples.data(), static_cast<int32_t>(samples.size()),
                             row.width, row.height, row.bits, row.gray);
        long requests = heap_requests();
        heap_fail_at(0);
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(requests, row.requests);
        EXPECT_EQ(heap_live_blocks(), live);
        EXPECT_FALSE(fixture::file_exists(file));
    }
}

TEST_F(BitmapWriter, BlockCannotBeObtained)
{
    const Bytes samples(64, 0x33);
    for (const Conversion& conv : CONVERSIONS) {
        SCOPED_TRACE(name_of(conv));
        std::string file = path(name_of(conv) + ".bmp");
        long live = heap_live_blocks();
        heap_fail_at(1);
        int code = write_bmp(file.c_str(), samples.data(), static_cast<int32_t>(samples.size()),
                             4, 4, conv.bits, conv.gray ? 1 : 0);
        heap_fail_at(0);
        EXPECT_EQ(code, conv.no_memory);
        EXPECT_EQ(heap_live_blocks(), live);
        EXPECT_FALSE(fixture::file_exists(file));
    }
}

TEST_F(BitmapWriter, FileCannotBeCreated)
{
    const Bytes samples(12, 0x80);
    std::string file = fixture::join_path(path("missing"), "out.bmp");
    long live = heap_live_blocks();
    EXPECT_EQ(write_bmp(file.c_str(), samples.data(), 12, 2, 2, 8, 0), -9);
    EXPECT_EQ(heap_live_blocks(), live);
    EXPECT_TRUE(fixture::list_dir(dir).empty());
}

TEST_F(BitmapWriter, ExistingFileIsReplaced)
{
    std::string file = path("again.bmp");
    ASSERT_TRUE(fixture::write_file(file, std::string(5000, 'x')));
    const Bytes samples = {10, 20, 30};
    ASSERT_EQ(write_bmp(file.c_str(), samples.data(), 3, 1, 1, 8, 0), 0);
    EXPECT_EQ(fixture::read_file(file).size(), 54u + 4u);
}

// The conversion as the writer first did it, one bounds-checked sample at
// a time into a zero-filled file: the whole file write_bmp must give.
std::string reference_bmp(const Bytes& samples, int32_t samples_length, int width, int height,
                          int bits, bool gray)
{
    const bool palette = gray && bits == 1;
    const int64_t components = gray ? 1 : 3;
    const int64_t input_row = (components * width * bits + 7) / 8;
    const int64_t output_row = palette ? (width + 7) / 8 : 3 * static_cast<int64_t>(width);
    const int64_t stride = (output_row + 3) / 4 * 4;
    const int64_t offset = 54 + (palette ? 8 : 0);
    std::string file(static_cast<std::size_t>(offset + stride * height), '\0');
    auto put = [&file](std::size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFFu);
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<uint32_t>(file.size()), 4);
    put(10, static_cast<uint32_t>(offset), 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, palette ? 1u : 24u, 2);
    put(34, static_cast<uint32_t>(stride * height), 4);
    put(38, 3780, 4);
    put(42, 3780, 4);
    if (palette)
        put(58, 0x00FFFFFFu, 4);
    auto byte_at = [&](int64_t i) -> uint32_t {
        return i < samples_length ? samples[static_cast<std::size_t>(i)] : 0u;
    };
    auto sample = [&](int64_t row_start, int64_t k) {
        int64_t bit = k * bits;
        uint32_t b = byte_at(row_start + bit / 8);
        return (b >> (8 - bits - static_cast<int>(bit % 8))) & ((1u << bits) - 1u);
    };
    const uint32_t scale = 255u / ((1u << bits) - 1u);
    for (int64_t i = 0; i < height; ++i) {
        const int64_t row_start = i * input_row;
        std::size_t out = static_cast<std::size_t>(offset + (height - 1 - i) * stride);
        if (palette) {
            for (int64_t k = 0; k < input_row; ++k)
                file[out + static_cast<std::size_t>(k)] = static_cast<char>(byte_at(row_start + k));
            continue;
        }
        for (int64_t j = 0; j < width; ++j) {
            for (int64_t c = 0; c < components; ++c) {
                char value = static_cast<char>(sample(row_start, components * j + c) * scale);
                if (gray) {
                    for (int64_t d = 0; d < 3; ++d)
                        file[out + static_cast<std::size_t>(3 * j + d)] = value;
                } else {
                    file[out + static_cast<std::size_t>(3 * j + 2 - c)] = value;
                }
            }
        }
    }
    return file;
}

// Every layout at every width from 1 to 40 (so every row padding and every
// partial last byte), from random samples: whole, with bytes to spare, one
// byte short, ending one and a half rows in, one byte, none. The file must
// be the reference's byte for byte.
TEST_F(BitmapWriter, WholeRowsAndSampleRowsGiveTheReferenceFile)
{
    const int height = 3;
    const Bytes noise = fixture::noise(40 * 3 * height + 16, 2463534242u);
    std::string file = path("layout.bmp");
    for (const Conversion& conv : CONVERSIONS) {
        for (int width = 1; width <= 40; ++width) {
            const int32_t row = ((conv.gray ? 1 : 3) * width * conv.bits + 7) / 8;
            const int32_t full = row * height;
            const int32_t lengths[] = {full, full + 16, full - 1, row + row / 2, 1, 0};
            for (int32_t length : lengths) {
                SCOPED_TRACE(name_of(conv) + " width " + std::to_string(width) + ", " +
                             std::to_string(length) + " of " + std::to_string(full) +
                             " sample bytes");
                ASSERT_EQ(write_bmp(file.c_str(), noise.data(), length, width, height, conv.bits,
                                    conv.gray ? 1 : 0),
                          0);
                ASSERT_EQ(fixture::read_file(file),
                          reference_bmp(noise, length, width, height, conv.bits, conv.gray));
            }
        }
    }
}

#ifndef _WIN32
// A write that fails part way (here: the file size limit of the process)
// leaves no file behind.
TEST_F(BitmapWriter, FailedWriteLeavesNoFile)
{
    const Bytes samples(100 * 100 * 3, 0x42);
    std::string file = path("limited.bmp");

    int code = 0;
    ASSERT_TRUE(fixture::with_file_size_limit(1000, [&] {
        code = write_bmp(file.c_str(), samples.data(), static_cast<int32_t>(samples.size()), 100,
                         100, 8, 0);
    }));
    EXPECT_EQ(code, -10);
    EXPECT_FALSE(fixture::file_exists(file));
}
#endif

}  // namespace

namespace {

// The bitmap of `image` (build_bmp) as a string; empty when it is refused.
std::string built_bmp(const ImageSamples& image, int& code)
{
    Byte* file = nullptr;
    std::size_t size = 0;
    code = build_bmp(image, file, size);
    std::string bytes = file != nullptr ? std::string(reinterpret_cast<char*>(file), size) : "";
    heap_free(file);
    return bytes;
}

}  // namespace

// An image with an alpha channel: a 32-bit bitmap with the version 5
// header, every field where it belongs, for a 3 x 2 image of two colours
// whose pixels tell left from right and top from bottom (red at the top
// left only), each with its own alpha.
TEST_F(BitmapWriter, AlphaGivesAVersion5HeaderFieldByField)
{
    const Bytes samples = {255, 0, 0,  0, 0, 255, 0, 0, 255,   // top row: red, blue, blue
                           0, 0, 255,  0, 0, 255, 0, 0, 255};  // bottom row: blue
    const Bytes alpha = {10, 20, 30, 40, 50, 60};
    ImageSamples image{samples.data(), static_cast<int32_t>(samples.size()), 3, 2, 8, 0};
    image.alpha = alpha.data();
    image.alpha_length = static_cast<int32_t>(alpha.size());
    long live = heap_live_blocks();
    int code = 0;
    const std::string b = built_bmp(image, code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(heap_live_blocks(), live);
    const uint32_t pixels = 12 * 2;  // 3 pixels of 4 bytes, no padding
    struct Field {
        const char* name;
        std::size_t at;
        int bytes;
        uint32_t value;
    };
    const std::vector<Field> fields = {
        {"signature", 0, 2, 0x4D42},          {"file size", 2, 4, 14 + 124 + pixels},
        {"reserved", 6, 4, 0},                {"pixel offset", 10, 4, 14 + 124},
        {"bV5Size", 14, 4, 124},              {"bV5Width", 18, 4, 3},
        {"bV5Height (bottom-up)", 22, 4, 2},  {"bV5Planes", 26, 2, 1},
        {"bV5BitCount", 28, 2, 32},           {"bV5Compression BI_BITFIELDS", 30, 4, 3},
        {"bV5SizeImage", 34, 4, pixels},      {"bV5XPelsPerMeter", 38, 4, 3780},
        {"bV5YPelsPerMeter", 42, 4, 3780},    {"bV5ClrUsed", 46, 4, 0},
        {"bV5ClrImportant", 50, 4, 0},        {"bV5RedMask", 54, 4, 0x00FF0000},
        {"bV5GreenMask", 58, 4, 0x0000FF00},  {"bV5BlueMask", 62, 4, 0x000000FF},
        {"bV5AlphaMask", 66, 4, 0xFF000000},  {"bV5CSType LCS_sRGB", 70, 4, 0x73524742},
        {"bV5Intent LCS_GM_IMAGES", 122, 4, 4}, {"bV5ProfileData", 126, 4, 0},
        {"bV5ProfileSize", 130, 4, 0},        {"bV5Reserved", 134, 4, 0},
    };
    ASSERT_EQ(b.size(), 14u + 124u + pixels);
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(field(b, f.at, f.bytes), f.value);
    }
    for (std::size_t at = 74; at < 122; ++at)
        EXPECT_EQ(static_cast<Byte>(b[at]), 0) << "end points and gamma, byte " << at;
    // Bottom row first: blue pixels with alpha 40, 50, 60; then the top row,
    // red with alpha 10 at its left.
    const Bytes expected = {255, 0, 0, 40, 255, 0, 0, 50, 255, 0, 0, 60,
                            0, 0, 255, 10, 255, 0, 0, 20, 255, 0, 0, 30};
    EXPECT_EQ(Bytes(b.begin() + 138, b.end()), expected);
}

// A profile embedded: 'MBED', its offset from the information header's
// start and its size; without alpha the pixels stay 24-bit (or 1-bit with
// the palette). Alpha past its plane's end is opaque; 1-bit gray with
// alpha becomes 32-bit; the 4-byte stride keeps to the size rule.
TEST_F(BitmapWriter, ProfilesAreEmbeddedAndAlphaKeepsTheSizeRule)
{
    const Bytes profile = {'p', 'r', 'o', 'f', 'i', 'l', 'e', '!', 1, 2, 3};
    const Bytes rgb = {1, 2, 3, 4, 5, 6};
    const Bytes gray1 = {0x80};
    struct Row {
        const char* what;
        ImageSamples image;
        bool with_alpha;
        uint32_t bit_count;
        uint32_t pixel_offset;
        uint32_t pixel_bytes;
    };
    const Bytes alpha = {7};
    std::vector<Row> rows = {
        {"RGB 2 x 1 with a profile", {rgb.data(), 6, 2, 1, 8, 0}, false, 24, 138, 8},
        {"1-bit gray with a profile: its palette kept", {gray1.data(), 1, 2, 1, 1, 1}, false, 1,
         146, 4},
        {"RGB 2 x 1, alpha and a profile", {rgb.data(), 6, 2, 1, 8, 0}, true, 32, 138, 8},
        {"1-bit gray with alpha", {gray1.data(), 1, 2, 1, 1, 1}, true, 32, 138, 8},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.image.profile = profile.data();
        row.image.profile_size = static_cast<int32_t>(profile.size());
        if (row.with_alpha) {
            row.image.alpha = alpha.data();
            row.image.alpha_length = 1;
        }
        int code = 0;
        const std::string b = built_bmp(row.image, code);
        ASSERT_EQ(code, 0);
        const uint32_t profile_at = row.pixel_offset + row.pixel_bytes;
        EXPECT_EQ(field(b, 10, 4), row.pixel_offset);
        EXPECT_EQ(field(b, 14, 4), 124u);
        EXPECT_EQ(field(b, 28, 2), row.bit_count);
        EXPECT_EQ(field(b, 30, 4), row.with_alpha ? 3u : 0u);
        EXPECT_EQ(field(b, 70, 4), 0x4D424544u) << "PROFILE_EMBEDDED";
        EXPECT_EQ(field(b, 126, 4), profile_at - 14) << "from the header's start";
        EXPECT_EQ(field(b, 130, 4), profile.size());
        EXPECT_EQ(field(b, 2, 4), b.size());
        ASSERT_EQ(b.size(), profile_at + profile.size());
        EXPECT_EQ(Bytes(b.begin() + profile_at, b.end()), profile);
        if (row.with_alpha) {
            // The left pixel's alpha from the plane, the right one opaque.
            EXPECT_EQ(static_cast<Byte>(b[row.pixel_offset + 3]), 7);
            EXPECT_EQ(static_cast<Byte>(b[row.pixel_offset + 7]), 255);
        }
    }

    // 4 bytes a pixel: an image the 24-bit rule takes, refused with alpha.
    const Bytes samples(16, 0);
    const std::vector<std::pair<int32_t, int32_t>> sizes = {{16384, 32768}, {4, 178956970}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        ImageSamples image{samples.data(), 16, size.first, size.second, 8, 0};
        image.alpha = samples.data();
        image.alpha_length = 16;
        heap_reset_counts();
        int code = 0;
        EXPECT_EQ(built_bmp(image, code), "");
        EXPECT_EQ(code, BMP_TOO_LARGE);
        EXPECT_EQ(heap_requests(), 0);
    }
}
