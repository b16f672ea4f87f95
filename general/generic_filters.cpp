// The generic filters, decoded into the caller's block (see
// generic_filters.h). Each filter of a chain but the last decodes into a
// block of its own, which the next one reads; the last one writes into the
// caller's block, through the predictor's two rows when it has one. A
// filter stops at the first fault and keeps what it wrote before it.
#include "general/generic_filters.h"

#include "platform/heap.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace {

// Longest block a filter before the last one of a chain may fill: what the
// decoded image may hold at most.
const size_t MIDDLE_LIMIT = size_t{1} << 31;

// Where a filter's bytes go: the caller's block (fixed) or a block of its
// own that grows (growable) up to `limit`.
struct Bytes {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    size_t limit = 0;
    bool growable = false;
    bool full = false;
    bool no_memory = false;
};

// Appends `count` bytes. Result: false when the decoding stops (the block
// is full, or cannot grow).
bool block_put(Bytes& block, const unsigned char* bytes, size_t count)
{
    if (block.full || block.no_memory)
        return false;
    size_t room = block.limit - block.size;
    bool fits = count <= room;
    if (!fits)
        count = room;
    if (block.growable && block.size + count > block.capacity) {
        size_t wanted = block.capacity < 65536 ? 65536 : block.capacity;
        while (wanted < block.size + count)
            wanted = wanted > block.limit / 2 ? block.limit : wanted * 2;
        unsigned char* grown = static_cast<unsigned char*>(heap_alloc(wanted));
        if (grown == nullptr) {
            block.no_memory = true;
            return false;
        }
        if (block.size != 0)
            std::memcpy(grown, block.bytes, block.size);
        heap_free(block.bytes);
        block.bytes = grown;
        block.capacity = wanted;
    }
    if (count != 0)
        std::memcpy(block.bytes + block.size, bytes, count);
    block.size += count;
    if (!fits || block.size == block.limit)
        block.full = true;
    return fits;
}

// What stops a filter: a fault in its data, with its words.
struct Fault {
    bool damaged = false;
    char text[GENERIC_FAULT_CAPACITY] = {};
};

void set_fault(Fault& fault, const char* text)
{
    if (fault.damaged)
        return;
    fault.damaged = true;
    std::snprintf(fault.text, sizeof fault.text, "%s", text);
}

// The predictor's rows: the row being gathered (its tag byte first for the
// PNG predictors) and the one before it, decoded.
struct Rows {
    bool png = false;
    size_t row = 0;          // bytes of a decoded row
    size_t pixel = 1;        // bytes of a pixel, at least 1 (the PNG predictors' step)
    int bits = 8;
    int colors = 1;
    unsigned char* previous = nullptr;  // `row` bytes
    unsigned char* current = nullptr;   // `row` + 1 bytes
    size_t at = 0;
};

// Undoes the TIFF predictor on one row: each sample is the sum of its
// stored difference and the same component of the pixel before it.
void undo_tiff_row(const Rows& rows, unsigned char* row)
{
    const int bits = rows.bits;
    const size_t colors = static_cast<size_t>(rows.colors);
    if (bits == 8) {
        for (size_t i = colors; i < rows.row; ++i)
            row[i] = static_cast<unsigned char>(row[i] + row[i - colors]);
        return;
    }
    if (bits == 16) {
        for (size_t i = 2 * colors; i + 1 < rows.row; i += 2) {
            unsigned value = (static_cast<unsigned>(row[i]) << 8 | row[i + 1]) +
                             (static_cast<unsigned>(row[i - 2 * colors]) << 8 |
                              row[i - 2 * colors + 1]);
            row[i] = static_cast<unsigned char>(value >> 8);
            row[i + 1] = static_cast<unsigned char>(value);
        }
        return;
    }
    // 1, 2 or 4 bits: sample by sample, modulo the depth.
    const size_t samples = rows.row * 8 / static_cast<size_t>(bits);
    const unsigned top = (1u << bits) - 1;
    for (size_t s = colors; s < samples; ++s) {
        size_t bit = s * static_cast<size_t>(bits);
        size_t before = (s - colors) * static_cast<size_t>(bits);
        unsigned shift = 8 - static_cast<unsigned>(bit % 8) - static_cast<unsigned>(bits);
        unsigned before_shift = 8 - static_cast<unsigned>(before % 8) - static_cast<unsigned>(bits);
        unsigned value = ((row[bit / 8] >> shift) + (row[before / 8] >> before_shift)) & top;
        row[bit / 8] = static_cast<unsigned char>((row[bit / 8] & ~(top << shift)) | value << shift);
    }
}

