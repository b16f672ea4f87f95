// Writes the books the comparing benchmark (scripts/bench.sh) times, with
// the project's own fixture writer, into a folder:
//
//   small-10000.pdf  10,000 pages of small JPEG images
//   small-100.pdf    100 pages of the same images
//   large-jpeg.pdf   200 pages of large JPEG images (about 440 KB each)
//   gray-scans.pdf   40 A4 pages at 300 dpi, 8-bit gray, lines of dark
//                    glyph-like strokes on paper with a little grain
//   rgb-pages.pdf    20 A4 pages at 150 dpi, 8-bit RGB, smooth colour with
//                    light grain and a few hard-edged shapes
//   blank-pages.pdf  40 A4 pages at 300 dpi, 8-bit gray, white but for a
//                    mark in one corner
//   bilevel-scans.pdf 40 A4 pages at 300 dpi, 1-bit, lines of glyphs
//   outline-10000.pdf 10,000 small JPEG pages, one bookmark each
//   huge-gray.pdf    one Flate page of 24495 x 24495 8-bit gray (600 MB
//                    of samples, all 0) in a file of 584 KB, for the
//                    peak memory of one huge page (not in the default set)
//   huge-rgb.pdf     one Flate page of 14142 x 14142 8-bit RGB, the same
//                    600 MB (not in the default set)
//
// and the pictures of two books that scripts/bench.sh and
// scripts/compare-runs.sh have img2pdf make (their layout is img2pdf's,
// which the Tarnel reader refuses: vexlor -a reads them), each a folder of
// one file a page:
//
//   img2pdf-jpeg/    200 large JPEG pictures (those of large-jpeg.pdf)
//   img2pdf-gray/    40 8-bit gray A4 300 dpi scans as PNG files (those of
//                    gray-scans.pdf)
//
//   make_books FOLDER [BOOK...]
//
// FOLDER must exist. Each BOOK is one of the names above without its
// ".pdf" or "/" (make_books out small-100 img2pdf-gray writes
// out/small-100.pdf and the folder out/img2pdf-gray/); no BOOK makes all
// of them but the huge ones. One line is printed for each book (its path
// and size) or folder (its path and picture count). Exit status: 0; 1 when a file or folder
// cannot be written; 2 for no FOLDER or a name that is no book.
//
// Pages repeat a few distinct pictures: compressing each page anew would
// only make the generation slow, and no reader keeps pictures across pages.
// Every picture comes from a fixed-seed generator, so the books are the same
// on every run.
#include "extract/png_writer.h"
#include "platform/heap.h"
#include "platform/platform.h"
#include "tests/support/jpeg_encoder.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using fixture::FixturePage;

namespace {

// A4 at 300 and at 150 dots per inch.
const int A4_300_WIDTH = 2480;
const int A4_300_HEIGHT = 3508;
const int A4_150_WIDTH = 1240;
const int A4_150_HEIGHT = 1754;

// The sides of the one-page books of huge images: 600 MB of samples each
// (24495 x 24495 gray, 14142 x 14142 RGB).
const int HUGE_GRAY_SIDE = 24495;
const int HUGE_RGB_SIDE = 14142;

// A fixed-seed xorshift generator.
struct Random {
    uint32_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // 0 .. n-1
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// A gray page: paper (254 or 255 here and there, as a scanner leaves it)
// with lines of glyphs. Each glyph is a few dark strokes with a one-pixel
// soft edge, so the text has the mid-tones of a real scan.
std::string gray_text_page(int width, int height, uint32_t seed, bool grain)
{
    std::string pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                       '\xFF');
    Random random{seed};
    if (grain) {
        std::size_t i = 0;
        while (i < pixels.size()) {
            pixels[i] = static_cast<char>(250 + random.below(5));
            i += 1 + static_cast<std::size_t>(random.below(64));
        }
    }
    auto dab = [&](int x, int y, int value) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        char& p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)];
        if (static_cast<unsigned char>(p) > value)
            p = static_cast<char>(value);
    };
    const int margin = width / 10;
    const int glyph_height = height / 110;
    const int line_pitch = glyph_height * 2;
    for (int top = height / 12; top + glyph_height < height - height / 12; top += line_pitch) {
        int x = margin;
        while (x < width - margin) {
            int glyph_width = glyph_height / 2 + random.below(glyph_height / 2 + 1);
            if (random.below(7) == 0) {
                x += glyph_width;   // a space between words
                continue;
            }
            int strokes = 2 + random.below(3);
            for (int s = 0; s < strokes; ++s) {
                // A vertical, horizontal or slanted stroke, three pixels wide.
                int kind = random.below(3);
                int x0 = x + random.below(glyph_width);
                int y0 = top + random.below(glyph_height / 2 + 1);
                int length = glyph_height / 2 + random.below(glyph_height / 2 + 1);
                int ink = 20 + random.below(40);
                for (int t = 0; t < length; ++t) {
                    int px = kind == 0 ? x0 : kind == 1 ? x0 + t - length / 2 : x0 + t / 2;
                    int py = kind == 0 ? y0 + t : kind == 1 ? y0 + glyph_height / 2 : y0 + t;
                    for (int d = -2; d <= 2; ++d) {
                        int value = d == -2 || d == 2 ? 160 : ink;
                        if (kind == 1)
                            dab(px, py + d, value);
                        else
                            dab(px + d, py, value);
                    }
                }
            }
            x += glyph_width + glyph_height / 6;
        }
    }
    return pixels;
}

