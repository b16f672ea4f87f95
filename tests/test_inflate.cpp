// Tests of inflate_image: zlib streams made here from a description of the
// data, fed whole, with the result code, the reported length, the decoded
// bytes and the bytes beyond the capacity checked for each.
#include "extract/inflate.h"

#include "platform/heap.h"
#include "tests/support/reference_inflate.h"
#include "tests/support/samples.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

using fixture::noise;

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

// ---- The same answers as the chunked decoding alone ---------------------------------

// The decoding as it was before streams were first tried whole (the
// shared reference, see tests/support/reference_inflate.h).
int reference_inflate(const Bytes& compressed, Byte* destination, int32_t& size,
                      int32_t& written)
{
    return fixture::reference_inflate(compressed.data(), static_cast<int32_t>(compressed.size()),
                                      destination, size, written);
}

// The data of every "stream" keyword of a PDF, up to its "endstream" (line
// end before it dropped).
std::vector<Bytes> pdf_streams(const std::string& pdf)
{
    std::vector<Bytes> streams;
    std::size_t at = 0;
    while ((at = pdf.find("stream", at)) != std::string::npos) {
        std::size_t begin = at + 6;
        if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0) {
            at = begin;
            continue;
        }
        if (pdf.compare(begin, 2, "\r\n") == 0)
            begin += 2;
        else if (pdf.compare(begin, 1, "\n") == 0)
            begin += 1;
        else {
            at = begin;
            continue;
        }
        std::size_t end = pdf.find("endstream", begin);
        if (end == std::string::npos)
            end = pdf.size();
        std::size_t next = end;
        if (end > begin && pdf[end - 1] == '\n')
            --end;
        if (end > begin && pdf[end - 1] == '\r')
            --end;
        streams.push_back(Bytes(pdf.begin() + static_cast<std::ptrdiff_t>(begin),
                                pdf.begin() + static_cast<std::ptrdiff_t>(end)));
        at = next;
    }
    return streams;
}

struct NamedStream {
    std::string what;
    Bytes bytes;
};

// Every stream of the sample book, the broken files and the fuzz corpus
// (whole files for the Flate decoder's own corpus).
std::vector<NamedStream> fixture_streams()
{
    std::vector<NamedStream> found;
    auto add_pdf = [&found](const std::string& path) {
        std::vector<Bytes> streams = pdf_streams(fixture::read_file(path));
        for (std::size_t i = 0; i < streams.size(); ++i)
            found.push_back({path + " stream " + std::to_string(i + 1), streams[i]});
    };
    add_pdf(fixture::source_path({"examples", "sample-book.pdf"}));
    const std::string bad = fixture::source_path({"tests", "fixtures", "bad"});
    for (const std::string& name : fixture::list_dir(bad))
        add_pdf(fixture::join_path(bad, name));
    const std::string corpus = fixture::source_path({"fuzz", "corpus"});
    for (const std::string& target : fixture::list_dir(corpus)) {
        const std::string dir = fixture::join_path(corpus, target);
        for (const std::string& name : fixture::list_dir(dir)) {
            const std::string path = fixture::join_path(dir, name);
            if (target == "inflate") {
                std::string bytes = fixture::read_file(path);
                found.push_back({path, Bytes(bytes.begin(), bytes.end())});
            } else if (target != "text_string") {
                add_pdf(path);
            }
        }
    }
    return found;
}