unsigned paeth(unsigned left, unsigned up, unsigned corner)
{
    int p = static_cast<int>(left + up) - static_cast<int>(corner);
    int pa = p > static_cast<int>(left) ? p - static_cast<int>(left) : static_cast<int>(left) - p;
    int pb = p > static_cast<int>(up) ? p - static_cast<int>(up) : static_cast<int>(up) - p;
    int pc = p > static_cast<int>(corner) ? p - static_cast<int>(corner) : static_cast<int>(corner) - p;
    if (pa <= pb && pa <= pc)
        return left;
    return pb <= pc ? up : corner;
}

// Undoes the PNG predictor of one row (`tagged`: its tag byte, then `row`
// bytes) against the row before it. Result: false for a tag above 4.
bool undo_png_row(const Rows& rows, unsigned char* tagged)
{
    unsigned char* row = tagged + 1;
    const unsigned char* up = rows.previous;
    const size_t pixel = rows.pixel;
    switch (tagged[0]) {
    case 0:
        return true;
    case 1:
        for (size_t i = pixel; i < rows.row; ++i)
            row[i] = static_cast<unsigned char>(row[i] + row[i - pixel]);
        return true;
    case 2:
        for (size_t i = 0; i < rows.row; ++i)
            row[i] = static_cast<unsigned char>(row[i] + up[i]);
        return true;
    case 3:
        for (size_t i = 0; i < rows.row; ++i) {
            unsigned left = i >= pixel ? row[i - pixel] : 0;
            row[i] = static_cast<unsigned char>(row[i] + ((left + up[i]) >> 1));
        }
        return true;
    case 4:
        for (size_t i = 0; i < rows.row; ++i) {
            unsigned left = i >= pixel ? row[i - pixel] : 0;
            unsigned corner = i >= pixel ? up[i - pixel] : 0;
            row[i] = static_cast<unsigned char>(row[i] + paeth(left, up[i], corner));
        }
        return true;
    default:
        return false;
    }
}

// A filter's output: into `block`, through `rows` when the filter has a
// predictor (null else). `fault` takes the predictor's own fault.
struct Output {
    Bytes* block = nullptr;
    Rows* rows = nullptr;
    Fault* fault = nullptr;
};

// Hands `count` decoded bytes on. Result: false when the filter stops.
bool output_put(Output& out, const unsigned char* bytes, size_t count)
{
    if (out.rows == nullptr)
        return block_put(*out.block, bytes, count);
    Rows& rows = *out.rows;
    const size_t need = rows.row + (rows.png ? 1 : 0);
    while (count > 0) {
        size_t take = need - rows.at < count ? need - rows.at : count;
        std::memcpy(rows.current + rows.at, bytes, take);
        rows.at += take;
        bytes += take;
        count -= take;
        if (rows.at < need)
            break;
        rows.at = 0;
        unsigned char* row = rows.current;
        if (rows.png) {
            if (!undo_png_row(rows, rows.current)) {
                char text[64];
                std::snprintf(text, sizeof text, "a predictor row with the unknown tag %u",
                              static_cast<unsigned>(rows.current[0]));
                set_fault(*out.fault, text);
                return false;
            }
            ++row;
        } else {
            undo_tiff_row(rows, row);
        }
        std::memcpy(rows.previous, row, rows.row);
        if (!block_put(*out.block, row, rows.row))
            return false;
    }
    return true;
}

// ---- The filters --------------------------------------------------------------------------

// Flate: a zlib stream. Result: false when zlib has no memory.
bool run_flate(const unsigned char* in, size_t size, Output& out, Fault& fault)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit(&stream) != Z_OK)
        return false;
    unsigned char chunk[16384];
    size_t fed = 0;
    bool memory = true;
    for (;;) {
        if (stream.avail_in == 0 && fed < size) {
            size_t piece = size - fed < (size_t{1} << 30) ? size - fed : (size_t{1} << 30);
            stream.next_in = const_cast<unsigned char*>(in + fed);
            stream.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        const uInt before = stream.avail_in;
        int answer = inflate(&stream, Z_NO_FLUSH);
        size_t produced = sizeof chunk - stream.avail_out;
        if (produced != 0 && !output_put(out, chunk, produced))
            break;
        if (answer == Z_STREAM_END)
            break;
        if (answer == Z_MEM_ERROR) {
            memory = false;
            break;
        }
        if (answer == Z_NEED_DICT) {
            set_fault(fault, "the Flate data asks for a preset dictionary");
            break;
        }
        if (answer == Z_DATA_ERROR) {
            char text[GENERIC_FAULT_CAPACITY];
            std::snprintf(text, sizeof text, "the Flate data is damaged (%s)",
                          stream.msg != nullptr ? stream.msg : "no reason given");
            set_fault(fault, text);
            break;
        }
        // No progress: more data is wanted, and there is none.
        if (produced == 0 && stream.avail_in == before) {
            if (stream.avail_in == 0 && fed < size)
                continue;
            set_fault(fault, "the Flate data ends early");
            break;
        }
    }
    inflateEnd(&stream);
    return memory;
}

