// The decoding of a Flate page as the driver did it before it decoded each
// stream once: a zero-filled buffer of f times the stream length for the
// factors f of the schedule (20, 30, 40, ..., from the first factor that
// holds the image's samples and one chunk more), decoded again into each
// larger one while the decoder answers "too small", until the buffer would
// pass the largest capacity. The decoder is the reference decoding
// (reference_inflate.h), whose answers are inflate_image's. The tests and
// the Flate fuzz target compare the driver's single decoding with it.
#ifndef VEXLOR_TESTS_SUPPORT_REFERENCE_SCHEDULE_H
#define VEXLOR_TESTS_SUPPORT_REFERENCE_SCHEDULE_H

#include <cstdint>
#include <vector>

namespace fixture {

// The answer of a page whose schedule would ask for a buffer larger than
// the reference is given (see reference_flate_page): not known.
const int REFERENCE_BUFFER_TOO_LARGE = 1;

// What the schedule made of one page.
struct ScheduleAnswer {
    int code;                     // 0 decoded, -32 dimensions promising far
                                  // more than the data, -30 no buffer within
                                  // the largest capacity, or the decoder's;
                                  // REFERENCE_BUFFER_TOO_LARGE
    std::vector<unsigned char> decoded;  // on 0: the last buffer, whole
    int32_t decoded_length;       // on 0: the length handed to the writer
    int decode_calls;             // decodings made
    long long largest_buffer;     // the largest buffer asked for
};

// The old answer for the page of `length` stream bytes at `stream` and the
// image parameters given, with `largest_capacity` (INT32_MAX as the driver
// had it, or smaller to reach that limit with small streams). A buffer
// beyond `most_buffer` bytes is not obtained: the answer is then
// REFERENCE_BUFFER_TOO_LARGE (the driver's was -30 where the system
// refused such a buffer, else what the decoding gave).
ScheduleAnswer reference_flate_page(const unsigned char* stream, int32_t length, int32_t width,
                                    int32_t height, int32_t bits, int32_t gray,
                                    long long largest_capacity = INT32_MAX,
                                    long long most_buffer = 1LL << 28);

}  // namespace fixture

#endif