// Decodes `compressed` into a destination of `capacity` bytes with
// inflate_image and with the reference, and compares the answers: the
// code, the length, the decoded bytes, the untouched bytes after them, and
// on -10 the decoded data the driver relies on (all but the last chunk of
// the capacity).
void compare_with_reference(const Bytes& compressed, int32_t capacity)
{
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    const std::size_t guard_bytes = 16;
    Bytes expected(static_cast<std::size_t>(capacity) + guard_bytes, 0);
    Bytes actual(expected.size(), 0);
    std::fill(actual.begin() + capacity, actual.end(), GUARD);
    int32_t expected_size = capacity;
    int32_t delivered = 0;
    int expected_code = reference_inflate(compressed, expected.data(), expected_size, delivered);
    int32_t size = capacity;
    int code = inflate_image(compressed.data(), static_cast<int32_t>(compressed.size()),
                             actual.data(), size);
    ASSERT_EQ(code, expected_code);
    ASSERT_EQ(size, expected_size);
    for (std::size_t i = static_cast<std::size_t>(capacity); i < actual.size(); ++i)
        ASSERT_EQ(actual[i], GUARD) << "written beyond the capacity at " << i;
    std::size_t same = 0;
    if (code == 0)
        same = static_cast<std::size_t>(capacity);   // the data, then untouched zeros
    else if (code == -10 && capacity > fixture::REFERENCE_CHUNK)
        same = static_cast<std::size_t>(capacity - fixture::REFERENCE_CHUNK);
    ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(same),
                           actual.begin()));

    // The single decoding that keeps only a part: the same code and
    // length, the kept part's bytes, nothing written past it. Kept: exactly
    // what the stream decodes to (so a whole stream fits its block to the
    // byte), and half the capacity (the rest is counted, not kept).
    const int32_t decoded = code == 0 ? size : delivered;
    for (int32_t keep : {std::min(decoded, capacity), capacity / 2}) {
        SCOPED_TRACE("keeping " + std::to_string(keep));
        Bytes kept(static_cast<std::size_t>(keep) + guard_bytes, GUARD);
        int32_t kept_size = capacity;
        int kept_code = inflate_counted(compressed.data(), static_cast<int32_t>(compressed.size()),
                                        kept.data(), keep, kept_size);
        ASSERT_EQ(kept_code, expected_code);
        ASSERT_EQ(kept_size, expected_size);
        for (std::size_t i = static_cast<std::size_t>(keep); i < kept.size(); ++i)
            ASSERT_EQ(kept[i], GUARD) << "written beyond the kept bytes at " << i;
        std::size_t kept_same = 0;
        if (code == 0)
            kept_same = static_cast<std::size_t>(std::min(keep, size));
        else if (code == -10)
            kept_same = std::min<std::size_t>(static_cast<std::size_t>(keep), same);
        ASSERT_TRUE(std::equal(expected.begin(),
                               expected.begin() + static_cast<std::ptrdiff_t>(kept_same),
                               kept.begin()));
    }
}

// Capacities around what a stream decodes to and around the chunk size:
// the decoded length and one either side, half of it, a chunk less, the
// driver's first guess of 20 times the compressed length, one byte, none.
std::vector<int32_t> capacities_for(const Bytes& compressed)
{
    // No zlib stream decodes to more than 1032 times its length.
    Bytes roomy(std::min<std::size_t>(1u << 22, 1040 * compressed.size() + 1024));
    int32_t size = static_cast<int32_t>(roomy.size());
    int32_t delivered = 0;
    int code = reference_inflate(compressed, roomy.data(), size, delivered);
    int32_t n = code == 0 ? size : delivered;
    std::vector<int32_t> capacities = {n + 1, n, n - 1, n / 2 + 1, n - 1024, n - 1025,
                                       20 * static_cast<int32_t>(compressed.size()) + 1, 1, 0};
    capacities.erase(std::remove_if(capacities.begin(), capacities.end(),
                                    [](int32_t c) { return c < 0 || c > (1 << 22); }),
                     capacities.end());
    return capacities;
}

// Every stream of the fixtures, whole, cut short and damaged, at every
// capacity above: the same answers as the chunked decoding.
TEST(InflateImage, SameAnswersAsChunkedDecodingOnTheFixtures)
{
    std::vector<NamedStream> streams = fixture_streams();
    ASSERT_GT(streams.size(), 50u);
    for (const NamedStream& s : streams) {
        std::vector<NamedStream> variants = {{"as stored", s.bytes}};
        for (std::size_t drop : {1u, 4u, 100u})
            if (s.bytes.size() > drop)
                variants.push_back({"cut by " + std::to_string(drop), cut(s.bytes, drop)});
        if (s.bytes.size() > 8) {
            variants.push_back({"middle byte flipped", flipped(s.bytes, s.bytes.size() / 2)});
            variants.push_back({"last byte flipped", flipped(s.bytes, s.bytes.size() - 1)});
            variants.push_back({"followed by noise", joined(s.bytes, noise(3000, 9))});
        }
        for (const NamedStream& v : variants) {
            SCOPED_TRACE(s.what + ", " + v.what);
            for (int32_t capacity : capacities_for(v.bytes))
                compare_with_reference(v.bytes, capacity);
        }
    }
}

// Streams made here: sizes around the chunks, stored blocks, several
// streams in a row, and streams other inflaters take but zlib refuses (a
// fixed-code block using length symbol 286, which has a code but no
// meaning).
TEST(InflateImage, SameAnswersAsChunkedDecodingOnMadeStreams)
{
    const Bytes symbol_286 = {0x78, 0x9c, 0x4b, 0x1c, 0x03, 0x00, 0xd9, 0xa8, 0x62, 0x24};
    int32_t size = 1000;
    Bytes destination(1000);
    EXPECT_EQ(inflate_image(symbol_286.data(), static_cast<int32_t>(symbol_286.size()),
                            destination.data(), size),
              -4);
    std::vector<NamedStream> streams = {
        {"length symbol 286", symbol_286},
        {"pattern 100000", deflate_bytes(pattern(100000))},
        {"noise 70000", deflate_bytes(noise(70000, 4))},
        {"stored noise 5000", deflate_bytes(noise(5000, 6), 0)},
        {"two streams", joined(deflate_bytes(pattern(3000)), deflate_bytes(pattern(3000)))},
    };
    for (const NamedStream& s : streams) {
        SCOPED_TRACE(s.what);
        for (int32_t capacity : capacities_for(s.bytes))
            compare_with_reference(s.bytes, capacity);
        for (std::size_t drop : {1u, 2u, 4u, 5u, 1000u})
            if (s.bytes.size() > drop)
                for (int32_t capacity : capacities_for(cut(s.bytes, drop)))
                    compare_with_reference(cut(s.bytes, drop), capacity);
    }
}

