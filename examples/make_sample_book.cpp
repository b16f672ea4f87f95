// Writes the bundled example document, examples/sample-book.pdf, or checks
// that a file is exactly what it would write.
//
//   make_sample_book OUT.pdf           writes the example to OUT.pdf
//   make_sample_book --check FILE.pdf  exit 0 when FILE.pdf is byte for byte
//                                      the example, else one line and exit 1
//
// The example is a thirteen-page book in the image-to-PDF tool's layout: eight
// JPEG pages (colour and gray, one on an A4 media box, one turned by
// "/Rotate 90") and five Flate pages in several sample depths, each page one
// picture drawn here by code; an outline with a nested group and a Japanese
// title; and an information dictionary naming the tool as producer.
//
// Everything is integer arithmetic with fixed seeds, and the JPEG encoder and
// zlib are deterministic, so every build on every system writes the same bytes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/jpeg_encoder.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

namespace {

struct Rgb {
    int r, g, b;
};

// An RGB or gray picture, 3 or 1 bytes per pixel, rows top to bottom.
struct Picture {
    int width;
    int height;
    bool gray;
    std::vector<int> samples;  // 0..255 each

    Picture(int w, int h, bool g) : width(w), height(h), gray(g), samples(size_t(w) * h * (g ? 1 : 3)) {}
    void set(int x, int y, Rgb c) {
        size_t at = (size_t(y) * width + x) * 3;
        samples[at] = c.r;
        samples[at + 1] = c.g;
        samples[at + 2] = c.b;
    }
    void set(int x, int y, int v) { samples[size_t(y) * width + x] = v; }
    std::string bytes() const {
        std::string out;
        out.reserve(samples.size());
        for (int v : samples) out += static_cast<char>(v < 0 ? 0 : (v > 255 ? 255 : v));
        return out;
    }
};

// Integer square root: the largest r with r * r <= n.
int isqrt(long n) {
    long r = 0;
    long bit = 1L << 30;
    while (bit > n) bit >>= 2;
    while (bit != 0) {
        if (n >= r + bit) {
            n -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<int>(r);
}

// a + (b - a) * t / d, per channel.
Rgb mix(Rgb a, Rgb b, int t, int d) {
    return {a.r + (b.r - a.r) * t / d, a.g + (b.g - a.g) * t / d, a.b + (b.b - a.b) * t / d};
}

// Fully saturated colour for a hue of 0..1535 (six sectors of 256).
Rgb hue_colour(int hue) {
    int sector = hue / 256;
    int f = hue % 256;
    switch (sector) {
        case 0: return {255, f, 0};
        case 1: return {255 - f, 255, 0};
        case 2: return {0, 255, f};
        case 3: return {0, 255 - f, 255};
        case 4: return {f, 0, 255};
        default: return {255, 0, 255 - f};
    }
}

// A pseudo-angle of (dx, dy) in 0..1535, rising counter-clockwise; not a
// true angle but smooth and monotonic, which is all a colour wheel needs.
int pseudo_angle(int dx, int dy) {
    int ax = dx < 0 ? -dx : dx;
    int ay = dy < 0 ? -dy : dy;
    if (ax + ay == 0) return 0;
    int q = 384 * ay / (ax + ay);  // 0..384 within a quadrant
    if (dx >= 0 && dy >= 0) return q;
    if (dx < 0 && dy >= 0) return 768 - q;
    if (dx < 0) return (768 + q) % 1536;
    return (1536 - q) % 1536;
}

// A fixed-seed linear congruential generator.
struct Random {
    unsigned long state;
    int next(int bound) {
        state = (state * 1103515245UL + 12345UL) & 0x7FFFFFFFUL;
        return static_cast<int>((state >> 8) % static_cast<unsigned long>(bound));
    }
};

// ---- Pictures -------------------------------------------------------------------

Picture sunset() {
    Picture p(480, 360, false);
    const int horizon = 230;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            Rgb c = y < 150 ? mix({40, 20, 90}, {200, 70, 110}, y, 150)
                            : mix({200, 70, 110}, {255, 170, 70}, y - 150, horizon - 150);
            if (y >= horizon) c = {255, 170, 70};
            // Sun with a soft glow.
            long dx = x - 300, dy = y - 205;
            int d = isqrt(dx * dx + dy * dy);
            if (d < 46) {
                c = {255, 235, 150};
            } else if (d < 110) {
                c = mix({255, 225, 140}, c, d - 46, 64);
            }
            // Far hills, then near hills, each a row of parabolic bumps.
            int far_top = 400;
            const int far_hills[][2] = {{60, 200}, {190, 215}, {330, 195}, {460, 210}};
            for (const auto& h : far_hills) {
                int top = h[1] + (x - h[0]) * (x - h[0]) / 180;
                if (top < far_top) far_top = top;
            }
            if (y >= far_top) c = mix({120, 60, 110}, {80, 40, 80}, y - far_top < 80 ? y - far_top : 80, 80);
            int near_top = 400;
            const int near_hills[][2] = {{0, 255}, {150, 270}, {280, 285}, {420, 250}};
            for (const auto& h : near_hills) {
                int top = h[1] + (x - h[0]) * (x - h[0]) / 260;
                if (top < near_top) near_top = top;
            }
            if (y >= near_top) c = mix({50, 90, 40}, {20, 45, 25}, y - near_top < 100 ? y - near_top : 100, 100);
            p.set(x, y, c);
        }
    return p;
}

Picture checkerboard() {
    Picture p(400, 300, false);
    const Rgb palette[6] = {{220, 40, 40}, {240, 160, 30}, {230, 220, 40},
                            {50, 170, 70}, {40, 100, 210}, {140, 60, 180}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            int i = x / 50, j = y / 50;
            Rgb c = (i + j) % 2 == 0 ? palette[(i + 2 * j) % 6] : Rgb{235, 235, 225};
            p.set(x, y, c);
        }
    return p;
}

Picture rings() {
    Picture p(360, 360, false);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            long dx = x - 180, dy = y - 180;
            int d = isqrt(dx * dx + dy * dy);
            int ring = d / 18;
            Rgb c = ring % 2 == 0 ? hue_colour((ring * 150) % 1536) : Rgb{250, 250, 245};
            if (d >= 180) c = {30, 30, 40};
            p.set(x, y, c);
        }
    return p;
}

Picture colour_wheel() {
    Picture p(360, 360, false);
    const int radius = 165;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            int dx = x - 180, dy = 180 - y;
            int d = isqrt(long(dx) * dx + long(dy) * dy);
            Rgb c{255, 255, 255};
            if (d <= radius) c = mix({255, 255, 255}, hue_colour(pseudo_angle(dx, dy)), d, radius);
            else if (d <= radius + 3) c = {60, 60, 60};
            p.set(x, y, c);
        }
    return p;
}

