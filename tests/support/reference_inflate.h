// The Flate decoding of image data as it was before the faster paths:
// zlib alone, fed and emptied in 1024-byte chunks. The tests and the
// Flate fuzz target compare inflate_image with it, since every faster path
// must give its answers.
#ifndef VEXLOR_TESTS_SUPPORT_REFERENCE_INFLATE_H
#define VEXLOR_TESTS_SUPPORT_REFERENCE_INFLATE_H

#include <cstdint>

namespace fixture {

// The size of the chunks fed and emptied. On -10 the bytes of the last
// chunk before the capacity may differ from a faster decoder's.
const int32_t REFERENCE_CHUNK = 1024;

// Decodes `length` bytes at `compressed` into `destination`, whose capacity
// is `size` on entry. Answers as inflate_image: 0 with `size` the decoded
// length, -1 when zlib cannot start, -4 for an error while bytes are being
// fed, -5 once all are in, -10 when a delivery would reach the capacity
// (`size` unchanged on a failure). `written` receives the bytes delivered
// to the destination, also on a failure.
int reference_inflate(const unsigned char* compressed, int32_t length, unsigned char* destination,
                      int32_t& size, int32_t& written);

}  // namespace fixture

#endif
