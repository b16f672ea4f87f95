// Flate decoding of one image stream.
//
// A Flate image stream holds zlib-wrapped deflate data: a two-byte zlib
// header, the deflate blocks and an Adler-32 check value of the decoded
// bytes. zlib does the decoding; this file only drives it. The caller does
// not know the decoded size in advance: when the decoded data does not fit,
// the answer says so (INFLATE_TOO_SMALL). inflate_counted gives the same
// answer for a capacity while keeping only the first part of the decoded
// data, so that a caller can learn what a large capacity would answer
// without a buffer of that size.
//
// The answer is defined by a chunked decoding (decode_in_chunks):
// compressed bytes are offered to zlib in pieces of at most INFLATE_CHUNK
// bytes through an input chunk, and zlib writes into an output chunk of the
// same size whose contents are then copied to the caller's destination. A
// call goes through two phases. While compressed bytes remain to be moved
// into the input chunk, each piece is offered and inflate is called (the
// feeding phase); an error here is -4. Once all bytes are in, inflate is
// called until the stream ends (the draining phase), which is where zlib
// empties what it still holds and where a stream cut short is found; an
// error here is -5. The decoded data must be strictly shorter than the
// destination's capacity. Where a failure is found depends on where the
// chunks end, so the chunked decoding is what decides every failure.
//
// Most streams are whole and fit, and for them the chunked decoding only
// costs time: small output chunks keep zlib out of its fast loop for the
// last 258 bytes of every chunk, and every byte is copied once more. So a
// stream is first decoded in one zlib call, straight into the destination
// (decode_whole). When that call ends the stream with decoded data shorter
// than the capacity, the chunked decoding would have answered the same:
// zlib decodes a stream to the same bytes however its input and output are
// cut, a stream that ends without an error meets no error in any cutting,
// and its decoded data, shorter than the capacity, never fills the last
// chunk. Every other outcome (an error, a stream cut short, data reaching
// the capacity) is decided again by the chunked decoding from the start.
//
// Where the build has libdeflate (VEXLOR_LIBDEFLATE; not the Windows
// build), a stream is tried with it before zlib: it decodes the streams
// both take to the same bytes, several times faster. But it takes a few
// things zlib refuses (length symbol 286 or 287 in a fixed-code block,
// more than 286 literal/length codes declared, a match with a distance code
// of no symbol, or with the code word a one-code distance code lacks), so
// its answer counts only when it is a success shorter than the capacity
// and a walk over the deflate blocks (zlib_takes_blocks) finds every block
// as zlib takes it; every other stream goes on to zlib as above. The walk
// follows zlib's rules for every code it reads and refuses the few
// incomplete codes zlib would take, which leaves those streams to zlib too.
#include "extract/inflate.h"

#include "platform/heap.h"

#include <zlib.h>

#ifdef VEXLOR_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>

// Size of the input chunk and of the output chunk, in bytes.
static const int32_t INFLATE_CHUNK = 1024;

#ifdef VEXLOR_LIBDEFLATE
// Streams answered by the fast path (see inflate_fast_decodes).
static std::atomic<long> fast_decodes(0);

// libdeflate makes no promise about the bytes after the decoded data (a
// decoder that copies matches a word at a time may write a little past
// them); this many of them are set to 0 after its success.
static const int32_t LIBDEFLATE_SPILL = 4096;
#endif

// Delivers the `count` bytes of the output chunk: counts them at `written`
// unless that would reach the capacity, copies those of them that fall
// within the first `keep` bytes of the destination, and makes the whole
// output chunk free again.
// Result: true when delivered (`written` advanced), false when the decoded
// data would reach the capacity (nothing copied).
static bool deliver(z_stream& stream, Byte* output, int32_t count, Byte* destination,
                    int32_t& written, int32_t keep, int32_t capacity)
{
    // In 64 bits: written + count may exceed the largest int32_t.
    if (static_cast<int64_t>(written) + count >= capacity)
        return false;
    int32_t copied = written < keep ? std::min(count, keep - written) : 0;
    if (copied > 0)
        std::memcpy(destination + written, output, static_cast<std::size_t>(copied));
    written += count;
    stream.next_out = output;
    stream.avail_out = static_cast<uInt>(INFLATE_CHUNK);
    return true;
}

