// Tests of write_png. Each picture is described as sample values per pixel
// and packed into the PDF layout here; the PNG and the bitmap written from
// the same samples are both decoded by an independent reader and every
// pixel is compared with the other file's and with the colour the samples
// stand for.
#include "tests/support/image_files.h"
#include "extract/png_writer.h"

#include "extract/bitmap_writer.h"
#include "platform/heap.h"
#include "tests/support/decoded_image.h"
#include "tests/support/samples.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

typedef std::vector<Byte> Bytes;

struct Layout {
    bool gray;
    int bits;
    int no_memory;     // the code for an image that cannot be made in memory
    int png_depth;     // the PNG's bit depth and colour type (0 gray, 2 RGB)
    int png_colour;
};

const Layout LAYOUTS[] = {
    {true, 1, -1, 1, 0},  {true, 2, -2, 2, 0},  {true, 4, -3, 4, 0},  {true, 8, -4, 8, 0},
    {false, 1, -5, 8, 2}, {false, 2, -6, 8, 2}, {false, 4, -7, 8, 2}, {false, 8, -8, 8, 2},
};

std::string name_of(const Layout& l)
{
    return std::string(l.gray ? "gray" : "rgb") + std::to_string(l.bits);
}

using fixture::expected_component;
using fixture::pack;
using fixture::Picture;

// The bit depth and colour type in the PNG's header chunk.
void check_png_header(const std::string& png, const Layout& layout, const Picture& p)
{
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    auto number = [&png](std::size_t at) {
        uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<Byte>(png[at + i]);
        return v;
    };
    EXPECT_EQ(number(16), static_cast<uint32_t>(p.width));
    EXPECT_EQ(number(20), static_cast<uint32_t>(p.height));
    EXPECT_EQ(static_cast<Byte>(png[24]), layout.png_depth);
    EXPECT_EQ(static_cast<Byte>(png[25]), layout.png_colour);
}

class PngWriter : public ::testing::Test {
protected:
    void SetUp() override { dir = fixture::make_scratch_dir("png"); ASSERT_FALSE(dir.empty()); }
    void TearDown() override { fixture::remove_tree(dir); }
    std::string path(const std::string& name) const { return fixture::join_path(dir, name); }
    std::string dir;
};

// Every layout at widths 1, 3, 5, 17 (and 8 and 9 around a whole byte of
// 1-bit samples), a ramp through every sample value with the components
// moving apart, so that a flip, a channel swap or a misplaced bit shows;
// each with all its samples, with a row and a byte missing, and with none.
TEST_F(PngWriter, EveryLayoutDecodesToTheBitmapsPixels)
{
    for (const Layout& layout : LAYOUTS) {
        int levels = 1 << layout.bits;
        for (int width : {1, 3, 5, 8, 9, 17}) {
            Picture p{width, 3, layout.bits, layout.gray, [levels](int x, int y, int c) {
                          return (3 * x + 5 * y + 7 * c + 1) % levels;
                      }};
            Bytes packed = pack(p, true);
            for (std::size_t length :
                 {packed.size(), packed.size() - p.row_bytes() - 1, std::size_t{0}}) {
                std::string what = name_of(layout) + " width " + std::to_string(width) + ", " +
                                   std::to_string(length) + " of " +
                                   std::to_string(packed.size()) + " bytes";
                SCOPED_TRACE(what);
                // Exactly `length` bytes, so that a read beyond them is caught.
                Bytes given(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(length));
                std::string stem = name_of(layout) + "-" + std::to_string(width) + "-" +
                                   std::to_string(length);
                std::string png_file = path(stem + ".png");
                std::string bmp_file = path(stem + ".bmp");
                long live = heap_live_blocks();
                ASSERT_EQ(write_png(png_file.c_str(), given.data(), static_cast<int32_t>(length),
                                    p.width, p.height, p.bits, p.gray ? 1 : 0),
                          0);
                EXPECT_EQ(heap_live_blocks(), live);
                ASSERT_EQ(write_bmp(bmp_file.c_str(), given.data(), static_cast<int32_t>(length),
                                    p.width, p.height, p.bits, p.gray ? 1 : 0),
                          0);

                std::string png_bytes = fixture::read_file(png_file);
                check_png_header(png_bytes, layout, p);
                fixture::DecodedImage png = fixture::decode_image(png_bytes);
                fixture::DecodedImage bmp = fixture::decode_image(fixture::read_file(bmp_file));
                ASSERT_TRUE(png.ok) << png.reason;
                ASSERT_TRUE(bmp.ok) << bmp.reason;
                ASSERT_EQ(png.width, p.width);
                ASSERT_EQ(png.height, p.height);
                ASSERT_EQ(bmp.width, p.width);
                ASSERT_EQ(bmp.height, p.height);
                for (int y = 0; y < p.height; ++y) {
                    for (int x = 0; x < p.width; ++x) {
                        for (int c = 0; c < 3; ++c) {
                            ASSERT_EQ(png.at(x, y, c), bmp.at(x, y, c))
                                << "x " << x << " y " << y << " component " << c;
                            ASSERT_EQ(png.at(x, y, c), expected_component(p, length, x, y, c))
                                << "x " << x << " y " << y << " component " << c;
                        }
                    }
                }
            }
        }
    }
}