// A 1-bit page from a gray page: dark below the middle gray, packed eight
// pixels a byte, most significant first, 1 for white.
std::string bilevel_from_gray(const std::string& gray, int width, int height)
{
    const std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
    std::string bits(row * static_cast<std::size_t>(height), '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char v = static_cast<unsigned char>(
                gray[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)]);
            if (v >= 128)
                bits[static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) / 8] |=
                    static_cast<char>(0x80 >> (x % 8));
        }
    }
    return bits;
}

// An RGB picture: smooth colour ramps, a quarter of the pixels with grain
// of +-2, and a few
// hard-edged rectangles.
std::string rgb_picture(int width, int height, uint32_t seed)
{
    std::string pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3u,
                       '\0');
    Random random{seed};
    struct Box {
        int x0, y0, x1, y1;
        unsigned char r, g, b;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < 6; ++i) {
        int x0 = random.below(width);
        int y0 = random.below(height);
        boxes.push_back({x0, y0, x0 + width / 6, y0 + height / 8,
                         static_cast<unsigned char>(random.below(256)),
                         static_cast<unsigned char>(random.below(256)),
                         static_cast<unsigned char>(random.below(256))});
    }
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int r = 255 * x / width;
            int g = 255 * y / height;
            int b = 128 + (x - y) % 64;
            for (const Box& box : boxes) {
                if (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1) {
                    r = box.r;
                    g = box.g;
                    b = box.b;
                }
            }
            int grain = random.below(4) == 0 ? static_cast<int>(random.next() % 5u) - 2 : 0;
            auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
            pixels[at++] = static_cast<char>(clamp(r + grain));
            pixels[at++] = static_cast<char>(clamp(g + grain));
            pixels[at++] = static_cast<char>(clamp(b + grain));
        }
    }
    return pixels;
}

// A small JPEG picture, different for each seed.
FixturePage small_jpeg(uint32_t seed)
{
    const int side = 120;
    std::string pixels = rgb_picture(side, side, seed);
    return fixture::jpeg_page(side, side, fixture::encode_jpeg(pixels, side, side, false, 85));
}

// A large JPEG picture of about 440 KB.
FixturePage large_jpeg(uint32_t seed)
{
    const int width = 1600;
    const int height = 1200;
    std::string pixels = rgb_picture(width, height, seed);
    return fixture::jpeg_page(width, height,
                              fixture::encode_jpeg(pixels, width, height, false, 92));
}

// `count` pages cycling through `distinct`.
std::vector<FixturePage> cycle(const std::vector<FixturePage>& distinct, int count)
{
    std::vector<FixturePage> pages;
    pages.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        pages.push_back(distinct[static_cast<std::size_t>(i) % distinct.size()]);
    return pages;
}

