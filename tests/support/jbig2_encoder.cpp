// A small JBIG2 encoder for the general reader's tests (see jbig2_encoder.h).
#include "tests/support/jbig2_encoder.h"

#include <cstdlib>

namespace jbig2_fixture {

namespace {

// ---- The arithmetic (MQ) coder ----------------------------------------------------------

struct QeRow {
    // Share of the interval given to the less probable symbol, in the scale of Coder's a_.
    uint32_t qe;
    int next_mps;
    int next_lps;
    bool exchange;
};

const QeRow QE[47] = {
    {0x5601, 1, 1, true},    {0x3401, 2, 6, false},   {0x1801, 3, 9, false},
    {0x0AC1, 4, 12, false},  {0x0521, 5, 29, false},  {0x0221, 38, 33, false},
    {0x5601, 7, 6, true},    {0x5401, 8, 14, false},  {0x4801, 9, 14, false},
    {0x3801, 10, 14, false}, {0x3001, 11, 17, false}, {0x2401, 12, 18, false},
    {0x1C01, 13, 20, false}, {0x1601, 29, 21, false}, {0x5601, 15, 14, true},
    {0x5401, 16, 14, false}, {0x5101, 17, 15, false}, {0x4801, 18, 16, false},
    {0x3801, 19, 17, false}, {0x3401, 20, 18, false}, {0x3001, 21, 19, false},
    {0x2801, 22, 19, false}, {0x2401, 23, 20, false}, {0x2201, 24, 21, false},
    {0x1C01, 25, 22, false}, {0x1801, 26, 23, false}, {0x1601, 27, 24, false},
    {0x1401, 28, 25, false}, {0x1201, 29, 26, false}, {0x1101, 30, 27, false},
    {0x0AC1, 31, 28, false}, {0x09C1, 32, 29, false}, {0x08A1, 33, 30, false},
    {0x0521, 34, 31, false}, {0x0441, 35, 32, false}, {0x02A1, 36, 33, false},
    {0x0221, 37, 34, false}, {0x0141, 38, 35, false}, {0x0111, 39, 36, false},
    {0x0085, 40, 37, false}, {0x0049, 41, 38, false}, {0x0025, 42, 39, false},
    {0x0015, 43, 40, false}, {0x0009, 44, 41, false}, {0x0005, 45, 42, false},
    {0x0001, 45, 43, false}, {0x5601, 46, 46, false},
};

// One context's state: its row of the table and its more probable symbol.
struct Context {
    int index = 0;
    int mps = 0;
};

class Coder {
public:
    // Codes one bit and adapts `cx`. The interval a_ is split into a part of size qe and the rest,
    // and the larger part goes to the more probable symbol. From a fresh coder and context, bit 0
    // leaves a_ = 0x8000 - 0x5601 = 0x29FF; that is below qe, so a_ becomes 0x5601, the context
    // moves to row 1, and one shift gives 0xAC02.
    void encode(Context& cx, int bit)
    {
        const QeRow& row = QE[cx.index];
        a_ -= row.qe;
        if (bit == cx.mps) {
            if ((a_ & 0x8000) == 0) {
                if (a_ < row.qe)
                    a_ = row.qe;
                else
                    c_ += row.qe;
                cx.index = row.next_mps;
                renormalise();
            } else {
                c_ += row.qe;
            }
        } else {
            if (a_ < row.qe)
                c_ += row.qe;
            else
                a_ = row.qe;
            if (row.exchange)
                cx.mps = 1 - cx.mps;
            cx.index = row.next_lps;
            renormalise();
        }
    }

    // Ends the coding with the closing marker 0xFF 0xAC.
    std::string finish()
    {
        // Moves c_ to a value inside [c_, c_ + a_) whose low 15 bits are all ones. With c_ = 0 and
        // a_ = 0xAC02, 0xFFFF is too large, so 0x7FFF is taken.
        uint32_t temp = c_ + a_;
        c_ |= 0xFFFF;
        if (c_ >= temp)
            c_ -= 0x8000;
        // The first round fills up the byte under way; the second shifts by the ct_ that byte_out
        // has just set.
        c_ <<= ct_;
        byte_out();
        c_ <<= ct_;
        byte_out();
        // A held 0xFF serves as the marker's first byte; otherwise the held byte goes out and 0xFF
        // takes its place.
        if (b_ != 0xFF)
            emit(0xFF);
        out_ += static_cast<char>(b_);  // 0xFF, then the marker's second byte
        out_ += static_cast<char>(0xAC);
        return out_;
    }

private:
    void renormalise()
    {
        // Called with a_ below 0x8000, so at least one shift is due. The loop ends because a_ is
        // not 0: it was at least 0x8000 before a qe of at most 0x5601 came off.
        do {
            a_ <<= 1;
            c_ <<= 1;
            --ct_;
            if (ct_ == 0)
                byte_out();
        } while ((a_ & 0x8000) == 0);
    }

