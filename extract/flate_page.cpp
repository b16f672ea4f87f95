// The samples of a Flate page.
//
// The program has always decoded a Flate page along a schedule of buffers:
// f times the compressed length L for f = f0, f0 + 10, f0 + 20, ..., each
// zero-filled and decoded into from the start, the next one tried while the
// decoder answers "too small", until a 32-bit capacity can no longer hold
// the buffer (PAGE_NO_DECODE_BUFFER). Two shortcuts were added to it: f0
// is the first factor of 20, 30, 40, ... whose buffer holds the samples the
// image promises and one chunk more (first_decode_factor), and a "too
// small" from a buffer that large counts as decoded with exactly the
// promised samples. A stream that inflates far still cost a decoding of
// every step; a page of 65535 x 65535 pixels over a stream of 4 MB took
// minutes and gigabytes to fail.
//
// The answer of that schedule follows from one decoding. The decoder's
// answer for a capacity C (inflate.cpp) depends on the stream alone up to
// the first point where the decoded data would reach C: it decodes the
// same, with the same chunks, whatever C is, and answers "too small" as
// soon as a delivery would reach C. So let X be the decoded data the
// decoder has delivered when it ends (the decoded length T for a stream
// that ends well, the bytes delivered before the error for one that fails)
// with an unbounded capacity. A capacity C answers "too small" exactly when
// X >= C, and the stream's own answer (T, or its error code) otherwise.
// With the capacities C_k = (f0 + 10 k) L up to the last one C_last within
// the 32-bit limit, and C_s the first of them that holds the promised
// samples and a chunk (when the promised samples are known and some C_k
// is that large), the schedule answers:
//   - decoded with the promised samples, when C_s exists and X >= C_s
//     (every capacity before it, and C_s, was "too small");
//   - the stream's own answer, when X < C_last (the first capacity above X
//     gives it; with C_s existing it comes at or before C_s);
//   - PAGE_NO_DECODE_BUFFER otherwise (every capacity was "too small").
// All three need only to know whether X reaches C_s, or else C_last: one
// decoding against that capacity (inflate_counted) tells, and gives T or
// the error code. It keeps only the bytes the writer reads, the promised
// samples; what decodes beyond them is counted.
//
// The writer only ever reads the promised samples, and reads each missing
// one as 0 (sample_byte); so handing it the decoded samples up to that
// length gives the file the schedule's zero-filled buffer gave.
#include "extract/flate_page.h"

#include "extract/bitmap_writer.h"
#include "extract/inflate.h"
#include "extract/png_writer.h"
#include "extract/page_stages.h"
#include "platform/heap.h"

int check_flate_layout(int flate_format, int32_t width, int32_t height, int32_t bits,
                       int32_t gray)
{
    if (flate_format == FLATE_AS_PNG && !png_writer_available())
        return PNG_UNAVAILABLE;
    int no_memory = 0;
    return check_image_layout(width, height, bits, gray, no_memory);
}

// Bytes of samples a Flate image promises: row bytes times height (at most
// 2^40, far beyond any buffer), or -1 when its parameters promise nothing
// sensible.
static long long promised_sample_bytes(int32_t width, int32_t height, int32_t bits, int32_t gray)
{
    if (width <= 0 || height <= 0 || bits <= 0 || bits > 16)
        return -1;
    const long long most = 1LL << 40;
    long long components = gray != 0 ? 1 : 3;
    long long row_bytes = (static_cast<long long>(width) * components * bits + 7) / 8;
    return row_bytes > most / height ? most : row_bytes * height;
}

// Bytes the decoder may have decoded but not yet delivered when it answers
// "too small": one output chunk. Below the capacity less this much, the
// destination always holds decoded data.
static const long long DECODE_CHUNK = 1024;

// A zlib stream cannot inflate to more than about 1032 times its length, so
// a factor of the schedule beyond this one is never needed to hold what the
// data can give, whatever the image's dimensions promise.
static const long long DEFLATE_LIMIT_FACTOR = 1040;

// True when a Flate image of depth `bits` promises `promised` bytes of
// samples that a stream of `length` bytes could never inflate to. Missing
// samples are zeros, which suits a stream cut short; but a few bytes
// declaring an image of tens of thousands of pixels square would make a
// bitmap of gigabytes that holds nothing. Depths the writers refuse, and
// empty streams, are left to the decoder and the writers as before.
static bool promises_far_more_than_the_data(long long promised, int32_t length, int32_t bits)
{
    if (promised < 0 || length <= 0)
        return false;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
        return false;
    return promised > DEFLATE_LIMIT_FACTOR * length;
}

// First decode factor of a Flate page. The schedule is 20, 30, 40, ...
// times the compressed length; a page whose own dimensions promise more
// samples than 20 times would hold starts at the first factor of the
// schedule that holds them (and one chunk more), instead of decoding again
// and again. The factors tried later are those of the schedule.
static long long first_decode_factor(int32_t length, long long promised,
                                     long long largest_capacity)
{
    long long factor = DECODE_FACTOR_START;
    if (length <= 0 || promised < 0)
        return factor;
    // Smallest factor f of the schedule with f * length > promised + chunk.
    long long needed = (promised + DECODE_CHUNK) / length + 1;
    if (needed > factor)
        factor += (needed - factor + DECODE_FACTOR_STEP - 1) / DECODE_FACTOR_STEP *
                  DECODE_FACTOR_STEP;
    // Dimensions that promise more than the data can hold do not size the
    // buffer: a few bytes claiming 20000 x 30000 pixels get a small one.
    if (factor > DEFLATE_LIMIT_FACTOR)
        factor = DEFLATE_LIMIT_FACTOR;
    // Beyond what a 32-bit capacity can describe: keep to the schedule from
    // its start and let the data decide.
    if (factor * length > largest_capacity)
        return DECODE_FACTOR_START;
    return factor;
}