// ---- Streams made bit by bit ---------------------------------------------------------

// Deflate bits, least significant first, with Huffman codes put most
// significant bit first as the format wants.
struct BitWriter {
    Bytes bytes;
    uint32_t pending = 0;
    int count = 0;
    void put(uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i) {
            pending |= ((value >> i) & 1u) << count;
            if (++count == 8) {
                bytes.push_back(static_cast<Byte>(pending));
                pending = 0;
                count = 0;
            }
        }
    }
    void code(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i)
            put((value >> i) & 1u, 1);
    }
    Bytes finish()
    {
        if (count > 0)
            bytes.push_back(static_cast<Byte>(pending));
        return bytes;
    }
};

// The canonical codes of `lengths`.
std::vector<uint32_t> canonical_codes(const std::vector<int>& lengths)
{
    std::vector<uint32_t> codes(lengths.size(), 0);
    uint32_t next = 0;
    for (int len = 1; len <= 15; ++len) {
        for (std::size_t i = 0; i < lengths.size(); ++i)
            if (lengths[i] == len)
                codes[i] = next++;
        next <<= 1;
    }
    return codes;
}

// One symbol to write: a literal or length symbol with its extra bits, or
// a distance symbol with its extra bits, or a raw code word of
// `extra_bits` bits.
struct Put {
    enum Kind { LITERAL, DISTANCE, RAW } kind;
    uint32_t symbol;
    uint32_t extra = 0;
    int extra_bits = 0;
};

// A zlib stream of one final dynamic block: `literal_lengths` (their count
// is the declared number of literal/length codes) and `distance_lengths`,
// sent with a code-length code of sixteen 4-bit codes for lengths 0..15,
// then `symbols`, then the check value of `decoded`.
Bytes dynamic_stream(const std::vector<int>& literal_lengths,
                     const std::vector<int>& distance_lengths, const std::vector<Put>& symbols,
                     const Bytes& decoded)
{
    BitWriter w;
    w.put(1, 1);   // last block
    w.put(2, 2);   // dynamic codes
    w.put(static_cast<uint32_t>(literal_lengths.size() - 257), 5);
    w.put(static_cast<uint32_t>(distance_lengths.size() - 1), 5);
    w.put(19 - 4, 4);
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int sym : order)
        w.put(sym < 16 ? 4 : 0, 3);
    for (int len : literal_lengths)
        w.code(static_cast<uint32_t>(len), 4);
    for (int len : distance_lengths)
        w.code(static_cast<uint32_t>(len), 4);
    const std::vector<uint32_t> literal = canonical_codes(literal_lengths);
    const std::vector<uint32_t> distance = canonical_codes(distance_lengths);
    for (const Put& p : symbols) {
        if (p.kind == Put::LITERAL)
            w.code(literal[p.symbol], literal_lengths[p.symbol]);
        else if (p.kind == Put::DISTANCE)
            w.code(distance[p.symbol], distance_lengths[p.symbol]);
        else
            w.code(p.symbol, p.extra_bits);
        if (p.kind != Put::RAW)
            w.put(p.extra, p.extra_bits);
    }
    Bytes out = {0x78, 0x9c};
    Bytes body = w.finish();
    out.insert(out.end(), body.begin(), body.end());
    uLong check = adler32(0L, Z_NULL, 0);
    check = adler32(check, decoded.data(), static_cast<uInt>(decoded.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<Byte>(check >> shift));
    return out;
}

// Literal/length code lengths for "a", end of block and length symbol 257
// (1, 2 and 2 bits: a complete code), `count` of them declared.
std::vector<int> three_symbol_lengths(std::size_t count)
{
    std::vector<int> lengths(count, 0);
    lengths['a'] = 1;
    lengths[256] = 2;
    lengths[257] = 2;
    return lengths;
}