std::vector<FixturePage> small_pages(int count)
{
    std::vector<FixturePage> distinct;
    for (uint32_t s = 1; s <= 8; ++s)
        distinct.push_back(small_jpeg(s * 7919u));
    return cycle(distinct, count);
}

// A flat outline: one item per page, "Chapter N" pointing at page N.
fixture::TarnelOptions outline_options(int count)
{
    fixture::TarnelOptions options;
    options.catalog_extra = "/Outlines {extra:0} 0 R\n/PageMode /UseOutlines\n";
    options.extra_objects.push_back("<<\n/Type /Outlines\n/First {extra:1} 0 R\n/Last {extra:" +
                                    std::to_string(count) + "} 0 R\n/Count " +
                                    std::to_string(count) + "\n>>");
    for (int i = 0; i < count; ++i) {
        std::string item = "<<\n/Title (Chapter " + std::to_string(i + 1) + ")\n/Dest [ {page:" +
                           std::to_string(i) + "} 0 R /Fit ]\n/Parent {extra:0} 0 R\n";
        if (i > 0)
            item += "/Prev {extra:" + std::to_string(i) + "} 0 R\n";
        if (i + 1 < count)
            item += "/Next {extra:" + std::to_string(i + 2) + "} 0 R\n";
        options.extra_objects.push_back(item + ">>");
    }
    return options;
}

std::string make_book(const std::string& name)
{
    if (name == "small-10000")
        return fixture::tarnel_pdf(small_pages(10000));
    if (name == "small-100")
        return fixture::tarnel_pdf(small_pages(100));
    if (name == "large-jpeg") {
        std::vector<FixturePage> distinct = {large_jpeg(11), large_jpeg(12), large_jpeg(13)};
        return fixture::tarnel_pdf(cycle(distinct, 200));
    }
    if (name == "gray-scans") {
        std::vector<FixturePage> distinct;
        for (uint32_t s = 1; s <= 4; ++s)
            distinct.push_back(fixture::flate_page(
                A4_300_WIDTH, A4_300_HEIGHT, 8, true,
                gray_text_page(A4_300_WIDTH, A4_300_HEIGHT, s * 104729u, true)));
        return fixture::tarnel_pdf(cycle(distinct, 40));
    }
    if (name == "rgb-pages") {
        std::vector<FixturePage> distinct;
        for (uint32_t s = 1; s <= 2; ++s)
            distinct.push_back(fixture::flate_page(A4_150_WIDTH, A4_150_HEIGHT, 8, false,
                                                   rgb_picture(A4_150_WIDTH, A4_150_HEIGHT,
                                                               s * 3571u)));
        return fixture::tarnel_pdf(cycle(distinct, 20));
    }
    if (name == "blank-pages") {
        std::string pixels(static_cast<std::size_t>(A4_300_WIDTH) * A4_300_HEIGHT, '\xFF');
        for (int y = 100; y < 140; ++y)
            for (int x = 2300; x < 2340; ++x)
                pixels[static_cast<std::size_t>(y) * A4_300_WIDTH + static_cast<std::size_t>(x)] =
                    '\x40';
        std::vector<FixturePage> distinct = {
            fixture::flate_page(A4_300_WIDTH, A4_300_HEIGHT, 8, true, pixels)};
        return fixture::tarnel_pdf(cycle(distinct, 40));
    }
    if (name == "bilevel-scans") {
        std::vector<FixturePage> distinct;
        for (uint32_t s = 1; s <= 4; ++s)
            distinct.push_back(fixture::flate_page(
                A4_300_WIDTH, A4_300_HEIGHT, 1, true,
                bilevel_from_gray(gray_text_page(A4_300_WIDTH, A4_300_HEIGHT, s * 7727u, false),
                                  A4_300_WIDTH, A4_300_HEIGHT)));
        return fixture::tarnel_pdf(cycle(distinct, 40));
    }
    if (name == "outline-10000")
        return fixture::tarnel_pdf(small_pages(10000), outline_options(10000));
    if (name == "huge-gray" || name == "huge-rgb") {
        // White samples would need a stream of their own; zeros are what a
        // stream of the most deflate allows inflates to.
        const bool gray = name == "huge-gray";
        const int side = gray ? HUGE_GRAY_SIDE : HUGE_RGB_SIDE;
        FixturePage page;
        page.filter = fixture::FIXTURE_FLATE;
        page.width = side;
        page.height = side;
        page.bits = 8;
        page.gray = gray;
        page.stream = fixture::zlib_zeros(static_cast<long long>(side) * side * (gray ? 1 : 3));
        return fixture::tarnel_pdf({page});
    }
    return std::string();
}

