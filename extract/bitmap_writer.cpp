// Bitmap writer: the decoded samples of one image as a Windows ".bmp" file.
//
// The samples come in the PDF image layout: rows top to bottom, each row
// starting on a byte boundary, samples packed most significant bits first,
// an RGB pixel as red, green, blue. A 1-bit gray image becomes a 1-bit
// bitmap whose two-entry palette maps 0 to black and 1 to white, its rows
// copied unchanged; every other layout (gray or RGB at 1, 2, 4 or 8 bits
// per component) becomes a 24-bit bitmap with each sample scaled to 0..255
// and each pixel stored as blue, green, red.
//
// A bitmap file is a 14-byte file header and a 40-byte information header
// (all fields little-endian), the palette when there is one, and the pixel
// rows bottom row first, each padded with zeros to a multiple of 4 bytes.
// An image with an alpha channel becomes a 32-bit bitmap (blue, green,
// red, alpha a pixel) whose information header is the 124-byte version 5
// header, with bit fields for the four channels and the sRGB colour
// space; an image with an ICC profile gets that header too, its colour
// space "embedded" and the profile after the pixel rows (its offset counted
// from the information header's start). Every other file is as before:
// those two headers only where they are needed.
// The whole file is built in one block (build_bmp) and written with one call, so that
// a file is either complete or not there at all. Every byte of the block is
// written (headers, pixels, row padding), so it is not zero-filled first.
//
// Rows whose samples lie wholly within the decoded data are converted by
// loops over whole rows: 8-bit gray (each byte three times), 8-bit RGB
// (each pixel's bytes reversed) and 1-bit gray (the row copied). The rest
// (rows reaching past the data's end, where missing samples count as 0,
// and 2- and 4-bit samples, and RGB at fewer than 8 bits) go through the
// per-sample path, which reads every sample with a bounds check.
#include "extract/bitmap_writer.h"

#include "extract/output_file.h"
#include "platform/heap.h"

#include <cstring>

// The file header's bytes, before the information header.
static const int64_t BMP_FILE_HEADER_SIZE = 14;
// Two palette entries of 4 bytes, for 1-bit gray images only.
static const int64_t BMP_PALETTE_SIZE = 8;
// 3780 pixels per metre: 96 dots per inch.
static const uint32_t BMP_PIXELS_PER_METRE = 3780;
// Largest pixel data size (stride x height): a signed 32-bit integer.
static const int64_t LARGEST_PIXEL_DATA = 2147483647;

// Stores the low `bytes` bytes of `value` at `at`, least significant first,
// and answers the position after them.
static Byte* put_field(Byte* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        *at++ = static_cast<Byte>(value & 0xFFu);
        value >>= 8;
    }
    return at;
}

// Stores `value` at `at`, least significant byte first (one store where
// the host is little-endian).
static inline void put_word(Byte* at, uint32_t value)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(at, &value, 4);
#else
    at[0] = static_cast<Byte>(value);
    at[1] = static_cast<Byte>(value >> 8);
    at[2] = static_cast<Byte>(value >> 16);
    at[3] = static_cast<Byte>(value >> 24);
#endif
}

// Converts one input row that lies wholly within the samples, at 8 bits
// per component or 1-bit gray, into the output row `out`:
//   in        the row's first sample byte (read only)
//   w         the width in pixels
//   palette   1-bit gray: the row's (w + 7) / 8 bytes are copied unchanged
//   gray      8-bit gray (each byte three times), else 8-bit RGB (red,
//             green, blue in; blue, green, red out)
// Writes exactly the row's pixel bytes, not its padding.
static void convert_whole_row(const Byte* in, int64_t w, bool palette, bool gray, Byte* out)
{
    if (palette) {
        std::memcpy(out, in, static_cast<std::size_t>((w + 7) / 8));
    } else if (gray) {
        // Four pixels at a time: four sample bytes become three 32-bit
        // words of output, each built least significant byte first so
        // that the result is the same on any host.
        int64_t j = 0;
        for (; j + 4 <= w; j += 4) {
            const uint32_t a = in[j];
            const uint32_t b = in[j + 1];
            const uint32_t c = in[j + 2];
            const uint32_t d = in[j + 3];
            put_word(out, a | a << 8 | a << 16 | b << 24);
            put_word(out + 4, b | b << 8 | c << 16 | c << 24);
            put_word(out + 8, c | d << 8 | d << 16 | d << 24);
            out += 12;
        }
        for (; j < w; ++j) {
            const Byte value = in[j];
            out[0] = value;
            out[1] = value;
            out[2] = value;
            out += 3;
        }
    } else {
        for (int64_t j = 0; j < w; ++j) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            in += 3;
            out += 3;
        }
    }
}

