// Flate decoding of one image stream: zlib, and libdeflate first where the
// build has it.
#ifndef VEXLOR_EXTRACT_INFLATE_H
#define VEXLOR_EXTRACT_INFLATE_H

#include "pdf/scanner.h"

#include <cstdint>

// Decodes the zlib stream [compressed, compressed + compressed_length) into
// `destination`, whose capacity `size` gives on entry.
// Result: 0 with `size` replaced by the decoded length (always less than the
// capacity), or a failure with `size` unchanged:
//   -1  zlib's initialiser failed
//   -2  the input chunk cannot be obtained
//   -3  the output chunk cannot be obtained
//   -4  inflate failed while compressed bytes were still being fed
//   -5  inflate failed after all bytes were fed (a stream cut short)
//   -10 the destination is too small (decoded data reached the capacity);
//       its first capacity - 1024 bytes hold decoded data
// On success the bytes after the decoded data are as the caller left them,
// or 0. Each code is described above inflate_image in inflate.cpp.
int inflate_image(const Byte* compressed, int32_t compressed_length, Byte* destination,
                  int32_t& size);

// Test support: how many streams of this run were answered by the faster
// decoder (libdeflate); -1 in a build without it.
long inflate_fast_decodes();

#endif