// The chunked decoding (see the top of the file) of [compressed,
// compressed + compressed_length) against the capacity `size`, with zlib's
// state `stream` freshly initialised and the two chunks obtained by the
// caller. The decoded bytes are counted against the capacity; only the
// first `keep` of them (keep <= capacity) are stored in `destination`.
// Result and `size` as for inflate_image; -1, -2 and -3 are the caller's.
static int decode_in_chunks(z_stream& stream, Byte* input, Byte* output, const Byte* compressed,
                            int32_t compressed_length, Byte* destination, int32_t keep,
                            int32_t& size)
{
    const int32_t capacity = size;
    stream.next_in = nullptr;
    stream.avail_in = 0;
    stream.next_out = output;
    stream.avail_out = static_cast<uInt>(INFLATE_CHUNK);

    int32_t fed = 0;
    int32_t written = 0;
    int status = Z_OK;
    int result = 0;

    // Feeding phase.
    while (fed < compressed_length) {
        if (stream.avail_in == 0) {
            int32_t piece = compressed_length - fed;
            if (piece > INFLATE_CHUNK)
                piece = INFLATE_CHUNK;
            std::memcpy(input, compressed + fed, static_cast<std::size_t>(piece));
            fed += piece;
            stream.next_in = input;
            stream.avail_in = static_cast<uInt>(piece);
        }
        status = inflate(&stream, Z_SYNC_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            result = INFLATE_FEED_FAILED;
            break;
        }
        if (stream.avail_out == 0 &&
            !deliver(stream, output, INFLATE_CHUNK, destination, written, keep, capacity)) {
            result = INFLATE_TOO_SMALL;
            break;
        }
        // zlib takes nothing more once the stream has ended, so whatever
        // follows the stream would never leave the input chunk: it is
        // ignored, and the feeding is over.
        if (status == Z_STREAM_END)
            break;
    }

    // Draining phase: all compressed bytes are in; run zlib to the end of
    // the stream, delivering after every call.
    while (result == 0 && status != Z_STREAM_END) {
        status = inflate(&stream, Z_SYNC_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            result = INFLATE_CUT_SHORT;
            break;
        }
        int32_t produced = INFLATE_CHUNK - static_cast<int32_t>(stream.avail_out);
        if (!deliver(stream, output, produced, destination, written, keep, capacity))
            result = INFLATE_TOO_SMALL;
    }

    // Finish: what the feeding phase left in the output chunk.
    if (result == 0) {
        int32_t produced = INFLATE_CHUNK - static_cast<int32_t>(stream.avail_out);
        if (!deliver(stream, output, produced, destination, written, keep, capacity))
            result = INFLATE_TOO_SMALL;
        else
            size = written;
    }

    return result;
}

// Decodes the whole stream in one zlib call, straight into the first
// `room` bytes of the destination, with zlib's state `stream` freshly
// initialised.
// Result: true when the stream ended within them (`decoded` set to the
// decoded length, at most `room`); false for every other outcome
// (`decoded` unchanged; the destination may hold decoded bytes, and zlib's
// state must be reset before it is used again).
static bool decode_whole(z_stream& stream, const Byte* compressed, int32_t compressed_length,
                         Byte* destination, int32_t room, int32_t& decoded)
{
    if (compressed_length <= 0 || room <= 0)
        return false;
    // zlib reads through next_in only.
    stream.next_in = const_cast<Byte*>(compressed);
    stream.avail_in = static_cast<uInt>(compressed_length);
    stream.next_out = destination;
    stream.avail_out = static_cast<uInt>(room);
    // Z_FINISH: one call does it all, so zlib keeps no copy of the last
    // 32 KB in its window. A stream whose data fills the room exactly still
    // ends: zlib reads the end of the last block and the check value
    // without needing more room.
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END)
        return false;
    decoded = static_cast<int32_t>(stream.total_out);
    return true;
}

#ifdef VEXLOR_LIBDEFLATE

// ---- The check that zlib takes the deflate blocks as they are ----------------

// Bits of the deflate data, least significant first, as the format packs
// them. `bits` holds `count` bits not yet used.
struct BitReader {
    const Byte* next;
    const Byte* end;
    uint64_t bits;
    int count;
};