// The refusals and the size limit are the bitmap writer's: the same code
// for the same image from both writers, no block asked for where the image
// is refused outright, and never a file.
TEST_F(PngWriter, RefusalsAndLimitsAreTheBitmapWriters)
{
    const Bytes samples(64, 0x5A);
    struct Row {
        std::string what;
        int32_t width, height, bits, gray;
        int code;
        long requests;   // with the first request made to fail
    };
    const std::vector<Row> rows = {
        {"3 bits", 2, 2, 3, 1, -11, 0},
        {"16 bits", 2, 2, 16, 0, -11, 0},
        {"0 bits", 2, 2, 0, 1, -11, 0},
        {"-8 bits", 2, 2, -8, 0, -11, 0},
        {"width 0", 0, 2, 8, 1, -12, 0},
        {"height 0", 2, 0, 8, 0, -12, 0},
        {"negative width", -5, 2, 1, 1, -12, 0},
        {"negative height", 2, -1, 4, 0, -12, 0},
        {"100000 x 100000 RGB", 100000, 100000, 8, 0, BMP_TOO_LARGE, 0},
        {"largest width, 1-bit gray", 2147483647, 9, 1, 1, BMP_TOO_LARGE, 0},
        {"largest width and height, RGB 1 bit", 2147483647, 2147483647, 1, 0, BMP_TOO_LARGE, 0},
        {"gray 2, over 2 GiB", 50000, 50000, 2, 1, BMP_TOO_LARGE, 0},
        {"RGB 4, over 2 GiB", 50000, 50000, 4, 0, BMP_TOO_LARGE, 0},
        // The largest bitmaps that fit are attempted by both.
        {"gray 8, largest that fits", 1, 536870911, 8, 1, -4, 1},
        {"gray 8, one row over", 1, 536870912, 8, 1, BMP_TOO_LARGE, 0},
        {"gray 1, largest that fits", 32, 536870911, 1, 1, -1, 1},
        {"gray 1, one row over", 32, 536870912, 1, 1, BMP_TOO_LARGE, 0},
        {"RGB 8, largest that fits", 3, 178956970, 8, 0, -8, 1},
        {"RGB 8, one row over", 3, 178956971, 8, 0, BMP_TOO_LARGE, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string png_file = path("refused.png");
        std::string bmp_file = path("refused.bmp");
        long live = heap_live_blocks();
        heap_fail_at(1);
        int png_code = write_png(png_file.c_str(), samples.data(),
                                 static_cast<int32_t>(samples.size()), row.width, row.height,
                                 row.bits, row.gray);
        long png_requests = heap_requests();
        heap_fail_at(1);
        int bmp_code = write_bmp(bmp_file.c_str(), samples.data(),
                                 static_cast<int32_t>(samples.size()), row.width, row.height,
                                 row.bits, row.gray);
        heap_fail_at(0);
        EXPECT_EQ(png_code, row.code);
        EXPECT_EQ(bmp_code, row.code);
        EXPECT_EQ(png_requests, row.requests);
        EXPECT_EQ(heap_live_blocks(), live);
        EXPECT_FALSE(fixture::file_exists(png_file));
        EXPECT_FALSE(fixture::file_exists(bmp_file));
    }
}

// Every memory request of a write, the PNG library's and the compressor's
// included, is made to fail in turn: each failure answers the layout's
// code, frees everything and leaves no file; with no failure the file is
// written.
TEST_F(PngWriter, EveryFailedMemoryRequestAnswersTheLayoutsCode)
{
    const int side = 120;
    const Bytes samples = fixture::noise(static_cast<std::size_t>(side) * side * 3, 2463534242u);
    for (const Layout& layout : LAYOUTS) {
        // All samples, and samples that run out half way (a row buffer).
        for (std::size_t length : {samples.size(), samples.size() / 7}) {
            SCOPED_TRACE(name_of(layout) + ", " + std::to_string(length) + " bytes");
            std::string file = path(name_of(layout) + ".png");
            long live = heap_live_blocks();
            int failures = 0;
            int code = 1;
            for (long k = 1; k < 1000 && code != 0; ++k) {
                heap_fail_at(k);
                code = write_png(file.c_str(), samples.data(), static_cast<int32_t>(length),
                                 side, side, layout.bits, layout.gray ? 1 : 0);
                heap_fail_at(0);
                ASSERT_EQ(heap_live_blocks(), live) << "request " << k;
                if (code != 0) {
                    ++failures;
                    ASSERT_EQ(code, layout.no_memory) << "request " << k;
                    ASSERT_FALSE(fixture::file_exists(file)) << "request " << k;
                }
            }
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(fixture::file_exists(file));
            // The filtered rows, the library's records and the compressor's
            // buffers: the library's requests come here too (the file is
            // streamed: no block of it).
            EXPECT_GE(failures, 4);
            std::remove(file.c_str());
        }
    }
}

// 16-bit samples (the general reader's, through build_png_16): a 16-bit
// gray or truecolour PNG whose values, read back by stb_image at 16 bits,
// are the samples, high byte first, bytes past the end 0; its refusals
// and size limit are the bitmap's of the same image at 8 bits.
TEST_F(PngWriter, SixteenBitSamplesKeepTheirValues)
{
    for (bool gray : {true, false}) {
        const int components = gray ? 1 : 3;
        for (int width : {1, 3, 17}) {
            const int height = 3;
            // Every sample a different value, with high and low bytes apart.
            auto value = [&](int x, int y, int c) {
                return static_cast<uint16_t>((x * 4099 + y * 257 * 3 + c * 21845 + 1) & 0xFFFF);
            };
            Bytes packed;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < components; ++c) {
                        packed.push_back(static_cast<Byte>(value(x, y, c) >> 8));
                        packed.push_back(static_cast<Byte>(value(x, y, c) & 0xFF));
                    }
            const std::size_t row = static_cast<std::size_t>(width * components * 2);
            for (std::size_t length : {packed.size(), packed.size() - row - 1, std::size_t{0}}) {
                SCOPED_TRACE(std::string(gray ? "gray16" : "rgb16") + " width " +
                             std::to_string(width) + ", " + std::to_string(length) + " bytes");
                Bytes given(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(length));
                long live = heap_live_blocks();
                Byte* file = nullptr;
                std::size_t size = 0;
                ASSERT_EQ(build_png_16(ImageSamples{given.data(), static_cast<int32_t>(length),
                                                     width, height, 16, gray ? 1 : 0},
                                       file, size),
                          0);
                std::string png(reinterpret_cast<const char*>(file), size);
                heap_free(file);
                EXPECT_EQ(heap_live_blocks(), live);
                check_png_header(png, Layout{gray, 16, 0, 16, gray ? 0 : 2},
                                 Picture{width, height, 16, gray, nullptr});
                int w = 0;
                int h = 0;
                int n = 0;
                stbi_us* pixels = stbi_load_16_from_memory(
                    reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                    &w, &h, &n, components);
                ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
                EXPECT_EQ(w, width);
                EXPECT_EQ(h, height);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < components; ++c) {
                            std::size_t at =
                                (static_cast<std::size_t>(y * width + x) * components + c);
                            // Byte by byte: a sample cut in two keeps its high byte.
                            int want = (at * 2 < length ? value(x, y, c) & 0xFF00 : 0) |
                                       (at * 2 + 1 < length ? value(x, y, c) & 0xFF : 0);
                            ASSERT_EQ(pixels[at], want) << "x " << x << " y " << y << " c " << c;
                        }
                stbi_image_free(pixels);
            }
        }
    }

    const Bytes samples(64, 0x5A);
    struct Row {
        std::string what;
        int32_t width, height, gray;
        int code;
        long requests;   // with the first request made to fail
    };
    const std::vector<Row> rows = {
        {"width 0", 0, 2, 1, BMP_BAD_SIZE, 0},
        {"negative height", 2, -1, 0, BMP_BAD_SIZE, 0},
        {"100000 x 100000 RGB", 100000, 100000, 0, BMP_TOO_LARGE, 0},
        {"gray, largest the bitmap takes", 1, 536870911, 1, -4, 1},
        {"gray, one row over", 1, 536870912, 1, BMP_TOO_LARGE, 0},
        {"RGB, largest the bitmap takes", 3, 178956970, 0, -8, 1},
        {"RGB, one row over", 3, 178956971, 0, BMP_TOO_LARGE, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        long live = heap_live_blocks();
        Byte* file = nullptr;
        std::size_t size = 0;
        heap_fail_at(1);
        int code = build_png_16(ImageSamples{samples.data(), static_cast<int32_t>(samples.size()),
                                              row.width, row.height, 16, row.gray},
                                file, size);
        long requests = heap_requests();
        heap_fail_at(0);
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(requests, row.requests);
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

TEST_F(PngWriter, FileCannotBeCreated)
{
    const Bytes samples(12, 0x80);
    std::string file = fixture::join_path(path("missing"), "out.png");
    long live = heap_live_blocks();
    EXPECT_EQ(write_png(file.c_str(), samples.data(), 12, 2, 2, 8, 0), -9);
    EXPECT_EQ(heap_live_blocks(), live);
    EXPECT_TRUE(fixture::list_dir(dir).empty());
}

TEST_F(PngWriter, ExistingFileIsReplaced)
{
    std::string file = path("again.png");
    ASSERT_TRUE(fixture::write_file(file, std::string(5000, 'x')));
    const Bytes samples = {10, 20, 30};
    ASSERT_EQ(write_png(file.c_str(), samples.data(), 3, 1, 1, 8, 0), 0);
    fixture::DecodedImage image = fixture::decode_image(fixture::read_file(file));
    ASSERT_TRUE(image.ok) << image.reason;
    EXPECT_EQ(image.rgb, (std::vector<unsigned char>{10, 20, 30}));
}

#ifndef _WIN32
// A write that fails part way (here: the file size limit of the process,
// which Windows has not) leaves no file behind.
TEST_F(PngWriter, FailedWriteLeavesNoFile)
{
    const Bytes samples = fixture::noise(100 * 100 * 3, 2463534242u);
    std::string file = path("limited.png");

    long live = heap_live_blocks();
    int code = 0;
    ASSERT_TRUE(fixture::with_file_size_limit(1000, [&] {
        code = write_png(file.c_str(), samples.data(), static_cast<int32_t>(samples.size()), 100,
                         100, 8, 0);
    }));
    EXPECT_EQ(code, -10);
    EXPECT_EQ(heap_live_blocks(), live);
    EXPECT_FALSE(fixture::file_exists(file));
}
#endif

}  // namespace

namespace {

// The chunks of a PNG file in order: type and data.
std::vector<std::pair<std::string, std::string>> png_chunks(const std::string& png)
{
    std::vector<std::pair<std::string, std::string>> chunks;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        uint32_t length = 0;
        for (std::size_t i = 0; i < 4; ++i)
            length = (length << 8) | static_cast<Byte>(png[at + i]);
        if (at + 12 + length > png.size())
            break;
        chunks.emplace_back(png.substr(at + 4, 4), png.substr(at + 8, length));
        at += 12 + length;
    }
    return chunks;
}

std::string built_file(int (*build)(const ImageSamples&, Byte*&, std::size_t&),
                       const ImageSamples& image)
{
    Byte* file = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(build(image, file, size), 0);
    std::string bytes = file != nullptr ? std::string(reinterpret_cast<char*>(file), size) : "";
    heap_free(file);
    return bytes;
}

}  // namespace

