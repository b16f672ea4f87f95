// The bitmap and PNG writers' files written straight to a path, for the
// tests and benchmarks of the writers: build_bmp or build_png, then
// write_output_file. The program itself writes its pages through the page
// stages, which name each file once it is whole.
#ifndef VEXLOR_TESTS_SUPPORT_IMAGE_FILES_H
#define VEXLOR_TESTS_SUPPORT_IMAGE_FILES_H

#include "extract/bitmap_writer.h"
#include "extract/png_writer.h"

#include <cstddef>
#include <cstdint>

// Writes `size` bytes of a file built in memory as `path`
// (write_output_file). Result: 0, BMP_CANNOT_CREATE or BMP_CANNOT_WRITE (no
// file left then).
int write_built_file(const char* path, const Byte* file, std::size_t size);

// Writes the bitmap of the samples (as build_bmp makes it) to `path`, which
// is created, or replaced once the new file is whole. Result: 0; build_bmp's
// codes (no file written); BMP_CANNOT_CREATE or BMP_CANNOT_WRITE.
int write_bmp(const char* path, const Byte* samples, int32_t samples_length, int32_t width,
              int32_t height, int32_t bits_per_component, int32_t gray);

// The same for the PNG (build_png's codes, or PNG_UNAVAILABLE).
int write_png(const char* path, const Byte* samples, int32_t samples_length, int32_t width,
              int32_t height, int32_t bits_per_component, int32_t gray);

#endif
