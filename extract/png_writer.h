// PNG writer: decoded PDF image samples to a ".png" file.
#ifndef VEXLOR_EXTRACT_PNG_WRITER_H
#define VEXLOR_EXTRACT_PNG_WRITER_H

#include "pdf/scanner.h"

#include <cstddef>
#include <cstdint>

// Writes the samples (the same layout and the same arguments as write_bmp)
// as a PNG whose decoded pixels equal those of the bitmap write_bmp makes
// of them: 1-bit gray as 1-bit gray (0 black, 1 white), 2-, 4- and 8-bit
// gray as gray of the same depth, RGB at 8 bits as 8-bit truecolour, RGB at
// 1, 2 or 4 bits scaled to 8-bit truecolour as the bitmap writer scales it.
// Result (write_bmp's codes, for the same causes):
//   0   written whole
//   -1..-8  the PNG cannot be made in memory (by layout, as write_bmp)
//   -9  (BMP_CANNOT_CREATE) the file cannot be created; nothing written
//   -10 (BMP_CANNOT_WRITE) a write or the close failed; no partial file
//   -11 (BMP_UNSUPPORTED_DEPTH) bits per component other than 1, 2, 4, 8
//   -12 (BMP_BAD_SIZE) width or height 0 or less
//   -13 (BMP_TOO_LARGE) an image whose bitmap pixel data would be 2 GiB or
//       larger (both formats take the same images)
//   -14 (PNG_UNAVAILABLE) this build has no PNG writer; no file written
const int PNG_UNAVAILABLE = -14;

// Builds the PNG file write_png would write in one new heap block: 0 with
// `file` (owned by the caller) and `file_size` set, or write_png's codes
// other than -9 and -10 (nothing obtained then).
int build_png(const Byte* samples, int32_t samples_length, int32_t width, int32_t height,
              int32_t bits_per_component, int32_t gray, Byte*& file, std::size_t& file_size);

int write_png(const char* path, const Byte* samples, int32_t samples_length, int32_t width,
              int32_t height, int32_t bits_per_component, int32_t gray);

// True when this build writes PNG files (it has the PNG library); false
// when write_png only answers PNG_UNAVAILABLE.
bool png_writer_available();

#endif
