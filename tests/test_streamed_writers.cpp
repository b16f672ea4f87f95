// Tests of the writers' streamed files (stream_bmp, stream_png,
// stream_png_16): the same bytes as the files built whole, for images
// around the size of a piece and of the PNG writer's chunks, in every
// layout; the pieces' bounds; the PNG rows filtered in the samples' own
// block; and a write that fails part way through a streamed file.
#include "tests/support/image_files.h"
#include "extract/bitmap_writer.h"
#include "extract/output_file_test_hooks.h"
#include "extract/png_writer.h"

#include "platform/heap.h"
#include "tests/support/samples.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

typedef std::vector<Byte> Bytes;

// One image of the table: its layout, how many of its sample bytes there
// are (negative: all of them less that many), and what it carries.
struct Case {
    const char* what;
    StreamedFormat format;
    int32_t width;
    int32_t height;
    int32_t bits;
    bool gray;
    long long cut;        // sample bytes left out at the end
    bool alpha;
    int32_t profile;      // bytes of the profile, 0 for none
};

// Bytes of one input row of the case's samples.
std::size_t input_row(const Case& c)
{
    const std::size_t components = c.gray ? 1 : 3;
    return (components * static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.bits) +
            7) / 8;
}

// The whole file of the case as build_bmp, build_png or build_png_16 makes
// it. Result: the builder's.
int build_whole(StreamedFormat format, const ImageSamples& image, Bytes& file)
{
    Byte* block = nullptr;
    std::size_t size = 0;
    int built = format == WRITE_BMP   ? build_bmp(image, block, size)
                : format == WRITE_PNG ? build_png(image, block, size)
                                      : build_png_16(image, block, size);
    file.assign(block, block + size);
    heap_free(block);
    return built;
}

// The bitmap widths around a piece: the headers take 54 bytes (62 with
// the palette, 138 with the version 5 header), so a piece never ends
// where a row does; these end it in a row's pixels, in its padding, and a
// row of more than a piece.
const int32_t PIECE = static_cast<int32_t>(IMAGE_PIECE_BYTES);

const Case CASES[] = {
    {"bmp gray 8, one row", WRITE_BMP, 5, 1, 8, true, 0, false, 0},
    {"bmp gray 8, one pixel", WRITE_BMP, 1, 1, 8, true, 0, false, 0},
    {"bmp gray 8, within one piece", WRITE_BMP, 600, 582, 8, true, 0, false, 0},
    {"bmp gray 8, one row over a piece", WRITE_BMP, 600, 583, 8, true, 0, false, 0},
    {"bmp gray 8, a row wider than a piece", WRITE_BMP, PIECE / 3 + 7, 2, 8, true, 0, false, 0},
    {"bmp gray 1, a piece ends in a row's padding", WRITE_BMP, 7688, 1100, 1, true, 0, false,
     0},
    {"bmp gray 1, a row wider than a piece", WRITE_BMP, 8 * PIECE + 9, 2, 1, true, 0, false, 0},
    {"bmp gray 4, three pieces", WRITE_BMP, 1001, 999, 4, true, 0, false, 0},
    {"bmp gray 2, samples cut short", WRITE_BMP, 1023, 1500, 2, true, 100000, false, 0},
    {"bmp rgb 8, padded rows over pieces", WRITE_BMP, 701, 900, 8, false, 0, false, 0},
    {"bmp rgb 8, samples cut in a row", WRITE_BMP, 701, 900, 8, false, 1000001, false, 0},
    {"bmp rgb 1", WRITE_BMP, 1501, 333, 1, false, 0, false, 0},
    {"bmp rgb 8 and alpha, over pieces", WRITE_BMP, 513, 700, 8, false, 0, true, 0},
    {"bmp gray 8 and alpha, a row wider than a piece", WRITE_BMP, PIECE / 4 + 3, 2, 8, true, 0,
     true, 0},
    {"bmp rgb 8 with a profile", WRITE_BMP, 640, 600, 8, false, 0, false, 3000},
    {"bmp rgb 8 with a profile and alpha", WRITE_BMP, 300, 300, 8, false, 0, true, 5000},
    {"png gray 8, one row", WRITE_PNG, 5, 1, 8, true, 0, false, 0},
    {"png gray 8, noise of two chunks", WRITE_PNG, 1200, 1000, 8, true, 0, false, 0},
    {"png gray 8, samples cut short", WRITE_PNG, 1200, 1000, 8, true, 700000, false, 0},
    {"png gray 1", WRITE_PNG, 2001, 700, 1, true, 0, false, 0},
    {"png gray 2, cut in a row", WRITE_PNG, 999, 500, 2, true, 1001, false, 0},
    {"png gray 4", WRITE_PNG, 777, 555, 4, true, 0, false, 0},
    {"png rgb 8, over a chunk", WRITE_PNG, 700, 600, 8, false, 0, false, 0},
    {"png rgb 4, scaled", WRITE_PNG, 333, 222, 4, false, 0, false, 0},
    {"png rgb 8 and alpha", WRITE_PNG, 400, 300, 8, false, 0, true, 0},
    {"png gray 8 with a profile larger than the stage", WRITE_PNG, 300, 200, 8, true, 0, false,
     40000},
    {"png rgb 8 with a small profile", WRITE_PNG, 300, 200, 8, false, 0, false, 500},
    {"png 16 gray", WRITE_PNG_16, 600, 500, 16, true, 0, false, 0},
    {"png 16 rgb, cut short", WRITE_PNG_16, 300, 400, 16, false, 5000, false, 0},
    {"png 16 rgb and alpha", WRITE_PNG_16, 200, 100, 16, false, 0, true, 0},
};