// Every layout with an alpha plane: gray and alpha or RGBA, 8-bit (16-bit
// for 16-bit samples), the colours those of the file without alpha and the
// alpha values as given (opaque past the plane's end); the bitmap of the
// same samples and alpha, read by the same reader, has the same pixels.
TEST_F(PngWriter, AlphaChannelsKeepTheColoursAndTheirAlpha)
{
    for (const Layout& layout : LAYOUTS) {
        const int levels = 1 << layout.bits;
        for (int width : {1, 3, 9}) {
            SCOPED_TRACE(name_of(layout) + " width " + std::to_string(width));
            Picture p{width, 2, layout.bits, layout.gray, [levels](int x, int y, int c) {
                          return (3 * x + 5 * y + 7 * c + 1) % levels;
                      }};
            Bytes packed = pack(p, true);
            // One pixel short of the whole plane: the last pixel opaque.
            Bytes alpha;
            for (int i = 0; i < width * 2 - 1; ++i)
                alpha.push_back(static_cast<Byte>(i * 37 + 5));
            ImageSamples image{packed.data(), static_cast<int32_t>(packed.size()), width, 2,
                               layout.bits, layout.gray ? 1 : 0};
            image.alpha = alpha.data();
            image.alpha_length = static_cast<int32_t>(alpha.size());
            long live = heap_live_blocks();
            const std::string png = built_file(build_png, image);
            const std::string bmp = built_file(build_bmp, image);
            EXPECT_EQ(heap_live_blocks(), live);
            ASSERT_GE(png.size(), 33u);
            EXPECT_EQ(static_cast<Byte>(png[24]), 8);
            EXPECT_EQ(static_cast<Byte>(png[25]), layout.gray ? 4 : 6);
            for (const std::string* file : {&png, &bmp}) {
                int w = 0, h = 0, n = 0;
                stbi_uc* pixels = stbi_load_from_memory(
                    reinterpret_cast<const stbi_uc*>(file->data()), static_cast<int>(file->size()),
                    &w, &h, &n, 4);
                ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
                ASSERT_EQ(w, width);
                ASSERT_EQ(h, 2);
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < width; ++x) {
                        const std::size_t at = static_cast<std::size_t>(y * width + x);
                        for (int c = 0; c < 3; ++c)
                            ASSERT_EQ(pixels[at * 4 + static_cast<std::size_t>(c)],
                                      expected_component(p, packed.size(), x, y, c))
                                << (file == &png ? "png" : "bmp") << " x " << x << " y " << y;
                        ASSERT_EQ(pixels[at * 4 + 3], at < alpha.size() ? alpha[at] : 255)
                            << (file == &png ? "png" : "bmp") << " x " << x << " y " << y;
                    }
                stbi_image_free(pixels);
            }
        }
    }

    // 16-bit gray and RGB: the samples as they are, alpha a x 257.
    for (bool gray : {true, false}) {
        SCOPED_TRACE(gray ? "gray16" : "rgb16");
        const int components = gray ? 1 : 3;
        Bytes samples;
        for (int i = 0; i < 2 * components; ++i) {
            samples.push_back(static_cast<Byte>(0x10 + i));
            samples.push_back(static_cast<Byte>(0xF0 - i));
        }
        const Bytes alpha = {0x80, 0x01};
        ImageSamples image{samples.data(), static_cast<int32_t>(samples.size()), 2, 1, 16,
                           gray ? 1 : 0};
        image.alpha = alpha.data();
        image.alpha_length = 2;
        const std::string png = built_file(build_png_16, image);
        ASSERT_GE(png.size(), 33u);
        EXPECT_EQ(static_cast<Byte>(png[24]), 16);
        EXPECT_EQ(static_cast<Byte>(png[25]), gray ? 4 : 6);
        int w = 0, h = 0, n = 0;
        stbi_us* pixels = stbi_load_16_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                                   static_cast<int>(png.size()), &w, &h, &n,
                                                   components + 1);
        ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
        for (int x = 0; x < 2; ++x) {
            for (int c = 0; c < components; ++c) {
                const std::size_t k = static_cast<std::size_t>(x * components + c);
                EXPECT_EQ(pixels[static_cast<std::size_t>(x * (components + 1) + c)],
                          samples[2 * k] << 8 | samples[2 * k + 1]);
            }
            EXPECT_EQ(pixels[static_cast<std::size_t>(x * (components + 1) + components)],
                      alpha[static_cast<std::size_t>(x)] * 257);
        }
        stbi_image_free(pixels);
    }
}

