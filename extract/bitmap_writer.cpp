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
// The file is either built whole in one block (build_bmp) or streamed to
// a sink a piece of at most IMAGE_PIECE_BYTES at a time (stream_bmp, which
// the page stages write their files with, so that a page holds its samples
// and one piece rather than its samples and its whole bitmap); both
// convert the rows with the same routines, so their bytes are the same.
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

// Converts pixels `j0` to `j1` - 1 of one input row that lies wholly
// within the samples, at 8 bits per component or 1-bit gray, into `out`:
//   in        the row's first sample byte (read only)
//   palette   1-bit gray: the row's bytes j0 to j1 - 1 are copied unchanged
//             (for it a unit is a byte of eight pixels)
//   gray      8-bit gray (each byte three times), else 8-bit RGB (red,
//             green, blue in; blue, green, red out)
// Writes exactly those pixels' bytes.
static void convert_whole_span(const Byte* in, int64_t j0, int64_t j1, bool palette, bool gray,
                               Byte* out)
{
    if (palette) {
        std::memcpy(out, in + j0, static_cast<std::size_t>(j1 - j0));
    } else if (gray) {
        // Four pixels at a time: four sample bytes become three 32-bit
        // words of output, each built least significant byte first so
        // that the result is the same on any host.
        int64_t j = j0;
        for (; j + 4 <= j1; j += 4) {
            const uint32_t a = in[j];
            const uint32_t b = in[j + 1];
            const uint32_t c = in[j + 2];
            const uint32_t d = in[j + 3];
            put_word(out, a | a << 8 | a << 16 | b << 24);
            put_word(out + 4, b | b << 8 | c << 16 | c << 24);
            put_word(out + 8, c | d << 8 | d << 16 | d << 24);
            out += 12;
        }
        for (; j < j1; ++j) {
            const Byte value = in[j];
            out[0] = value;
            out[1] = value;
            out[2] = value;
            out += 3;
        }
    } else {
        in += 3 * j0;
        for (int64_t j = j0; j < j1; ++j) {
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

// How one image becomes its bitmap: what check_bmp_image and the sizes of
// its rows, headers and file say. A row is `units` units of `unit_bytes`
// bytes each (a byte of eight pixels for 1-bit gray, else a pixel of 3 or
// 4 bytes), then `padding` zero bytes.
struct BmpLayout {
    bool alpha;
    bool profile;
    bool v5;
    bool palette;
    int64_t input_row;    // bytes of one input row
    int64_t output_row;   // pixel bytes of one bitmap row
    int64_t stride;       // output_row rounded up to 4 bytes
    int64_t padding;
    int64_t units;
    int64_t unit_bytes;
    int64_t offset;       // the pixels' offset: headers and palette
    int64_t pixel_size;   // stride x height
    int64_t profile_at;
    int64_t total;        // the file's size
    uint32_t scale;       // the factor that takes the largest sample to 255
};

// Fills `layout` for the image. Result: 0 with `no_memory` set, or the
// layout's code (check_bmp_image).
static int plan_bmp(const ImageSamples& image, BmpLayout& layout, int& no_memory)
{
    no_memory = 0;
    int checked =
        check_image_layout(image.width, image.height, image.bits, image.gray, no_memory);
    if (checked != 0)
        return checked;
    BmpLayout& L = layout;
    L.alpha = image.alpha != nullptr;
    L.profile = image.profile != nullptr && image.profile_size > 0 &&
                image.profile_size <= MAX_EMBEDDED_PROFILE_BYTES;
    L.v5 = L.alpha || L.profile;
    const int bits = image.bits;
    L.palette = image.gray != 0 && bits == 1 && !L.alpha;
    const int64_t components = image.gray != 0 ? 1 : 3;
    const int64_t w = image.width;
    const int64_t h = image.height;
    L.input_row = (components * w * bits + 7) / 8;
    L.output_row = L.palette ? (w + 7) / 8 : (L.alpha ? 4 : 3) * w;
    L.stride = (L.output_row + 3) / 4 * 4;
    L.padding = L.stride - L.output_row;
    L.units = L.palette ? L.output_row : w;
    L.unit_bytes = L.palette ? 1 : (L.alpha ? 4 : 3);
    // Four bytes a pixel keep to the size rule too (checked before the
    // product is formed).
    if (L.alpha && L.stride > LARGEST_PIXEL_DATA / h)
        return BMP_TOO_LARGE;
    const int64_t header_size =
        BMP_FILE_HEADER_SIZE + (L.v5 ? BMP_V5_HEADER_SIZE : BMP_INFO_HEADER_SIZE);
    L.offset = header_size + (L.palette ? BMP_PALETTE_SIZE : 0);
    // stride x height fits in a signed 32-bit integer (check_image_layout).
    // The headers in front (and a profile of at most 4 MiB behind) keep the
    // file's size within its unsigned field.
    L.pixel_size = L.stride * h;
    L.profile_at = L.offset + L.pixel_size;
    L.total = L.profile_at + (L.profile ? image.profile_size : 0);
    // The largest sample value becomes 255: 1, 3, 15 and 255 times 255, 85,
    // 17 and 1.
    L.scale = 255u / ((1u << bits) - 1u);
    return 0;
}

int check_bmp_image(const ImageSamples& image, int& no_memory)
{
    BmpLayout layout;
    return plan_bmp(image, layout, no_memory);
}

// Writes the headers and the palette (layout.offset bytes) at `at`.
static void put_headers(const ImageSamples& image, const BmpLayout& L, Byte* at)
{
    *at++ = 'B';
    *at++ = 'M';
    at = put_field(at, static_cast<uint32_t>(L.total), 4);
    at = put_field(at, 0, 4);                                // reserved
    at = put_field(at, static_cast<uint32_t>(L.offset), 4);
    at = put_field(at, L.v5 ? BMP_V5_HEADER_SIZE : BMP_INFO_HEADER_SIZE, 4);
    at = put_field(at, static_cast<uint32_t>(image.width), 4);
    at = put_field(at, static_cast<uint32_t>(image.height), 4);  // positive: bottom-up rows
    at = put_field(at, 1, 2);                                // planes
    at = put_field(at, L.palette ? 1u : (L.alpha ? 32u : 24u), 2);
    at = put_field(at, L.alpha ? BI_BITFIELDS : BI_RGB, 4);
    at = put_field(at, static_cast<uint32_t>(L.pixel_size), 4);
    at = put_field(at, BMP_PIXELS_PER_METRE, 4);
    at = put_field(at, BMP_PIXELS_PER_METRE, 4);
    at = put_field(at, 0, 4);                                // colours used
    at = put_field(at, 0, 4);                                // important colours
    if (L.v5)
        at = put_v5_fields(
            at, L.alpha,
            L.profile ? static_cast<uint32_t>(L.profile_at - BMP_FILE_HEADER_SIZE) : 0,
            L.profile ? static_cast<uint32_t>(image.profile_size) : 0);
    if (L.palette) {
        at = put_field(at, 0x00000000u, 4);                  // 0: black
        put_field(at, 0x00FFFFFFu, 4);                       // 1: white
    }
}

// Converts units `j0` to `j1` - 1 of input row `i` (top row 0) into `out`:
// their bytes only, not the row's padding.
static void convert_span(const ImageSamples& image, const BmpLayout& L, int64_t i, int64_t j0,
                         int64_t j1, Byte* out)
{
    const Byte* samples = image.samples;
    const int32_t samples_length = image.length;
    const int bits = image.bits;
    const uint32_t scale = L.scale;
    const int64_t row_start = i * L.input_row;
    // In 64 bits: row_start + input_row can exceed the largest int32_t.
    const bool inside = row_start + L.input_row <= samples_length;
    if (L.alpha) {
        // Blue, green, red, alpha; alpha past its plane's end opaque.
        const int64_t alpha_start = i * int64_t{image.width};
        for (int64_t j = j0; j < j1; ++j) {
            Byte rgb[3];
            pixel_colour(image, row_start, j, scale, rgb);
            out[0] = rgb[2];
            out[1] = rgb[1];
            out[2] = rgb[0];
            out[3] = alpha_start + j < image.alpha_length ? image.alpha[alpha_start + j]
                                                          : static_cast<Byte>(255);
            out += 4;
        }
    } else if (inside && (L.palette || bits == 8)) {
        convert_whole_span(samples + row_start, j0, j1, L.palette, image.gray != 0, out);
    } else if (L.palette) {
        for (int64_t k = j0; k < j1; ++k)
            *out++ = sample_byte(samples, samples_length, row_start + k);
    } else if (image.gray != 0) {
        for (int64_t j = j0; j < j1; ++j) {
            Byte value = static_cast<Byte>(
                sample_value(samples, samples_length, row_start, j, bits) * scale);
            out[0] = value;
            out[1] = value;
            out[2] = value;
            out += 3;
        }
    } else {
        for (int64_t j = j0; j < j1; ++j) {
            for (int64_t c = 0; c < 3; ++c) {
                // Red, green, blue in; blue, green, red out.
                out[2 - c] = static_cast<Byte>(
                    sample_value(samples, samples_length, row_start, 3 * j + c, bits) * scale);
            }
            out += 3;
        }
    }
}

// Builds the bitmap (bitmap_writer.h lists its parameters and codes).
// Every byte of the block is written (headers, pixels, padding, profile),
// so it is not zero-filled first.
int build_bmp(const ImageSamples& image, Byte*& file, std::size_t& file_size)
{
    file = nullptr;
    file_size = 0;
    BmpLayout L;
    int no_memory = 0;
    int checked = plan_bmp(image, L, no_memory);
    if (checked != 0)
        return checked;
    Byte* block = static_cast<Byte*>(heap_alloc(static_cast<std::size_t>(L.total)));
    if (block == nullptr)
        return no_memory;
    put_headers(image, L, block);
    Byte* pixels = block + L.offset;
    const int64_t h = image.height;
    for (int64_t i = 0; i < h; ++i) {
        Byte* out = pixels + (h - 1 - i) * L.stride;
        convert_span(image, L, i, 0, L.units, out);
        for (int64_t k = 0; k < L.padding; ++k)
            out[L.output_row + k] = 0;
    }
    if (L.profile)
        std::memcpy(block + L.profile_at, image.profile,
                    static_cast<std::size_t>(image.profile_size));
    file = block;
    file_size = static_cast<std::size_t>(L.total);
    return 0;
}

// Streams the bitmap (bitmap_writer.h lists its parameters and codes). The
// piece holds the headers and then the rows from the bottom up; a row that
// does not fit what is left of it goes in as many units as fit, and the
// rest into the next piece.
int stream_bmp(const ImageSamples& image, ImageSink& sink, std::size_t& file_size)
{
    file_size = 0;
    BmpLayout L;
    int no_memory = 0;
    int checked = plan_bmp(image, L, no_memory);
    if (checked != 0)
        return checked;
    file_size = static_cast<std::size_t>(L.total);
    if (sink.put == nullptr)
        return 0;
    const int64_t image_part = L.profile_at;  // headers and pixels
    const int64_t most = static_cast<int64_t>(IMAGE_PIECE_BYTES);
    const int64_t capacity = image_part < most ? image_part : most;
    Byte* piece = static_cast<Byte*>(heap_alloc(static_cast<std::size_t>(capacity)));
    if (piece == nullptr)
        return no_memory;
    int result = 0;
    // The headers (62 or 138 bytes at most) always fit the first piece.
    put_headers(image, L, piece);
    int64_t used = L.offset;
    auto flush = [&]() {
        if (used > 0 && !sink.put(sink.context, piece, static_cast<std::size_t>(used)))
            result = BMP_CANNOT_WRITE;
        used = 0;
        return result == 0;
    };
    const int64_t h = image.height;
    for (int64_t i = h - 1; i >= 0 && result == 0; --i) {
        int64_t j = 0;
        while (j < L.units) {
            int64_t room = (capacity - used) / L.unit_bytes;
            if (room == 0) {
                if (!flush())
                    break;
                continue;
            }
            int64_t end = L.units - j < room ? L.units : j + room;
            convert_span(image, L, i, j, end, piece + used);
            used += (end - j) * L.unit_bytes;
            j = end;
        }
        for (int64_t k = 0; k < L.padding && result == 0; ++k) {
            if (used == capacity && !flush())
                break;
            piece[used++] = 0;
        }
    }
    if (result == 0)
        flush();
    heap_free(piece);
    if (result == 0 && L.profile &&
        !sink.put(sink.context, image.profile, static_cast<std::size_t>(image.profile_size)))
        result = BMP_CANNOT_WRITE;
    if (result != 0)
        file_size = 0;
    return result;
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