// The fields of the version 5 information header past those of the
// 40-byte one: four bit field masks (red, green, blue, alpha), the colour
// space type, its end points (36 bytes) and gamma values (12 bytes), the
// rendering intent, the profile's offset (from the start of the
// information header) and size, and a reserved word.
static const uint32_t BMP_V5_HEADER_SIZE = 124;
static const uint32_t BMP_INFO_HEADER_SIZE = 40;
static const uint32_t BI_RGB = 0;
static const uint32_t BI_BITFIELDS = 3;
static const uint32_t LCS_SRGB = 0x73524742u;          // 'sRGB'
static const uint32_t PROFILE_EMBEDDED = 0x4D424544u;  // 'MBED'
static const uint32_t LCS_GM_IMAGES = 4;

// Writes the version 5 header's fields after the 40 bytes of the plain
// one (the masks only for a 32-bit bitmap; `profile_offset` and
// `profile_size` 0 for none).
static Byte* put_v5_fields(Byte* at, bool bit_fields, uint32_t profile_offset,
                           uint32_t profile_size)
{
    at = put_field(at, bit_fields ? 0x00FF0000u : 0, 4);   // red mask
    at = put_field(at, bit_fields ? 0x0000FF00u : 0, 4);   // green mask
    at = put_field(at, bit_fields ? 0x000000FFu : 0, 4);   // blue mask
    at = put_field(at, bit_fields ? 0xFF000000u : 0, 4);   // alpha mask
    at = put_field(at, profile_size != 0 ? PROFILE_EMBEDDED : LCS_SRGB, 4);
    for (int i = 0; i < 9 + 3; ++i)                        // end points, gamma
        at = put_field(at, 0, 4);
    at = put_field(at, LCS_GM_IMAGES, 4);
    at = put_field(at, profile_offset, 4);
    at = put_field(at, profile_size, 4);
    at = put_field(at, 0, 4);                              // reserved
    return at;
}

// One pixel of row `row_start`'s pixel `j` as 8-bit red, green and blue.
static inline void pixel_colour(const ImageSamples& image, int64_t row_start, int64_t j,
                                uint32_t scale, Byte rgb[3])
{
    const int bits = image.bits;
    if (image.gray != 0) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<Byte>(
            sample_value(image.samples, image.length, row_start, j, bits) * scale);
        return;
    }
    for (int64_t c = 0; c < 3; ++c)
        rgb[c] = static_cast<Byte>(
            sample_value(image.samples, image.length, row_start, 3 * j + c, bits) * scale);
}

