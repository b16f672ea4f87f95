// The writers' files written straight to a path (see image_files.h).
#include "tests/support/image_files.h"

#include "extract/output_file.h"
#include "platform/heap.h"

ImageSamples image_samples(const Byte* samples, int32_t length, int32_t width, int32_t height,
                           int32_t bits, int32_t gray)
{
    ImageSamples image;
    image.samples = samples;
    image.length = length;
    image.width = width;
    image.height = height;
    image.bits = bits;
    image.gray = gray;
    return image;
}

namespace {

// Writes a built file and frees its block; `built` is the builder's answer.
int write_and_free(const char* path, int built, Byte* file, std::size_t size)
{
    if (built != 0)
        return built;
    int written = write_built_file(path, file, size);
    heap_free(file);
    return written;
}

}  // namespace

int write_built_file(const char* path, const Byte* file, std::size_t size)
{
    int written = write_output_file(path, file, size);
    if (written == OUTPUT_CANNOT_CREATE)
        return BMP_CANNOT_CREATE;
    if (written != 0)
        return BMP_CANNOT_WRITE;
    return 0;
}

int write_bmp(const char* path, const Byte* samples, int32_t samples_length, int32_t width,
              int32_t height, int32_t bits_per_component, int32_t gray)
{
    Byte* file = nullptr;
    std::size_t size = 0;
    int built = build_bmp(
        image_samples(samples, samples_length, width, height, bits_per_component, gray), file, size);
    return write_and_free(path, built, file, size);
}

int write_png(const char* path, const Byte* samples, int32_t samples_length, int32_t width,
              int32_t height, int32_t bits_per_component, int32_t gray)
{
    Byte* file = nullptr;
    std::size_t size = 0;
    int built = build_png(
        image_samples(samples, samples_length, width, height, bits_per_component, gray), file, size);
    return write_and_free(path, built, file, size);
}