// Makes at least `n` bits (n <= 32) available. Result: false when the data
// ends first.
static inline bool need_bits(BitReader& r, int n)
{
    if (r.count >= n)
        return true;
    if (r.end - r.next >= 8) {
        // The next eight bytes, the first as the least significant; only
        // the whole bytes that fit are counted as taken.
        uint64_t word = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(&word, r.next, 8);
#else
        for (int i = 0; i < 8; ++i)
            word |= static_cast<uint64_t>(r.next[i]) << (8 * i);
#endif
        r.bits |= word << r.count;
        r.next += (63 - r.count) >> 3;
        r.count |= 56;
        return true;
    }
    while (r.count < n) {
        if (r.next == r.end)
            return false;
        r.bits |= static_cast<uint64_t>(*r.next++) << r.count;
        r.count += 8;
    }
    return true;
}

// Takes `n` bits (n <= 32) that need_bits made available.
static inline uint32_t take_bits(BitReader& r, int n)
{
    uint32_t value = static_cast<uint32_t>(r.bits & ((1ull << n) - 1u));
    r.bits >>= n;
    r.count -= n;
    return value;
}

// Longest code, and the bits a first look-up takes: codes longer than 12
// bits stand for symbols rarer than one in 4096, and are decoded a bit at
// a time.
static const int CODE_BITS = 15;
static const int FAST_BITS = 12;

// A prefix code of deflate, made from its code lengths: a table of the
// codes up to FAST_BITS long, indexed by the next FAST_BITS bits (an entry
// is the symbol plus its length times 512; 0 for a longer code), and the
// symbols in code order with the count of each length for the rest.
struct PrefixCode {
    uint16_t fast[1 << FAST_BITS];
    uint16_t count[CODE_BITS + 1];
    uint16_t symbols[288];
};

// Makes `code` from `lengths[0..n)` (each 0..15; 0 for an unused symbol).
// Result: 1 for a complete code, 0 for one without any symbol, -1 for a
// code that is over-subscribed or incomplete.
static int make_code(PrefixCode& code, const uint8_t* lengths, int n)
{
    std::memset(code.count, 0, sizeof code.count);
    std::memset(code.fast, 0, sizeof code.fast);
    for (int i = 0; i < n; ++i)
        ++code.count[lengths[i]];
    // No symbol: nothing decodes (every look-up finds no code).
    if (code.count[0] == n)
        return 0;
    int left = 1;
    for (int len = 1; len <= CODE_BITS; ++len) {
        left = (left << 1) - code.count[len];
        if (left < 0)
            return -1;
    }
    if (left != 0)
        return -1;
    uint16_t offset[CODE_BITS + 2];
    offset[1] = 0;
    for (int len = 1; len <= CODE_BITS; ++len)
        offset[len + 1] = static_cast<uint16_t>(offset[len] + code.count[len]);
    for (int i = 0; i < n; ++i)
        if (lengths[i] != 0)
            code.symbols[offset[lengths[i]]++] = static_cast<uint16_t>(i);
    // Canonical codes in symbol order within each length; the table is
    // indexed by the code's bits in the order they arrive (reversed).
    uint32_t next = 0;
    int at = 0;
    for (int len = 1; len <= FAST_BITS; ++len) {
        for (int k = 0; k < code.count[len]; ++k, ++at, ++next) {
            uint32_t reversed = 0;
            for (int b = 0; b < len; ++b)
                reversed |= ((next >> b) & 1u) << (len - 1 - b);
            const uint16_t entry = static_cast<uint16_t>(code.symbols[at] | (len << 9));
            for (uint32_t i = reversed; i < (1u << FAST_BITS); i += 1u << len)
                code.fast[i] = entry;
        }
        next <<= 1;
    }
    return 1;
}