// The gray pages of gray-scans.pdf.
std::string gray_scan(uint32_t seed)
{
    return gray_text_page(A4_300_WIDTH, A4_300_HEIGHT, seed * 104729u, true);
}

// The picture files of a book img2pdf makes: `names` and `files` receive
// one entry a page. Result: false for a name that is no such book.
bool make_pictures(const std::string& name, std::vector<std::string>& names,
                   std::vector<std::string>& files)
{
    std::vector<std::string> distinct;
    int count = 0;
    const char* extension = nullptr;
    if (name == "img2pdf-jpeg") {
        for (uint32_t seed = 11; seed <= 13; ++seed) {
            const int width = 1600;
            const int height = 1200;
            distinct.push_back(fixture::encode_jpeg(rgb_picture(width, height, seed), width,
                                                    height, false, 92));
        }
        count = 200;
        extension = ".jpg";
    } else if (name == "img2pdf-gray") {
        for (uint32_t s = 1; s <= 4; ++s) {
            std::string pixels = gray_scan(s);
            Byte* file = nullptr;
            std::size_t size = 0;
            if (build_png(ImageSamples{reinterpret_cast<const Byte*>(pixels.data()),
                                        static_cast<int32_t>(pixels.size()), A4_300_WIDTH,
                                        A4_300_HEIGHT, 8, 1},
                          file, size) != 0)
                return false;
            distinct.push_back(std::string(reinterpret_cast<const char*>(file), size));
            heap_free(file);
        }
        count = 40;
        extension = ".png";
    } else {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        char file_name[32];
        std::snprintf(file_name, sizeof file_name, "page-%03d%s", i + 1, extension);
        names.push_back(file_name);
        files.push_back(distinct[static_cast<std::size_t>(i) % distinct.size()]);
    }
    return true;
}

const char* const BOOKS[] = {"small-10000",   "small-100",    "large-jpeg",   "gray-scans",
                             "rgb-pages",     "blank-pages",  "bilevel-scans", "outline-10000",
                             "img2pdf-jpeg",  "img2pdf-gray"};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_books FOLDER [BOOK...]\n");
        return 2;
    }
    std::vector<std::string> names;
    for (int i = 2; i < argc; ++i)
        names.push_back(argv[i]);
    if (names.empty())
        names.assign(std::begin(BOOKS), std::end(BOOKS));
    for (const std::string& name : names) {
        std::vector<std::string> picture_names;
        std::vector<std::string> pictures;
        if (make_pictures(name, picture_names, pictures)) {
            std::string folder = fixture::join_path(argv[1], name);
            if (platform_make_directory(folder.c_str()) != 0) {
                std::fprintf(stderr, "make_books: cannot make %s\n", folder.c_str());
                return 1;
            }
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                std::string path = fixture::join_path(folder, picture_names[i]);
                if (!fixture::write_file(path, pictures[i])) {
                    std::fprintf(stderr, "make_books: cannot write %s\n", path.c_str());
                    return 1;
                }
            }
            std::printf("%s/ %zu pictures\n", folder.c_str(), pictures.size());
            continue;
        }
        std::string pdf = make_book(name);
        if (pdf.empty()) {
            std::fprintf(stderr, "make_books: no book called %s\n", name.c_str());
            return 2;
        }
        std::string path = fixture::join_path(argv[1], name + ".pdf");
        if (!fixture::write_file(path, pdf)) {
            std::fprintf(stderr, "make_books: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s %zu bytes\n", path.c_str(), pdf.size());
    }
    return 0;
}