// Every case streamed: the bytes of the whole build, in pieces of at most
// IMAGE_PIECE_BYTES (the bitmap's, the PNG's compressed chunks and its
// profile); with the PNG writer's room in the samples' block, the same
// bytes again; and the file written through an output file the same.
TEST(StreamedWriters, EveryLayoutGivesTheBytesOfTheWholeBuild)
{
    const std::string dir = fixture::make_scratch_dir("streamed");
    ASSERT_FALSE(dir.empty());
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        if (c.format != WRITE_BMP && !png_writer_available())
            continue;
        const std::size_t full = input_row(c) * static_cast<std::size_t>(c.height);
        const std::size_t length = full - static_cast<std::size_t>(c.cut);
        const Bytes samples = fixture::noise(length, 1234567u + static_cast<uint32_t>(c.width));
        const std::size_t pixels =
            static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
        const Bytes alpha = c.alpha ? fixture::noise(pixels - 7, 99u) : Bytes();
        const Bytes profile =
            c.profile > 0 ? fixture::noise(static_cast<std::size_t>(c.profile), 5u) : Bytes();
        ImageSamples image{samples.data(), static_cast<int32_t>(length), c.width, c.height,
                           c.bits == 16 ? 8 : c.bits, c.gray ? 1 : 0};
        if (c.alpha) {
            image.alpha = alpha.data();
            image.alpha_length = static_cast<int32_t>(alpha.size());
        }
        if (c.profile > 0) {
            image.profile = profile.data();
            image.profile_size = c.profile;
        }

        Bytes whole;
        ASSERT_EQ(build_whole(c.format, image, whole), 0);
        Bytes streamed;
        std::vector<std::size_t> pieces;
        ASSERT_EQ(stream_to_bytes(c.format, image, streamed, &pieces), 0);
        ASSERT_TRUE(streamed == whole) << "streamed " << streamed.size() << " bytes, built "
                                       << whole.size();
        for (std::size_t piece : pieces) {
            // The profile goes in one piece of its own.
            ASSERT_LE(piece, c.format == WRITE_BMP && c.profile > 0
                                 ? std::max(IMAGE_PIECE_BYTES, profile.size())
                                 : IMAGE_PIECE_BYTES);
        }
        if (whole.size() > 2 * IMAGE_PIECE_BYTES) {
            EXPECT_GE(pieces.size(), 3u);
        }

        std::size_t counted = 0;
        ImageSink counting;
        int answer = c.format == WRITE_BMP ? stream_bmp(image, counting, counted)
                     : c.format == WRITE_PNG
                         ? stream_png(image, nullptr, 0, counting, counted)
                         : stream_png_16(image, nullptr, 0, counting, counted);
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(counted, whole.size()) << "a counting sink tells the size";

        if (c.format != WRITE_BMP) {
            // The samples in a block with a byte a row of room, given up to
            // the writer: the rows are filtered there, the bytes the same.
            const long long room =
                png_filter_room(c.width, c.height, c.bits == 16 ? 16 : c.bits, c.gray ? 1 : 0);
            const long long filtered =
                static_cast<long long>(full) + static_cast<long long>(c.height);
            EXPECT_EQ(room, c.bits < 8 && !c.gray ? 0 : filtered)
                << "an alpha channel is not asked";
            Bytes block(samples);
            block.resize(full + static_cast<std::size_t>(c.height), 0xEE);
            ImageSamples given = image;
            given.samples = block.data();
            Bytes in_place;
            ASSERT_EQ(stream_to_bytes(c.format, given, in_place, nullptr, block.data(),
                                      block.size()),
                      0);
            ASSERT_TRUE(in_place == whole) << "filtered in place";
        }

        const std::string file = fixture::join_path(dir, "image.out");
        ASSERT_EQ(write_streamed(file.c_str(), c.format, image), 0);
        ASSERT_TRUE(fixture::read_file(file) == std::string(whole.begin(), whole.end()));
    }
    fixture::remove_tree(dir);
}

