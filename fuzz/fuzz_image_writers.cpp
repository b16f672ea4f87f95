// Fuzz target of the two image writers: the decoded samples of one Flate
// image built into a bitmap file and into a PNG file, in memory.
//
// The first four bytes of the input choose the layout: byte 0 the depth (1,
// 2, 4 or 8, or 3 or 16, which no writer takes), byte 1 gray (odd) or RGB,
// byte 2 the width (0 to 255 pixels), byte 3 the height (0 to 63); the rest
// are the samples, fewer or more than the image needs. Both writers must
// answer the same code. A success must deliver a file that an independent
// reader (stb_image) decodes to the image's size with every pixel what the
// samples say: the sample scaled so that its largest value is 255, a sample
// whose byte lies at or past the end of the samples 0. A failure delivers
// nothing. Where this build has no PNG writer, the bitmap alone is checked.
// At 16 bits, which both refuse, the PNG writer's 16-bit entry
// (build_png_16) must answer what the bitmap writer answers for the same
// image at 8 bits, and a success decode (stb_image at 16 bits) to the
// samples, two bytes each high byte first, each byte at or past the end 0.
// Byte 1's second bit gives the image an alpha plane (the sample bytes
// again, one a pixel; opaque past their end), which both files must hold as
// their alpha channel, and its third bit a profile to embed (the sample
// bytes once more), which must leave the pixels as they are. Its fourth
// bit makes the image wide (the width byte times 1031 pixels, the height
// byte modulo 8), so that rows reach past the writers' pieces; the pixels
// of a wide image are not read back. Every file is streamed too (stream_bmp,
// stream_png, stream_png_16), into memory, counted, and for the PNG writer
// with the rows filtered in a copy of the samples with room: the same code
// as the whole build and, for a success, the same bytes.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "extract/bitmap_writer.h"
#include "extract/png_writer.h"
#include "platform/heap.h"
#include "tests/support/decoded_image.h"

#include <cstring>
#include <string>

