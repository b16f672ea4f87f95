/*
 * Decodes a zlib stream through two stack buffers. The first loop refills the input buffer when
 * zlib has emptied it and passes output on only when a chunk is full; the second drains what
 * remains after the last piece is in. Both share one lambda that checks the capacity, copies and
 * resets the output buffer.
 */
#include "tests/support/reference_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace fixture {

int reference_inflate(const unsigned char* compressed, int32_t length, unsigned char* destination,
                      int32_t& size, int32_t& written)
{
    const int32_t chunk = REFERENCE_CHUNK;
    const int32_t capacity = size;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return -1;
    unsigned char input[REFERENCE_CHUNK];
    unsigned char output[REFERENCE_CHUNK];
    written = 0;
    auto deliver = [&](int32_t count) {
        // Output that exactly fills the destination is refused too: with capacity 1024, a full
        // first chunk gives 0 + 1024 >= 1024, and nothing of it is copied.
        if (static_cast<int64_t>(written) + count >= capacity)
            return false;
        if (count > 0)
            std::memcpy(destination + written, output, static_cast<std::size_t>(count));
        written += count;
        stream.next_out = output;
        stream.avail_out = static_cast<uInt>(chunk);
        return true;
    };
    stream.next_out = output;
    stream.avail_out = static_cast<uInt>(chunk);
    int32_t fed = 0;
    int status = Z_OK;
    int result = 0;
    while (fed < length) {
        if (stream.avail_in == 0) {
            int32_t piece = std::min(chunk, length - fed);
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
        if (stream.avail_out == 0 && !deliver(chunk)) {
            result = -10;
            break;
        }
        if (status == Z_STREAM_END)
            break;
    }
    // Truncated input ends here: with no input left and no progress possible, inflate returns
    // Z_BUF_ERROR, which becomes -5.
    while (result == 0 && status != Z_STREAM_END) {
        status = inflate(&stream, Z_SYNC_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            result = -5;
            break;
        }
        if (!deliver(chunk - static_cast<int32_t>(stream.avail_out)))
            result = -10;
    }
    if (result == 0) {
        // Delivers the partial chunk left when the stream ended in the first loop; after the
        // second loop the count is 0.
        if (!deliver(chunk - static_cast<int32_t>(stream.avail_out)))
            result = -10;
        else
            size = written;
    }
    inflateEnd(&stream);
    return result;
}

}  // namespace fixture
