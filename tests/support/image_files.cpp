// The writers' files written straight to a path (see image_files.h).
#include "tests/support/image_files.h"

#include "extract/output_file.h"
#include "platform/heap.h"

namespace {

typedef int (*BuildFile)(const ImageSamples& image, Byte*& file, std::size_t& size);

// Builds the file of the samples with `build` and writes it as `path`.
int build_and_write(BuildFile build, const char* path, const ImageSamples& image)
{
    Byte* file = nullptr;
    std::size_t size = 0;
    int built = build(image, file, size);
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
    return build_and_write(
        build_bmp, path,
        ImageSamples{samples, samples_length, width, height, bits_per_component, gray});
}

int write_png(const char* path, const Byte* samples, int32_t samples_length, int32_t width,
              int32_t height, int32_t bits_per_component, int32_t gray)
{
    return build_and_write(
        build_png, path,
        ImageSamples{samples, samples_length, width, height, bits_per_component, gray});
}
