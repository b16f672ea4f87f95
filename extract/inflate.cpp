// Flate decoding of one image stream.
//
// A Flate image stream holds zlib-wrapped deflate data: a two-byte zlib
// header, the deflate blocks and an Adler-32 check value of the decoded
// bytes. zlib does the decoding; this file only drives it. Compressed bytes
// are offered to zlib in pieces of at most INFLATE_CHUNK bytes through an
// input chunk, and zlib writes into an output chunk of the same size whose
// contents are then copied to the caller's destination. The caller does not
// know the decoded size in advance: when the decoded data does not fit, the
// answer says so (INFLATE_TOO_SMALL), and the caller tries again with a larger
// destination.
//
// A call goes through two phases. While compressed bytes remain to be moved
// into the input chunk, each piece is offered and inflate is called (the
// feeding phase); an error here is -4. Once all bytes are in, inflate is
// called until the stream ends (the draining phase), which is where zlib
// empties what it still holds and where a stream cut short is found; an
// error here is -5. The decoded data must be strictly shorter than the
// destination's capacity.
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

int inflate_image(const Byte* compressed, int32_t compressed_length, Byte* destination,
                  int32_t& size)
{
    const int32_t capacity = size;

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
            !deliver(stream, output, INFLATE_CHUNK, destination, written, capacity)) {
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
        if (!deliver(stream, output, produced, destination, written, capacity))
            result = INFLATE_TOO_SMALL;
    }

    // Finish: what the feeding phase left in the output chunk.
    if (result == 0) {
        int32_t produced = INFLATE_CHUNK - static_cast<int32_t>(stream.avail_out);
        if (!deliver(stream, output, produced, destination, written, capacity))
            result = INFLATE_TOO_SMALL;
        else
            size = written;
    }

    inflateEnd(&stream);
    heap_free(output);
    heap_free(input);
    return result;
}
