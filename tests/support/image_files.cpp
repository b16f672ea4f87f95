// The writers' files written straight to a path (see image_files.h).
#include "tests/support/image_files.h"

#include "extract/output_file.h"
#include "platform/heap.h"

namespace {

// The sink callback for a file; `context` must be an open OutputFile. The append's 0 for success
// becomes true, any other code false.
bool put_into_file(void* context, const Byte* data, std::size_t count)
{
    return output_file_append(*static_cast<OutputFile*>(context), data, count) == 0;
}

struct Collected {
    // Both vectors belong to the caller of stream_to_bytes; `pieces` may be null, and then no
    // sizes are kept.
    std::vector<Byte>* file;
    std::vector<std::size_t>* pieces;
};

bool put_into_bytes(void* context, const Byte* data, std::size_t count)
{
    Collected& collected = *static_cast<Collected*>(context);
    collected.file->insert(collected.file->end(), data, data + count);
    if (collected.pieces != nullptr)
        collected.pieces->push_back(count);
    return true;
}

// Picks the writer for `format`. The `size` a writer reports is dropped, and `room` reaches the
// two PNG writers but not the bitmap one, so room given with WRITE_BMP has no effect.
int stream_into(StreamedFormat format, const ImageSamples& image, ImageSink& sink, Byte* room,
                std::size_t room_size)
{
    std::size_t size = 0;
    if (format == WRITE_BMP)
        return stream_bmp(image, sink, size);
    if (format == WRITE_PNG)
        return stream_png(image, room, room_size, sink, size);
    return stream_png_16(image, room, room_size, sink, size);
}

}  // namespace

int write_built_file(const char* path, const Byte* file, std::size_t size)
{
    int written = write_output_file(path, file, size);
    if (written == OUTPUT_CANNOT_CREATE)
        return BMP_CANNOT_CREATE;
    // Any other failure counts as a failed write.
    if (written != 0)
        return BMP_CANNOT_WRITE;
    return 0;
}

int write_streamed(const char* path, StreamedFormat format, const ImageSamples& image, Byte* room,
                   std::size_t room_size)
{
    // The writer's first checks come before any file is made.
    int no_memory = 0;
    int checked = 0;
    // WRITE_PNG_16 is checked as 8 bits a component whatever image.bits says; WRITE_PNG is checked
    // with image.bits itself.
    if (format == WRITE_BMP)
        checked = check_bmp_image(image, no_memory);
    else if (!png_writer_available())
        checked = PNG_UNAVAILABLE;
    else
        checked = check_image_layout(image.width, image.height,
                                     format == WRITE_PNG_16 ? 8 : image.bits, image.gray,
                                     no_memory);
    if (checked != 0)
        return checked;
    OutputFile file;
    if (output_file_open(file, path) != 0)
        return BMP_CANNOT_CREATE;
    ImageSink sink;
    sink.put = put_into_file;
    sink.context = &file;
    int streamed = stream_into(format, image, sink, room, room_size);
    if (streamed == BMP_CANNOT_WRITE)
        return BMP_CANNOT_WRITE;
    // The writer stopped for a reason other than a failed write, so the open file is abandoned and
    // the writer's code is passed on.
    if (streamed != 0) {
        output_file_abandon(file);
        return streamed;
    }
    if (output_file_finish(file) != 0)
        return BMP_CANNOT_WRITE;
    // The file gets its name last, after finish has succeeded, so a failure before this point
    // leaves an older file at `path` in place.
    int named = output_file_commit(file, path);
    if (named == 0)
        return 0;
    output_file_abandon(file);
    return named == OUTPUT_CANNOT_WRITE ? BMP_CANNOT_WRITE : BMP_CANNOT_CREATE;
}

int stream_to_bytes(StreamedFormat format, const ImageSamples& image, std::vector<Byte>& file,
                    std::vector<std::size_t>* pieces, Byte* room, std::size_t room_size)
{
    // Emptied first, so a vector reused from an earlier call holds just this file.
    file.clear();
    if (pieces != nullptr)
        pieces->clear();
    Collected collected = {&file, pieces};
    ImageSink sink;
    sink.put = put_into_bytes;
    sink.context = &collected;
    return stream_into(format, image, sink, room, room_size);
}

int write_bmp(const char* path, const Byte* samples, int32_t samples_length, int32_t width,
              int32_t height, int32_t bits_per_component, int32_t gray)
{
    // No room is passed, so the defaults null and 0 apply.
    return write_streamed(
        path, WRITE_BMP,
        ImageSamples{samples, samples_length, width, height, bits_per_component, gray});
}

int write_png(const char* path, const Byte* samples, int32_t samples_length, int32_t width,
              int32_t height, int32_t bits_per_component, int32_t gray)
{
    return write_streamed(
        path, WRITE_PNG,
        ImageSamples{samples, samples_length, width, height, bits_per_component, gray});
}
