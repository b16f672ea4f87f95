// PNG writer: the decoded samples of one image as a ".png" file.
//
// The samples come in the PDF image layout, as for the bitmap writer: rows
// top to bottom, each row starting on a byte boundary, samples packed most
// significant bits first, an RGB pixel as red, green, blue. PNG packs its
// rows the same way, so gray at 1, 2, 4 or 8 bits and RGB at 8 bits keep
// their rows as they are; PNG has no truecolour below 8 bits, so RGB at 1,
// 2 or 4 bits is scaled to 8 bits first, with the bitmap writer's factors
// (255, 85, 17). A 1-bit gray PNG shows 0 black and 1 white, as the
// bitmap's palette does, and PNG readers take 2- and 4-bit gray to 8 bits
// by the same factors 85 and 17: every layout decodes to the pixels of the
// bitmap the same samples give. Samples of 16 bits (build_png_16; the
// general reader's pages alone have them) keep their rows as they are too:
// PNG stores 16-bit gray and truecolour high byte first, as they come.
//
// Speed decides how the image data is compressed. Each row gets one fixed
// filter instead of a trial of all five per row: none for gray, "up" for
// RGB. The noise of a scanned gray page differs from pixel to pixel, and a
// filter's differences of two noisy values only spread it wider (larger
// files, slower compression); the smooth colours of photographs are what
// "up" shrinks. The filtered rows are then compressed in one call by
// libdeflate at its fastest level, about twice as fast as zlib's fastest
// setting on a 300 dpi gray scan for a file of about the same size: only
// so does such a page take less than twice the time of its bitmap. The
// PNG library writes the file around that data (signature, header and
// resolution chunks, the IDAT chunks, the end chunk, every checksum).
//
// The file is built whole in one heap block (build_png), or streamed to a
// sink (stream_png, which the page stages write their files with): the
// compressed rows are handed over in their IDAT chunks as they stand,
// without a block of the whole file. The rows are filtered and compressed
// the same way on both paths, so the bytes are the same. Streamed, the
// filtered rows are built in place in the samples' own block when the
// caller gives it up and it has the room (one byte a row more than the
// samples): a page then holds its samples and their compressed form, not
// a filtered copy besides.
// The PNG library obtains its memory from the program's heap too, and its
// errors end in a jump back into encode_png; no jump leaves this file.
#include "extract/png_writer.h"

#include "extract/bitmap_writer.h"

#include "extract/output_file.h"
#include "platform/heap.h"

#ifdef VEXLOR_HAVE_PNG

#include <libdeflate.h>
#include <png.h>

#include <cstring>

// 3780 pixels per metre (96 dots per inch), as the bitmap writer states.
static const png_uint_32 PNG_PIXELS_PER_METRE = 3780;
// Compressed bytes per IDAT chunk.
static const std::size_t PNG_CHUNK_BYTES = 1u << 20;
// Bytes a chunk adds around its data: length, type, checksum.
static const std::size_t PNG_CHUNK_FRAME = 12;
// Room for everything but the IDAT chunks: signature, header, resolution
// and end chunks.
static const std::size_t PNG_OTHER_CHUNKS = 256;
// libdeflate's fastest level.
static const int DEFLATE_LEVEL = 1;
// Bytes of the library's small writes gathered before they go to a sink.
static const std::size_t PNG_STAGE_BYTES = 16u << 10;
// The filter type bytes that start each row.
static const Byte FILTER_NONE = 0;
static const Byte FILTER_UP = 2;

// The PNG file as it grows: `size` bytes used of `capacity`.
struct PngBlock {
    Byte* data;
    std::size_t size;
    std::size_t capacity;
};

