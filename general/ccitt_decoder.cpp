// The CCITT fax decoder (see ccitt_decoder.h).
//
// A row is held as its changing elements: the columns where the colour
// changes, the first one from white to black. A one-dimensional row is a
// run of alternating white and black run lengths (make-up codes of 64 and
// more, then a terminating code of 0 to 63); a two-dimensional row codes
// each change against the row above it (the reference row): pass, the
// horizontal mode (two run lengths), or a vertical mode (within three
// columns of the change above). The tables of codes are written below as
// their bits and looked up through an index of (1 << length) | code.
#include "general/ccitt_decoder.h"

#include "platform/heap.h"

#include <cstdio>
#include <cstring>

namespace {

struct Code {
    const char* bits;
    int value;
};

const Code WHITE_CODES[] = {
    {"00110101", 0}, {"000111", 1}, {"0111", 2}, {"1000", 3}, {"1011", 4}, {"1100", 5},
    {"1110", 6}, {"1111", 7}, {"10011", 8}, {"10100", 9}, {"00111", 10}, {"01000", 11},
    {"001000", 12}, {"000011", 13}, {"110100", 14}, {"110101", 15}, {"101010", 16},
    {"101011", 17}, {"0100111", 18}, {"0001100", 19}, {"0001000", 20}, {"0010111", 21},
    {"0000011", 22}, {"0000100", 23}, {"0101000", 24}, {"0101011", 25}, {"0010011", 26},
    {"0100100", 27}, {"0011000", 28}, {"00000010", 29}, {"00000011", 30}, {"00011010", 31},
    {"00011011", 32}, {"00010010", 33}, {"00010011", 34}, {"00010100", 35}, {"00010101", 36},
    {"00010110", 37}, {"00010111", 38}, {"00101000", 39}, {"00101001", 40}, {"00101010", 41},
    {"00101011", 42}, {"00101100", 43}, {"00101101", 44}, {"00000100", 45}, {"00000101", 46},
    {"00001010", 47}, {"00001011", 48}, {"01010010", 49}, {"01010011", 50}, {"01010100", 51},
    {"01010101", 52}, {"00100100", 53}, {"00100101", 54}, {"01011000", 55}, {"01011001", 56},
    {"01011010", 57}, {"01011011", 58}, {"01001010", 59}, {"01001011", 60}, {"00110010", 61},
    {"00110011", 62}, {"00110100", 63},
    // Make-up codes.
    {"11011", 64}, {"10010", 128}, {"010111", 192}, {"0110111", 256}, {"00110110", 320},
    {"00110111", 384}, {"01100100", 448}, {"01100101", 512}, {"01101000", 576},
    {"01100111", 640}, {"011001100", 704}, {"011001101", 768}, {"011010010", 832},
    {"011010011", 896}, {"011010100", 960}, {"011010101", 1024}, {"011010110", 1088},
    {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280}, {"011011010", 1344},
    {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600},
    {"011000", 1664}, {"010011011", 1728},
};

const Code BLACK_CODES[] = {
    {"0000110111", 0}, {"010", 1}, {"11", 2}, {"10", 3}, {"011", 4}, {"0011", 5}, {"0010", 6},
    {"00011", 7}, {"000101", 8}, {"000100", 9}, {"0000100", 10}, {"0000101", 11},
    {"0000111", 12}, {"00000100", 13}, {"00000111", 14}, {"000011000", 15},
    {"0000010111", 16}, {"0000011000", 17}, {"0000001000", 18}, {"00001100111", 19},
    {"00001101000", 20}, {"00001101100", 21}, {"00000110111", 22}, {"00000101000", 23},
    {"00000010111", 24}, {"00000011000", 25}, {"000011001010", 26}, {"000011001011", 27},
    {"000011001100", 28}, {"000011001101", 29}, {"000001101000", 30}, {"000001101001", 31},
    {"000001101010", 32}, {"000001101011", 33}, {"000011010010", 34}, {"000011010011", 35},
    {"000011010100", 36}, {"000011010101", 37}, {"000011010110", 38}, {"000011010111", 39},
    {"000001101100", 40}, {"000001101101", 41}, {"000011011010", 42}, {"000011011011", 43},
    {"000001010100", 44}, {"000001010101", 45}, {"000001010110", 46}, {"000001010111", 47},
    {"000001100100", 48}, {"000001100101", 49}, {"000001010010", 50}, {"000001010011", 51},
    {"000000100100", 52}, {"000000110111", 53}, {"000000111000", 54}, {"000000100111", 55},
    {"000000101000", 56}, {"000001011000", 57}, {"000001011001", 58}, {"000000101011", 59},
    {"000000101100", 60}, {"000001011010", 61}, {"000001100110", 62}, {"000001100111", 63},
    // Make-up codes.
    {"0000001111", 64}, {"000011001000", 128}, {"000011001001", 192}, {"000001011011", 256},
    {"000000110011", 320}, {"000000110100", 384}, {"000000110101", 448},
    {"0000001101100", 512}, {"0000001101101", 576}, {"0000001001010", 640},
    {"0000001001011", 704}, {"0000001001100", 768}, {"0000001001101", 832},
    {"0000001110010", 896}, {"0000001110011", 960}, {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216},
    {"0000001010010", 1280}, {"0000001010011", 1344}, {"0000001010100", 1408},
    {"0000001010101", 1472}, {"0000001011010", 1536}, {"0000001011011", 1600},
    {"0000001100100", 1664}, {"0000001100101", 1728},
};

// Make-up codes of both colours, for runs of 1792 pixels and more.
const Code EXTENDED_CODES[] = {
    {"00000001000", 1792}, {"00000001100", 1856}, {"00000001101", 1920},
    {"000000010010", 1984}, {"000000010011", 2048}, {"000000010100", 2112},
    {"000000010101", 2176}, {"000000010110", 2240}, {"000000010111", 2304},
    {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// The two-dimensional modes.
const int MODE_PASS = 100;
const int MODE_HORIZONTAL = 101;
// Vertical modes: the change is b1 + (value - MODE_VERTICAL).
const int MODE_VERTICAL = 10;

const Code MODE_CODES[] = {
    {"1", MODE_VERTICAL},          {"011", MODE_VERTICAL + 1},     {"010", MODE_VERTICAL - 1},
    {"001", MODE_HORIZONTAL},      {"0001", MODE_PASS},            {"000011", MODE_VERTICAL + 2},
    {"000010", MODE_VERTICAL - 2}, {"0000011", MODE_VERTICAL + 3}, {"0000010", MODE_VERTICAL - 3},
};

const int LONGEST_CODE = 13;
const int INDEX_SIZE = 1 << (LONGEST_CODE + 1);

// The code tables as indexes: entry (1 << length) | code holds the value,
// or -1.
struct Tables {
    int16_t white[INDEX_SIZE];
    int16_t black[INDEX_SIZE];
    int16_t modes[INDEX_SIZE];
};

void index_codes(int16_t* index, const Code* codes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        unsigned code = 0;
        int length = 0;
        for (const char* bit = codes[i].bits; *bit != '\0'; ++bit, ++length)
            code = code << 1 | static_cast<unsigned>(*bit - '0');
        index[(1u << length) | code] = static_cast<int16_t>(codes[i].value);
    }
}

Tables make_tables()
{
    Tables tables;
    for (int i = 0; i < INDEX_SIZE; ++i)
        tables.white[i] = tables.black[i] = tables.modes[i] = -1;
    index_codes(tables.white, WHITE_CODES, sizeof WHITE_CODES / sizeof WHITE_CODES[0]);
    index_codes(tables.white, EXTENDED_CODES, sizeof EXTENDED_CODES / sizeof EXTENDED_CODES[0]);
    index_codes(tables.black, BLACK_CODES, sizeof BLACK_CODES / sizeof BLACK_CODES[0]);
    index_codes(tables.black, EXTENDED_CODES, sizeof EXTENDED_CODES / sizeof EXTENDED_CODES[0]);
    index_codes(tables.modes, MODE_CODES, sizeof MODE_CODES / sizeof MODE_CODES[0]);
    return tables;
}

// Made once, on first use, by whichever thread comes first.
const Tables& tables()
{
    static const Tables made = make_tables();
    return made;
}

// The data as bits, most significant first; bits past the end read as 0.
struct Bits {
    const unsigned char* data = nullptr;
    uint64_t total = 0;  // bits in the data
    uint64_t at = 0;     // the next bit
};

unsigned bit_at(const Bits& bits, uint64_t at)
{
    if (at >= bits.total)
        return 0;
    return (bits.data[at / 8] >> (7 - at % 8)) & 1u;
}

unsigned peek(const Bits& bits, int count)
{
    unsigned value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 1 | bit_at(bits, bits.at + static_cast<uint64_t>(i));
    return value;
}

// The value of the next code of `index`, which is taken; -1 when no code
// of the table begins here (nothing is taken) or it runs past the data.
int read_code(Bits& bits, const int16_t* index)
{
    unsigned code = 0;
    for (int length = 1; length <= LONGEST_CODE; ++length) {
        if (bits.at + static_cast<uint64_t>(length) > bits.total)
            return -1;
        code = code << 1 | bit_at(bits, bits.at + static_cast<uint64_t>(length) - 1);
        int value = index[(1u << length) | code];
        if (value >= 0) {
            bits.at += static_cast<uint64_t>(length);
            return value;
        }
    }
    return -1;
}

// A run length of one colour: its make-up codes and its terminating code.
// -1 for a code of no table.
long long read_run(Bits& bits, bool black)
{
    const Tables& all = tables();
    const int16_t* index = black ? all.black : all.white;
    long long run = 0;
    for (;;) {
        int value = read_code(bits, index);
        if (value < 0)
            return -1;
        run += value;
        if (value < 64)
            return run;
        if (run > (1LL << 30))
            return -1;
    }
}

// Takes an end-of-line code here (eleven zero bits or more, then a one):
// the fill before it with it. Result: true when one was taken.
bool take_end_of_line(Bits& bits)
{
    uint64_t zeros = 0;
    while (bits.at + zeros < bits.total && bit_at(bits, bits.at + zeros) == 0)
        ++zeros;
    if (zeros < 11 || bits.at + zeros >= bits.total)
        return false;
    bits.at += zeros + 1;
    return true;
}

// True when only zero bits are left: fill after the last row.
bool only_fill_left(const Bits& bits)
{
    for (uint64_t at = bits.at; at < bits.total; ++at) {
        if (at % 8 == 0 && bits.total - at >= 8) {
            if (bits.data[at / 8] != 0)
                return false;
            at += 7;
            continue;
        }
        if (bit_at(bits, at) != 0)
            return false;
    }
    return true;
}

void align(Bits& bits)
{
    bits.at = (bits.at + 7) / 8 * 8;
}

// A row's changing elements: at most columns + 2 of them (a row of data
// has no more than one a column and its end; zero-length runs repeat one),
// with room for three sentinels after the last.
struct Changes {
    long long* at = nullptr;
    long long count = 0;
};

// The room of a row's changes: the most a row may have and the sentinels.
long long changes_room(long long columns)
{
    return columns + 2 + 3;
}

// Adds a change, held within the row. False when the row already has the
// most changes a row may have (data that repeats zero-length runs).
bool push(Changes& changes, long long column, long long columns)
{
    if (changes.count >= columns + 2)
        return false;
    changes.at[changes.count++] = column < columns ? column : columns;
    return true;
}

void add_sentinels(Changes& changes, long long columns)
{
    for (int i = 0; i < 3; ++i)
        changes.at[changes.count + i] = columns;
}

// Decodes a one-dimensional row into `row`. Result: false at a code of no
// table.
bool decode_1d_row(Bits& bits, long long columns, Changes& row)
{
    row.count = 0;
    long long a0 = 0;
    bool black = false;
    while (a0 < columns) {
        long long run = read_run(bits, black);
        if (run < 0)
            return false;
        a0 += run;
        if (!push(row, a0, columns))
            return false;
        black = !black;
    }
    return true;
}

// Decodes a two-dimensional row into `row` against `above` (its changes
// and sentinels). Result: false at a code of no mode or table.
bool decode_2d_row(Bits& bits, long long columns, const Changes& above, Changes& row)
{
    const Tables& all = tables();
    row.count = 0;
    long long a0 = -1;  // the imaginary white pixel before the row
    bool black = false;
    long long j = 0;
    while (a0 < columns) {
        // b1: the first change above right of a0 to the colour opposite a0's
        // (changes to black have even indexes); b2 the one after it.
        while (j > 0 && above.at[j - 1] > a0)
            --j;
        while (j < above.count && above.at[j] <= a0)
            ++j;
        if ((j & 1) != (black ? 1 : 0))
            ++j;
        const long long b1 = above.at[j];
        const long long b2 = above.at[j + 1];
        int mode = read_code(bits, all.modes);
        if (mode < 0)
            return false;
        const long long start = a0 < 0 ? 0 : a0;
        if (mode == MODE_PASS) {
            a0 = b2;
        } else if (mode == MODE_HORIZONTAL) {
            long long first = read_run(bits, black);
            long long second = first < 0 ? -1 : read_run(bits, !black);
            if (second < 0)
                return false;
            if (!push(row, start + first, columns) || !push(row, start + first + second, columns))
                return false;
            a0 = start + first + second;
        } else {
            long long a1 = b1 + (mode - MODE_VERTICAL);
            if (a1 < start)
                a1 = start;
            if (!push(row, a1, columns))
                return false;
            a0 = a1;
            black = !black;
        }
    }
    return true;
}

// Sets a row's bits from its changes: black between each change to black
// and the change after it.
void paint_row(const Changes& row, long long columns, unsigned char* out, size_t row_bytes)
{
    std::memset(out, 0, row_bytes);
    for (long long i = 0; i < row.count; i += 2) {
        long long from = row.at[i];
        long long to = i + 1 < row.count ? row.at[i + 1] : columns;
        for (long long x = from; x < to; ++x) {
            if (x % 8 == 0 && to - x >= 8) {
                out[x / 8] = 0xFF;
                x += 7;
                continue;
            }
            out[x / 8] = static_cast<unsigned char>(out[x / 8] | (0x80 >> (x % 8)));
        }
    }
}

void set_fault(CcittDecoded& decoded, const char* format, long long row)
{
    decoded.damaged = true;
    std::snprintf(decoded.fault, sizeof decoded.fault, format, row);
}

// Looks for the next end-of-line code from here on, for a damaged row.
// Result: true when one was found and taken.
bool find_end_of_line(Bits& bits)
{
    while (bits.at < bits.total) {
        if (take_end_of_line(bits))
            return true;
        ++bits.at;
    }
    return false;
}

}  // namespace

int ccitt_decode(const unsigned char* data, size_t size, const CcittParams& params,
                 unsigned char* out, size_t row_bytes, CcittDecoded& decoded)
{
    decoded = CcittDecoded();
    const long long columns = params.columns;
    if (columns < 1 || columns > (1LL << 20) || params.rows < 1 ||
        row_bytes < static_cast<size_t>((columns + 7) / 8))
        return CCITT_BAD_PARAMS;
    const size_t room = static_cast<size_t>(changes_room(columns));
    Changes above;
    Changes row;
    above.at = static_cast<long long*>(heap_alloc(room * sizeof(long long)));
    row.at = static_cast<long long*>(heap_alloc(room * sizeof(long long)));
    if (above.at == nullptr || row.at == nullptr) {
        heap_free(above.at);
        heap_free(row.at);
        return CCITT_NO_MEMORY;
    }
    add_sentinels(above, columns);  // an all-white row above the first
    Bits bits;
    bits.data = data;
    bits.total = static_cast<uint64_t>(size) * 8;
    long long damaged_left = params.damaged_rows;
    long long y = 0;
    while (y < params.rows) {
        bool two_dimensional = params.k < 0;
        if (params.k < 0) {
            if (params.byte_align)
                align(bits);
            // An end-of-line code where a row would start is group 4's
            // end of block.
            if (peek(bits, 12) == 1)
                break;
        } else {
            bool end_of_line = take_end_of_line(bits);
            if (!end_of_line && params.byte_align)
                align(bits);
            // Another end-of-line code right after one: the end of the data.
            if (end_of_line) {
                uint64_t at = bits.at;
                bool again = take_end_of_line(bits);
                bits.at = at;
                if (again && params.end_of_block)
                    break;
            }
            if (params.k > 0) {
                two_dimensional = peek(bits, 1) == 0;
                bits.at += 1;
            }
        }
        if (bits.at >= bits.total || only_fill_left(bits)) {
            if (params.end_of_block || y == 0)
                std::snprintf(decoded.fault, sizeof decoded.fault,
                              "the fax data ends after row %lld", y);
            break;
        }
        bool ok = two_dimensional ? decode_2d_row(bits, columns, above, row)
                                  : decode_1d_row(bits, columns, row);
        if (!ok) {
            // A damaged row of data with end-of-line codes: the row above
            // stands in for it, and the next row starts at the next code.
            if (params.k >= 0 && damaged_left > 0 && find_end_of_line(bits)) {
                --damaged_left;
                std::memcpy(row.at, above.at, static_cast<size_t>(above.count) * sizeof(long long));
                row.count = above.count;
                bits.at -= 12;  // the code is taken again before the next row
            } else {
                set_fault(decoded, two_dimensional
                                       ? "row %lld: a code no two-dimensional mode has"
                                       : "row %lld: a code no run-length table has",
                          y + 1);
                break;
            }
        }
        paint_row(row, columns, out + static_cast<size_t>(y) * row_bytes, row_bytes);
        ++y;
        Changes swap = above;
        above = row;
        row = swap;
        add_sentinels(above, columns);
    }
    decoded.rows = y;
    heap_free(above.at);
    heap_free(row.at);
    return CCITT_OK;
}