// Streams that other inflaters take and zlib refuses, and their twins that
// zlib takes, each: the same answer as the chunked decoding at every
// capacity, and the faster decoder's answer used only for those zlib takes.
TEST(InflateImage, FasterDecoderAnsweringOnlyForStreamsZlibTakes)
{
    const Bytes aaaa = {'a', 'a', 'a', 'a'};
    const Put a{Put::LITERAL, 'a'};
    const Put end_of_block{Put::LITERAL, 256};
    const Put length_3{Put::LITERAL, 257};
    const Put distance_1{Put::DISTANCE, 0};
    // A one-code distance code has the code word 0 only; 1 is not a code.
    const Put code_word_1{Put::RAW, 1, 0, 1};
    struct Row {
        std::string what;
        Bytes stream;
        bool zlib_takes;
    };
    const std::vector<Row> rows = {
        {"a fixed-code block using length symbol 286",
         {0x78, 0x9c, 0x4b, 0x1c, 0x03, 0x00, 0xd9, 0xa8, 0x62, 0x24}, false},
        {"two distance codes, one used",
         dynamic_stream(three_symbol_lengths(258), {1, 1},
                        {a, length_3, distance_1, end_of_block}, aaaa),
         true},
        {"287 literal/length codes declared",
         dynamic_stream(three_symbol_lengths(287), {1, 1}, {a, length_3, distance_1, end_of_block},
                        aaaa),
         false},
        {"31 distance codes declared",
         dynamic_stream(three_symbol_lengths(258), std::vector<int>(31, 5),
                        {a, length_3, Put{Put::DISTANCE, 0}, end_of_block}, aaaa),
         false},
        {"no distance code, a match",
         dynamic_stream(three_symbol_lengths(258), {0}, {a, length_3, code_word_1, end_of_block},
                        aaaa),
         false},
        {"no distance code, no match",
         dynamic_stream(three_symbol_lengths(258), {0}, {a, a, a, a, end_of_block}, aaaa), true},
        {"one distance code, its code word used",
         dynamic_stream(three_symbol_lengths(258), {1}, {a, length_3, distance_1, end_of_block},
                        aaaa),
         true},
        {"one distance code, the missing code word used",
         dynamic_stream(three_symbol_lengths(258), {1}, {a, length_3, code_word_1, end_of_block},
                        aaaa),
         false},
        {"a distance before the first byte",
         dynamic_stream(three_symbol_lengths(258), {1, 1},
                        {length_3, distance_1, a, end_of_block}, aaaa),
         false},
    };
    const bool faster = inflate_fast_decodes() >= 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes destination(100, 0);
        int32_t size = 100;
        long before = inflate_fast_decodes();
        int code = inflate_image(row.stream.data(), static_cast<int32_t>(row.stream.size()),
                                 destination.data(), size);
        long fast = inflate_fast_decodes() - before;
        EXPECT_EQ(code, row.zlib_takes ? 0 : -4);
        if (row.zlib_takes) {
            EXPECT_EQ(Bytes(destination.begin(), destination.begin() + size), aaaa);
        }
        // Streams zlib takes in a form the walk follows are the faster
        // decoder's (a one-code distance code is left to zlib).
        if (faster) {
            EXPECT_EQ(fast, row.zlib_takes && row.what != "one distance code, its code word used"
                                ? 1 : 0);
        }
        for (int32_t capacity : capacities_for(row.stream))
            compare_with_reference(row.stream, capacity);
    }
}

// Streams as zlib writes them at every level are the faster decoder's, and
// so are most streams of the fixtures.
TEST(InflateImage, FasterDecoderTakesWhatZlibWrites)
{
    if (inflate_fast_decodes() < 0)
        GTEST_SKIP() << "built without the faster decoder";
    const Bytes mixed = joined(pattern(70000), noise(30000, 8));
    const Bytes short_pattern = pattern(3000);
    for (int level = 0; level <= 9; ++level) {
        for (const Bytes* data : {&mixed, &short_pattern}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", " +
                         std::to_string(data->size()) + " bytes");
            Bytes z = deflate_bytes(*data, level);
            Bytes destination(data->size() + 1);
            int32_t size = static_cast<int32_t>(destination.size());
            long before = inflate_fast_decodes();
            ASSERT_EQ(inflate_image(z.data(), static_cast<int32_t>(z.size()), destination.data(),
                                    size),
                      0);
            EXPECT_EQ(inflate_fast_decodes() - before, 1);
            EXPECT_EQ(destination.size() - 1, static_cast<std::size_t>(size));
            EXPECT_TRUE(std::equal(data->begin(), data->end(), destination.begin()));
        }
    }
    long before = inflate_fast_decodes();
    int whole = 0;
    for (const NamedStream& s : fixture_streams()) {
        Bytes destination(1u << 22);
        int32_t size = static_cast<int32_t>(destination.size());
        if (inflate_image(s.bytes.data(), static_cast<int32_t>(s.bytes.size()), destination.data(),
                          size) == 0)
            ++whole;
    }
    EXPECT_GT(whole, 20);
    EXPECT_EQ(inflate_fast_decodes() - before, whole);
}

}  // namespace