Picture stripes() {
    Picture p(480, 320, false);
    const Rgb palette[8] = {{230, 50, 50},  {245, 150, 40}, {240, 225, 60}, {70, 190, 80},
                            {40, 170, 200}, {50, 90, 200},  {130, 70, 190}, {245, 245, 240}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.set(x, y, palette[((x + y) / 30) % 8]);
    return p;
}

Picture gray_shapes() {
    Picture p(400, 300, true);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            int v = x * 255 / (p.width - 1);
            long dx = x - 130, dy = y - 150;
            if (dx * dx + dy * dy < 80L * 80L) v = 255 - v;  // disc with the gradient reversed
            // A triangle on the right, apex up.
            int apex_x = 290, top = 60, bottom = 250;
            if (y >= top && y <= bottom) {
                int half = (y - top) * 80 / (bottom - top);
                if (x >= apex_x - half && x <= apex_x + half) v = 30;
            }
            p.set(x, y, v);
        }
    return p;
}

// A page of text as seen from afar: a heading bar and lines of word bars.
Picture text_page() {
    Picture p(300, 420, true);
    for (int& v : p.samples) v = 245;
    auto bar = [&](int x0, int y0, int x1, int y1, int v) {
        for (int y = y0; y < y1 && y < p.height; ++y)
            for (int x = x0; x < x1 && x < p.width; ++x) p.set(x, y, v);
    };
    bar(30, 30, 210, 48, 40);
    Random random{20240601UL};
    int y = 70;
    for (int line = 0; y + 7 < 390; ++line) {
        bool last_of_paragraph = line % 7 == 6;
        int right = last_of_paragraph ? 90 + random.next(120) : 270;
        int x = line % 7 == 0 ? 44 : 30;
        while (x < right) {
            int word = 10 + random.next(36);
            if (x + word > right) word = right - x;
            bar(x, y, x + word, y + 7, 70 + random.next(30));
            x += word + 6;
        }
        y += last_of_paragraph ? 22 : 13;
    }
    return p;
}