// LZW: codes of 9 to 12 bits, most significant bit first; 256 clears the
// table, 257 ends the data. The table's strings are kept as the code of
// their prefix and their last byte.
void run_lzw(const unsigned char* in, size_t size, int early_change, Output& out, Fault& fault)
{
    static const int TABLE = 4096;
    struct Entry {
        uint16_t prefix;
        uint8_t last;
        uint8_t first;
        uint16_t length;
    };
    Entry* table = static_cast<Entry*>(heap_alloc(sizeof(Entry) * TABLE));
    unsigned char* string = static_cast<unsigned char*>(heap_alloc(TABLE));
    if (table == nullptr || string == nullptr) {
        heap_free(table);
        heap_free(string);
        set_fault(fault, "no memory for the LZW table");
        return;
    }
    for (int c = 0; c < 256; ++c)
        table[c] = {0, static_cast<uint8_t>(c), static_cast<uint8_t>(c), 1};
    int next = 258;
    int width = 9;
    int previous = -1;
    uint32_t buffer = 0;
    int held = 0;
    size_t at = 0;
    for (;;) {
        while (held < width && at < size) {
            buffer = buffer << 8 | in[at++];
            held += 8;
        }
        if (held < width)
            break;  // the data ends without its end code: what came is all
        int code = static_cast<int>((buffer >> (held - width)) & ((1u << width) - 1));
        held -= width;
        if (code == 256) {
            next = 258;
            width = 9;
            previous = -1;
            continue;
        }
        if (code == 257)
            break;
        if (code > next || (code == next && previous < 0) || (previous < 0 && code > 255)) {
            char text[GENERIC_FAULT_CAPACITY];
            std::snprintf(text, sizeof text, "the LZW data is damaged (code %d past the table's %d entries)",
                          code, next);
            set_fault(fault, text);
            break;
        }
        // The string of the code (the previous one's and its first byte
        // when the code is the one about to be made).
        int length = 0;
        if (code < next) {
            length = table[code].length;
            int walk = code;
            for (int i = length - 1; i >= 0; --i) {
                string[i] = table[walk].last;
                walk = table[walk].prefix;
            }
        } else {
            length = table[previous].length + 1;
            int walk = previous;
            for (int i = length - 2; i >= 0; --i) {
                string[i] = table[walk].last;
                walk = table[walk].prefix;
            }
            string[length - 1] = string[0];
        }
        if (!output_put(out, string, static_cast<size_t>(length)))
            break;
        if (previous >= 0 && next < TABLE) {
            table[next] = {static_cast<uint16_t>(previous), string[0], table[previous].first,
                           static_cast<uint16_t>(table[previous].length + 1)};
            ++next;
        }
        if (next + early_change >= (1 << width) && width < 12)
            ++width;
        previous = code;
    }
    heap_free(table);
    heap_free(string);
}

// RunLength: a length byte, then that many bytes plus one (0 to 127) or one
// byte repeated 257 less it times (129 to 255); 128 ends the data.
void run_run_length(const unsigned char* in, size_t size, Output& out, Fault& fault)
{
    size_t at = 0;
    unsigned char repeated[128];
    while (at < size) {
        unsigned length = in[at++];
        if (length == 128)
            return;
        if (length < 128) {
            size_t count = length + 1;
            bool cut = size - at < count;
            if (cut)
                count = size - at;
            if (!output_put(out, in + at, count))
                return;
            at += count;
            if (cut) {
                set_fault(fault, "the RunLength data ends inside a run");
                return;
            }
        } else {
            if (at >= size) {
                set_fault(fault, "the RunLength data ends inside a run");
                return;
            }
            std::memset(repeated, in[at++], sizeof repeated);
            if (!output_put(out, repeated, 257 - length))
                return;
        }
    }
}