    // Moves to the next byte: the one held so far goes out (all but the
    // one before the first), `value` is held.
    void emit(uint32_t value)
    {
        if (started_)
            out_ += static_cast<char>(b_);
        started_ = true;
        b_ = value & 0xFF;
    }

    void byte_out()
    {
        // After a 0xFF the next byte takes 7 new bits and keeps its top bit for a carry, so no
        // carry has to run through the 0xFF.
        if (b_ == 0xFF) {
            emit(c_ >> 20);
            c_ &= 0xFFFFF;
            ct_ = 7;
        } else if (c_ < 0x8000000) {
            emit(c_ >> 19);
            c_ &= 0x7FFFF;
            ct_ = 8;
        } else {
            // Bit 27 of c_ is a carry into the held byte, which is at most 0xFE here and so cannot
            // overflow.
            ++b_;
            if (b_ == 0xFF) {
                c_ &= 0x7FFFFFF;
                emit(c_ >> 20);
                c_ &= 0xFFFFF;
                ct_ = 7;
            } else {
                emit(c_ >> 19);
                c_ &= 0x7FFFF;
                ct_ = 8;
            }
        }
    }

    uint32_t a_ = 0x8000;
    uint32_t c_ = 0;
    // Shifts left before the next byte_out: 12 for the first byte, then 8, or 7 after a 0xFF.
    int ct_ = 12;
    // Held back because a later carry may still add 1 to it.
    uint32_t b_ = 0;
    bool started_ = false;
    std::string out_;
};

// ---- Integers and symbol numbers ---------------------------------------------------------

// The contexts of one integer kind (IADH, IADW, IAEX, IADT, IAFS, IADS, ...).
struct IntegerContexts {
    // Indexed by `prev` of encode_integer_bits, which stays within 1 to 511.
    std::vector<Context> at = std::vector<Context>(512);
};

// Codes a sign, a prefix that names the magnitude's range, then the offset in that range.
// Magnitude 10 falls in the range from 4: prefix 1 0, then 10 - 4 = 6 in four bits, 0110.
void encode_integer_bits(Coder& coder, IntegerContexts& contexts, int sign, uint32_t magnitude)
{
    // The bits so far after a leading 1; from 256 on, bit 8 stays set and the low 8 bits hold the
    // last eight.
    int prev = 1;
    auto put = [&](int bit) {
        coder.encode(contexts.at[static_cast<size_t>(prev)], bit);
        if (prev < 256)
            prev = (prev << 1) | bit;
        else
            prev = (((prev << 1) | bit) & 511) | 256;
    };
    put(sign);
    struct Range {
        uint32_t low;
        int prefix_ones;
        bool closed;  // a 0 ends the prefix
        int tail;
    };
    const Range ranges[] = {{0, 0, true, 2},    {4, 1, true, 4},    {20, 2, true, 6},
                            {84, 3, true, 8},   {340, 4, true, 12}, {4436, 5, false, 32}};
    const Range* range = &ranges[0];
    for (const Range& r : ranges) {
        if (magnitude >= r.low)
            range = &r;
    }
    for (int i = 0; i < range->prefix_ones; ++i)
        put(1);
    if (range->closed)
        put(0);
    uint32_t value = magnitude - range->low;
    for (int i = range->tail - 1; i >= 0; --i)
        put(static_cast<int>((value >> i) & 1));
}

void encode_integer(Coder& coder, IntegerContexts& contexts, int value)
{
    if (value < 0)
        encode_integer_bits(coder, contexts, 1, static_cast<uint32_t>(-value));
    else
        encode_integer_bits(coder, contexts, 0, static_cast<uint32_t>(value));
}

// The out-of-band value: a negative zero.
void encode_oob(Coder& coder, IntegerContexts& contexts)
{
    encode_integer_bits(coder, contexts, 1, 0);
}

// The context of each bit is the bits before it after a leading 1: id 5 in length 3 codes 1, 0, 1
// with contexts 1, 3 and 6. Length 0 codes nothing.
void encode_symbol_id(Coder& coder, std::vector<Context>& contexts, int length, int id)
{
    uint32_t prev = 1;
    for (int i = length - 1; i >= 0; --i) {
        int bit = (id >> i) & 1;
        coder.encode(contexts[prev], bit);
        prev = (prev << 1) | static_cast<uint32_t>(bit);
    }
}

// ---- Generic and refinement contexts ----------------------------------------------------

// Template 0's context of pixel (x, y), the adaptive pixels nominal.
uint32_t generic_context(const Bitmap& b, int x, int y)
{
    // Reads just pixels coded before (x, y). Bits 4, 10, 11 and 15 are the adaptive pixels and
    // must agree with nominal_at_pixels.
    uint32_t c = 0;
    c |= pixel(b, x - 1, y);
    c |= pixel(b, x - 2, y) << 1;
    c |= pixel(b, x - 3, y) << 2;
    c |= pixel(b, x - 4, y) << 3;
    c |= pixel(b, x + 3, y - 1) << 4;
    c |= pixel(b, x + 2, y - 1) << 5;
    c |= pixel(b, x + 1, y - 1) << 6;
    c |= pixel(b, x, y - 1) << 7;
    c |= pixel(b, x - 1, y - 1) << 8;
    c |= pixel(b, x - 2, y - 1) << 9;
    c |= pixel(b, x - 3, y - 1) << 10;
    c |= pixel(b, x + 2, y - 2) << 11;
    c |= pixel(b, x + 1, y - 2) << 12;
    c |= pixel(b, x, y - 2) << 13;
    c |= pixel(b, x - 1, y - 2) << 14;
    c |= pixel(b, x - 2, y - 2) << 15;
    return c;
}

// Codes `bitmap` pixel by pixel with `contexts` (65536 of them).
void encode_generic(Coder& coder, std::vector<Context>& contexts, const Bitmap& bitmap)
{
    // Filled in coding order, as a decoder fills its own bitmap, so both form the same contexts.
    Bitmap done = blank(bitmap.width, bitmap.height);
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            int bit = pixel(bitmap, x, y);
            coder.encode(contexts[generic_context(done, x, y)], bit);
            set_pixel(done, x, y, bit);
        }
    }
}