Picture night() {
    Picture p(400, 300, false);
    Random random{7UL};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.set(x, y, mix({5, 10, 40}, {40, 60, 120}, y, p.height));
    for (int k = 0; k < 90; ++k) {
        int x = random.next(p.width), y = random.next(200);
        int v = 160 + random.next(95);
        p.set(x, y, Rgb{v, v, v - 20});
        if (k % 9 == 0 && x + 1 < p.width) p.set(x + 1, y, Rgb{v, v, v - 20});
    }
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            long dx = x - 300, dy = y - 70, ex = x - 318, ey = y - 60;
            if (dx * dx + dy * dy < 35L * 35L && ex * ex + ey * ey >= 32L * 32L)
                p.set(x, y, Rgb{250, 240, 200});  // crescent
            int peak = 140 + (x % 160 < 80 ? 80 - x % 160 : x % 160 - 80) * 2;  // saw-tooth ridge
            if (y > peak) p.set(x, y, mix({30, 30, 45}, {10, 10, 15}, y - peak, p.height - peak + 1));
        }
    return p;
}

// ---- Flate pictures, packed in the PDF sample layout ----------------------------

// Packs `values` (each 0 .. 2^bits - 1, `per_row` per row) most significant
// bit first, every row starting on a byte.
std::string pack(const std::vector<int>& values, int per_row, int bits) {
    std::string out;
    for (size_t row = 0; row * per_row < values.size(); ++row) {
        unsigned acc = 0;
        int filled = 0;
        for (int i = 0; i < per_row; ++i) {
            acc = (acc << bits) | static_cast<unsigned>(values[row * per_row + i]);
            filled += bits;
            if (filled == 8) {
                out += static_cast<char>(acc);
                acc = 0;
                filled = 0;
            }
        }
        if (filled > 0) out += static_cast<char>(acc << (8 - filled));
    }
    return out;
}

// 1-bit gray: a ring, a cross and a frame, black (0) on white (1).
fixture::FixturePage bilevel_page() {
    const int w = 237, h = 160;  // an odd width, so rows end inside a byte
    std::vector<int> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            long dx = x - 80, dy = y - 80;
            long d2 = dx * dx + dy * dy;
            bool black = (d2 < 60L * 60L && d2 >= 48L * 48L) || (x >= 74 && x < 86 && y >= 30 && y < 130) ||
                         (y >= 74 && y < 86 && x >= 30 && x < 130) || x < 4 || y < 4 || x >= w - 4 ||
                         y >= h - 4 || (x >= 160 && x < 220 && y >= 40 && y < 120 && ((x / 6 + y / 6) % 2 == 0));
            v.push_back(black ? 0 : 1);
        }
    return fixture::flate_page(w, h, 1, true, pack(v, w, 1));
}

// 8-bit gray: a radial gradient.
fixture::FixturePage gray8_page() {
    const int w = 192, h = 128;
    std::vector<int> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            long dx = x - 96, dy = y - 64;
            int d = isqrt(dx * dx + dy * dy);
            v.push_back(d >= 115 ? 0 : 255 - d * 255 / 115);
        }
    return fixture::flate_page(w, h, 8, true, pack(v, w, 8));
}

// 8-bit RGB: seven colour bars over a gray ramp.
fixture::FixturePage rgb8_page() {
    const int w = 196, h = 128;
    const Rgb bars[7] = {{192, 192, 192}, {192, 192, 0}, {0, 192, 192}, {0, 192, 0},
                         {192, 0, 192},   {192, 0, 0},   {0, 0, 192}};
    std::vector<int> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb c = y < 96 ? bars[x / 28] : Rgb{x * 255 / (w - 1), x * 255 / (w - 1), x * 255 / (w - 1)};
            v.push_back(c.r);
            v.push_back(c.g);
            v.push_back(c.b);
        }
    return fixture::flate_page(w, h, 8, false, pack(v, w * 3, 8));
}

// 4-bit gray: sixteen steps, light to dark on top and the other way below.
fixture::FixturePage gray4_page() {
    const int w = 161, h = 96;
    std::vector<int> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int step = x * 16 / w;
            v.push_back(y < h / 2 ? 15 - step : step);
        }
    return fixture::flate_page(w, h, 4, true, pack(v, w, 4));
}

// 2-bit RGB: the 64 colours of four levels per channel, in an 8 x 8 grid.
fixture::FixturePage rgb2_page() {
    const int w = 131, h = 128;
    std::vector<int> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int cell = (y / 16) * 8 + (x * 8 / w);
            v.push_back(cell / 16);
            v.push_back((cell / 4) % 4);
            v.push_back(cell % 4);
        }
    return fixture::flate_page(w, h, 2, false, pack(v, w * 3, 2));
}