// PDF's white space: NUL, tab, line feed, form feed, carriage return, space.
bool white(unsigned char c)
{
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

int hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ASCIIHex: pairs of hexadecimal digits, white space between them, ">"
// the end; a last lone digit counts as followed by 0.
void run_ascii_hex(const unsigned char* in, size_t size, Output& out, Fault& fault)
{
    unsigned char chunk[4096];
    size_t held = 0;
    int high = -1;
    for (size_t at = 0; at < size; ++at) {
        unsigned char c = in[at];
        if (white(c))
            continue;
        if (c == '>')
            break;
        int value = hex_value(c);
        if (value < 0) {
            set_fault(fault, "the ASCIIHex data holds a character that is no digit");
            break;
        }
        if (high < 0) {
            high = value;
            continue;
        }
        chunk[held++] = static_cast<unsigned char>(high << 4 | value);
        high = -1;
        if (held == sizeof chunk) {
            if (!output_put(out, chunk, held))
                return;
            held = 0;
        }
    }
    if (high >= 0 && !fault.damaged)
        chunk[held++] = static_cast<unsigned char>(high << 4);
    if (held != 0)
        output_put(out, chunk, held);
}

// ASCII85: groups of five characters from "!" to "u" for four bytes, "z"
// for four zeros, white space between them, "~>" the end; a last group of
// n characters (2 to 4) gives n - 1 bytes.
void run_ascii85(const unsigned char* in, size_t size, Output& out, Fault& fault)
{
    unsigned char chunk[4096];
    size_t held = 0;
    uint32_t group[5];
    int count = 0;
    for (size_t at = 0; at < size; ++at) {
        unsigned char c = in[at];
        if (white(c))
            continue;
        if (c == '~')
            break;
        if (c == 'z' && count == 0) {
            std::memset(chunk + held, 0, 4);
            held += 4;
        } else if (c >= '!' && c <= 'u') {
            group[count++] = c - '!';
            if (count == 5) {
                uint64_t value = 0;
                for (int i = 0; i < 5; ++i)
                    value = value * 85 + group[i];
                if (value > 0xFFFFFFFFu) {
                    set_fault(fault, "the ASCII85 data holds a group past four bytes");
                    break;
                }
                for (int i = 0; i < 4; ++i)
                    chunk[held++] = static_cast<unsigned char>(value >> (24 - 8 * i));
                count = 0;
            }
        } else {
            set_fault(fault, "the ASCII85 data holds a character outside its alphabet");
            break;
        }
        if (held > sizeof chunk - 4) {
            if (!output_put(out, chunk, held))
                return;
            held = 0;
        }
    }
    if (count >= 2 && !fault.damaged) {
        uint64_t value = 0;
        for (int i = 0; i < 5; ++i)
            value = value * 85 + (i < count ? group[i] : 84);
        for (int i = 0; i < count - 1; ++i)
            chunk[held++] = static_cast<unsigned char>(value >> (24 - 8 * i));
    }
    if (held != 0)
        output_put(out, chunk, held);
}

// Sets up the predictor's rows of `filter`. Result: GENERIC_OK (with
// `rows.row` 0 for no predictor), GENERIC_BAD_PARAMS, GENERIC_NO_MEMORY.
int start_rows(const GenericFilter& filter, Rows& rows)
{
    rows = Rows();
    if (filter.predictor == 1 || (filter.kind != GENERIC_FLATE && filter.kind != GENERIC_LZW))
        return GENERIC_OK;
    if (filter.predictor != 2 && (filter.predictor < 10 || filter.predictor > 15))
        return GENERIC_BAD_PARAMS;
    const int bits = filter.bits;
    if ((bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) || filter.colors < 1 ||
        filter.colors > 32 || filter.columns < 1 || filter.columns > (1LL << 31))
        return GENERIC_BAD_PARAMS;
    const uint64_t row_bits = static_cast<uint64_t>(filter.columns) *
                              static_cast<uint64_t>(filter.colors) * static_cast<uint64_t>(bits);
    rows.png = filter.predictor >= 10;
    rows.row = static_cast<size_t>((row_bits + 7) / 8);
    rows.bits = bits;
    rows.colors = filter.colors;
    size_t pixel = static_cast<size_t>(filter.colors) * static_cast<size_t>(bits) / 8;
    rows.pixel = pixel < 1 ? 1 : pixel;
    rows.previous = static_cast<unsigned char*>(heap_alloc(rows.row));
    rows.current = static_cast<unsigned char*>(heap_alloc(rows.row + 1));
    if (rows.previous == nullptr || rows.current == nullptr) {
        heap_free(rows.previous);
        heap_free(rows.current);
        rows = Rows();
        return GENERIC_NO_MEMORY;
    }
    std::memset(rows.previous, 0, rows.row);
    return GENERIC_OK;
}

}  // namespace