// The next symbol of a complete code. Result: the symbol, or -1 when the
// data ends first.
static inline int decode_symbol(BitReader& r, const PrefixCode& code)
{
    if (!need_bits(r, CODE_BITS)) {
        // Near the end: fewer bits than the longest code may be left.
        if (r.count == 0)
            return -1;
    }
    uint16_t entry = code.fast[r.bits & ((1u << FAST_BITS) - 1u)];
    if (entry != 0 && (entry >> 9) <= r.count) {
        take_bits(r, entry >> 9);
        return entry & 511;
    }
    // A code longer than FAST_BITS (or too few bits left): one bit at a time.
    int first = 0;
    int index = 0;
    int value = 0;
    for (int len = 1; len <= CODE_BITS && len <= r.count; ++len) {
        value |= static_cast<int>((r.bits >> (len - 1)) & 1u);
        const int count = code.count[len];
        if (value - first < count) {
            take_bits(r, len);
            return code.symbols[index + value - first];
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return -1;
}

static const uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                         15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                         67, 83, 99, 115, 131, 163, 195, 227, 258};
static const uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const uint16_t DISTANCE_BASE[30] = {1,    2,    3,    4,    5,    7,     9,     13,
                                           17,   25,   33,   49,   65,   97,    129,   193,
                                           257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                           4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the lengths of the code-length code are stored.
static const uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};

// The codes of one block and what the walk has decoded so far.
struct BlockWalk {
    PrefixCode literal;
    PrefixCode distance;
    bool no_distances;   // the distance code has no symbol at all
    uint64_t produced;   // decoded bytes so far
};

// Reads a dynamic block's code lengths and makes its codes. Result: false
// for anything zlib refuses (and for the few incomplete codes zlib takes,
// which real encoders do not write).
static bool read_dynamic_codes(BitReader& r, BlockWalk& walk)
{
    if (!need_bits(r, 14))
        return false;
    const int literals = 257 + static_cast<int>(take_bits(r, 5));
    const int distances = 1 + static_cast<int>(take_bits(r, 5));
    const int code_lengths = 4 + static_cast<int>(take_bits(r, 4));
    if (literals > 286 || distances > 30)
        return false;
    uint8_t lengths[286 + 30];
    std::memset(lengths, 0, 19);
    for (int i = 0; i < code_lengths; ++i) {
        if (!need_bits(r, 3))
            return false;
        lengths[CODE_LENGTH_ORDER[i]] = static_cast<uint8_t>(take_bits(r, 3));
    }
    // zlib takes only a complete code-length code.
    PrefixCode& lengths_code = walk.literal;
    if (make_code(lengths_code, lengths, 19) != 1)
        return false;
    const int total = literals + distances;
    int have = 0;
    while (have < total) {
        int symbol = decode_symbol(r, lengths_code);
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            lengths[have++] = static_cast<uint8_t>(symbol);
            continue;
        }
        uint8_t value = 0;
        int repeat = 0;
        if (symbol == 16) {
            if (have == 0 || !need_bits(r, 2))
                return false;
            value = lengths[have - 1];
            repeat = 3 + static_cast<int>(take_bits(r, 2));
        } else if (symbol == 17) {
            if (!need_bits(r, 3))
                return false;
            repeat = 3 + static_cast<int>(take_bits(r, 3));
        } else {
            if (!need_bits(r, 7))
                return false;
            repeat = 11 + static_cast<int>(take_bits(r, 7));
        }
        if (have + repeat > total)
            return false;
        while (repeat-- > 0)
            lengths[have++] = value;
    }
    if (lengths[256] == 0)
        return false;
    if (make_code(walk.literal, lengths, literals) != 1)
        return false;
    int made = make_code(walk.distance, lengths + literals, distances);
    if (made < 0)
        return false;
    walk.no_distances = made == 0;
    return true;
}

// Walks a Huffman-coded block's symbols up to its end. Result: false for a
// symbol zlib refuses, a distance before the first decoded byte, or data
// ending first.
static bool walk_symbols(BitReader& reader, BlockWalk& walk)
{
    // Local copies, which the compiler can keep in registers: through the
    // references every count of a byte could be a write to the reader.
    BitReader r = reader;
    uint64_t produced = walk.produced;
    const PrefixCode& literal = walk.literal;
    const PrefixCode& distance_code = walk.distance;
    bool ended = false;
    for (;;) {
        int symbol = decode_symbol(r, literal);
        if (symbol < 0)
            break;
        if (symbol < 256) {
            ++produced;
            continue;
        }
        if (symbol == 256) {
            ended = true;
            break;
        }
        symbol -= 257;
        if (symbol >= 29 || walk.no_distances || !need_bits(r, LENGTH_EXTRA[symbol]))
            break;
        const uint32_t length = LENGTH_BASE[symbol] + take_bits(r, LENGTH_EXTRA[symbol]);
        const int d = decode_symbol(r, distance_code);
        if (d < 0 || d >= 30 || !need_bits(r, DISTANCE_EXTRA[d]))
            break;
        const uint32_t distance = DISTANCE_BASE[d] + take_bits(r, DISTANCE_EXTRA[d]);
        if (distance > produced)
            break;
        produced += length;
    }
    reader = r;
    walk.produced = produced;
    return ended;
}

