// Tests of the single decoding of a Flate page against the buffer schedule
// it replaces.
//
// The schedule (tests/support/reference_schedule.h) decoded a page into
// larger and larger zero-filled buffers; decode_flate_page decodes it once
// and computes the schedule's answer. Every page below is given to both,
// and the answers must agree: the stage and code of the page, the length
// of samples the writer is handed and every sample it reads. The one
// difference allowed is a page that the writer's size rule refuses: it is
// no longer decoded, so where the schedule failed it with the decoder's
// code it now fails with the writer's (each such page is printed).
//
// The pages: a table of streams made for each branch of the schedule, every
// stream of fuzz/corpus/inflate under several image sizes around its
// decoded length, and every Flate page of the bundled sample book, the
// broken files of tests/fixtures/bad and the documents of
// fuzz/corpus/extract. Each is compared with the 32-bit capacity of the
// driver and with small capacities, which bring the end of the schedule
// (no buffer within the limit) within reach of small streams.
#include "extract/bitmap_writer.h"
#include "extract/flate_page.h"
#include "extract/image_locator.h"
#include "extract/inflate.h"
#include "extract/run.h"
#include "pdf/open_document.h"
#include "pdf/page_tree.h"
#include "pdf/scanner.h"
#include "pdf/text_lines.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"
#include "tests/support/document_support.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/reference_inflate.h"
#include "tests/support/reference_schedule.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fixture::source_path;

// One Flate image to decode.
struct FlateImage {
    std::string what;
    std::string stream;
    int32_t width;
    int32_t height;
    int32_t bits;
    int32_t gray;
};

// The stage a page's code belongs to, as the driver tells them apart.
enum Stage { DECODE_STAGE, WRITE_STAGE };

// A page's answer: its stage and code, and the samples its writer reads
// (each sample the writer would read, missing ones as 0), with the length
// it is handed up to the samples the image promises.
struct PageAnswer {
    Stage stage;
    int code;
    long long handed;
    std::string samples;
};

// Bytes of samples the image promises, or -1 (as the driver counts them).
long long promised_bytes(const FlateImage& image)
{
    if (image.width <= 0 || image.height <= 0 || image.bits <= 0 || image.bits > 16)
        return -1;
    long long row = (static_cast<long long>(image.width) * (image.gray != 0 ? 1 : 3) * image.bits +
                     7) / 8;
    return row > (1LL << 40) / image.height ? 1LL << 40 : row * image.height;
}

// What the writer reads of `length` bytes at `data` for the image: its
// promised samples, missing ones as 0. Empty when the writer refuses the
// layout (it reads nothing then).
std::string samples_read(const FlateImage& image, int layout, const unsigned char* data,
                         long long length)
{
    if (layout != 0)
        return std::string();
    long long promised = promised_bytes(image);
    std::string samples(static_cast<std::size_t>(promised), '\0');
    long long have = length < promised ? length : promised;
    if (have > 0)
        std::memcpy(&samples[0], data, static_cast<std::size_t>(have));
    return samples;
}

PageAnswer old_answer(const FlateImage& image, int layout, long long largest_capacity,
                      const fixture::ScheduleAnswer& schedule)
{
    PageAnswer answer{};
    if (schedule.code != 0) {
        answer.stage = DECODE_STAGE;
        answer.code = schedule.code;
        return answer;
    }
    (void)largest_capacity;
    answer.stage = WRITE_STAGE;
    answer.code = layout;
    if (layout == 0) {
        long long promised = promised_bytes(image);
        answer.handed =
            schedule.decoded_length < promised ? schedule.decoded_length : promised;
        answer.samples =
            samples_read(image, layout, schedule.decoded.data(), schedule.decoded_length);
    }
    return answer;
}