// Builds the bitmap (bitmap_writer.h lists its parameters and codes).
int build_bmp(const ImageSamples& image, Byte*& file, std::size_t& file_size)
{
    const Byte* samples = image.samples;
    const int32_t samples_length = image.length;
    const int32_t width = image.width;
    const int32_t height = image.height;
    const int32_t bits_per_component = image.bits;
    const int32_t gray = image.gray;
    file = nullptr;
    file_size = 0;
    int no_memory = 0;
    int checked = check_image_layout(width, height, bits_per_component, gray, no_memory);
    if (checked != 0)
        return checked;

    const bool alpha = image.alpha != nullptr;
    const bool profile = image.profile != nullptr && image.profile_size > 0 &&
                         image.profile_size <= MAX_EMBEDDED_PROFILE_BYTES;
    const bool v5 = alpha || profile;
    const int bits = bits_per_component;
    const bool palette = gray != 0 && bits == 1 && !alpha;
    const int64_t components = gray != 0 ? 1 : 3;
    const int64_t w = width;
    const int64_t h = height;
    const int64_t input_row = (components * w * bits + 7) / 8;
    const int64_t output_row = palette ? (w + 7) / 8 : (alpha ? 4 : 3) * w;
    const int64_t stride = (output_row + 3) / 4 * 4;
    // Four bytes a pixel keep to the size rule too (checked before the
    // product is formed).
    if (alpha && stride > LARGEST_PIXEL_DATA / h)
        return BMP_TOO_LARGE;
    const int64_t header_size =
        BMP_FILE_HEADER_SIZE + (v5 ? BMP_V5_HEADER_SIZE : BMP_INFO_HEADER_SIZE);
    const int64_t offset = header_size + (palette ? BMP_PALETTE_SIZE : 0);
    // stride x height fits in a signed 32-bit integer (check_image_layout).
    // The headers in front (and a profile of at most 4 MiB behind) keep the
    // file's size within its unsigned field.
    const int64_t pixel_size = stride * h;
    const int64_t profile_at = offset + pixel_size;
    const int64_t total = profile_at + (profile ? image.profile_size : 0);

    // Every byte is written below (headers, pixels, padding, profile).
    Byte* block = static_cast<Byte*>(heap_alloc(static_cast<std::size_t>(total)));
    if (block == nullptr)
        return no_memory;

    Byte* at = block;
    *at++ = 'B';
    *at++ = 'M';
    at = put_field(at, static_cast<uint32_t>(total), 4);
    at = put_field(at, 0, 4);                                // reserved
    at = put_field(at, static_cast<uint32_t>(offset), 4);
    at = put_field(at, v5 ? BMP_V5_HEADER_SIZE : BMP_INFO_HEADER_SIZE, 4);
    at = put_field(at, static_cast<uint32_t>(width), 4);
    at = put_field(at, static_cast<uint32_t>(height), 4);    // positive: bottom-up rows
    at = put_field(at, 1, 2);                                // planes
    at = put_field(at, palette ? 1u : (alpha ? 32u : 24u), 2);
    at = put_field(at, alpha ? BI_BITFIELDS : BI_RGB, 4);
    at = put_field(at, static_cast<uint32_t>(pixel_size), 4);
    at = put_field(at, BMP_PIXELS_PER_METRE, 4);
    at = put_field(at, BMP_PIXELS_PER_METRE, 4);
    at = put_field(at, 0, 4);                                // colours used
    at = put_field(at, 0, 4);                                // important colours
    if (v5)
        at = put_v5_fields(at, alpha,
                           profile ? static_cast<uint32_t>(profile_at - BMP_FILE_HEADER_SIZE) : 0,
                           profile ? static_cast<uint32_t>(image.profile_size) : 0);
    if (palette) {
        at = put_field(at, 0x00000000u, 4);                  // 0: black
        at = put_field(at, 0x00FFFFFFu, 4);                  // 1: white
    }
    Byte* pixels = at;

    // The largest sample value becomes 255: 1, 3, 15 and 255 times 255, 85,
    // 17 and 1.
    const uint32_t scale = 255u / ((1u << bits) - 1u);
    const int64_t padding = stride - output_row;
    for (int64_t i = 0; i < h; ++i) {
        const int64_t row_start = i * input_row;
        Byte* out = pixels + (h - 1 - i) * stride;
        // In 64 bits: row_start + input_row can exceed the largest int32_t.
        const bool inside = row_start + input_row <= samples_length;
        if (alpha) {
            // Blue, green, red, alpha; alpha past its plane's end opaque.
            const int64_t alpha_start = i * w;
            for (int64_t j = 0; j < w; ++j) {
                Byte rgb[3];
                pixel_colour(image, row_start, j, scale, rgb);
                out[4 * j] = rgb[2];
                out[4 * j + 1] = rgb[1];
                out[4 * j + 2] = rgb[0];
                out[4 * j + 3] = alpha_start + j < image.alpha_length
                                     ? image.alpha[alpha_start + j]
                                     : static_cast<Byte>(255);
            }
        } else if (inside && (palette || bits == 8)) {
            convert_whole_row(samples + row_start, w, palette, gray != 0, out);
        } else if (palette) {
            for (int64_t k = 0; k < input_row; ++k)
                out[k] = sample_byte(samples, samples_length, row_start + k);
        } else if (gray != 0) {
            for (int64_t j = 0; j < w; ++j) {
                Byte value = static_cast<Byte>(
                    sample_value(samples, samples_length, row_start, j, bits) * scale);
                out[3 * j] = value;
                out[3 * j + 1] = value;
                out[3 * j + 2] = value;
            }
        } else {
            for (int64_t j = 0; j < w; ++j) {
                for (int64_t c = 0; c < 3; ++c) {
                    // Red, green, blue in; blue, green, red out.
                    out[3 * j + 2 - c] = static_cast<Byte>(
                        sample_value(samples, samples_length, row_start, 3 * j + c, bits) * scale);
                }
            }
        }
        for (int64_t k = 0; k < padding; ++k)
            out[output_row + k] = 0;
    }
    if (profile)
        std::memcpy(block + profile_at, image.profile,
                    static_cast<std::size_t>(image.profile_size));

    file = block;
    file_size = static_cast<std::size_t>(total);
    return 0;
}

int check_image_layout(int32_t width, int32_t height, int32_t bits_per_component, int32_t gray,
                       int& no_memory)
{
    int depth_index = 0;
    switch (bits_per_component) {
    case 1: depth_index = 0; break;
    case 2: depth_index = 1; break;
    case 4: depth_index = 2; break;
    case 8: depth_index = 3; break;
    default: return BMP_UNSUPPORTED_DEPTH;
    }
    static const int NO_MEMORY_CODES[2][4] = {
        {BMP_NO_MEMORY_RGB_1, BMP_NO_MEMORY_RGB_2, BMP_NO_MEMORY_RGB_4, BMP_NO_MEMORY_RGB_8},
        {BMP_NO_MEMORY_GRAY_1, BMP_NO_MEMORY_GRAY_2, BMP_NO_MEMORY_GRAY_4, BMP_NO_MEMORY_GRAY_8}};
    no_memory = NO_MEMORY_CODES[gray != 0 ? 1 : 0][depth_index];
    if (width <= 0 || height <= 0)
        return BMP_BAD_SIZE;
    // Checked before the product is formed.
    const int64_t output_row = gray != 0 && bits_per_component == 1 ? (int64_t{width} + 7) / 8
                                                                     : 3 * int64_t{width};
    const int64_t stride = (output_row + 3) / 4 * 4;
    if (stride > LARGEST_PIXEL_DATA / height)
        return BMP_TOO_LARGE;
    return 0;
}