// A sink that takes `left` more pieces, then refuses every one.
struct RefusingSink {
    int left;
    int offered;
};

bool refuse_after(void* context, const Byte*, std::size_t)
{
    RefusingSink& sink = *static_cast<RefusingSink*>(context);
    ++sink.offered;
    return sink.left-- > 0;
}

// A sink that refuses a piece stops the writer there: BMP_CANNOT_WRITE,
// nothing more is offered, and every block is given back.
TEST(StreamedWriters, ASinkThatRefusesStopsTheWriter)
{
    const Bytes samples = fixture::noise(1500 * 1400, 42u);
    for (StreamedFormat format : {WRITE_BMP, WRITE_PNG}) {
        if (format == WRITE_PNG && !png_writer_available())
            continue;
        for (int left : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(format) + ", refused after " + std::to_string(left));
            ImageSamples image{samples.data(), static_cast<int32_t>(samples.size()), 1500, 1400,
                               8, 1};
            RefusingSink state = {left, 0};
            ImageSink sink;
            sink.put = refuse_after;
            sink.context = &state;
            long live = heap_live_blocks();
            std::size_t size = 1;
            int answer = format == WRITE_BMP ? stream_bmp(image, sink, size)
                                             : stream_png(image, nullptr, 0, sink, size);
            EXPECT_EQ(answer, BMP_CANNOT_WRITE);
            EXPECT_EQ(size, 0u);
            EXPECT_EQ(state.offered, left + 1);
            EXPECT_EQ(heap_live_blocks(), live);
        }
    }
}

#ifndef _WIN32
// A write that fails in the middle of a streamed file (the file size limit
// of the process, as a full disk would): no file is left, a file of the
// same name stays as it was, whichever way the file was being written.
TEST(StreamedWriters, AWriteFailingPartWayLeavesNoFile)
{
    const std::string dir = fixture::make_scratch_dir("streamed-full");
    ASSERT_FALSE(dir.empty());
    const Bytes samples = fixture::noise(1400 * 1400, 7u);
    const ImageSamples image{samples.data(), static_cast<int32_t>(samples.size()), 1400, 1400,
                             8, 1};
    // Past the first piece of the bitmap (5.9 MB) and the first chunk of
    // the PNG (2 MB of noise).
    const long long LIMIT = static_cast<long long>(IMAGE_PIECE_BYTES) * 3 / 2;
    for (bool unnamed : {true, false}) {
        use_unnamed_output_files(unnamed);
        for (StreamedFormat format : {WRITE_BMP, WRITE_PNG}) {
            if (format == WRITE_PNG && !png_writer_available())
                continue;
            SCOPED_TRACE(std::to_string(format) + (unnamed ? ", unnamed" : ", temporary name"));
            const std::string name = fixture::join_path(dir, "page.out");
            ASSERT_TRUE(fixture::write_file(name, "the user's own file"));
            long live = heap_live_blocks();
            int code = 0;
            ASSERT_TRUE(fixture::with_file_size_limit(
                LIMIT, [&] { code = write_streamed(name.c_str(), format, image); }));
            EXPECT_EQ(code, BMP_CANNOT_WRITE);
            EXPECT_EQ(heap_live_blocks(), live);
            EXPECT_EQ(fixture::read_file(name), "the user's own file");
            EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"page.out"}));
        }
    }
    use_unnamed_output_files(true);
    fixture::remove_tree(dir);
}
#endif

}  // namespace
