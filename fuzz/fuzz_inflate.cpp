// Fuzz target of the Flate decoder.
//
// The input is the compressed data of one image stream. It is decoded as the
// driver does, into a block of 20 times its length (at most MOST_CAPACITY
// bytes), and once more into a block of about half its length so that the
// "too small" path is taken. Each destination is a block of exactly its
// capacity, so that a write past it is seen. A success must answer a length
// below the capacity, a failure one of the documented codes and the size
// unchanged. Each answer must also be the reference decoding's (zlib alone,
// in chunks, as before the faster paths): the same code and length, the
// same bytes on a success, and on -10 the same bytes up to the last chunk
// before the capacity, the part the driver relies on.
//
// The input is then decoded as a Flate page is: once, for a gray image of
// its decoded length and for one larger than that, with the schedule's
// largest capacity held low so that its end is within reach. The page's
// answer must be the old buffer schedule's (tests/support/
// reference_schedule.h): the same code, and on success the same samples
// handed to the writer.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "extract/flate_page.h"
#include "extract/inflate.h"
#include "extract/page_stages.h"
#include "platform/heap.h"
#include "tests/support/reference_inflate.h"
#include "tests/support/reference_schedule.h"

#include <algorithm>
#include <vector>

namespace {

const char TARGET[] = "fuzz_inflate";

// Largest destination tried.
const long long MOST_CAPACITY = 1 << 22;

int decode_into(const Byte* compressed, int32_t length, long long capacity)
{
    if (capacity > MOST_CAPACITY)
        capacity = MOST_CAPACITY;
    std::vector<Byte> destination(static_cast<std::size_t>(capacity));
    int32_t size = static_cast<int32_t>(capacity);
    int result = inflate_image(compressed, length, destination.data(), size);
    if (result == 0) {
        if (size < 0 || size >= capacity)
            return fuzzing::fuzz_failure(TARGET, "a decoded length not below the capacity");
    } else {
        if (size != capacity)
            return fuzzing::fuzz_failure(TARGET, "a failure changed the size");
        if (result != -10 && (result < -5 || result > -1))
            return fuzzing::fuzz_failure(TARGET, "a failure code outside -1 to -5 and -10");
    }

    std::vector<Byte> expected(static_cast<std::size_t>(capacity));
    int32_t expected_size = static_cast<int32_t>(capacity);
    int32_t delivered = 0;
    int expected_result =
        fixture::reference_inflate(compressed, length, expected.data(), expected_size, delivered);
    if (result != expected_result)
        return fuzzing::fuzz_failure(TARGET, "a code other than the reference decoding's");
    if (size != expected_size)
        return fuzzing::fuzz_failure(TARGET, "a length other than the reference decoding's");
    long long same = 0;
    if (result == 0)
        same = size;
    else if (result == -10)
        same = std::max<long long>(0, capacity - fixture::REFERENCE_CHUNK);
    if (!std::equal(expected.begin(), expected.begin() + same, destination.begin()))
        return fuzzing::fuzz_failure(TARGET, "bytes other than the reference decoding's");
    return 0;
}

// Decodes the input as the Flate page of a `width` x 1 8-bit gray image,
// with the schedule ending at `largest_capacity`, and compares the answer
// with the old schedule's.
int decode_as_page(const Byte* compressed, int32_t length, int32_t width,
                   long long largest_capacity)
{
    const int layout = check_flate_layout(FLATE_AS_BMP, width, 1, 8, 1);
    fixture::ScheduleAnswer expected = fixture::reference_flate_page(
        compressed, length, width, 1, 8, 1, largest_capacity, MOST_CAPACITY);
    if (expected.code == fixture::REFERENCE_BUFFER_TOO_LARGE)
        return 0;
    FlateStream page;
    page.stream = compressed;
    page.length = length;
    page.width = width;
    page.height = 1;
    page.bits = 8;
    page.gray = 1;
    page.layout = layout;
    FlateSamples out;
    int result = decode_flate_page_within(page, largest_capacity, out);
    Byte* samples = out.samples;
    int32_t samples_length = out.length;
    int calls = out.decode_calls;
    long long largest = out.largest_buffer;
    int failed = 0;
    if (result != expected.code)
        failed = fuzzing::fuzz_failure(TARGET, "a page code other than the schedule's");
    else if (calls > 1)
        failed = fuzzing::fuzz_failure(TARGET, "a page decoded more than once");
    else if (result == 0 && layout == 0) {
        // The samples the writer reads: the promised ones, missing ones 0.
        const int32_t handed = expected.decoded_length < width ? expected.decoded_length : width;
        if (samples_length != handed)
            failed = fuzzing::fuzz_failure(TARGET, "a samples length other than the schedule's");
        else if (largest > width)
            failed = fuzzing::fuzz_failure(TARGET, "a decode buffer larger than the samples");
        else if (!std::equal(samples, samples + samples_length, expected.decoded.begin()))
            failed = fuzzing::fuzz_failure(TARGET, "samples other than the schedule's");
    }
    heap_free(samples);
    return failed;
}

}  // namespace

int fuzz_inflate(const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t>(MOST_CAPACITY))
        return 0;
    fuzzing::SavedState saved = fuzzing::save_state();
    int32_t length = static_cast<int32_t>(size);
    int failed = decode_into(data, length, static_cast<long long>(DECODE_FACTOR_START) * length + 1);
    if (failed == 0)
        failed = decode_into(data, length, length / 2 + 1);
    if (failed == 0 && length > 0) {
        // The decoded length, as far as a capacity of 20 times gets.
        std::vector<Byte> room(static_cast<std::size_t>(
            std::min<long long>(MOST_CAPACITY, static_cast<long long>(DECODE_FACTOR_START) * length + 1)));
        int32_t room_size = static_cast<int32_t>(room.size());
        int32_t decoded =
            inflate_image(data, length, room.data(), room_size) == 0 ? room_size : 0;
        const long long capacity = std::min<long long>(MOST_CAPACITY, 45LL * length + 3);
        failed = decode_as_page(data, length, decoded > 0 ? decoded : 1, capacity);
        if (failed == 0)
            failed = decode_as_page(data, length, decoded + 3000, capacity);
    }
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_inflate)