// Tells whether zlib takes the zlib header and every deflate block of
// [compressed, compressed + length) as they are, up to the end of the last
// block; the check value after it is not looked at. False as well for the
// rare layouts zlib takes that the walk does not follow.
static bool zlib_takes_blocks(const Byte* compressed, int32_t length)
{
    if (length < 2)
        return false;
    // Method 8, a window of at most 32 KB, the check bits, no dictionary.
    const uint32_t header = (static_cast<uint32_t>(compressed[0]) << 8) | compressed[1];
    if ((compressed[0] & 0x0F) != 8 || (compressed[0] >> 4) > 7 || header % 31 != 0 ||
        (compressed[1] & 0x20) != 0)
        return false;
    BitReader r = {compressed + 2, compressed + length, 0, 0};
    BlockWalk block_walk;
    BlockWalk* walk = &block_walk;
    walk->produced = 0;
    bool taken = false;
    for (;;) {
        if (!need_bits(r, 3))
            break;
        const uint32_t last = take_bits(r, 1);
        const uint32_t type = take_bits(r, 2);
        if (type == 0) {
            // Stored: to the byte boundary, the length and its complement.
            take_bits(r, r.count % 8);
            if (!need_bits(r, 32))
                break;
            const uint32_t stored = take_bits(r, 16);
            if (stored != (take_bits(r, 16) ^ 0xFFFFu))
                break;
            // Whole bytes still in the reader first, then the rest.
            uint32_t skip = stored;
            while (skip > 0 && r.count >= 8) {
                take_bits(r, 8);
                --skip;
            }
            if (static_cast<uint32_t>(r.end - r.next) < skip)
                break;
            r.next += skip;
            walk->produced += stored;
        } else if (type == 1) {
            uint8_t lengths[288 + 32];
            std::memset(lengths, 8, 144);
            std::memset(lengths + 144, 9, 112);
            std::memset(lengths + 256, 7, 24);
            std::memset(lengths + 280, 8, 8);
            std::memset(lengths + 288, 5, 32);
            make_code(walk->literal, lengths, 288);
            make_code(walk->distance, lengths + 288, 32);
            walk->no_distances = false;
            if (!walk_symbols(r, *walk))
                break;
        } else if (type == 2) {
            if (!read_dynamic_codes(r, *walk) || !walk_symbols(r, *walk))
                break;
        } else {
            break;
        }
        if (last != 0) {
            taken = true;
            break;
        }
    }
    return taken;
}

// Fast path: libdeflate's decoding into the first `room` bytes of the
// destination, taken only when it succeeds and zlib would take every
// block. Result: true with `decoded` set to the decoded length (at most
// `room`); false with `decoded` unchanged (the destination may hold
// decoded bytes). libdeflate makes no promise about the bytes of the room
// after the decoded data.
static bool decode_with_libdeflate(const Byte* compressed, int32_t compressed_length,
                                   Byte* destination, int32_t room, int32_t& decoded)
{
    if (compressed_length <= 0 || room <= 0)
        return false;
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (decompressor == nullptr)
        return false;
    std::size_t used = 0;
    std::size_t out = 0;
    libdeflate_result status = libdeflate_zlib_decompress_ex(
        decompressor, compressed, static_cast<std::size_t>(compressed_length), destination,
        static_cast<std::size_t>(room), &used, &out);
    libdeflate_free_decompressor(decompressor);
    if (status != LIBDEFLATE_SUCCESS || !zlib_takes_blocks(compressed, static_cast<int32_t>(used)))
        return false;
    decoded = static_cast<int32_t>(out);
    return true;
}

#endif  // VEXLOR_LIBDEFLATE

// The zlib state and the two chunks a decoding works with.
struct InflateWork {
    z_stream stream;
    Byte* input;
    Byte* output;
};