// How one page is decoded, told from its parameters alone: `code` is
// nonzero when the page's answer is known without decoding (then nothing
// else counts; 0 with `decode` false: the writer answers by itself), else
// the capacity the stream is decoded against, the first capacity of the
// schedule that holds the samples and a chunk (-1: none), and the bytes
// kept for the writer.
struct DecodePlan {
    int code;
    bool decode;
    long long capacity;
    long long holding;
    long long keep;
};

static DecodePlan plan_decode(int32_t length, int32_t width, int32_t height, int32_t bits,
                              int32_t gray, int layout, long long largest_capacity)
{
    DecodePlan plan = {0, true, 0, -1, 0};
    long long promised = promised_sample_bytes(width, height, bits, gray);
    if (promises_far_more_than_the_data(promised, length, bits)) {
        plan.code = PAGE_DATA_FAR_TOO_SHORT;
        plan.decode = false;
        return plan;
    }
    // The writer's size rule needs no sample: such a page is never decoded.
    if (layout == BMP_TOO_LARGE) {
        plan.decode = false;
        return plan;
    }
    // An empty stream (the locator lets none through) has the capacity 0 at
    // every step: the decoder's answer for it is the page's.
    if (length <= 0)
        return plan;

    // The schedule's capacities: first, last, and the first that holds the
    // promised samples and a chunk (-1 when none does).
    const long long step = DECODE_FACTOR_STEP * static_cast<long long>(length);
    const long long first = first_decode_factor(length, promised, largest_capacity) * length;
    if (first > largest_capacity) {
        plan.code = PAGE_NO_DECODE_BUFFER;
        plan.decode = false;
        return plan;
    }
    const long long last = first + (largest_capacity - first) / step * step;
    if (promised >= 0) {
        long long needed = promised + DECODE_CHUNK;
        long long at = needed <= first ? first : first + (needed - first + step - 1) / step * step;
        if (at <= last)
            plan.holding = at;
    }
    // Decoded data reaching `holding` means decoded; reaching `last`
    // without it, no capacity that holds it.
    plan.capacity = plan.holding >= 0 ? plan.holding : last;
    // The bytes the writer reads; none when it refuses the layout anyway
    // (the decoder still tells whether the page fails before it).
    if (layout == 0 && promised > 0)
        plan.keep = promised < plan.capacity ? promised : plan.capacity;
    return plan;
}

long long flate_page_block_bytes(int32_t length, int32_t width, int32_t height, int32_t bits,
                                 int32_t gray, int layout)
{
    DecodePlan plan =
        plan_decode(length, width, height, bits, gray, layout, LARGEST_DECODE_CAPACITY);
    return plan.code == 0 && plan.decode ? plan.keep : 0;
}

int decode_flate_page_within(const FlateStream& page, long long largest_capacity,
                             FlateSamples& out)
{
    const Byte* stream = page.stream;
    const int32_t length = page.length;
    Byte*& samples = out.samples;
    int32_t& samples_length = out.length;
    int& decode_calls = out.decode_calls;
    long long& largest_buffer = out.largest_buffer;
    samples = nullptr;
    samples_length = 0;
    DecodePlan plan = plan_decode(length, page.width, page.height, page.bits, page.gray,
                                  page.layout, largest_capacity);
    if (!plan.decode)
        return plan.code;
    if (length <= 0) {
        int32_t size = 0;
        ++decode_calls;
        int result = inflate_counted(stream, length, nullptr, 0, size);
        return result == INFLATE_TOO_SMALL ? PAGE_NO_DECODE_BUFFER : result;
    }
    const long long capacity = plan.capacity;
    const long long holding = plan.holding;
    const long long keep = plan.keep;
    Byte* block = nullptr;
    long long obtained = 0;
    if (keep > 0) {
        if (keep > largest_buffer)
            largest_buffer = keep;
        // The writer's room rides on the same block: no copy of the samples
        // later.
        obtained = page.room > keep ? page.room : keep;
        block = static_cast<Byte*>(heap_alloc(static_cast<std::size_t>(obtained)));
        if (block == nullptr)
            return PAGE_NO_DECODE_BUFFER;
    }
    int32_t size = static_cast<int32_t>(capacity);
    ++decode_calls;
    int result = inflate_counted(stream, length, block, static_cast<int32_t>(keep), size);
    if (result == 0) {
        samples = block;
        samples_length = static_cast<int32_t>(size < keep ? size : keep);
        out.capacity = obtained;
        return 0;
    }
    if (result == INFLATE_TOO_SMALL && holding >= 0) {
        // The kept bytes are all decoded data (keep <= holding - chunk).
        samples = block;
        samples_length = static_cast<int32_t>(keep);
        out.capacity = obtained;
        return 0;
    }
    heap_free(block);
    return result == INFLATE_TOO_SMALL ? PAGE_NO_DECODE_BUFFER : result;
}

int decode_flate_page(const FlateStream& page, FlateSamples& out)
{
    return decode_flate_page_within(page, LARGEST_DECODE_CAPACITY, out);
}