// One image to encode: its samples and layout, the row buffer for rows that
// are scaled or run past the end of the samples, the filtered rows, their
// compressed form and the output block.
struct PngJob {
    const Byte* samples;
    int64_t samples_length;
    int64_t width;
    int64_t height;
    int bits;               // bits per component of the samples (1, 2, 4, 8, 16)
    bool gray;
    const Byte* alpha;      // the alpha plane, one byte a pixel, or null
    int64_t alpha_length;
    const Byte* profile;    // the ICC profile for an iCCP chunk, or null
    std::size_t profile_size;
    int64_t input_row;      // bytes of one input row
    int64_t output_row;     // bytes of one PNG row (without the filter byte)
    Byte* row;              // output_row bytes, or null when not needed
    Byte* filtered;         // (1 + output_row) x height bytes
    std::size_t filtered_size;
    Byte* compressed;       // the zlib stream of the filtered rows
    std::size_t compressed_size;
    Byte* profile_chunk;    // the iCCP chunk's data, or null
    std::size_t profile_chunk_size;
    // Where the file goes: the sink it is streamed to, or, with none, the
    // block it is built whole in.
    ImageSink* sink;
    PngBlock block;
    // Streamed: the small writes of the library (chunk lengths, types,
    // checksums, headers) gathered into `stage` before they go to the sink;
    // the bytes streamed so far, and whether the sink refused some.
    std::size_t staged;
    std::size_t streamed;
    bool refused;
    Byte stage[PNG_STAGE_BYTES];
};

// The library's memory requests, served from the program's heap; a null
// answer becomes a library error.
static png_voidp png_heap_alloc(png_structp, png_alloc_size_t size)
{
    return heap_alloc(static_cast<std::size_t>(size));
}

static void png_heap_free(png_structp, png_voidp block)
{
    heap_free(block);
}

// A library error: back to encode_png, silently.
static void png_failed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Warnings are not shown.
static void png_warned(png_structp, png_const_charp) {}

// Appends `count` bytes to the job's block, doubling it as needed; a block
// that cannot be grown is a library error.
static void png_append(png_structp png, png_bytep data, png_size_t count)
{
    PngBlock& block = static_cast<PngJob*>(png_get_io_ptr(png))->block;
    if (count > block.capacity - block.size) {
        std::size_t capacity = block.capacity;
        while (count > capacity - block.size) {
            if (capacity > static_cast<std::size_t>(-1) / 2)
                png_error(png, "output too large");
            capacity *= 2;
        }
        Byte* grown = static_cast<Byte*>(heap_alloc(capacity));
        if (grown == nullptr)
            png_error(png, "out of memory");
        std::memcpy(grown, block.data, block.size);
        heap_free(block.data);
        block.data = grown;
        block.capacity = capacity;
    }
    std::memcpy(block.data + block.size, data, count);
    block.size += count;
}

// Hands what is staged to the sink; a refusal is remembered, and the
// library is stopped by an error.
static void png_flush_stage(png_structp png, PngJob& job)
{
    if (job.staged == 0)
        return;
    if (job.sink->put != nullptr && !job.sink->put(job.sink->context, job.stage, job.staged)) {
        job.refused = true;
        png_error(png, "the sink refused the file");
    }
    job.staged = 0;
}

// Streams `count` bytes of the file to the job's sink: small writes are
// staged, large ones (the IDAT chunks' data) go straight through.
static void png_put(png_structp png, png_bytep data, png_size_t count)
{
    PngJob& job = *static_cast<PngJob*>(png_get_io_ptr(png));
    job.streamed += count;
    if (count <= PNG_STAGE_BYTES - job.staged) {
        std::memcpy(job.stage + job.staged, data, count);
        job.staged += count;
        return;
    }
    png_flush_stage(png, job);
    if (count < PNG_STAGE_BYTES) {
        std::memcpy(job.stage, data, count);
        job.staged = count;
        return;
    }
    if (job.sink->put != nullptr && !job.sink->put(job.sink->context, data, count)) {
        job.refused = true;
        png_error(png, "the sink refused the file");
    }
}

static void png_no_flush(png_structp) {}