// The nominal adaptive pixels of template 0, as a segment writes them.
std::string nominal_at_pixels()
{
    const signed char at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
    return std::string(reinterpret_cast<const char*>(at), 8);
}

// Refinement template 1's context of pixel (x, y).
uint32_t refinement_context(const Bitmap& image, const Bitmap& ref, int x, int y)
{
    // The reference pixels may lie right of or below (x, y), as the whole reference is known
    // beforehand; those of `image` must be coded already.
    uint32_t c = 0;
    c |= pixel(image, x - 1, y);
    c |= pixel(image, x + 1, y - 1) << 1;
    c |= pixel(image, x, y - 1) << 2;
    c |= pixel(image, x - 1, y - 1) << 3;
    c |= pixel(ref, x + 1, y + 1) << 4;
    c |= pixel(ref, x, y + 1) << 5;
    c |= pixel(ref, x + 1, y) << 6;
    c |= pixel(ref, x, y) << 7;
    c |= pixel(ref, x - 1, y) << 8;
    c |= pixel(ref, x, y - 1) << 9;
    return c;
}

// The reference's prediction of pixel (x, y): its value where its eight
// neighbours share it, else -1.
int predicted(const Bitmap& ref, int x, int y)
{
    // Pixels outside count as 0, so a black pixel on the border is never predicted.
    int m = pixel(ref, x, y);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (pixel(ref, x + dx, y + dy) != m)
                return -1;
        }
    }
    return m;
}

}  // namespace

Bitmap blank(int width, int height)
{
    Bitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.rows.assign(static_cast<size_t>((width + 7) / 8 * height), '\0');
    return bitmap;
}