namespace {

// generic_decode into `last`: the caller's block, or one that grows.
int decode_into(const unsigned char* data, size_t size, const GenericChain& chain, Bytes& last,
                GenericDecoded& decoded)
{
    decoded = GenericDecoded();
    if (chain.count < 0 || chain.count > GENERIC_MAX_FILTERS)
        return GENERIC_BAD_PARAMS;
    for (int i = 0; i < chain.count; ++i) {
        int kind = chain.filters[i].kind;
        if (kind < GENERIC_FLATE || kind > GENERIC_ASCII85)
            return GENERIC_BAD_PARAMS;
    }
    Fault fault;
    const unsigned char* in = data;
    size_t in_size = size;
    unsigned char* owned = nullptr;  // the block the next filter reads
    int result = GENERIC_OK;
    if (chain.count == 0) {
        block_put(last, in, in_size);
    }
    for (int i = 0; i < chain.count && result == GENERIC_OK; ++i) {
        const GenericFilter& filter = chain.filters[i];
        const bool final_filter = i == chain.count - 1;
        Bytes middle;
        middle.growable = true;
        middle.limit = MIDDLE_LIMIT;
        Bytes& block = final_filter ? last : middle;
        Rows rows;
        result = start_rows(filter, rows);
        if (result != GENERIC_OK)
            break;
        Output output;
        output.block = &block;
        output.rows = rows.row != 0 ? &rows : nullptr;
        output.fault = &fault;
        switch (filter.kind) {
        case GENERIC_FLATE:
            if (!run_flate(in, in_size, output, fault))
                result = GENERIC_NO_MEMORY;
            break;
        case GENERIC_LZW:
            run_lzw(in, in_size, filter.early_change != 0 ? 1 : 0, output, fault);
            break;
        case GENERIC_RUN_LENGTH: run_run_length(in, in_size, output, fault); break;
        case GENERIC_ASCII_HEX: run_ascii_hex(in, in_size, output, fault); break;
        default: run_ascii85(in, in_size, output, fault); break;
        }
        heap_free(rows.previous);
        heap_free(rows.current);
        if (block.no_memory)
            result = GENERIC_NO_MEMORY;
        if (!final_filter) {
            // What this filter gave, however far it got, is the next one's data.
            heap_free(owned);
            owned = middle.bytes;
            in = owned != nullptr ? owned : data;
            in_size = middle.size;
        }
    }
    heap_free(owned);
    if (last.no_memory)
        result = GENERIC_NO_MEMORY;
    if (result != GENERIC_OK)
        return result;
    decoded.size = last.size;
    decoded.full = last.full;
    decoded.damaged = fault.damaged;
    std::snprintf(decoded.fault, sizeof decoded.fault, "%s", fault.text);
    return GENERIC_OK;
}

}  // namespace

int generic_decode(const unsigned char* data, size_t size, const GenericChain& chain,
                   unsigned char* out, size_t capacity, GenericDecoded& decoded)
{
    Bytes last;
    last.bytes = out;
    last.capacity = capacity;
    last.limit = capacity;
    return decode_into(data, size, chain, last, decoded);
}

int generic_decode_new(const unsigned char* data, size_t size, const GenericChain& chain,
                       size_t limit, unsigned char*& block, GenericDecoded& decoded)
{
    block = nullptr;
    Bytes last;
    last.growable = true;
    last.limit = limit;
    int result = decode_into(data, size, chain, last, decoded);
    if (result == GENERIC_OK && last.bytes == nullptr) {
        last.bytes = static_cast<unsigned char*>(heap_alloc(0));
        if (last.bytes == nullptr)
            result = GENERIC_NO_MEMORY;
    }
    if (result != GENERIC_OK) {
        heap_free(last.bytes);
        decoded = GenericDecoded();
        return result;
    }
    block = last.bytes;
    return GENERIC_OK;
}

uint64_t generic_most_decoded(size_t size, const GenericChain& chain)
{
    // Flate: 1032 bytes for each byte of a stream of runs, and its header.
    // LZW: a 9-bit code gives at most as many bytes as the codes before it,
    // 4096 at the table's end: 4096 bytes for 9 bits.
    long double most = static_cast<long double>(size);
    for (int i = 0; i < chain.count && i < GENERIC_MAX_FILTERS; ++i) {
        switch (chain.filters[i].kind) {
        case GENERIC_FLATE: most = most * 1040 + 64; break;
        case GENERIC_LZW: most = most * 3642 + 64; break;
        case GENERIC_RUN_LENGTH: most = most * 64 + 128; break;
        default: most = most + 8; break;
        }
    }
    if (most < 4096)
        most = 4096;
    if (most >= 9.2e18L)
        return UINT64_MAX;
    return static_cast<uint64_t>(most);
}
