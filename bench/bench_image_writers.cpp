// Prints how long the bitmap and PNG writers take on one page, and how
// large their files are: an A4 page scanned at 300 dpi in 8-bit gray
// (paper with sensor noise of one level, and of four, and lines of dark
// strokes), the page as 1-bit gray, and a half-size RGB photograph-like
// page.
//
//   bench_image_writers [ROUNDS]
//
// Figures only; nothing here passes or fails.
#include "tests/support/image_files.h"
#include "extract/bitmap_writer.h"
#include "extract/png_writer.h"

#include "tests/support/test_files.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

typedef std::vector<Byte> Bytes;

// A small generator, so that every run measures the same page.
static uint32_t next_random(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A scanned text page in 8-bit gray: slightly uneven paper with noise of
// up to `noise` levels either way, and lines of "words" made of dark
// strokes with soft edges.
static Bytes scanned_page(int width, int height, int noise_levels)
{
    Bytes page(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int paper = 236 + (x * 6) / width + (y * 4) / height;
            int noise = static_cast<int>(next_random(state) % (2 * noise_levels + 1)) -
                        noise_levels;
            page[static_cast<std::size_t>(y) * width + x] = static_cast<Byte>(paper + noise);
        }
    }
    const int margin = width / 12;
    for (int line_top = height / 14; line_top + 40 < height - height / 14; line_top += 50) {
        int x = margin;
        while (x < width - margin) {
            int word = 40 + static_cast<int>(next_random(state) % 160);
            for (int stroke = x; stroke < x + word && stroke < width - margin;
                 stroke += 6 + static_cast<int>(next_random(state) % 8)) {
                int top = line_top + static_cast<int>(next_random(state) % 10);
                int bottom = line_top + 28 + static_cast<int>(next_random(state) % 8);
                for (int y = top; y < bottom; ++y) {
                    for (int dx = 0; dx < 4; ++dx) {
                        int ink = dx == 0 || dx == 3 ? 120 : 35;
                        ink += static_cast<int>(next_random(state) % 11) - 5;
                        Byte& at = page[static_cast<std::size_t>(y) * width + stroke + dx];
                        if (ink < at)
                            at = static_cast<Byte>(ink);
                    }
                }
            }
            x += word + 25;
        }
    }
    return page;
}

// The page at 1 bit: dark below 128, packed most significant bit first.
static Bytes one_bit(const Bytes& gray, int width, int height)
{
    std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
    Bytes out(row * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (gray[static_cast<std::size_t>(y) * width + x] >= 128)
                out[y * row + x / 8] = static_cast<Byte>(out[y * row + x / 8] | (0x80 >> (x % 8)));
        }
    }
    return out;
}

// Smooth colour gradients with a little noise, as in a photograph.
static Bytes photo_page(int width, int height)
{
    Bytes page(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    uint32_t state = 777;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
            int n = static_cast<int>(next_random(state) % 5) - 2;
            page[at] = static_cast<Byte>((x * 255) / width / 2 + 60 + n);
            page[at + 1] = static_cast<Byte>((y * 255) / height / 2 + 40 + n);
            page[at + 2] = static_cast<Byte>(((x + y) * 255) / (width + height) / 2 + 80 + n);
        }
    }
    return page;
}

typedef int (*Writer)(const char*, const Byte*, int32_t, int32_t, int32_t, int32_t, int32_t);

// Writes the samples `rounds` times and prints the mean and the best time
// of a page (the best is the steadier figure on a busy machine) and the
// file size.
static void measure(const char* what, const char* format, Writer writer, const std::string& file,
                    const Bytes& samples, int width, int height, int bits, int gray, int rounds)
{
    int result = 0;
    double total = 0;
    double best = 0;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        result = writer(file.c_str(), samples.data(), static_cast<int32_t>(samples.size()), width,
                        height, bits, gray);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total += seconds;
        if (i == 0 || seconds < best)
            best = seconds;
    }
    std::size_t size = fixture::read_file(file).size();
    std::printf("%-30s %-4s %7.1f ms/page mean %7.1f best  %10zu bytes  result %d\n", what,
                format, total / rounds * 1000.0, best * 1000.0, size, result);
}

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds < 1)
        rounds = 5;
    std::string dir = fixture::make_scratch_dir("bench-writers");
    std::string bmp = fixture::join_path(dir, "page.bmp");
    std::string png = fixture::join_path(dir, "page.png");
    if (!png_writer_available())
        std::printf("(this build has no PNG writer)\n");

    const int w = 2480, h = 3508;
    Bytes clean = scanned_page(w, h, 1);
    measure("A4 300 dpi scan, gray 8", "bmp", write_bmp, bmp, clean, w, h, 8, 1, rounds);
    measure("A4 300 dpi scan, gray 8", "png", write_png, png, clean, w, h, 8, 1, rounds);
    Bytes gray = scanned_page(w, h, 4);
    measure("the same, noisier paper", "bmp", write_bmp, bmp, gray, w, h, 8, 1, rounds);
    measure("the same, noisier paper", "png", write_png, png, gray, w, h, 8, 1, rounds);

    Bytes mono = one_bit(gray, w, h);
    measure("A4 300 dpi scan, gray 1", "bmp", write_bmp, bmp, mono, w, h, 1, 1, rounds);
    measure("A4 300 dpi scan, gray 1", "png", write_png, png, mono, w, h, 1, 1, rounds);

    const int pw = 1240, ph = 1754;
    Bytes photo = photo_page(pw, ph);
    measure("A4 150 dpi photo, RGB 8", "bmp", write_bmp, bmp, photo, pw, ph, 8, 0, rounds);
    measure("A4 150 dpi photo, RGB 8", "png", write_png, png, photo, pw, ph, 8, 0, rounds);

    fixture::remove_tree(dir);
    return 0;
}
