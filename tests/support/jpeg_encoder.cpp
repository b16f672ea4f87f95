// A small baseline JPEG (JFIF) encoder.
//
// One component for gray, three (Y, Cb, Cr) without subsampling for colour;
// 8x8 blocks in raster order, interleaved for colour (one block of each
// component per unit). The quantisation tables are the usual luminance and
// chrominance tables scaled by quality the way most encoders scale them, the
// Huffman tables the usual four. Every step is integer arithmetic: the DCT
// uses cosines held as integers scaled by 8192 and divides with explicit
// rounding, so the same pixels give the same bytes on every machine and with
// every compiler. Partial blocks at the right and bottom edges repeat the last
// column and row.
#include "tests/support/jpeg_encoder.h"

#include <cstdint>
#include <stdexcept>

namespace fixture {

namespace {

const int ZIGZAG[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Base tables in natural (row by row) order.
const int LUMA_QUANT[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int CHROMA_QUANT[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Huffman tables: code counts per length 1..16, then the symbols.
const unsigned char DC_LUMA_BITS[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const unsigned char DC_CHROMA_BITS[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const unsigned char DC_VALUES[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const unsigned char AC_LUMA_BITS[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const unsigned char AC_LUMA_VALUES[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const unsigned char AC_CHROMA_BITS[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const unsigned char AC_CHROMA_VALUES[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// cos(k * pi / 16) * 8192, rounded, for k = 0..8.
const int COS_8192[9] = {8192, 8035, 7568, 6811, 5793, 4551, 3135, 1598, 0};

// One Huffman code: its bits (right-aligned) and their count.
struct Code {
    unsigned bits = 0;
    int length = 0;
};

// Codes by symbol, built from counts per length and symbols in code order.
struct HuffmanTable {
    Code codes[256];
};

HuffmanTable make_table(const unsigned char* counts, const unsigned char* symbols) {
    HuffmanTable table;
    unsigned code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length - 1]; ++i) {
            table.codes[symbols[k]].bits = code;
            table.codes[symbols[k]].length = length;
            ++code;
            ++k;
        }
        code <<= 1;
    }
    return table;
}

// Entropy-coded output with 0xFF byte stuffing.
struct BitWriter {
    std::string& out;
    uint32_t buffer = 0;
    int count = 0;

    void put(unsigned bits, int length) {
        for (int i = length - 1; i >= 0; --i) {
            buffer = (buffer << 1) | ((bits >> i) & 1u);
            if (++count == 8) {
                out += static_cast<char>(buffer & 0xFF);
                if ((buffer & 0xFF) == 0xFF) out += '\0';
                buffer = 0;
                count = 0;
            }
        }
    }
    // Pads the last byte with one bits.
    void flush() {
        while (count != 0) put(1, 1);
    }
};

// cos((2x + 1) * u * pi / 16) * 8192, with the 1/sqrt(2) factor for u = 0.
int dct_basis(int u, int x) {
    if (u == 0) return COS_8192[4];
    int m = ((2 * x + 1) * u) % 32;
    if (m <= 8) return COS_8192[m];
    if (m <= 16) return -COS_8192[16 - m];
    if (m <= 24) return -COS_8192[m - 16];
    return COS_8192[32 - m];
}

// Rounds numerator / denominator to the nearest integer, halves away from 0.
int64_t divide_rounded(int64_t numerator, int64_t denominator) {
    if (numerator >= 0) return (numerator + denominator / 2) / denominator;
    return -((-numerator + denominator / 2) / denominator);
}

// Forward DCT of one block of samples (0..255) and quantisation with
// `quant` (natural order); the result is in zigzag order.
void transform_block(const int* samples, const int* quant, int* out) {
    int64_t rows[64];  // rows[y * 8 + u] = sum over x
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            int64_t sum = 0;
            for (int x = 0; x < 8; ++x) sum += int64_t(dct_basis(u, x)) * (samples[y * 8 + x] - 128);
            rows[y * 8 + u] = sum;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            int64_t sum = 0;
            for (int y = 0; y < 8; ++y) sum += int64_t(dct_basis(v, y)) * rows[y * 8 + u];
            // The coefficient is sum / (4 * 8192 * 8192); quantised in the same division.
            int64_t denominator = int64_t(quant[v * 8 + u]) << 28;
            out[v * 8 + u] = static_cast<int>(divide_rounded(sum, denominator));
        }
    int natural[64];
    for (int i = 0; i < 64; ++i) natural[i] = out[i];
    for (int i = 0; i < 64; ++i) out[i] = natural[ZIGZAG[i]];
}

// Number of bits of |value| and the bits that encode value in that size.
int magnitude_size(int value) {
    unsigned a = static_cast<unsigned>(value < 0 ? -value : value);
    int size = 0;
    while (a != 0) {
        ++size;
        a >>= 1;
    }
    return size;
}
unsigned magnitude_bits(int value, int size) {
    if (value >= 0) return static_cast<unsigned>(value);
    return static_cast<unsigned>(value + (1 << size) - 1);
}

void encode_block(BitWriter& bits, const int* zz, int& previous_dc, const HuffmanTable& dc,
                  const HuffmanTable& ac) {
    int diff = zz[0] - previous_dc;
    previous_dc = zz[0];
    int size = magnitude_size(diff);
    bits.put(dc.codes[size].bits, dc.codes[size].length);
    bits.put(magnitude_bits(diff, size), size);
    int run = 0;
    for (int i = 1; i < 64; ++i) {
        if (zz[i] == 0) {
            ++run;
            continue;
        }
        while (run > 15) {
            bits.put(ac.codes[0xF0].bits, ac.codes[0xF0].length);
            run -= 16;
        }
        size = magnitude_size(zz[i]);
        int symbol = (run << 4) | size;
        bits.put(ac.codes[symbol].bits, ac.codes[symbol].length);
        bits.put(magnitude_bits(zz[i], size), size);
        run = 0;
    }
    if (run > 0) bits.put(ac.codes[0].bits, ac.codes[0].length);
}

void put16(std::string& out, int value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void put_marker(std::string& out, int marker, int length) {
    out += '\xFF';
    out += static_cast<char>(marker);
    put16(out, length);
}

// Scales a base table by quality as the common encoders do.
void scale_table(const int* base, int quality, int* out) {
    int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    for (int i = 0; i < 64; ++i) {
        int q = (base[i] * scale + 50) / 100;
        out[i] = q < 1 ? 1 : (q > 255 ? 255 : q);
    }
}

void put_huffman(std::string& out, int table_class_id, const unsigned char* counts,
                 const unsigned char* symbols) {
    int total = 0;
    for (int i = 0; i < 16; ++i) total += counts[i];
    put_marker(out, 0xC4, 2 + 1 + 16 + total);
    out += static_cast<char>(table_class_id);
    out.append(reinterpret_cast<const char*>(counts), 16);
    out.append(reinterpret_cast<const char*>(symbols), static_cast<size_t>(total));
}

int clamp_byte(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

}  // namespace

std::string encode_jpeg(const std::string& pixels, int width, int height, bool gray, int quality) {
    const int channels = gray ? 1 : 3;
    if (width < 1 || height < 1 || width > 65535 || height > 65535 || quality < 1 ||
        quality > 100 ||
        pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * channels)
        throw std::invalid_argument("encode_jpeg: bad size or quality");

    int quant[2][64];
    scale_table(LUMA_QUANT, quality, quant[0]);
    scale_table(CHROMA_QUANT, quality, quant[1]);

    std::string out;
    out += "\xFF\xD8";
    // JFIF header: version 1.1, no units, aspect 1:1, no thumbnail.
    put_marker(out, 0xE0, 16);
    out.append("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14);

    for (int t = 0; t < (gray ? 1 : 2); ++t) {
        put_marker(out, 0xDB, 2 + 65);
        out += static_cast<char>(t);
        for (int i = 0; i < 64; ++i) out += static_cast<char>(quant[t][ZIGZAG[i]]);
    }

    put_marker(out, 0xC0, 8 + 3 * channels);
    out += '\x08';
    put16(out, height);
    put16(out, width);
    out += static_cast<char>(channels);
    for (int c = 0; c < channels; ++c) {
        out += static_cast<char>(c + 1);
        out += '\x11';                          // no subsampling
        out += static_cast<char>(c == 0 ? 0 : 1);  // quantisation table
    }

    put_huffman(out, 0x00, DC_LUMA_BITS, DC_VALUES);
    put_huffman(out, 0x10, AC_LUMA_BITS, AC_LUMA_VALUES);
    if (!gray) {
        put_huffman(out, 0x01, DC_CHROMA_BITS, DC_VALUES);
        put_huffman(out, 0x11, AC_CHROMA_BITS, AC_CHROMA_VALUES);
    }

    put_marker(out, 0xDA, 6 + 2 * channels);
    out += static_cast<char>(channels);
    for (int c = 0; c < channels; ++c) {
        out += static_cast<char>(c + 1);
        out += static_cast<char>(c == 0 ? 0x00 : 0x11);
    }
    out.append("\x00\x3F\x00", 3);  // full spectral range, no approximation

    const HuffmanTable dc[2] = {make_table(DC_LUMA_BITS, DC_VALUES),
                                make_table(DC_CHROMA_BITS, DC_VALUES)};
    const HuffmanTable ac[2] = {make_table(AC_LUMA_BITS, AC_LUMA_VALUES),
                                make_table(AC_CHROMA_BITS, AC_CHROMA_VALUES)};
    BitWriter bits{out};
    int previous_dc[3] = {0, 0, 0};
    const unsigned char* px = reinterpret_cast<const unsigned char*>(pixels.data());

    for (int by = 0; by < height; by += 8)
        for (int bx = 0; bx < width; bx += 8) {
            int block[3][64];
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    int sy = by + y < height ? by + y : height - 1;
                    int sx = bx + x < width ? bx + x : width - 1;
                    const unsigned char* p = px + (static_cast<size_t>(sy) * width + sx) * channels;
                    if (gray) {
                        block[0][y * 8 + x] = p[0];
                        continue;
                    }
                    int r = p[0], g = p[1], b = p[2];
                    // Full-range YCbCr with 16-bit fixed-point weights.
                    block[0][y * 8 + x] = clamp_byte((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
                    block[1][y * 8 + x] =
                        clamp_byte((-11059 * r - 21709 * g + 32768 * b + (128 << 16) + 32768) >> 16);
                    block[2][y * 8 + x] =
                        clamp_byte((32768 * r - 27439 * g - 5329 * b + (128 << 16) + 32768) >> 16);
                }
            for (int c = 0; c < channels; ++c) {
                int zz[64];
                transform_block(block[c], quant[c == 0 ? 0 : 1], zz);
                encode_block(bits, zz, previous_dc[c], dc[c == 0 ? 0 : 1], ac[c == 0 ? 0 : 1]);
            }
        }
    bits.flush();
    out += "\xFF\xD9";
    return out;
}

}  // namespace fixture
