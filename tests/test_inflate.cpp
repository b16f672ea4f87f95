// Tests of inflate_image: zlib streams made here from a description of the
// data, fed whole, with the result code, the reported length, the decoded
// bytes and the bytes beyond the capacity checked for each.
#include "extract/inflate.h"

#include "platform/heap.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

typedef std::vector<Byte> Bytes;

// Compressible bytes: short runs that repeat with small changes.
Bytes pattern(std::size_t n)
{
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<Byte>((i / 7) % 13 + (i % 5) * 40);
    return out;
}

// Bytes that do not compress: a fixed-seed xorshift sequence.
Bytes noise(std::size_t n, uint32_t seed)
{
    Bytes out(n);
    uint32_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<Byte>(x >> 24);
    }
    return out;
}

// The zlib stream of `data` at `level`, with a preset dictionary when one
// is given.
Bytes deflate_bytes(const Bytes& data, int level = Z_DEFAULT_COMPRESSION,
                    const std::string& dictionary = std::string())
{
    z_stream s{};
    EXPECT_EQ(deflateInit(&s, level), Z_OK);
    if (!dictionary.empty()) {
        EXPECT_EQ(deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary.data()),
                                       static_cast<uInt>(dictionary.size())),
                  Z_OK);
    }
    Bytes out(deflateBound(&s, static_cast<uLong>(data.size())));
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

