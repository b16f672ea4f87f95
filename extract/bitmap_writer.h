// Bitmap writer: decoded PDF image samples to a Windows ".bmp" file.
#ifndef VEXLOR_EXTRACT_BITMAP_WRITER_H
#define VEXLOR_EXTRACT_BITMAP_WRITER_H

#include "pdf/scanner.h"

#include <cstddef>
#include <cstdint>

// The codes of write_bmp that its callers tell apart (described below).
const int BMP_CANNOT_CREATE = -9;
const int BMP_CANNOT_WRITE = -10;
const int BMP_UNSUPPORTED_DEPTH = -11;
const int BMP_BAD_SIZE = -12;
const int BMP_TOO_LARGE = -13;

// Writes the samples (PDF layout: rows top to bottom, byte-aligned rows,
// most significant bits first, RGB as red, green, blue) as a bitmap: 1-bit
// with a black-and-white palette for 1-bit gray, 24-bit otherwise.
// Result: 0 written; -1..-8 the bitmap cannot be held in memory (by
// conversion); -9 the file cannot be created; -10 the write failed (no file
// left); -11 unsupported bits per component; -12 width or height 0 or less;
// BMP_TOO_LARGE the pixel data would pass 2 GiB. Each code is described
// above write_bmp in bitmap_writer.cpp.

// The size in bytes of the bitmap file write_bmp would write for an image
// of these parameters, in `file_size`. Result: 0, or the code write_bmp
// would refuse the image with before obtaining anything (-11, -12,
// BMP_TOO_LARGE).
int bmp_file_size(int32_t width, int32_t height, int32_t bits_per_component, int32_t gray,
                  long long& file_size);

// The first checks of both image writers (bitmap and PNG), made before
// anything is obtained. Result: 0 with `no_memory` the layout's code for
// an image that cannot be held in memory (-1 to -8: gray 1, 2, 4, 8 bits,
// then RGB 1, 2, 4, 8 bits); BMP_UNSUPPORTED_DEPTH; BMP_BAD_SIZE.
int check_image_layout(int32_t width, int32_t height, int32_t bits_per_component, int32_t gray,
                       int& no_memory);

// Writes a file built in memory by build_bmp or build_png as `path`
// (write_output_file) and frees the block. Result: 0, BMP_CANNOT_CREATE or
// BMP_CANNOT_WRITE (no file left then).
int write_built_file(const char* path, Byte* file, std::size_t file_size);

int write_bmp(const char* path, const Byte* samples, int32_t samples_length, int32_t width,
              int32_t height, int32_t bits_per_component, int32_t gray);

// Builds the whole bitmap file write_bmp would write in one new heap block
// (`file`, `file_size` bytes, owned by the caller), touching no file and
// nothing shared, so that pages can be built on several threads and written
// later. Result: 0, or the code write_bmp answers for the same samples
// before it writes (-1..-8, -11, -12, BMP_TOO_LARGE), with `file` null.
int build_bmp(const Byte* samples, int32_t samples_length, int32_t width, int32_t height,
              int32_t bits_per_component, int32_t gray, Byte*& file, std::size_t& file_size);

#endif
