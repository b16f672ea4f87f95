// Bitmap writer: decoded PDF image samples to a Windows ".bmp" file.
#ifndef VEXLOR_EXTRACT_BITMAP_WRITER_H
#define VEXLOR_EXTRACT_BITMAP_WRITER_H

#include "pdf/scanner.h"
#include "platform/heap.h"

#include <cstddef>
#include <cstdint>

// The codes of the image writers (bitmap and PNG, which share them). The
// file cannot be held in memory (the block cannot be obtained), by the
// image's layout:
const int BMP_NO_MEMORY_GRAY_1 = -1;   // gray, 1 bit
const int BMP_NO_MEMORY_GRAY_2 = -2;   // gray, 2 bits
const int BMP_NO_MEMORY_GRAY_4 = -3;   // gray, 4 bits
const int BMP_NO_MEMORY_GRAY_8 = -4;   // gray, 8 bits
const int BMP_NO_MEMORY_RGB_1 = -5;    // RGB, 1 bit per component
const int BMP_NO_MEMORY_RGB_2 = -6;    // RGB, 2 bits per component
const int BMP_NO_MEMORY_RGB_4 = -7;    // RGB, 4 bits per component
const int BMP_NO_MEMORY_RGB_8 = -8;    // RGB, 8 bits per component
// And the others:
const int BMP_CANNOT_CREATE = -9;      // the file cannot be created; nothing was written
const int BMP_CANNOT_WRITE = -10;      // a write or the close failed; no partial file is left
const int BMP_UNSUPPORTED_DEPTH = -11; // bits per component other than 1, 2, 4 or 8
const int BMP_BAD_SIZE = -12;          // width or height 0 or less
const int BMP_TOO_LARGE = -13;         // the pixel data would be 2 GiB or larger, more than
                                       // a bitmap file can describe

// The first checks of both image writers (bitmap and PNG), made before
// anything is obtained, so that both formats take the same images: the
// depth, the size, and the bitmap's size rule (its stride, 1 bit a pixel
// for 1-bit gray and else 3 bytes, rounded up to 4 bytes, times the height
// must fit in 31 bits). Result: 0 with `no_memory` the layout's code for
// an image that cannot be held in memory (BMP_NO_MEMORY_GRAY_1 ...
// BMP_NO_MEMORY_RGB_8); BMP_UNSUPPORTED_DEPTH; BMP_BAD_SIZE;
// BMP_TOO_LARGE.
int check_image_layout(int32_t width, int32_t height, int32_t bits_per_component, int32_t gray,
                       int& no_memory);

// How both writers read the samples: byte `index`, or 0 for one at or
// beyond the first `samples_length` bytes.
inline Byte sample_byte(const Byte* samples, int64_t samples_length, int64_t index)
{
    return index < samples_length ? samples[index] : 0;
}

// Sample `k` of the input row starting at byte `row_start`, for `bits` =
// 1, 2, 4 or 8 bits per sample, most significant bits first; 0 where the
// samples end.
inline uint32_t sample_value(const Byte* samples, int64_t samples_length, int64_t row_start,
                             int64_t k, int bits)
{
    int64_t bit = k * bits;
    uint32_t byte = sample_byte(samples, samples_length, row_start + bit / 8);
    int shift = 8 - bits - static_cast<int>(bit % 8);
    return (byte >> shift) & ((1u << bits) - 1u);
}