Bytes joined(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes cut(Bytes a, std::size_t drop)
{
    a.resize(a.size() - drop);
    return a;
}

Bytes flipped(Bytes a, std::size_t at)
{
    a[at] = static_cast<Byte>(a[at] ^ 0xFF);
    return a;
}

struct InflateCase {
    std::string what;
    Bytes compressed;
    int32_t capacity;
    int code;
    Bytes decoded;   // the expected destination contents when code is 0
};

const Byte GUARD = 0xA5;

// Runs one case into a zero-filled destination of exactly the capacity,
// followed by guard bytes that must stay untouched.
void run_case(const InflateCase& c)
{
    SCOPED_TRACE(c.what);
    const std::size_t guard_bytes = 64;
    Bytes destination(static_cast<std::size_t>(c.capacity) + guard_bytes, GUARD);
    std::fill(destination.begin(), destination.begin() + c.capacity, 0);
    int32_t size = c.capacity;
    long live = heap_live_blocks();

    int code = inflate_image(c.compressed.data(), static_cast<int32_t>(c.compressed.size()),
                             destination.data(), size);

    EXPECT_EQ(code, c.code);
    EXPECT_EQ(heap_live_blocks(), live);
    for (std::size_t i = static_cast<std::size_t>(c.capacity); i < destination.size(); ++i)
        ASSERT_EQ(destination[i], GUARD) << "written beyond the capacity at " << i;
    if (c.code == 0) {
        ASSERT_EQ(size, static_cast<int32_t>(c.decoded.size()));
        EXPECT_TRUE(std::equal(c.decoded.begin(), c.decoded.end(), destination.begin()));
        // The rest of the destination stays as the caller left it.
        for (std::size_t i = c.decoded.size(); i < static_cast<std::size_t>(c.capacity); ++i)
            ASSERT_EQ(destination[i], 0) << "written past the decoded data at " << i;
    } else {
        EXPECT_EQ(size, c.capacity);
    }
}

// Rows for decoded sizes at and around multiples of the 1024-byte chunks:
// capacity one byte more than the data succeeds, capacity equal fails.
void add_size_rows(std::vector<InflateCase>& rows, const std::string& kind, const Bytes& data)
{
    Bytes z = deflate_bytes(data);
    int32_t n = static_cast<int32_t>(data.size());
    std::string what = kind + " " + std::to_string(n) + " bytes (" + std::to_string(z.size()) +
                       " compressed)";
    rows.push_back({what + ", capacity one more", z, n + 1, 0, data});
    rows.push_back({what + ", capacity equal", z, n, -10, {}});
}

TEST(InflateImage, DecodedSizesAroundTheChunkSize)
{
    std::vector<InflateCase> rows;
    for (std::size_t n : {0u, 1u, 1023u, 1024u, 1025u, 2048u, 4097u}) {
        add_size_rows(rows, "pattern", pattern(n));
        // Incompressible data gives more than 1024 compressed bytes from
        // 1024 up, so the feeding phase runs over many input chunks.
        add_size_rows(rows, "noise", noise(n, 7));
    }
    add_size_rows(rows, "noise", noise(20000, 11));
    add_size_rows(rows, "pattern", pattern(100000));
    for (const InflateCase& c : rows)
        run_case(c);
}

TEST(InflateImage, StreamEndsAndDamage)
{
    const Bytes small = pattern(100);
    const Bytes wide = noise(3000, 3);
    const Bytes long_noise = noise(5000, 5);
    const Bytes long_pattern = pattern(3000);
    const Bytes z_small = deflate_bytes(small);
    const Bytes z_wide = deflate_bytes(wide);
    const Bytes z_long_noise = deflate_bytes(long_noise);
    const Bytes z_long_pattern = deflate_bytes(long_pattern);
    const Bytes stored = deflate_bytes(wide, 0);
    // Byte 2 starts the first block: type 00 is a stored block, whose
    // length (bytes 3-4) and its complement (bytes 5-6) follow.
    ASSERT_EQ(stored[2] & 0x06, 0);
    const int32_t roomy = 50000;

    const std::vector<InflateCase> rows = {
        {"bytes after the end of a short stream", joined(z_small, noise(50, 1)), roomy, 0,
         small},
        // The stream ends inside the third input chunk, two more follow.
        {"bytes after the end of a stream of several chunks", joined(z_wide, noise(2000, 2)),
         roomy, 0, wide},
        {"a second stream after the first", joined(z_small, z_small), roomy, 0, small},
        {"empty input", {}, roomy, -5, {}},
        {"corrupted zlib header", flipped(z_small, 0), roomy, -4, {}},
        {"stored block lengths damaged, more chunks still to feed", flipped(stored, 5), roomy,
         -4, {}},
        {"wrong check value, met in the call that takes the last bytes in",
         flipped(z_small, z_small.size() - 1), roomy, -4, {}},
        // The last input chunk fills the output chunk before zlib reaches
        // the check value: it is read in the draining phase.
        {"wrong check value, met once all bytes are in", flipped(z_wide, z_wide.size() - 1),
         roomy, -5, {}},
        {"preset dictionary required", deflate_bytes(small, 6, "picture samples"), roomy, -4,
         {}},
        {"cut short inside the check value, several chunks", cut(z_long_noise, 2), roomy, -5,
         {}},
        {"cut short inside the data, several chunks", cut(z_long_noise, 100), roomy, -5, {}},
        {"cut short, one input chunk", cut(z_long_pattern, 4), roomy, -5, {}},
        {"too small before the damage is met", cut(z_long_noise, 2), 3000, -10, {}},
    };
    for (const InflateCase& c : rows)
        run_case(c);
}

TEST(InflateImage, ChunksCannotBeObtained)
{
    const Bytes data = pattern(3000);
    const Bytes z = deflate_bytes(data);
    struct Row {
        long failing_request;
        int code;
    };
    // zlib's own state does not come from the program's heap: the first
    // request is the input chunk, the second the output chunk.
    for (Row row : {Row{1, -2}, Row{2, -3}}) {
        SCOPED_TRACE(row.failing_request);
        Bytes destination(4000, 0);
        int32_t size = 4000;
        long live = heap_live_blocks();
        heap_fail_at(row.failing_request);
        int code = inflate_image(z.data(), static_cast<int32_t>(z.size()), destination.data(),
                                 size);
        heap_fail_at(0);
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(size, 4000);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

}  // namespace