int pixel(const Bitmap& bitmap, int x, int y)
{
    if (x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height)
        return 0;
    size_t at = static_cast<size_t>(y * ((bitmap.width + 7) / 8) + x / 8);
    // The leftmost pixel is the byte's top bit: x = 10 is bit 5 of byte 1.
    return (static_cast<unsigned char>(bitmap.rows[at]) >> (7 - x % 8)) & 1;
}

void set_pixel(Bitmap& bitmap, int x, int y, int value)
{
    if (x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height)
        return;
    size_t at = static_cast<size_t>(y * ((bitmap.width + 7) / 8) + x / 8);
    unsigned char mask = static_cast<unsigned char>(0x80 >> (x % 8));
    if (value != 0)
        bitmap.rows[at] = static_cast<char>(bitmap.rows[at] | mask);
    else
        bitmap.rows[at] = static_cast<char>(bitmap.rows[at] & ~mask);
}

// Sets pixels but clears none, and drops what falls outside `page`.
void draw(Bitmap& page, const Bitmap& part, int x, int y)
{
    for (int j = 0; j < part.height; ++j) {
        for (int i = 0; i < part.width; ++i) {
            if (pixel(part, i, j) != 0)
                set_pixel(page, x + i, y + j, 1);
        }
    }
}

std::string be32(uint32_t value)
{
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
    return out;
}

std::string be16(uint32_t value)
{
    return std::string({static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)});
}

std::string segment(uint32_t number, int type, const std::vector<uint32_t>& referred,
                    uint32_t page, const std::string& data)
{
    std::string out = be32(number);
    out += static_cast<char>(type);
    out += static_cast<char>(referred.size() << 5);  // short form: up to 4, none retained
    // The size of a reference depends on this segment's own number, not on the number referred to:
    // segment 300 writes its references in two bytes.
    for (uint32_t r : referred) {
        if (number <= 256)
            out += static_cast<char>(r);
        else if (number <= 65536)
            out += be16(r);
        else
            out += be32(r);
    }
    out += static_cast<char>(page);
    return out + be32(static_cast<uint32_t>(data.size())) + data;
}

std::string page_info(uint32_t width, uint32_t height, uint32_t stripe)
{
    std::string out = be32(width) + be32(height) + be32(0) + be32(0);
    out += '\0';  // flags: default pixel 0, OR
    // Bit 15 marks a striped page and the rest holds `stripe`: 16 gives 0x8010.
    out += be16(stripe != 0 ? 0x8000 | stripe : 0);
    return out;
}

std::string region_info(uint32_t width, uint32_t height, uint32_t x, uint32_t y, int op)
{
    return be32(width) + be32(height) + be32(x) + be32(y) + static_cast<char>(op);
}

std::string generic_region_data(const Bitmap& bitmap, uint32_t x, uint32_t y, int op)
{
    std::string out = region_info(static_cast<uint32_t>(bitmap.width),
                                  static_cast<uint32_t>(bitmap.height), x, y, op);
    out += '\0';  // arithmetic, template 0, no typical prediction
    out += nominal_at_pixels();
    Coder coder;
    std::vector<Context> contexts(65536);
    encode_generic(coder, contexts, bitmap);
    return out + coder.finish();
}

std::string refinement_region_data(const Bitmap& target, const Bitmap& reference, uint32_t x,
                                   uint32_t y, int op)
{
    std::string out = region_info(static_cast<uint32_t>(target.width),
                                  static_cast<uint32_t>(target.height), x, y, op);
    out += '\3';  // template 1, typical prediction on
    Coder coder;
    std::vector<Context> contexts(1024);
    Bitmap done = blank(target.width, target.height);
    // Stands for the row above the first, so a typical first row codes a 1.
    int typical = 0;
    for (int y0 = 0; y0 < target.height; ++y0) {
        // A row is typical when every pixel the reference predicts is as
        // predicted.
        int row_typical = 1;
        for (int x0 = 0; x0 < target.width; ++x0) {
            int p = predicted(reference, x0, y0);
            if (p >= 0 && p != pixel(target, x0, y0))
                row_typical = 0;
        }
        // Codes whether the state changed since the row above: typical states 1, 1, 0 give 1, 0,
        // 1. Slot 0x40 is also what refinement_context gives when just the reference pixel to the
        // right is set, so the two uses share a state.
        coder.encode(contexts[0x40], row_typical ^ typical);
        typical = row_typical;
        for (int x0 = 0; x0 < target.width; ++x0) {
            int bit = pixel(target, x0, y0);
            // In a typical row the predicted pixels are left out, as a decoder can take them from
            // the reference.
            if (typical == 0 || predicted(reference, x0, y0) < 0)
                coder.encode(contexts[refinement_context(done, reference, x0, y0)], bit);
            // Set for skipped pixels too, since later contexts read them.
            set_pixel(done, x0, y0, bit);
        }
    }
    return out + coder.finish();
}