// Makes `work` ready: the state (null allocation callbacks: zlib allocates
// its own) and the input and output chunks. Result: 0, or INFLATE_NO_STATE,
// INFLATE_NO_INPUT_CHUNK or INFLATE_NO_OUTPUT_CHUNK (nothing is then left
// to close).
static int open_inflate_work(InflateWork& work)
{
    std::memset(&work.stream, 0, sizeof work.stream);
    if (inflateInit(&work.stream) != Z_OK)
        return INFLATE_NO_STATE;
    work.input = static_cast<Byte*>(heap_alloc(static_cast<std::size_t>(INFLATE_CHUNK)));
    if (work.input == nullptr) {
        inflateEnd(&work.stream);
        return INFLATE_NO_INPUT_CHUNK;
    }
    work.output = static_cast<Byte*>(heap_alloc(static_cast<std::size_t>(INFLATE_CHUNK)));
    if (work.output == nullptr) {
        inflateEnd(&work.stream);
        heap_free(work.input);
        return INFLATE_NO_OUTPUT_CHUNK;
    }
    return 0;
}

static void close_inflate_work(InflateWork& work)
{
    inflateEnd(&work.stream);
    heap_free(work.output);
    heap_free(work.input);
}

// Decodes [compressed, compressed + compressed_length) into `destination`;
// its parameters and codes are listed in inflate.h.
int inflate_image(const Byte* compressed, int32_t compressed_length, Byte* destination,
                  int32_t& size)
{
    InflateWork work;
    int opened = open_inflate_work(work);
    if (opened != 0)
        return opened;
    z_stream& stream = work.stream;
    Byte* input = work.input;
    Byte* output = work.output;

    int result = 0;
    const int32_t capacity = size;
    int32_t decoded = 0;
#ifdef VEXLOR_LIBDEFLATE
    if (decode_with_libdeflate(compressed, compressed_length, destination, capacity, decoded) &&
        decoded < capacity) {
        ++fast_decodes;
        // Whatever libdeflate may have left right after the decoded data
        // goes back to 0, as the callers' zero-filled blocks had it.
        const int32_t spill = std::min<int32_t>(LIBDEFLATE_SPILL, capacity - decoded);
        std::memset(destination + decoded, 0, static_cast<std::size_t>(spill));
        size = decoded;
    } else
#endif
    if (decode_whole(stream, compressed, compressed_length, destination, capacity, decoded) &&
        decoded < capacity) {
        size = decoded;
    } else {
        // Cannot fail: the state was made by inflateInit.
        inflateReset(&stream);
        result = decode_in_chunks(stream, input, output, compressed, compressed_length,
                                  destination, capacity, size);
    }

    close_inflate_work(work);
    return result;
}

// Decodes once against a capacity, keeping a part; inflate.h lists its
// parameters and codes.
int inflate_counted(const Byte* compressed, int32_t compressed_length, Byte* destination,
                    int32_t keep, int32_t& size)
{
    InflateWork work;
    int opened = open_inflate_work(work);
    if (opened != 0)
        return opened;
    z_stream& stream = work.stream;
    Byte* input = work.input;
    Byte* output = work.output;

    const int32_t capacity = size;
    if (keep > capacity)
        keep = capacity;
    if (keep < 0)
        keep = 0;
    // A stream that ends within the kept bytes is decoded in one call, as
    // inflate_image's fast paths do; its answer against the capacity is
    // then known without the chunks (see the top of the file): the decoded
    // length when it is below the capacity, else "too small", with every
    // kept byte holding decoded data. Any other stream is decided by the
    // chunked decoding, which goes on counting past the kept bytes.
    int result = 0;
    int32_t decoded = 0;
#ifdef VEXLOR_LIBDEFLATE
    bool ended = decode_with_libdeflate(compressed, compressed_length, destination, keep, decoded);
    if (ended)
        ++fast_decodes;
#else
    bool ended = decode_whole(stream, compressed, compressed_length, destination, keep, decoded);
#endif
    if (ended) {
        if (decoded < capacity)
            size = decoded;
        else
            result = INFLATE_TOO_SMALL;
    } else {
        inflateReset(&stream);
        result = decode_in_chunks(stream, input, output, compressed, compressed_length,
                                  destination, keep, size);
    }

    close_inflate_work(work);
    return result;
}

long inflate_fast_decodes()
{
#ifdef VEXLOR_LIBDEFLATE
    return fast_decodes.load();
#else
    return -1;
#endif
}