// A profile goes into an iCCP chunk after the header and before the image
// data: its name, compression method 0 and the profile as a zlib stream,
// which inflates to the bytes given; no sRGB or gAMA chunk beside it.
TEST_F(PngWriter, AProfileGoesIntoAnIccpChunk)
{
    Bytes profile(3000);
    for (std::size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<Byte>(i * i % 251);
    const Bytes gray = {1, 2, 3, 4};
    const Bytes alpha = {9, 9, 9, 9};
    struct Row {
        const char* what;
        bool sixteen;
        bool with_alpha;
    };
    for (const Row& row : {Row{"8-bit gray", false, false}, Row{"8-bit gray and alpha", false, true},
                           Row{"16-bit gray", true, false}}) {
        SCOPED_TRACE(row.what);
        ImageSamples image{gray.data(), 4, 2, 1, 8, 1};
        image.profile = profile.data();
        image.profile_size = static_cast<int32_t>(profile.size());
        if (row.with_alpha) {
            image.alpha = alpha.data();
            image.alpha_length = 4;
        }
        long live = heap_live_blocks();
        const std::string png = built_file(row.sixteen ? build_png_16 : build_png, image);
        EXPECT_EQ(heap_live_blocks(), live);
        auto chunks = png_chunks(png);
        std::vector<std::string> types;
        for (const auto& chunk : chunks)
            types.push_back(chunk.first);
        EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "pHYs", "iCCP", "IDAT", "IEND"}));
        ASSERT_EQ(chunks.size(), 5u);
        const std::string& data = chunks[2].second;
        const std::string name = "ICC profile";
        ASSERT_GT(data.size(), name.size() + 2);
        EXPECT_EQ(data.substr(0, name.size() + 1), name + std::string(1, '\0'));
        EXPECT_EQ(data[name.size() + 1], '\0') << "compression method";
        std::vector<Byte> inflated(profile.size() + 16);
        uLongf size = static_cast<uLongf>(inflated.size());
        const std::string packed = data.substr(name.size() + 2);
        ASSERT_EQ(uncompress(inflated.data(), &size, reinterpret_cast<const Bytef*>(packed.data()),
                             static_cast<uLong>(packed.size())),
                  Z_OK);
        inflated.resize(size);
        EXPECT_EQ(inflated, profile);
        // The pixels are still read.
        fixture::DecodedImage decoded = fixture::decode_image(png);
        ASSERT_TRUE(decoded.ok) << decoded.reason;
        EXPECT_EQ(decoded.at(1, 0, 0), row.sixteen ? 3 : 2);
    }
}