std::string symbol_dictionary_data(const std::vector<Bitmap>& symbols)
{
    std::string out = be16(0);  // arithmetic, no refinement, template 0
    out += nominal_at_pixels();
    out += be32(static_cast<uint32_t>(symbols.size()));  // exported
    out += be32(static_cast<uint32_t>(symbols.size()));  // new
    // Integers and bitmaps share one coder, so the order of the calls below is part of the format.
    Coder coder;
    IntegerContexts height_deltas;
    IntegerContexts width_deltas;
    IntegerContexts export_runs;
    std::vector<Context> contexts(65536);
    int height = 0;
    size_t i = 0;
    while (i < symbols.size()) {
        // Consecutive symbols of one height form a class, in the caller's order. Heights 5, 5, 8
        // code 5 and then 3; widths count from 0 in each class, so 4 and 6 code 4 and 2.
        encode_integer(coder, height_deltas, symbols[i].height - height);
        height = symbols[i].height;
        int width = 0;
        for (; i < symbols.size() && symbols[i].height == height; ++i) {
            encode_integer(coder, width_deltas, symbols[i].width - width);
            width = symbols[i].width;
            encode_generic(coder, contexts, symbols[i]);
        }
        encode_oob(coder, width_deltas);
    }
    encode_integer(coder, export_runs, 0);  // none of the input symbols
    // Runs alternate between left out and exported, so the leading 0 makes this run the exported
    // one.
    encode_integer(coder, export_runs, static_cast<int>(symbols.size()));
    return out + coder.finish();
}

// Each run of neighbouring placements with one y becomes a strip, in the caller's order. `widths`
// is indexed by symbol number and needs an entry for each symbol placed.
std::string text_region_data(uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                             int symbol_count, const std::vector<int>& widths,
                             const std::vector<Placement>& placements)
{
    std::string out = region_info(width, height, x, y, 0);
    // One strip a row (LOGSBSTRIPS 0), reference corner top left (1),
    // not transposed, OR, default pixel 0, no S offset, no refinement.
    out += be16(1 << 4);
    out += be32(static_cast<uint32_t>(placements.size()));
    Coder coder;
    IntegerContexts dt;
    IntegerContexts fs;
    IntegerContexts ds;
    int code_length = 0;
    // The smallest length that can number all symbols: 5 symbols need 3 bits, 1 symbol needs 0.
    while ((1 << code_length) < symbol_count)
        ++code_length;
    std::vector<Context> ids(static_cast<size_t>(2) << code_length);
    int strip_t = 0;
    int first_s = 0;
    encode_integer(coder, dt, 0);  // the first strip's T, as 0
    size_t i = 0;
    while (i < placements.size()) {
        const int t = placements[i].y;
        encode_integer(coder, dt, t - strip_t);
        strip_t = t;
        int cur_s = 0;
        bool first = true;
        for (; i < placements.size() && placements[i].y == t; ++i) {
            const Placement& p = placements[i];
            if (first) {
                // Counts from the first symbol of the strip before: strips starting at x 10 and 12
                // code 10 and 2.
                encode_integer(coder, fs, p.x - first_s);
                first_s = p.x;
                first = false;
            } else {
                // A symbol at x 10 of width 8 leaves cur_s at 17, so one at x 20 codes 3.
                encode_integer(coder, ds, p.x - cur_s);
            }
            encode_symbol_id(coder, ids, code_length, p.symbol);
            // The next symbol's S counts from this one's last column.
            cur_s = p.x + widths[static_cast<size_t>(p.symbol)] - 1;
        }
        // Ends the strip, whose number of symbols is not written anywhere.
        encode_oob(coder, ds);
    }
    return out + coder.finish();
}

}  // namespace jbig2_fixture