// The PNG row for input row `i`: the samples themselves when the row is
// whole and needs no scaling, else the job's row buffer filled with it.
static const Byte* png_row(PngJob& job, int64_t i)
{
    const int64_t row_start = i * job.input_row;
    if (job.alpha != nullptr) {
        // Each pixel's colour at 8 bits (or its 16 as they are), then its
        // alpha at the same depth; alpha past its plane's end opaque.
        const int components = job.gray ? 1 : 3;
        const uint32_t scale = job.bits == 16 ? 1u : 255u / ((1u << job.bits) - 1u);
        const int64_t alpha_start = i * job.width;
        Byte* at = job.row;
        for (int64_t x = 0; x < job.width; ++x) {
            for (int c = 0; c < components; ++c) {
                const int64_t k = x * components + c;
                if (job.bits == 16) {
                    *at++ = sample_byte(job.samples, job.samples_length, row_start + 2 * k);
                    *at++ = sample_byte(job.samples, job.samples_length, row_start + 2 * k + 1);
                } else {
                    *at++ = static_cast<Byte>(sample_value(job.samples, job.samples_length,
                                                           row_start, k, job.bits) * scale);
                }
            }
            const Byte a = alpha_start + x < job.alpha_length ? job.alpha[alpha_start + x]
                                                              : static_cast<Byte>(255);
            *at++ = a;
            if (job.bits == 16)
                *at++ = a;  // a x 257: the same byte twice
        }
        return job.row;
    }
    const bool scaled = !job.gray && job.bits < 8;
    if (!scaled && row_start + job.input_row <= job.samples_length)
        return job.samples + row_start;
    if (!scaled) {
        // Cut short: what there is, then zeros.
        int64_t present = job.samples_length > row_start ? job.samples_length - row_start : 0;
        std::memset(job.row, 0, static_cast<std::size_t>(job.output_row));
        if (present > 0)
            std::memcpy(job.row, job.samples + row_start, static_cast<std::size_t>(present));
        return job.row;
    }
    // The largest sample value becomes 255: 1, 3 and 15 times 255, 85 and 17.
    const uint32_t scale = 255u / ((1u << job.bits) - 1u);
    for (int64_t k = 0; k < job.output_row; ++k)
        job.row[k] = static_cast<Byte>(sample_value(job.samples, job.samples_length, row_start, k, job.bits) * scale);
    return job.row;
}

static void filter_up(PngJob& job);

// Fills job.filtered: each row its filter type byte and its bytes, then
// RGB rows filtered "up" (filter_up).
static void filter_rows(PngJob& job)
{
    const std::size_t row = static_cast<std::size_t>(job.output_row);
    const bool up = !job.gray;
    Byte* at = job.filtered;
    for (int64_t i = 0; i < job.height; ++i) {
        *at++ = up ? FILTER_UP : FILTER_NONE;
        std::memcpy(at, png_row(job, i), row);
        at += row;
    }
    if (up)
        filter_up(job);
}

// Fills job.filtered, which holds the samples at its start and room for
// the filtered rows, in place: each row moves to its place after its
// filter type byte, from the bottom row up (its place lies at or after
// where it stands, and past every row above it), what the samples lack
// of it zeros; then RGB rows are filtered "up" as filter_rows does. For
// rows whose PNG bytes are their sample bytes (no scaling, no alpha).
static void filter_rows_in_place(PngJob& job)
{
    const int64_t row = job.output_row;
    const Byte filter = job.gray ? FILTER_NONE : FILTER_UP;
    for (int64_t i = job.height - 1; i >= 0; --i) {
        Byte* at = job.filtered + i * (row + 1);
        const int64_t row_start = i * row;
        int64_t present = job.samples_length - row_start;
        present = present < 0 ? 0 : (present > row ? row : present);
        std::memmove(at + 1, job.filtered + row_start, static_cast<std::size_t>(present));
        std::memset(at + 1 + present, 0, static_cast<std::size_t>(row - present));
        at[0] = filter;
    }
    if (!job.gray)
        filter_up(job);
}

// Filters the rows of job.filtered "up" (each byte less the byte above it,
// modulo 256; the top row less zeros), in place from the bottom row up so
// that the row above is still unfiltered when it is needed.
static void filter_up(PngJob& job)
{
    const std::size_t row = static_cast<std::size_t>(job.output_row);
    for (int64_t i = job.height - 1; i > 0; --i) {
        Byte* current = job.filtered + static_cast<std::size_t>(i) * (row + 1) + 1;
        const Byte* above = current - (row + 1);
        for (std::size_t k = 0; k < row; ++k)
            current[k] = static_cast<Byte>(current[k] - above[k]);
    }
}