PageAnswer new_answer(const FlateImage& image, int layout, long long largest_capacity,
                      int& decode_calls, long long& largest_buffer)
{
    PageAnswer answer{};
    long blocks = heap_live_blocks();
    FlateStream page;
    page.stream = reinterpret_cast<const Byte*>(image.stream.data());
    page.length = static_cast<int32_t>(image.stream.size());
    page.width = image.width;
    page.height = image.height;
    page.bits = image.bits;
    page.gray = image.gray;
    page.layout = layout;
    FlateSamples out;
    out.length = -1;
    out.decode_calls = decode_calls;
    out.largest_buffer = largest_buffer;
    int code = decode_flate_page_within(page, largest_capacity, out);
    decode_calls = out.decode_calls;
    largest_buffer = out.largest_buffer;
    Byte* samples = out.samples;
    int32_t samples_length = out.length;
    if (code != 0) {
        EXPECT_EQ(samples, nullptr);
        EXPECT_EQ(heap_live_blocks(), blocks);
        answer.stage = DECODE_STAGE;
        answer.code = code;
        return answer;
    }
    answer.stage = WRITE_STAGE;
    answer.code = layout;
    if (layout == 0) {
        answer.handed = samples_length;
        answer.samples = samples_read(image, layout, samples, samples_length);
        EXPECT_LE(largest_buffer, promised_bytes(image));
    } else {
        EXPECT_EQ(samples, nullptr);
        EXPECT_EQ(samples_length, 0);
        EXPECT_EQ(largest_buffer, 0);
    }
    heap_free(samples);
    EXPECT_EQ(heap_live_blocks(), blocks);
    return answer;
}

// How many pages were compared, and the pages that now fail by the size
// rule where the schedule failed them in decoding.
struct Tally {
    int compared = 0;
    int skipped = 0;
    std::vector<std::string> size_rule_instead;
};

// Compares the two answers for `image` under both output formats and
// each capacity limit.
void compare(const FlateImage& image, Tally& tally)
{
    const long long length = static_cast<long long>(image.stream.size());
    // The schedule decodes again for every step below the limit: for long
    // streams only the first steps.
    std::vector<long long> limits = {LARGEST_DECODE_CAPACITY};
    for (long long factor : {20LL, 35LL, 60LL, 200LL})
        if (length > 0 && (factor <= 35 || length <= 100000))
            limits.push_back(factor * length + 7);
    for (int format : {FLATE_AS_BMP, FLATE_AS_PNG}) {
        int layout = check_flate_layout(format, image.width, image.height, image.bits, image.gray);
        for (long long limit : limits) {
            SCOPED_TRACE(image.what + (format == FLATE_AS_PNG ? ", PNG" : ", BMP") +
                         ", largest capacity " + std::to_string(limit));
            fixture::ScheduleAnswer schedule = fixture::reference_flate_page(
                reinterpret_cast<const unsigned char*>(image.stream.data()),
                static_cast<int32_t>(length), image.width, image.height, image.bits, image.gray,
                limit);
            if (schedule.code == fixture::REFERENCE_BUFFER_TOO_LARGE) {
                ++tally.skipped;
                continue;
            }
            int calls = 0;
            long long largest = 0;
            PageAnswer before = old_answer(image, layout, limit, schedule);
            PageAnswer after = new_answer(image, layout, limit, calls, largest);
            ++tally.compared;
            EXPECT_LE(calls, 1);
            if (before.stage == DECODE_STAGE && after.stage == WRITE_STAGE &&
                after.code == BMP_TOO_LARGE) {
                // Refused by its dimensions before any decoding.
                EXPECT_EQ(calls, 0);
                std::string line = image.what + ": " + std::to_string(before.code) + " -> " +
                                   std::to_string(after.code);
                if (tally.size_rule_instead.empty() || tally.size_rule_instead.back() != line)
                    tally.size_rule_instead.push_back(line);
                continue;
            }
            EXPECT_EQ(after.stage, before.stage);
            EXPECT_EQ(after.code, before.code);
            EXPECT_EQ(after.handed, before.handed);
            EXPECT_TRUE(after.samples == before.samples) << "the samples differ";
        }
    }
}

void report(const char* what, const Tally& tally)
{
    std::printf("%s: %d answers compared, %d not (the schedule's buffer too large to try)\n",
                what, tally.compared, tally.skipped);
    for (const std::string& line : tally.size_rule_instead)
        std::printf("  size rule instead of the decoder: %s\n", line.c_str());
}

std::string zlib(const std::string& data, int level = 9)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &size,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), level);
    packed.resize(size);
    return packed;
}