fixture::FixturePage jpeg_of(const Picture& p, int quality) {
    return fixture::jpeg_page(p.width, p.height,
                              fixture::encode_jpeg(p.bytes(), p.width, p.height, p.gray, quality), p.gray);
}

// ---- The book ---------------------------------------------------------------------

std::string sample_book() {
    std::vector<fixture::FixturePage> pages;
    pages.push_back(jpeg_of(sunset(), 85));        // 1  cover
    pages.push_back(jpeg_of(checkerboard(), 85));  // 2
    pages.push_back(jpeg_of(rings(), 85));         // 3
    pages.push_back(jpeg_of(colour_wheel(), 85));  // 4
    pages.push_back(jpeg_of(stripes(), 80));       // 5
    pages.push_back(jpeg_of(gray_shapes(), 85));   // 6  gray JPEG
    fixture::FixturePage text = jpeg_of(text_page(), 75);
    text.media_box_width = "595.28";  // an A4 page
    text.media_box_height = "841.89";
    pages.push_back(text);                         // 7
    pages.push_back(bilevel_page());               // 8  Flate, gray 1-bit
    pages.push_back(gray8_page());                 // 9  Flate, gray 8-bit
    pages.push_back(rgb8_page());                  // 10 Flate, RGB 8-bit
    pages.push_back(gray4_page());                 // 11 Flate, gray 4-bit
    pages.push_back(rgb2_page());                  // 12 Flate, RGB 2-bit
    fixture::FixturePage turned = jpeg_of(night(), 85);
    turned.rotate = 90;
    pages.push_back(turned);                       // 13 shown turned

    // Outline (extra object k is {extra:k}):
    //   0 root
    //   1 表紙 (cover)                      -> page 1
    //   2 Pictures                          -> page 2
    //     3 Rings                           -> page 3
    //     4 Colour wheel                    -> page 4
    //     5 Stripes                         -> page 5
    //   6 Text page                         -> page 7
    //   7 Flate images                      -> page 8
    //   8 第1章 (chapter 1)                 -> page 13
    fixture::TarnelOptions options;
    options.catalog_extra = "/Outlines {extra:0} 0 R\n/PageMode /UseOutlines\n";
    options.info_extra = "/Title (Sample book)\n";
    auto item = [](const std::string& title, int page, const std::string& links) {
        return "<<\n/Title " + title + "\n/Dest [ {page:" + std::to_string(page) + "} 0 R /Fit ]\n" +
               links + ">>";
    };
    options.extra_objects = {
        "<<\n/Type /Outlines\n/First {extra:1} 0 R\n/Last {extra:8} 0 R\n/Count 8\n>>",
        item("<FEFF88687D19>", 0, "/Parent {extra:0} 0 R\n/Next {extra:2} 0 R\n"),
        item("(Pictures)", 1,
             "/Parent {extra:0} 0 R\n/Prev {extra:1} 0 R\n/Next {extra:6} 0 R\n"
             "/First {extra:3} 0 R\n/Last {extra:5} 0 R\n/Count 3\n"),
        item("(Rings)", 2, "/Parent {extra:2} 0 R\n/Next {extra:4} 0 R\n"),
        item("(Colour wheel)", 3, "/Parent {extra:2} 0 R\n/Prev {extra:3} 0 R\n/Next {extra:5} 0 R\n"),
        item("(Stripes)", 4, "/Parent {extra:2} 0 R\n/Prev {extra:4} 0 R\n"),
        item("(Text page)", 6, "/Parent {extra:0} 0 R\n/Prev {extra:2} 0 R\n/Next {extra:7} 0 R\n"),
        item("(Flate images)", 7, "/Parent {extra:0} 0 R\n/Prev {extra:6} 0 R\n/Next {extra:8} 0 R\n"),
        item("<FEFF7B2C00317AE0>", 12, "/Parent {extra:0} 0 R\n/Prev {extra:7} 0 R\n"),
    };
    return fixture::tarnel_pdf(pages, options);
}

int usage() {
    std::fprintf(stderr,
                 "usage: make_sample_book OUT.pdf\n"
                 "       make_sample_book --check FILE.pdf\n");
    return 2;
}

}  // namespace

// Exit codes: 0 done (or the file is current), 1 the file differs or cannot
// be written, 2 wrong arguments.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
        bool ok = false;
        std::string existing = fixture::read_file(argv[2], &ok);
        if (!ok || existing != sample_book()) {
            std::printf("%s differs from what make_sample_book writes; regenerate it with: "
                        "make_sample_book %s\n",
                        argv[2], argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') return usage();
    if (!fixture::write_file(argv[1], sample_book())) {
        std::fprintf(stderr, "make_sample_book: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