// Compresses job.filtered into job.compressed (a zlib stream). Result: 0,
// or -1 when a buffer or the compressor cannot be obtained.
static int compress_rows(PngJob& job)
{
    // The compressor's few hundred kilobytes come from the C library's heap
    // (libdeflate's allocator can only be set for the whole process).
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(DEFLATE_LEVEL);
    if (compressor == nullptr)
        return -1;
    std::size_t bound = libdeflate_zlib_compress_bound(compressor, job.filtered_size);
    job.compressed = static_cast<Byte*>(heap_alloc(bound));
    if (job.compressed != nullptr)
        job.compressed_size = libdeflate_zlib_compress(compressor, job.filtered,
                                                       job.filtered_size, job.compressed, bound);
    libdeflate_free_compressor(compressor);
    return job.compressed != nullptr && job.compressed_size > 0 ? 0 : -1;
}

// The name the iCCP chunk gives the profile it carries.
static const char PROFILE_NAME[] = "ICC profile";

// Makes the iCCP chunk's data for job.profile into job.profile_chunk: the
// profile's name, a zero byte, compression method 0 and the profile as a
// zlib stream. Result: 0, or -1 when a buffer or the compressor cannot be
// obtained.
static int make_profile_chunk(PngJob& job)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(DEFLATE_LEVEL);
    if (compressor == nullptr)
        return -1;
    const std::size_t head = sizeof PROFILE_NAME + 1;
    std::size_t bound = libdeflate_zlib_compress_bound(compressor, job.profile_size);
    job.profile_chunk = static_cast<Byte*>(heap_alloc(head + bound));
    std::size_t packed = 0;
    if (job.profile_chunk != nullptr) {
        std::memcpy(job.profile_chunk, PROFILE_NAME, sizeof PROFILE_NAME);
        job.profile_chunk[sizeof PROFILE_NAME] = 0;  // compression method: zlib
        packed = libdeflate_zlib_compress(compressor, job.profile, job.profile_size,
                                          job.profile_chunk + head, bound);
    }
    libdeflate_free_compressor(compressor);
    if (packed == 0) {
        heap_free(job.profile_chunk);
        job.profile_chunk = nullptr;
        return -1;
    }
    job.profile_chunk_size = head + packed;
    return 0;
}

// Hands the compressed rows to the library as IDAT chunks.
static void write_image_data(png_structp png, const PngJob& job)
{
    static const png_byte IDAT[5] = {'I', 'D', 'A', 'T', '\0'};
    for (std::size_t at = 0; at < job.compressed_size; at += PNG_CHUNK_BYTES) {
        std::size_t left = job.compressed_size - at;
        png_write_chunk(png, IDAT, job.compressed + at,
                        left < PNG_CHUNK_BYTES ? left : PNG_CHUNK_BYTES);
    }
}