namespace {

const char TARGET[] = "fuzz_image_writers";

const int DEPTHS[] = {1, 2, 4, 8, 3, 16};

struct Layout {
    int32_t width;
    int32_t height;
    int32_t bits;
    int32_t gray;
    bool alpha;
    bool profile;
};

// Component c (0 red, 1 green, 2 blue) of pixel (x, y) as the samples say.
int expected_component(const Layout& l, const Byte* samples, long long length, int x, int y, int c)
{
    const long long components = l.gray ? 1 : 3;
    const long long row_bytes = (l.width * components * l.bits + 7) / 8;
    const long long bit = (x * components + (l.gray ? 0 : c)) * l.bits;
    const long long at = y * row_bytes + bit / 8;
    if (at >= length)
        return 0;
    const int shift = 8 - l.bits - static_cast<int>(bit % 8);
    const int value = (samples[at] >> shift) & ((1 << l.bits) - 1);
    return value * 255 / ((1 << l.bits) - 1);
}

// Checks one writer's file against the samples. Result 0, or 1 after
// printing the fault.
int check_file(const char* writer, const Layout& l, const Byte* samples, long long length,
               const Byte* file, std::size_t file_size)
{
    fixture::DecodedImage image =
        fixture::decode_image(std::string(reinterpret_cast<const char*>(file), file_size));
    if (!image.ok)
        return fuzzing::fuzz_failure(TARGET, (std::string(writer) + ": the file cannot be read back: " +
                                              image.reason).c_str());
    if (image.width != l.width || image.height != l.height)
        return fuzzing::fuzz_failure(TARGET, (std::string(writer) + ": a file of another size").c_str());
    if (l.alpha) {
        int width = 0;
        int height = 0;
        int stored = 0;
        stbi_uc* pixels = stbi_load_from_memory(file, static_cast<int>(file_size), &width, &height,
                                                &stored, 4);
        int failed = 0;
        if (pixels == nullptr || width != l.width || height != l.height)
            failed = fuzzing::fuzz_failure(TARGET, (std::string(writer) + ": no alpha read back").c_str());
        for (long long at = 0; failed == 0 && at < static_cast<long long>(width) * height; ++at) {
            const int want = at < length ? samples[at] : 255;
            if (pixels[4 * at + 3] != want)
                failed = fuzzing::fuzz_failure(
                    TARGET, (std::string(writer) + ": an alpha value other than the plane's").c_str());
        }
        stbi_image_free(pixels);
        if (failed != 0)
            return failed;
    }
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (image.at(x, y, c) != expected_component(l, samples, length, x, y, c))
                    return fuzzing::fuzz_failure(
                        TARGET, (std::string(writer) + ": a pixel other than the samples say").c_str());
    return 0;
}

// Checks build_png_16 on the samples of a 16-bit layout. Result 0, or 1
// after printing the fault.
// The writers' record of these samples in layout `l`, at `bits`.
ImageSamples samples_in(const Layout& l, const Byte* samples, int32_t length, int32_t bits)
{
    ImageSamples image{samples, length, l.width, l.height, bits, l.gray};
    if (l.alpha) {
        image.alpha = samples;
        image.alpha_length = length;
    }
    if (l.profile) {
        image.profile = samples;
        image.profile_size = length;
    }
    return image;
}

int check_png_16(const Layout& l, const Byte* samples, int32_t length)
{
    Byte* bmp = nullptr;
    std::size_t bmp_size = 0;
    int bmp_result = build_bmp(samples_in(l, samples, length, 8), bmp, bmp_size);
    heap_free(bmp);
    Byte* png = nullptr;
    std::size_t png_size = 0;
    int png_result = build_png_16(samples_in(l, samples, length, 16), png, png_size);
    int failed = 0;
    if (png_result != bmp_result) {
        failed = fuzzing::fuzz_failure(TARGET, "16 bits: another code than the bitmap's at 8 bits");
    } else if (png_result != 0) {
        if (png != nullptr || png_size != 0)
            failed = fuzzing::fuzz_failure(TARGET, "16 bits: a failure delivered a file");
    } else {
        const int components = l.gray ? 1 : 3;
        int width = 0;
        int height = 0;
        int stored = 0;
        stbi_us* pixels = stbi_load_16_from_memory(png, static_cast<int>(png_size), &width,
                                                   &height, &stored, components);
        if (pixels == nullptr || width != l.width || height != l.height) {
            failed = fuzzing::fuzz_failure(TARGET, "16 bits: the file cannot be read back at its size");
        } else {
            const long long count = static_cast<long long>(width) * height * components;
            for (long long k = 0; k < count && failed == 0; ++k) {
                unsigned high = 2 * k < length ? samples[2 * k] : 0;
                unsigned low = 2 * k + 1 < length ? samples[2 * k + 1] : 0;
                if (pixels[k] != (high << 8 | low))
                    failed = fuzzing::fuzz_failure(TARGET, "16 bits: a sample other than the input's");
            }
        }
        stbi_image_free(pixels);
    }
    heap_free(png);
    return failed;
}

// Appends each piece a writer streams to a string.
bool gather(void* context, const Byte* data, std::size_t count)
{
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), count);
    return true;
}

const int STREAM_BMP = 0;
const int STREAM_PNG = 1;
const int STREAM_PNG_16 = 2;

// Streams the image with the writer `kind` (`room`, `room_size` as
// stream_png takes them) into `sink`. Result: the writer's.
int stream_with(int kind, const ImageSamples& image, Byte* room, std::size_t room_size,
                ImageSink& sink, std::size_t& size)
{
    if (kind == STREAM_BMP)
        return stream_bmp(image, sink, size);
    if (kind == STREAM_PNG)
        return stream_png(image, room, room_size, sink, size);
    return stream_png_16(image, room, room_size, sink, size);
}

