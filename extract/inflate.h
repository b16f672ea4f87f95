// Flate decoding of one image stream: zlib, and libdeflate first where the
// build has it.
#ifndef VEXLOR_EXTRACT_INFLATE_H
#define VEXLOR_EXTRACT_INFLATE_H

#include "pdf/scanner.h"

#include <cstdint>

// The codes of inflate_image.
const int INFLATE_NO_STATE = -1;          // zlib's initialiser failed (no memory, or a
                                          // version mismatch)
const int INFLATE_NO_INPUT_CHUNK = -2;    // the input chunk cannot be obtained
const int INFLATE_NO_OUTPUT_CHUNK = -3;   // the output chunk cannot be obtained
// Inflate failed while compressed bytes were still being fed: bad zlib
// header, corrupt data, wrong check value, a preset dictionary required, or
// no memory.
const int INFLATE_FEED_FAILED = -4;
// Inflate failed after all compressed bytes were fed: the stream was cut
// short (zlib can make no progress), or damage met at the end.
const int INFLATE_CUT_SHORT = -5;
// The destination is too small: the decoded data reached the capacity; its
// first capacity - 1024 bytes hold decoded data.
const int INFLATE_TOO_SMALL = -10;

// Decodes the zlib stream [compressed, compressed + compressed_length) into
// `destination`.
//   compressed, compressed_length  the zlib stream as stored (read only)
//   destination                    the caller's buffer (written)
//   size                           in: the destination's capacity; out, on
//                                  success only: the decoded length
// Result: 0, success, with `size` the decoded length, less than the
// capacity; or a code of inflate_image (INFLATE_NO_STATE ...
// INFLATE_TOO_SMALL). On every failure `size` keeps the capacity. On
// success the bytes after the decoded data are as the caller left them, or
// 0.
int inflate_image(const Byte* compressed, int32_t compressed_length, Byte* destination,
                  int32_t& size);

// Decodes the stream once, as inflate_image would into a destination of
// capacity `size`, while storing only the first `keep` decoded bytes: the
// rest are counted against the capacity, not kept, so a stream that
// inflates far beyond what its caller needs costs no more memory than the
// part it keeps.
//   compressed, compressed_length  the zlib stream as stored (read only)
//   destination                    `keep` bytes of the caller's (written;
//                                  may be null when keep is 0)
//   keep                           how many decoded bytes to store (0 to
//                                  the capacity; a larger value counts as
//                                  the capacity)
//   size                           in: the capacity; out, on success only:
//                                  the decoded length
// Result: exactly inflate_image's code and decoded length for the same
// stream and capacity. The destination then holds the first
// min(keep, decoded length) decoded bytes on success, and on
// INFLATE_TOO_SMALL the first min(keep, capacity - 1024) of them; the bytes
// after those are undefined.
int inflate_counted(const Byte* compressed, int32_t compressed_length, Byte* destination,
                    int32_t keep, int32_t& size);

// Test support: how many streams of this run were answered by the faster
// decoder (libdeflate); -1 in a build without it.
long inflate_fast_decodes();

#endif