// Decoded PDF image samples as the writers take them: in the PDF layout
// (rows top to bottom, byte-aligned rows, most significant bits first, RGB
// as red, green, blue); samples at or beyond `length` count as 0.
struct ImageSamples {
    const Byte* samples = nullptr;  // read only
    int32_t length = 0;
    int32_t width = 0;              // in pixels
    int32_t height = 0;
    int32_t bits = 0;               // bits per component: 1, 2, 4 or 8
    int32_t gray = 0;               // non-zero for one gray sample per pixel, 0 for
                                    // red, green and blue samples
    // An alpha channel, or null: one byte a pixel (0 transparent, 255
    // opaque), `width` bytes a row, rows top to bottom; pixels at or beyond
    // `alpha_length` bytes are opaque. Read only.
    const Byte* alpha = nullptr;
    int32_t alpha_length = 0;
    // An ICC profile to embed, or null: `profile_size` bytes, of the colour
    // space of the file's pixels. Read only.
    const Byte* profile = nullptr;
    int32_t profile_size = 0;
};

// The largest profile the writers embed: a larger one (or a size of 0 or
// less) is left out of the file, which is written without it. (The page
// stages never hand one over: the general reader drops such a profile
// first, and says so.)
const int32_t MAX_EMBEDDED_PROFILE_BYTES = 4 << 20;

// Where a writer sends the file it streams (stream_bmp, stream_png), piece
// by piece and in order: `put` takes the `count` bytes at `data` (valid
// during the call only) and answers true, or false when it cannot take
// them, and the writer then stops with BMP_CANNOT_WRITE. A sink whose
// `put` is null only counts: the writer tells the file's size and skips
// whatever work that size does not need.
struct ImageSink {
    bool (*put)(void* context, const Byte* data, std::size_t count) = nullptr;
    void* context = nullptr;
};

// The largest piece the writers convert before handing it to their sink:
// the file is never held whole, and rows wider than this go in parts.
const std::size_t IMAGE_PIECE_BYTES = 1u << 20;

// The checks build_bmp and stream_bmp make before anything is obtained:
// check_image_layout, and with an alpha channel the size rule at 4 bytes a
// pixel. Result: 0 with `no_memory` set, or build_bmp's code for the
// layout (BMP_UNSUPPORTED_DEPTH, BMP_BAD_SIZE, BMP_TOO_LARGE).
int check_bmp_image(const ImageSamples& image, int& no_memory);

// Writes the bitmap build_bmp builds, byte for byte, into `sink` instead
// of a block: the headers, then the rows bottom row first, converted
// IMAGE_PIECE_BYTES at a time, then the profile. Holds one piece (at most
// the file's size) besides the samples. `file_size` gets the file's size
// (also with a counting sink, which converts nothing).
// Result: 0; build_bmp's codes (the layout's memory code when the piece
// cannot be obtained); BMP_CANNOT_WRITE when the sink refused a piece.
int stream_bmp(const ImageSamples& image, ImageSink& sink, std::size_t& file_size);

// Builds the bitmap of the samples in one new heap block, touching no file
// and nothing shared, so that pages can be built on several threads and
// written later. The bitmap is 1-bit with a black-and-white palette for
// 1-bit gray, 24-bit otherwise, with the 40-byte information header. With
// an alpha channel it is a 32-bit bitmap (blue, green, red, alpha) with the
// 124-byte version 5 header (bit fields 0x00FF0000, 0x0000FF00,
// 0x000000FF, 0xFF000000; colour space sRGB), whose stride of 4 bytes a
// pixel must keep to the size rule too (BMP_TOO_LARGE); with a profile the
// version 5 header too, the profile embedded after the pixels.
//   image                    the decoded samples and their layout (read)
//   file, file_size          out: the new block and its size, owned by the
//                            caller; null and 0 after a failure
// Result: 0, the file's bytes are in `file`; the layout's memory code
// (BMP_NO_MEMORY_GRAY_1 ... BMP_NO_MEMORY_RGB_8), BMP_UNSUPPORTED_DEPTH,
// BMP_BAD_SIZE or BMP_TOO_LARGE. Written to a file, the bitmap's
// "cannot create" and "cannot write" codes are BMP_CANNOT_CREATE and
// BMP_CANNOT_WRITE.
int build_bmp(const ImageSamples& image, Byte*& file, std::size_t& file_size);

#endif