// Checks the streamed files of writer `kind` against the whole build's
// answer `whole_result` and bytes. Result 0, or 1 after printing the fault.
int check_streamed(int kind, const Layout& l, const ImageSamples& image, int whole_result,
                   const Byte* whole, std::size_t whole_size)
{
    static const char* const NAMES[] = {"bitmap", "PNG", "16-bit PNG"};
    const std::string writer = NAMES[kind];
    std::string streamed;
    ImageSink sink;
    sink.put = gather;
    sink.context = &streamed;
    std::size_t size = 0;
    int result = stream_with(kind, image, nullptr, 0, sink, size);
    if (result != whole_result)
        return fuzzing::fuzz_failure(TARGET, (writer + " streamed: another code").c_str());
    if (result != 0)
        return 0;
    const std::string built(reinterpret_cast<const char*>(whole), whole_size);
    if (streamed != built || size != whole_size)
        return fuzzing::fuzz_failure(TARGET, (writer + " streamed: other bytes").c_str());
    ImageSink counting;
    std::size_t counted = 0;
    if (stream_with(kind, image, nullptr, 0, counting, counted) != 0 || counted != whole_size)
        return fuzzing::fuzz_failure(TARGET, (writer + " counted: another size").c_str());
    if (kind == STREAM_BMP)
        return 0;
    // The samples in a block of their own with the room the writer asks,
    // the rest of it not zeros: the rows filtered in it give the same file.
    const long long room = png_filter_room(l.width, l.height, kind == STREAM_PNG_16 ? 16 : l.bits,
                                           l.gray);
    const std::size_t asked = static_cast<std::size_t>(room);
    const std::size_t held = static_cast<std::size_t>(image.length);
    const std::size_t block_size = asked > held ? asked : held;
    Byte* block = static_cast<Byte*>(heap_alloc(block_size));
    if (block == nullptr)
        return 0;
    std::memset(block, 0xA5, block_size);
    if (image.length > 0)
        std::memcpy(block, image.samples, static_cast<std::size_t>(image.length));
    ImageSamples given = image;
    given.samples = block;
    std::string in_place;
    sink.context = &in_place;
    result = stream_with(kind, given, block, block_size, sink, size);
    heap_free(block);
    if (result != 0 || in_place != built)
        return fuzzing::fuzz_failure(TARGET, (writer + " filtered in place: other bytes").c_str());
    return 0;
}

}  // namespace

int fuzz_image_writers(const uint8_t* data, size_t size)
{
    if (size < 4 || size - 4 > (1u << 20))
        return 0;
    fuzzing::SavedState saved = fuzzing::save_state();
    Layout l;
    l.bits = DEPTHS[data[0] % 6];
    l.gray = data[1] & 1;
    l.alpha = (data[1] & 2) != 0;
    l.profile = (data[1] & 4) != 0;
    const bool wide = (data[1] & 8) != 0;
    l.width = wide ? data[2] * 1031 : data[2];
    l.height = wide ? data[3] % 8 : data[3] % 64;
    const Byte* samples = data + 4;
    const int32_t length = static_cast<int32_t>(size - 4);

    int failed = 0;
    Byte* bmp = nullptr;
    std::size_t bmp_size = 0;
    int bmp_result = build_bmp(samples_in(l, samples, length, l.bits), bmp, bmp_size);
    if (bmp_result == 0 && !wide)
        failed = check_file("bitmap", l, samples, length, bmp, bmp_size);
    else if (bmp_result != 0 && (bmp != nullptr || bmp_size != 0))
        failed = fuzzing::fuzz_failure(TARGET, "bitmap: a failure delivered a file");
    if (failed == 0)
        failed = check_streamed(STREAM_BMP, l, samples_in(l, samples, length, l.bits), bmp_result,
                                bmp, bmp_size);
    heap_free(bmp);

    if (failed == 0 && png_writer_available()) {
        Byte* png = nullptr;
        std::size_t png_size = 0;
        int png_result = build_png(samples_in(l, samples, length, l.bits), png, png_size);
        if (png_result != bmp_result)
            failed = fuzzing::fuzz_failure(TARGET, "the PNG writer answered another code than the bitmap writer");
        else if (png_result == 0 && !wide)
            failed = check_file("PNG", l, samples, length, png, png_size);
        else if (png_result != 0 && (png != nullptr || png_size != 0))
            failed = fuzzing::fuzz_failure(TARGET, "PNG: a failure delivered a file");
        if (failed == 0)
            failed = check_streamed(STREAM_PNG, l, samples_in(l, samples, length, l.bits),
                                    png_result, png, png_size);
        heap_free(png);
    }
    if (failed == 0 && l.bits == 16 && png_writer_available()) {
        if (!wide)
            failed = check_png_16(l, samples, length);
        Byte* png = nullptr;
        std::size_t png_size = 0;
        int png_result = build_png_16(samples_in(l, samples, length, 16), png, png_size);
        if (failed == 0)
            failed = check_streamed(STREAM_PNG_16, l, samples_in(l, samples, length, 16),
                                    png_result, png, png_size);
        heap_free(png);
    }
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_image_writers)
