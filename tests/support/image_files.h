// The bitmap and PNG writers' files written straight to a path, for the
// tests and benchmarks of the writers: streamed by stream_bmp or
// stream_png into an output file that is named once it is whole, as the
// page stages write a page's file.
#ifndef VEXLOR_TESTS_SUPPORT_IMAGE_FILES_H
#define VEXLOR_TESTS_SUPPORT_IMAGE_FILES_H

#include "extract/bitmap_writer.h"
#include "extract/png_writer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Writes `size` bytes of a file built in memory as `path`
// (write_output_file). Result: 0, BMP_CANNOT_CREATE or BMP_CANNOT_WRITE (no
// file left then).
int write_built_file(const char* path, const Byte* file, std::size_t size);

// Writes the bitmap of the samples (stream_bmp) to `path`, which is
// created, or replaced once the new file is whole. Result: 0; build_bmp's
// codes (no file written); BMP_CANNOT_CREATE or BMP_CANNOT_WRITE.
int write_bmp(const char* path, const Byte* samples, int32_t samples_length, int32_t width,
              int32_t height, int32_t bits_per_component, int32_t gray);

// The same for the PNG (stream_png; build_png's codes, or PNG_UNAVAILABLE).
int write_png(const char* path, const Byte* samples, int32_t samples_length, int32_t width,
              int32_t height, int32_t bits_per_component, int32_t gray);

// What a writer streams into: WRITE_BMP (stream_bmp), WRITE_PNG
// (stream_png) or WRITE_PNG_16 (stream_png_16).
enum StreamedFormat { WRITE_BMP, WRITE_PNG, WRITE_PNG_16 };

// Streams the file of `image` in `format` to `path` through an output file
// named once it is whole; `room` and `room_size` as stream_png takes them
// (null and 0: none). Result: as write_bmp.
int write_streamed(const char* path, StreamedFormat format, const ImageSamples& image,
                   Byte* room = nullptr, std::size_t room_size = 0);

// Streams the file of `image` in `format` into memory, piece by piece, as
// the writer hands it over; `pieces` (when not null) gets the size of each
// piece. Result: the writer's.
int stream_to_bytes(StreamedFormat format, const ImageSamples& image, std::vector<Byte>& file,
                    std::vector<std::size_t>* pieces = nullptr, Byte* room = nullptr,
                    std::size_t room_size = 0);

#endif
