/*
 * Turns an image's dimensions into a promised byte count, picks a first buffer factor from it and
 * decodes the stream from its start into growing buffers. Pages promising over 1040 times their
 * data are refused before decoding. The loop ends on success, a decoder error or a size limit, and
 * the answer also records the calls made.
 */
#include "tests/support/reference_schedule.h"

#include "tests/support/reference_inflate.h"

namespace fixture {

namespace {

const long long FACTOR_START = 20;
const long long FACTOR_STEP = 10;
const long long CHUNK = 1024;
const long long LIMIT_FACTOR = 1040;

long long promised_sample_bytes(int32_t width, int32_t height, int32_t bits, int32_t gray)
{
    if (width <= 0 || height <= 0 || bits <= 0 || bits > 16)
        return -1;
    const long long most = 1LL << 40;
    long long components = gray != 0 ? 1 : 3;
    long long row_bytes = (static_cast<long long>(width) * components * bits + 7) / 8;
    // Comparing with the quotient avoids overflowing the product; larger totals saturate at 2^40.
    return row_bytes > most / height ? most : row_bytes * height;
}

bool promises_far_more_than_the_data(long long promised, int32_t length, int32_t bits)
{
    if (promised < 0 || length <= 0)
        return false;
    // Other depths, such as 16, skip this refusal and go on to decoding.
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
        return false;
    return promised > LIMIT_FACTOR * length;
}

long long first_decode_factor(int32_t length, long long promised, long long largest_capacity)
{
    long long factor = FACTOR_START;
    if (length <= 0 || promised < 0)
        return factor;
    long long needed = (promised + CHUNK) / length + 1;
    // Rounds up to the schedule's steps: 100 stream bytes promising 5000 give needed 61, so factor
    // 70.
    if (needed > factor)
        factor += (needed - factor + FACTOR_STEP - 1) / FACTOR_STEP * FACTOR_STEP;
    if (factor > LIMIT_FACTOR)
        factor = LIMIT_FACTOR;
    // Restarts at 20 so that smaller buffers still get tried before the limit ends the loop.
    if (factor * length > largest_capacity)
        return FACTOR_START;
    return factor;
}

}  // namespace

ScheduleAnswer reference_flate_page(const unsigned char* stream, int32_t length, int32_t width,
                                    int32_t height, int32_t bits, int32_t gray,
                                    long long largest_capacity, long long most_buffer)
{
    ScheduleAnswer answer{};
    long long promised = promised_sample_bytes(width, height, bits, gray);
    if (promises_far_more_than_the_data(promised, length, bits)) {
        answer.code = -32;
        return answer;
    }
    long long factor = first_decode_factor(length, promised, largest_capacity);
    for (;;) {
        long long size = factor * length;
        // Tested before most_buffer, so -30 wins when both limits are passed.
        if (size > largest_capacity) {
            answer.code = -30;
            answer.decoded.clear();
            return answer;
        }
        if (size > most_buffer) {
            answer.code = REFERENCE_BUFFER_TOO_LARGE;
            answer.decoded.clear();
            return answer;
        }
        if (size > answer.largest_buffer)
            answer.largest_buffer = size;
        answer.decoded.assign(static_cast<std::size_t>(size), 0);
        int32_t capacity = static_cast<int32_t>(size);
        int32_t written = 0;
        ++answer.decode_calls;
        int result = reference_inflate(stream, length, answer.decoded.data(), capacity, written);
        if (result == 0) {
            answer.code = 0;
            // The whole capacity counts, not `written`; bytes the decoder left untouched stay
            // zero.
            answer.decoded_length = capacity;
            return answer;
        }
        // Still too small, yet the promised samples and a chunk more fit: accepted, with the
        // length cut to the promise.
        if (result == -10 && promised >= 0 && size >= promised + CHUNK) {
            answer.code = 0;
            answer.decoded_length = static_cast<int32_t>(promised);
            return answer;
        }
        if (result != -10) {
            answer.code = result;
            answer.decoded.clear();
            return answer;
        }
        // An empty stream gets the capacity 0 at every step: the decoder's
        // answer for it never changes.
        if (length <= 0) {
            answer.code = -30;
            return answer;
        }
        // Length is positive here, so sizes keep growing until a limit stops the loop.
        factor += FACTOR_STEP;
    }
}

}  // namespace fixture
