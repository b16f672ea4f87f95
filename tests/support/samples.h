// Sample data for the writer and decoder tests: pictures described as a
// sample value per pixel and packed into the PDF sample layout, and bytes
// that do not compress.
#ifndef VEXLOR_TESTS_SUPPORT_SAMPLES_H
#define VEXLOR_TESTS_SUPPORT_SAMPLES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace fixture {

// A picture in the PDF sample layout.
struct Picture {
    int width, height, bits;
    bool gray;
    // Sample value of component c (0 for gray; red, green, blue for RGB) of
    // pixel (x, y), y = 0 being the top row.
    std::function<int(int x, int y, int c)> sample;

    int components() const { return gray ? 1 : 3; }
    std::size_t row_bytes() const
    {
        return (static_cast<std::size_t>(width) * components() * bits + 7) / 8;
    }
    // Byte of the packed samples holding sample k of row y.
    std::size_t byte_of(int y, int k) const
    {
        return static_cast<std::size_t>(y) * row_bytes() + static_cast<std::size_t>(k * bits / 8);
    }
};

// Packs the samples: rows byte-aligned, most significant bits first; the
// unused low bits at the end of a row are set when `pad_ones` is given (a
// reader must ignore them).
inline std::vector<unsigned char> pack(const Picture& p, bool pad_ones = false)
{
    std::vector<unsigned char> out(p.row_bytes() * static_cast<std::size_t>(p.height), 0);
    for (int y = 0; y < p.height; ++y) {
        std::size_t bit = static_cast<std::size_t>(y) * p.row_bytes() * 8;
        for (int x = 0; x < p.width; ++x) {
            for (int c = 0; c < p.components(); ++c) {
                int v = p.sample(x, y, c);
                for (int b = p.bits - 1; b >= 0; --b, ++bit) {
                    if ((v >> b) & 1)
                        out[bit / 8] = static_cast<unsigned char>(out[bit / 8] | (0x80 >> (bit % 8)));
                }
            }
        }
        if (pad_ones) {
            for (; bit % 8 != 0; ++bit)
                out[bit / 8] = static_cast<unsigned char>(out[bit / 8] | (0x80 >> (bit % 8)));
        }
    }
    return out;
}

// Component c (red, green, blue; any c of a gray picture gives its one
// sample) of the colour pixel (x, y) stands for when only the first
// `length` bytes of the packed samples exist: the sample scaled so that its
// largest value is 255, a missing one being 0.
inline int expected_component(const Picture& p, std::size_t length, int x, int y, int c)
{
    int component = p.gray ? 0 : c;
    int k = x * p.components() + component;
    int s = p.byte_of(y, k) < length ? p.sample(x, y, component) : 0;
    return s * 255 / ((1 << p.bits) - 1);
}

// `count` bytes that do not compress: a fixed-seed xorshift sequence.
inline std::vector<unsigned char> noise(std::size_t count, uint32_t seed)
{
    std::vector<unsigned char> out(count);
    uint32_t x = seed;
    for (std::size_t i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<unsigned char>(x >> 24);
    }
    return out;
}

}  // namespace fixture

#endif