std::string noise(std::size_t count, unsigned seed)
{
    std::string out(count, '\0');
    for (char& c : out) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

// Gray 8-bit images of `width` x `height` over `stream`.
FlateImage gray(const std::string& what, const std::string& stream, int32_t width, int32_t height)
{
    return FlateImage{what, stream, width, height, 8, 1};
}

TEST(FlatePage, EachBranchOfTheScheduleGivesTheSameAnswer)
{
    const std::string blank(64 * 64, '\xEE');
    const std::string busy = noise(48 * 40 * 3, 7);
    const std::string whole = zlib(blank);
    std::string corrupt = zlib(busy);
    corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
    std::string bad_check = whole;
    bad_check.back() = static_cast<char>(bad_check.back() ^ 1);
    const std::string long_blank = zlib(blank + std::string(3 << 20, '\x01'));
    std::string long_corrupt_end = long_blank;
    long_corrupt_end.back() = static_cast<char>(long_corrupt_end.back() ^ 1);
    const std::string bomb = fixture::zlib_zeros(40LL << 20);

    const std::vector<FlateImage> rows = {
        gray("samples exactly", whole, 64, 64),
        gray("fewer samples than the image", whole, 64, 80),
        gray("more samples than the image", whole, 64, 40),
        gray("one sample short of the image", zlib(std::string(64 * 64 - 1, 'a')), 64, 64),
        gray("one sample over the image", zlib(std::string(64 * 64 + 1, 'a')), 64, 64),
        {"RGB noise exactly", zlib(busy), 48, 40, 8, 0},
        {"RGB noise, stored blocks", zlib(busy, 0), 48, 40, 8, 0},
        {"1-bit gray", zlib(std::string(8 * 64, '\x5A')), 64, 64, 1, 1},
        {"4-bit RGB", zlib(noise(3 * 10 * 9 / 2, 3)), 10, 9, 4, 0},
        {"corrupt in the middle", corrupt, 48, 40, 8, 0},
        {"corrupt check value", bad_check, 64, 64, 8, 1},
        gray("cut short", whole.substr(0, whole.size() / 2), 64, 64),
        gray("cut to its header", whole.substr(0, 2), 64, 64),
        gray("one byte", "x", 64, 64),
        gray("not zlib at all", noise(500, 9), 64, 64),
        gray("followed by other bytes", whole + "trailing bytes", 64, 64),
        gray("two streams in a row", whole + zlib("second"), 64, 64),
        gray("inflates far beyond its samples", long_blank, 64, 64),
        gray("inflates far, then a bad check value", long_corrupt_end, 64, 64),
        gray("inflates far, image as long as the data", long_blank, 64, (64 * 64 + (3 << 20)) / 64),
        gray("a bomb of zeros under a small image", bomb, 100, 100),
        gray("a bomb of zeros under its own size", bomb, 1024, 40 * 1024),
        {"16 bits, decodes", whole, 32, 64, 16, 1},
        {"16 bits, corrupt", corrupt, 32, 64, 16, 1},
        {"3 bits, decodes", whole, 64, 64, 3, 1},
        gray("zero width, decodes", whole, 0, 64),
        gray("zero width, corrupt", corrupt, 0, 64),
        gray("negative height, cut short", whole.substr(0, 10), 64, -3),
        gray("promises more than 1040 times the stream", whole, 64, 64 * 1000),
        // Bitmaps of 2 GiB or more, over streams long enough to hold their
        // samples: the two pages the writer's size rule now refuses before
        // decoding. Where the schedule reached its end within the limits
        // tried, or met the damage, it failed them in decoding.
        gray("bitmap too large, decodes", fixture::zlib_zeros(800LL << 20), 30000, 24000),
        gray("bitmap too large, corrupt", corrupt + std::string(5 << 19, 'x'), 46341, 46341),
    };
    Tally tally;
    for (const FlateImage& image : rows) {
        SCOPED_TRACE(image.what);
        compare(image, tally);
    }
    report("crafted streams", tally);
    EXPECT_FALSE(tally.size_rule_instead.empty());
    for (const std::string& line : tally.size_rule_instead)
        EXPECT_EQ(line.compare(0, 17, "bitmap too large,"), 0) << line;
}

TEST(FlatePage, EveryStoredFlateStreamGivesTheSameAnswer)
{
    const std::string dir = source_path({"fuzz", "corpus", "inflate"});
    std::vector<std::string> names = fixture::list_dir(dir);
    ASSERT_FALSE(names.empty());
    Tally tally;
    for (const std::string& name : names) {
        std::string stream = fixture::read_file(fixture::join_path(dir, name));
        // Its decoded length, as far as the reference decoding gets.
        std::vector<unsigned char> out(1 << 22);
        int32_t size = static_cast<int32_t>(out.size());
        int32_t written = 0;
        fixture::reference_inflate(reinterpret_cast<const unsigned char*>(stream.data()),
                                   static_cast<int32_t>(stream.size()), out.data(), size, written);
        const int32_t t = written > 0 ? written : 1;
        const std::vector<FlateImage> images = {
            gray(name + " as long as its data", stream, t, 1),
            gray(name + " one byte shorter", stream, t > 1 ? t - 1 : 1, 1),
            gray(name + " one byte longer", stream, t + 1, 1),
            gray(name + " half as long", stream, t / 2 > 0 ? t / 2 : 1, 1),
            gray(name + " two chunks longer", stream, t + 2048, 1),
            {name + " 1-bit, as long", stream, 8 * t, 1, 1, 1},
            {name + " 16 bits", stream, t, 1, 16, 1},
            gray(name + " no width", stream, 0, 1),
        };
        for (const FlateImage& image : images)
            compare(image, tally);
    }
    report("fuzz/corpus/inflate", tally);
    EXPECT_TRUE(tally.size_rule_instead.empty());
}

// Every Flate page of the document `bytes` that the locator finds, read as
// the driver reads it.
std::vector<FlateImage> flate_pages_of(const std::string& what, const std::string& bytes)
{
    std::vector<FlateImage> images;
    const Byte* begin = reinterpret_cast<const Byte*>(bytes.data());
    Document document;
    ReadError error = {STAGE_NONE, 0};
    if (bytes.empty() ||
        fixture::open_document_bytes(begin, begin + bytes.size(), document, error) != 0)
        return images;
    int count = read_document_pages(document, false, error);
    // A tree that claims more pages than it lists ends with its list.
    const int most = 1000;
    const Byte* next = document.pages_begin();
    const Byte* line_begin = nullptr;
    const Byte* line_end = nullptr;
    for (int i = 0; i < count && i < most && next_line(next, document.pages_end(), line_begin,
                                                        line_end);
         ++i) {
        PageImage image;
        int code = locate_document_page(document, line_begin, image);
        if (code == -1)
            break;
        if (code != 0 || image.filter_kind != FILTER_FLATE)
            continue;
        images.push_back(FlateImage{what + " page " + std::to_string(i + 1),
                                    std::string(reinterpret_cast<const char*>(image.stream),
                                                static_cast<std::size_t>(image.length)),
                                    image.width, image.height, image.bits_per_component,
                                    image.gray});
    }
    return images;
}

TEST(FlatePage, EveryFlatePageOfTheStoredDocumentsGivesTheSameAnswer)
{
    struct Folder {
        std::vector<std::string> parts;
        bool pdf_only;
    };
    const Folder folders[] = {
        {{"examples"}, true},
        {{"tests", "fixtures", "bad"}, true},
        {{"fuzz", "corpus", "extract"}, false},
    };
    int documents = 0;
    int pages = 0;
    Tally tally;
    for (const Folder& folder : folders) {
        const std::string dir = source_path(folder.parts);
        for (const std::string& name : fixture::list_dir(dir)) {
            if (folder.pdf_only && (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0))
                continue;
            ++documents;
            for (const FlateImage& image :
                 flate_pages_of(name, fixture::read_file(fixture::join_path(dir, name)))) {
                ++pages;
                compare(image, tally);
            }
        }
    }
    std::printf("%d documents, %d Flate pages\n", documents, pages);
    report("stored documents", tally);
    EXPECT_GT(pages, 10);
    EXPECT_TRUE(tally.size_rule_instead.empty());
}

}  // namespace
