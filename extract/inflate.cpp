// Flate decoding of one image stream.
//
// A Flate image stream holds zlib-wrapped deflate data: a two-byte zlib
// header, the deflate blocks and an Adler-32 check value of the decoded
// bytes. zlib does the decoding; this file only drives it. The caller does
// not know the decoded size in advance: when the decoded data does not fit,
// the answer says so (-10), and the caller tries again with a larger
// destination.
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
#include "extract/inflate.h"

#include "platform/heap.h"

#include <zlib.h>

#include <cstring>

// Size of the input chunk and of the output chunk, in bytes.
static const int32_t INFLATE_CHUNK = 1024;

// Copies the `count` bytes of the output chunk to the destination at
// `written`, unless that would reach the capacity, and makes the whole
// output chunk free again.
// Result: true when copied (`written` advanced), false when the decoded
// data would reach the capacity (nothing copied).
static bool deliver(z_stream& stream, Byte* output, int32_t count, Byte* destination,
                    int32_t& written, int32_t capacity)
{
    // In 64 bits: written + count may exceed the largest int32_t.
    if (static_cast<int64_t>(written) + count >= capacity)
        return false;
    if (count > 0)
        std::memcpy(destination + written, output, static_cast<std::size_t>(count));
    written += count;
    stream.next_out = output;
    stream.avail_out = static_cast<uInt>(INFLATE_CHUNK);
    return true;
}

// The chunked decoding (see the top of the file) of [compressed,
// compressed + compressed_length) into `destination`, with zlib's state
// `stream` freshly initialised and the two chunks obtained by the caller.
// Result and `size` as for inflate_image; -1, -2 and -3 are the caller's.
static int decode_in_chunks(z_stream& stream, Byte* input, Byte* output, const Byte* compressed,
                            int32_t compressed_length, Byte* destination, int32_t& size)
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
            result = -4;
            break;
        }
        if (stream.avail_out == 0 &&
            !deliver(stream, output, INFLATE_CHUNK, destination, written, capacity)) {
            result = -10;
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
            result = -5;
            break;
        }
        int32_t produced = INFLATE_CHUNK - static_cast<int32_t>(stream.avail_out);
        if (!deliver(stream, output, produced, destination, written, capacity))
            result = -10;
    }

    // Finish: what the feeding phase left in the output chunk.
    if (result == 0) {
        int32_t produced = INFLATE_CHUNK - static_cast<int32_t>(stream.avail_out);
        if (!deliver(stream, output, produced, destination, written, capacity))
            result = -10;
        else
            size = written;
    }

    return result;
}

// Decodes the whole stream in one zlib call, straight into the
// destination, with zlib's state `stream` freshly initialised.
// Result: true when the stream ended with decoded data shorter than the
// capacity (`size` replaced by its length); false for every other outcome
// (`size` unchanged; the destination may hold decoded bytes, and zlib's
// state must be reset before it is used again).
static bool decode_whole(z_stream& stream, const Byte* compressed, int32_t compressed_length,
                         Byte* destination, int32_t& size)
{
    if (compressed_length <= 0 || size <= 0)
        return false;
    // zlib reads through next_in only.
    stream.next_in = const_cast<Byte*>(compressed);
    stream.avail_in = static_cast<uInt>(compressed_length);
    stream.next_out = destination;
    stream.avail_out = static_cast<uInt>(size);
    // Z_FINISH: one call does it all, so zlib keeps no copy of the last
    // 32 KB in its window.
    int status = inflate(&stream, Z_FINISH);
    if (status != Z_STREAM_END || stream.total_out >= static_cast<uLong>(size))
        return false;
    size = static_cast<int32_t>(stream.total_out);
    return true;
}

// Decodes [compressed, compressed + compressed_length) into `destination`.
//   compressed, compressed_length  the zlib stream as stored (read only)
//   destination                    the caller's buffer (written)
//   size                           in: the destination's capacity; out, on
//                                  success only: the decoded length
// Result:
//   0   success; `size` holds the decoded length, less than the capacity
//   -1  zlib's initialiser failed (no memory, or a version mismatch)
//   -2  the input chunk cannot be obtained
//   -3  the output chunk cannot be obtained
//   -4  inflate failed while compressed bytes were still being fed: bad
//       zlib header, corrupt data, wrong check value, a preset dictionary
//       required, or no memory
//   -5  inflate failed after all compressed bytes were fed: the stream was
//       cut short (zlib can make no progress), or damage met at the end
//   -10 the destination is too small: the decoded data reached the
//       capacity; the destination may hold part of it
// On every failure `size` keeps the capacity.
int inflate_image(const Byte* compressed, int32_t compressed_length, Byte* destination,
                  int32_t& size)
{
    // Null allocation callbacks: zlib allocates its own state.
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit(&stream) != Z_OK)
        return -1;

    Byte* input = static_cast<Byte*>(heap_alloc(static_cast<std::size_t>(INFLATE_CHUNK)));
    if (input == nullptr) {
        inflateEnd(&stream);
        return -2;
    }
    Byte* output = static_cast<Byte*>(heap_alloc(static_cast<std::size_t>(INFLATE_CHUNK)));
    if (output == nullptr) {
        inflateEnd(&stream);
        heap_free(input);
        return -3;
    }

    int result = 0;
    int32_t decoded = size;
    if (decode_whole(stream, compressed, compressed_length, destination, decoded)) {
        size = decoded;
    } else {
        // Cannot fail: the state was made by inflateInit.
        inflateReset(&stream);
        result = decode_in_chunks(stream, input, output, compressed, compressed_length,
                                  destination, size);
    }

    inflateEnd(&stream);
    heap_free(output);
    heap_free(input);
    return result;
}