// Writes the PNG file around job.compressed into job.block. Result: 0, or
// -1 when the library reports an error (a memory request refused, the
// block not grown). Every object of the library is released on both paths.
static int encode_png(PngJob& job)
{
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_failed,
                                                png_warned, nullptr, png_heap_alloc,
                                                png_heap_free);
    if (png == nullptr)
        return -1;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return -1;
    }
    // Nothing of this frame changes after the jump point; what the encoding
    // changes lives in `job`.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return -1;
    }
    // The library's default caps of one million pixels a side apply when
    // reading; the bitmap writer takes any size, so this writer does too.
    png_set_user_limits(png, 0x7FFFFFFFu, 0x7FFFFFFFu);
    png_set_write_fn(png, &job, job.sink != nullptr ? png_put : png_append, png_no_flush);
    const bool alpha = job.alpha != nullptr;
    const int depth = job.bits == 16 ? 16 : (job.gray && !alpha ? job.bits : 8);
    const int colour = job.gray ? (alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                : (alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    png_set_IHDR(png, info, static_cast<png_uint_32>(job.width),
                 static_cast<png_uint_32>(job.height), depth, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_pHYs(png, info, PNG_PIXELS_PER_METRE, PNG_PIXELS_PER_METRE, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    if (job.profile_chunk != nullptr) {
        static const png_byte ICCP[5] = {'i', 'C', 'C', 'P', '\0'};
        png_write_chunk(png, ICCP, job.profile_chunk, job.profile_chunk_size);
    }
    write_image_data(png, job);
    static const png_byte IEND[5] = {'I', 'E', 'N', 'D', '\0'};
    png_write_chunk(png, IEND, nullptr, 0);
    if (job.sink != nullptr)
        png_flush_stage(png, job);
    png_destroy_write_struct(&png, &info);
    return 0;
}

// The bytes of a block in which the PNG writer builds the filtered rows of
// an image in place (its samples at the block's start): (row + 1) x
// height for rows whose PNG bytes are their samples (gray at any depth, RGB
// at 8 or 16 bits, no alpha), else 0 (the rows are converted into a block
// of their own).
static int64_t in_place_bytes(int64_t width, int64_t height, int bits, bool gray, bool alpha)
{
    if (alpha || (!gray && bits < 8) || width <= 0 || height <= 0)
        return 0;
    const int64_t components = gray ? 1 : 3;
    return ((components * width * bits + 7) / 8 + 1) * height;
}

// Builds the PNG of an image whose layout was checked: `bits` 1, 2, 4, 8
// or 16, `no_memory` the code for a block that cannot be obtained; into
// `sink` when it is not null (the filtered rows built in `room`, of
// `room_size` bytes, when it holds the samples and is large enough), else
// whole into a new block. Result: 0 with `file` (built whole) and
// `file_size` set; `no_memory`; BMP_CANNOT_WRITE when the sink refused.
static int build_checked_png(const ImageSamples& image, int32_t bits_per_component,
                             int no_memory, ImageSink* sink, Byte* room, std::size_t room_size,
                             Byte*& file, std::size_t& file_size)
{
    PngJob job = {};
    job.sink = sink;
    job.samples = image.samples;
    job.samples_length = image.samples != nullptr && image.length > 0 ? image.length : 0;
    job.width = image.width;
    job.height = image.height;
    job.bits = bits_per_component;
    job.gray = image.gray != 0;
    job.alpha = image.alpha;
    job.alpha_length = image.alpha != nullptr && image.alpha_length > 0 ? image.alpha_length : 0;
    const int64_t components = job.gray ? 1 : 3;
    job.input_row = (components * job.width * job.bits + 7) / 8;
    job.output_row = job.gray || job.bits == 16 ? job.input_row : 3 * job.width;
    if (job.alpha != nullptr)
        job.output_row = (components + 1) * job.width * (job.bits == 16 ? 2 : 1);
    job.filtered_size = static_cast<std::size_t>((job.output_row + 1) * job.height);
    const int64_t in_place =
        in_place_bytes(job.width, job.height, job.bits, job.gray, job.alpha != nullptr);
    const bool reuse = sink != nullptr && room != nullptr && room == image.samples &&
                       in_place > 0 && static_cast<int64_t>(room_size) >= in_place &&
                       static_cast<int64_t>(room_size) >= job.samples_length;
    if (image.profile != nullptr && image.profile_size > 0 &&
        image.profile_size <= MAX_EMBEDDED_PROFILE_BYTES) {
        job.profile = image.profile;
        job.profile_size = static_cast<std::size_t>(image.profile_size);
        if (make_profile_chunk(job) != 0)
            return no_memory;
    }

    if (reuse) {
        job.filtered = room;
        filter_rows_in_place(job);
    } else {
        // A row buffer only where rows are scaled, take an alpha channel or
        // the samples run out.
        const bool scaled = (!job.gray && job.bits < 8) || job.alpha != nullptr;
        if (scaled || job.input_row * job.height > job.samples_length) {
            job.row = static_cast<Byte*>(heap_alloc(static_cast<std::size_t>(job.output_row)));
            if (job.row == nullptr) {
                heap_free(job.profile_chunk);
                return no_memory;
            }
        }
        job.filtered = static_cast<Byte*>(heap_alloc(job.filtered_size));
        if (job.filtered == nullptr) {
            heap_free(job.row);
            heap_free(job.profile_chunk);
            return no_memory;
        }
        filter_rows(job);
        heap_free(job.row);
    }
    int compressed = compress_rows(job);
    if (!reuse)
        heap_free(job.filtered);
    if (compressed != 0) {
        heap_free(job.compressed);
        heap_free(job.profile_chunk);
        return no_memory;
    }
    int encoded = 0;
    if (sink != nullptr) {
        encoded = encode_png(job);
    } else {
        // The whole file at once, as a rule: the IDAT chunks and the rest.
        job.block.capacity = job.compressed_size +
                             (job.compressed_size / PNG_CHUNK_BYTES + 1) * PNG_CHUNK_FRAME +
                             PNG_OTHER_CHUNKS + job.profile_chunk_size + PNG_CHUNK_FRAME;
        job.block.data = static_cast<Byte*>(heap_alloc(job.block.capacity));
        encoded = job.block.data != nullptr ? encode_png(job) : -1;
    }
    heap_free(job.compressed);
    heap_free(job.profile_chunk);
    if (encoded != 0) {
        heap_free(job.block.data);
        return job.refused ? BMP_CANNOT_WRITE : no_memory;
    }
    if (sink != nullptr) {
        file_size = job.streamed;
        return 0;
    }
    file = job.block.data;
    file_size = job.block.size;
    return 0;
}

// Builds the PNG (png_writer.h lists the codes).
int build_png(const ImageSamples& image, Byte*& file, std::size_t& file_size)
{
    file = nullptr;
    file_size = 0;
    int no_memory = 0;
    int checked = check_image_layout(image.width, image.height, image.bits, image.gray, no_memory);
    if (checked != 0)
        return checked;
    return build_checked_png(image, image.bits, no_memory, nullptr, nullptr, 0, file, file_size);
}

// Builds the PNG of 16-bit samples (png_writer.h lists the codes). The
// size rule is the 8-bit image's; its 16-bit rows then take at most twice
// the bitmap's pixel data (4 GiB) and fit the 64-bit sizes of the job.
int build_png_16(const ImageSamples& image, Byte*& file, std::size_t& file_size)
{
    file = nullptr;
    file_size = 0;
    int no_memory = 0;
    int checked = check_image_layout(image.width, image.height, 8, image.gray, no_memory);
    if (checked != 0)
        return checked;
    if (sizeof(std::size_t) < 8)
        return no_memory;
    return build_checked_png(image, 16, no_memory, nullptr, nullptr, 0, file, file_size);
}

// Streams the PNG (png_writer.h lists the codes).
int stream_png(const ImageSamples& image, Byte* room, std::size_t room_size, ImageSink& sink,
               std::size_t& file_size)
{
    file_size = 0;
    int no_memory = 0;
    int checked = check_image_layout(image.width, image.height, image.bits, image.gray, no_memory);
    if (checked != 0)
        return checked;
    Byte* file = nullptr;
    return build_checked_png(image, image.bits, no_memory, &sink, room, room_size, file,
                             file_size);
}

// Streams the PNG of 16-bit samples (png_writer.h lists the codes).
int stream_png_16(const ImageSamples& image, Byte* room, std::size_t room_size, ImageSink& sink,
                  std::size_t& file_size)
{
    file_size = 0;
    int no_memory = 0;
    int checked = check_image_layout(image.width, image.height, 8, image.gray, no_memory);
    if (checked != 0)
        return checked;
    if (sizeof(std::size_t) < 8)
        return no_memory;
    Byte* file = nullptr;
    return build_checked_png(image, 16, no_memory, &sink, room, room_size, file, file_size);
}

long long png_filter_room(int32_t width, int32_t height, int32_t bits, int32_t gray)
{
    return in_place_bytes(width, height, bits, gray != 0, false);
}

bool png_writer_available()
{
    return true;
}

#else  // no PNG library in this build

// Refuses every image, and no file is written.
int build_png(const ImageSamples&, Byte*& file, std::size_t& file_size)
{
    file = nullptr;
    file_size = 0;
    return PNG_UNAVAILABLE;
}

int build_png_16(const ImageSamples&, Byte*& file, std::size_t& file_size)
{
    file = nullptr;
    file_size = 0;
    return PNG_UNAVAILABLE;
}

int stream_png(const ImageSamples&, Byte*, std::size_t, ImageSink&, std::size_t& file_size)
{
    file_size = 0;
    return PNG_UNAVAILABLE;
}

int stream_png_16(const ImageSamples&, Byte*, std::size_t, ImageSink&, std::size_t& file_size)
{
    file_size = 0;
    return PNG_UNAVAILABLE;
}

long long png_filter_room(int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

bool png_writer_available()
{
    return false;
}

#endif
