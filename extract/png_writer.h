// PNG writer: decoded PDF image samples to a ".png" file.
#ifndef VEXLOR_EXTRACT_PNG_WRITER_H
#define VEXLOR_EXTRACT_PNG_WRITER_H

#include "extract/bitmap_writer.h"
#include "pdf/scanner.h"

#include <cstddef>
#include <cstdint>

// The code of the PNG writer beside those of the bitmap writer
// (bitmap_writer.h), which it shares.
const int PNG_UNAVAILABLE = -14;   // this build has no PNG writer; no file written

// Builds the PNG of the samples in one new heap block, whose decoded pixels
// equal those of the bitmap build_bmp makes of them: 1-bit gray as 1-bit
// gray (0 black, 1 white), 2-, 4- and 8-bit gray as gray of the same depth,
// RGB at 8 bits as 8-bit truecolour, RGB at 1, 2 or 4 bits scaled to 8-bit
// truecolour as the bitmap writer scales it. Result: 0 with `file` (owned
// by the caller) and `file_size` set; or build_bmp's codes for the same
// causes (the memory codes BMP_NO_MEMORY_GRAY_1 ... BMP_NO_MEMORY_RGB_8 by
// layout, BMP_UNSUPPORTED_DEPTH, BMP_BAD_SIZE, BMP_TOO_LARGE: both formats
// take the same images), or PNG_UNAVAILABLE; nothing obtained then.
int build_png(const ImageSamples& image, Byte*& file, std::size_t& file_size);

// Builds, as build_png does, the PNG of 16-bit samples: gray (`gray`
// non-zero) or RGB, two bytes a sample with the high byte first (as PNG
// stores them), rows of width x components x 2 bytes top to bottom,
// samples at or beyond `samples_length` bytes 0. The file is a 16-bit
// gray or 16-bit truecolour PNG of those values. It takes the images the
// writers take at 8 bits (check_image_layout at 8 bits: the bitmap's size
// rule), so a 16-bit image is written as PNG exactly when its high bytes
// would be written as a bitmap. build_png itself keeps refusing 16 bits
// (BMP_UNSUPPORTED_DEPTH), as the bitmap writer does.
// Result: 0 with `file` and `file_size` set; BMP_NO_MEMORY_GRAY_8 (gray)
// or BMP_NO_MEMORY_RGB_8 (RGB) when the PNG cannot be held in memory;
// BMP_BAD_SIZE; BMP_TOO_LARGE; PNG_UNAVAILABLE.
// `image.bits` is not read.
int build_png_16(const ImageSamples& image, Byte*& file, std::size_t& file_size);

// Writes the PNG build_png builds, byte for byte, into `sink` instead of a
// block (bitmap_writer.h): the compressed rows go to it chunk by chunk.
// `room`, when not null, is a block of `room_size` bytes that holds the
// samples at its start (image.samples == room) and that the caller gives
// up: when it has at least png_filter_room bytes, the writer filters the
// rows in it, in place, instead of in a copy, and the samples are gone
// afterwards. Result: build_png's codes, or BMP_CANNOT_WRITE when the sink
// refused a piece; `file_size` gets the file's size (also with a counting
// sink).
int stream_png(const ImageSamples& image, Byte* room, std::size_t room_size, ImageSink& sink,
               std::size_t& file_size);

// The same for 16-bit samples, as build_png_16 takes them.
int stream_png_16(const ImageSamples& image, Byte* room, std::size_t room_size, ImageSink& sink,
                  std::size_t& file_size);

// Bytes a samples block needs for stream_png (or stream_png_16, `bits` 16)
// to filter an image of this layout without an alpha channel in place: one
// byte a row more than the rows' samples; 0 for a layout whose rows are
// converted (RGB below 8 bits), and in a build without the PNG writer.
long long png_filter_room(int32_t width, int32_t height, int32_t bits, int32_t gray);

// True when this build writes PNG files (it has the PNG library); false
// when build_png only answers PNG_UNAVAILABLE.
bool png_writer_available();

#endif
