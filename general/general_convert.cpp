// The general reader's decoding: from the stored bytes of one image (as
// general_fetch_image copied them) to a file to write or rows of samples.
//
// The generic filters (Flate, LZW, RunLength, ASCIIHex, ASCII85 and their
// predictors) are decoded by generic_filters.cpp, not libqpdf: libqpdf
// throws at a fault and keeps none of what decoded before it, and gathers
// its output in buffers of its own, where these decoders write the samples
// straight into one block of the image's size and keep every row that
// decoded (libqpdf's parser still reads the filter and parameter text).
// CCITT data is wrapped into a TIFF by libtiff writing to memory where a
// TIFF tells it exactly, else decoded by ccitt_decoder.cpp; JBIG2 is
// decoded by jbig2dec, fed by jbig2_feed.cpp.
// Every exception is caught here.
#include "general/general_reader.h"
#include "general/general_colour.h"
#include "general/general_internal.h"
#include "general/ccitt_decoder.h"
#include "general/generic_filters.h"
#include "general/jbig2_feed.h"

#include "platform/heap.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <tiffio.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// ---- Decoding the generic filters ---------------------------------------------------

// The largest predictor row the filter parameters `parms` (a dictionary, an
// array of them and nulls, or null) ask for, in bytes: ceil(/Columns x
// /Colors x /BitsPerComponent / 8) of each parameter dictionary with a
// /Predictor of 2 or more (defaults 1, 1 and 8). -1 for a value that is not
// a positive number a predictor can take (a depth other than 1, 2, 4, 8 or
// 16, more than 32 colours, more columns than 2^31).
long long largest_predictor_row(QPDFObjectHandle parms)
{
    std::vector<QPDFObjectHandle> each;
    if (parms.isArray()) {
        for (int i = 0; i < parms.getArrayNItems(); ++i)
            each.push_back(parms.getArrayItem(i));
    } else {
        each.push_back(parms);
    }
    long long largest = 0;
    for (QPDFObjectHandle& one : each) {
        if (!one.isDictionary())
            continue;
        QPDFObjectHandle predictor = one.getKey("/Predictor");
        if (!predictor.isInteger() || predictor.getIntValue() < 2)
            continue;
        long long values[3] = {1, 1, 8};
        const char* keys[3] = {"/Columns", "/Colors", "/BitsPerComponent"};
        for (int k = 0; k < 3; ++k) {
            QPDFObjectHandle value = one.getKey(keys[k]);
            if (value.isNull())
                continue;
            if (!value.isInteger())
                return -1;
            values[k] = value.getIntValue();
        }
        const long long columns = values[0];
        const long long colours = values[1];
        const long long bits = values[2];
        if (columns < 1 || columns > (1LL << 31) || colours < 1 || colours > 32 ||
            (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16))
            return -1;
        const long long row = (columns * colours * bits + 7) / 8;
        if (row > largest)
            largest = row;
    }
    return largest;
}

// The kind of a generic filter's name (its abbreviation too), 0 for any
// other name.
int generic_kind_of(const std::string& name)
{
    if (name == "/FlateDecode" || name == "/Fl")
        return GENERIC_FLATE;
    if (name == "/LZWDecode" || name == "/LZW")
        return GENERIC_LZW;
    if (name == "/RunLengthDecode" || name == "/RL")
        return GENERIC_RUN_LENGTH;
    if (name == "/ASCIIHexDecode" || name == "/AHx")
        return GENERIC_ASCII_HEX;
    if (name == "/ASCII85Decode" || name == "/A85")
        return GENERIC_ASCII85;
    return 0;
}

// The integer `key` of a parameter dictionary into `value` (kept when
// absent). Result: false for a value that is not an integer, or outside
// `low`..`high`.
bool parameter(QPDFObjectHandle parms, const char* key, long long low, long long high,
               long long& value)
{
    if (!parms.isDictionary())
        return true;
    QPDFObjectHandle item = parms.getKey(key);
    if (item.isNull())
        return true;
    if (!item.isInteger())
        return false;
    long long read = item.getIntValue();
    if (read < low || read > high)
        return false;
    value = read;
    return true;
}

// The chain of generic filters of `data` (its /Filter and /DecodeParms as
// text), held against `limit`, the bytes its samples need: the parameters
// are checked before anything decodes, and a predictor row longer than all
// the bytes the image needs (plus its tag byte) is no row of this image,
// for which the decoder would set a block aside first. May throw what
// libqpdf's parser throws.
// Result: GENERAL_OK, GENERAL_IMAGE_UNSUPPORTED (a filter or predictor not
//   read here), GENERAL_IMAGE_DATA (parameters no predictor takes, or rows
//   that do not fit the image).
int read_generic_chain(const GeneralImageData& data, size_t limit, GenericChain& chain,
                       GeneralError& error)
{
    chain = GenericChain();
    if (data.filter_text == nullptr)
        return GENERAL_OK;
    QPDFObjectHandle filters = QPDFObjectHandle::parse(data.filter_text);
    QPDFObjectHandle parms =
        QPDFObjectHandle::parse(data.parms_text != nullptr ? data.parms_text : "null");
    long long row = largest_predictor_row(parms);
    if (row < 0)
        return general_set_error(error, GENERAL_IMAGE_DATA,
                                 "its /DecodeParms hold a value no predictor takes");
    if (static_cast<unsigned long long>(row) > limit + 1) {
        char reason[GENERAL_REASON_CAPACITY];
        std::snprintf(reason, sizeof reason,
                      "its /DecodeParms do not fit the image (a predictor row of %lld bytes "
                      "for %zu bytes of samples)",
                      row, limit);
        return general_set_error(error, GENERAL_IMAGE_DATA, reason);
    }
    std::vector<QPDFObjectHandle> names;
    if (filters.isArray()) {
        for (int i = 0; i < filters.getArrayNItems(); ++i)
            names.push_back(filters.getArrayItem(i));
    } else if (!filters.isNull()) {
        names.push_back(filters);
    }
    if (names.size() > static_cast<size_t>(GENERIC_MAX_FILTERS))
        return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED, "too many filters in a chain");
    for (size_t i = 0; i < names.size(); ++i) {
        GenericFilter& filter = chain.filters[chain.count++];
        filter.kind = names[i].isName() ? generic_kind_of(names[i].getName()) : 0;
        if (filter.kind == 0)
            return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED,
                                     "a filter chain not read here");
        QPDFObjectHandle own = parms.isArray() ? (static_cast<int>(i) < parms.getArrayNItems()
                                                      ? parms.getArrayItem(static_cast<int>(i))
                                                      : QPDFObjectHandle::newNull())
                                               : parms;
        long long predictor = 1;
        long long colors = 1;
        long long bits = 8;
        long long columns = 1;
        long long early = 1;
        if (!parameter(own, "/Predictor", LLONG_MIN, LLONG_MAX, predictor) ||
            !parameter(own, "/EarlyChange", 0, 1, early))
            return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED,
                                     "filter parameters not read here");
        if (predictor < 2)
            predictor = 1;
        if (predictor != 1 && predictor != 2 && (predictor < 10 || predictor > 15))
            return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED,
                                     "filter parameters not read here");
        // Checked by largest_predictor_row where a predictor reads them.
        parameter(own, "/Colors", 1, 32, colors);
        parameter(own, "/BitsPerComponent", 1, 16, bits);
        parameter(own, "/Columns", 1, 1LL << 31, columns);
        filter.predictor = static_cast<int>(predictor);
        filter.colors = static_cast<int>(colors);
        filter.bits = static_cast<int>(bits);
        filter.columns = columns;
        filter.early_change = static_cast<int>(early);
    }
    return GENERAL_OK;
}

int generic_chain_of(const GeneralImageData& data, size_t limit, GenericChain& chain,
                     GeneralError& error)
{
    try {
        return read_generic_chain(data, limit, chain, error);
    } catch (const std::bad_alloc&) {
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    } catch (const std::exception& exc) {
        return general_set_error(error, GENERAL_IMAGE_DATA, exc.what());
    }
}

// A code of generic_decode as the reader's.
int generic_failure(int code, GeneralError& error)
{
    if (code == GENERIC_NO_MEMORY)
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED, "filter parameters not read here");
}

// Decodes the generic filters of `data` into a new block `out` of at most
// `limit` bytes (a copy when there are none), sized as it fills. `full`
// tells that the limit was reached (the rest not decoded). Data that is
// damaged is refused: this is for coded data (fax, JBIG2, JPEG), which the
// image filter reads whole.
// Result: GENERAL_OK, GENERAL_IMAGE_UNSUPPORTED, GENERAL_IMAGE_DATA,
//   GENERAL_NO_MEMORY.
int decode_generic(const GeneralImageData& data, size_t limit, unsigned char*& out, size_t& size,
                   bool& full, GeneralError& error)
{
    out = nullptr;
    size = 0;
    full = false;
    GenericChain chain;
    int result = generic_chain_of(data, limit, chain, error);
    if (result != GENERAL_OK)
        return result;
    GenericDecoded decoded;
    int decoding = generic_decode_new(data.data, data.size, chain, limit, out, decoded);
    if (decoding != GENERIC_OK)
        return generic_failure(decoding, error);
    if (decoded.damaged && !decoded.full) {
        heap_free(out);
        out = nullptr;
        return general_set_error(error, GENERAL_IMAGE_DATA, decoded.fault);
    }
    size = decoded.size;
    full = decoded.full;
    return GENERAL_OK;
}

// ---- Size arithmetic ------------------------------------------------------------------

// Bytes of a row of `width` samples of `bits` bits, `channels` a pixel;
// false when over the limit.
bool row_size(long long width, int channels, int bits, uint64_t& bytes)
{
    // The bound on the width keeps the product below within 64 bits: 2^32 pixels of 4 channels and
    // 16 bits make 2^38 bits.
    if (width <= 0 || width > (1LL << 32) || channels <= 0 || bits <= 0)
        return false;
    uint64_t row_bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(channels) *
                        static_cast<uint64_t>(bits);
    // Rows are padded to whole bytes. Ten 1-bit pixels give (10 + 7) / 8 = 2 bytes.
    bytes = (row_bits + 7) / 8;
    return bytes < GENERAL_MAX_PICTURE_BYTES;
}

// `rows` rows of `row` bytes, false when it reaches the limit.
bool block_size(uint64_t row, long long rows, uint64_t& bytes)
{
    // Refusing a zero row also protects the division below.
    if (rows <= 0 || row == 0)
        return false;
    // The limit is divided instead of multiplying first, because the product of two large values
    // could wrap around and look small. What passes is at most one byte short of the limit.
    if (static_cast<uint64_t>(rows) > (GENERAL_MAX_PICTURE_BYTES - 1) / row)
        return false;
    bytes = row * static_cast<uint64_t>(rows);
    return true;
}

// Sets the shared message and returns its error code, so callers can return it directly. It frees
// nothing: blocks already held must be released by the caller.
int too_large(GeneralError& error)
{
    return general_set_error(error, GENERAL_IMAGE_TOO_LARGE,
                             "the decoded image would be 2 GiB or larger");
}

// ---- Samples ---------------------------------------------------------------------------

// Sample `index` of a row of `bits`-bit samples.
inline unsigned read_sample(const unsigned char* row, uint64_t index, int bits)
{
    // 16-bit samples are stored high byte first. Depths of 1, 2 and 4 bits divide a byte evenly,
    // so a sample lies within one byte, the first in the highest bits. With 2 bits, index 5 starts
    // at bit 10: byte 1, shift 8 - 2 - 2 = 4.
    switch (bits) {
    case 8: return row[index];
    case 16: return (static_cast<unsigned>(row[2 * index]) << 8) | row[2 * index + 1];
    default: {
        uint64_t bit = index * static_cast<uint64_t>(bits);
        unsigned byte = row[bit / 8];
        unsigned shift = 8 - static_cast<unsigned>(bit % 8) - static_cast<unsigned>(bits);
        return (byte >> shift) & ((1u << bits) - 1);
    }
    }
}

// Rounds to the nearest byte and limits to 0..255.
inline unsigned char clamp_byte(double value)
{
    // Written as a negated comparison so that NaN also ends up as 0 and is not converted to an
    // integer, which would be undefined.
    if (!(value > 0))
        return 0;
    if (value >= 255)
        return 255;
    return static_cast<unsigned char>(value + 0.5);
}

// The decode range of component `c`: /Decode's pair, or [0 1] (for Indexed
// [0 2^bits-1]).
void decode_range(const GeneralImageData& data, int c, double& low, double& high)
{
    const GeneralImage& facts = data.facts;
    low = 0;
    high = facts.indexed ? static_cast<double>((1u << facts.bits) - 1) : 1;
    // A pair is used only if the array is long enough to hold it: component 2 needs at least 6
    // numbers. Otherwise the default stands, which for a 4-bit Indexed image is 0 to 15.
    if (data.decode_count >= 2 * (c + 1)) {
        low = data.decode[2 * c];
        high = data.decode[2 * c + 1];
    }
}

// The bits of a 1-bit row's last byte that hold pixels, for a row of
// `tail_bits` pixels past its last whole byte (0: all eight).
unsigned char row_tail_mask(unsigned tail_bits)
{
    // Pixels fill a byte from its highest bit. Three tail pixels give 0xFF << 5, cut to 0xE0. Zero
    // is handled apart because it means a full last byte.
    unsigned mask = tail_bits == 0 ? 0xFFu : (0xFFu << (8 - tail_bits)) & 0xFFu;
    return static_cast<unsigned char>(mask);
}

// 1-bit black and white (masks and 1-bit gray), in place: `samples`, a
// block of `row_in` bytes a row, becomes the picture's.
void convert_bilevel(const GeneralImageData& data, unsigned char* samples, uint64_t row_in,
                     uint64_t total, GeneralPicture& picture)
{
    double low = 0;
    double high = 1;
    decode_range(data, 0, low, high);
    bool invert = high < low;
    picture.bytes = samples;
    unsigned char tail_mask = row_tail_mask(static_cast<unsigned>(data.facts.width % 8));
    for (long long y = 0; y < data.facts.height; ++y) {
        unsigned char* row = picture.bytes + static_cast<uint64_t>(y) * row_in;
        if (invert) {
            for (uint64_t i = 0; i < row_in; ++i)
                row[i] = static_cast<unsigned char>(~row[i]);
        }
        row[row_in - 1] &= tail_mask;
    }
    picture.form = GENERAL_PICTURE_SAMPLES;
    picture.size = total;
    picture.width = data.facts.width;
    picture.height = data.facts.height;
    picture.channels = 1;
    picture.depth = 1;
    picture.row_bytes = row_in;
}

// The decoded samples of an image: its generic filters decoded into one
// block of exactly the bytes its rows need. Data that ends early, or is
// damaged partway, keeps every byte that decoded, and the rest of the
// block is zero, as a short Flate stream of the Tarnel reader's pages
// reads: `rows` tells how many whole rows decoded (the image's height when
// all did), `reason` what stopped the others.
// Result: GENERAL_OK, GENERAL_IMAGE_UNSUPPORTED, GENERAL_IMAGE_DATA (no
//   whole row decoded, or more samples than the data could ever give),
//   GENERAL_NO_MEMORY.
int decode_samples(const GeneralImageData& data, uint64_t row_in, uint64_t total_in,
                   unsigned char*& samples, long long& rows, GeneralError& error)
{
    samples = nullptr;
    rows = 0;
    GenericChain chain;
    int result = generic_chain_of(data, static_cast<size_t>(total_in), chain, error);
    if (result != GENERAL_OK)
        return result;
    // The image's size is set aside only for samples its data could give:
    // a few bytes that declare an image of gigabytes get no block for it.
    const uint64_t most = generic_most_decoded(data.size, chain);
    if (total_in > most) {
        char reason[GENERAL_REASON_CAPACITY];
        std::snprintf(reason, sizeof reason,
                      "its %llu bytes of samples are more than its %zu bytes of data could "
                      "decode to",
                      static_cast<unsigned long long>(total_in), data.size);
        return general_set_error(error, GENERAL_IMAGE_DATA, reason);
    }
    samples = static_cast<unsigned char*>(heap_alloc(static_cast<size_t>(total_in)));
    if (samples == nullptr)
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    GenericDecoded decoded;
    int decoding = generic_decode(data.data, data.size, chain, samples,
                                  static_cast<size_t>(total_in), decoded);
    if (decoding != GENERIC_OK) {
        heap_free(samples);
        samples = nullptr;
        return generic_failure(decoding, error);
    }
    const long long height = data.facts.height;
    rows = static_cast<long long>(decoded.size / row_in);
    if (decoded.size < total_in)
        std::memset(samples + decoded.size, 0, static_cast<size_t>(total_in - decoded.size));
    char reason[GENERAL_REASON_CAPACITY];
    const char* fault = decoded.fault[0] != '\0' ? decoded.fault : "the data ends early";
    if (rows == 0) {
        heap_free(samples);
        samples = nullptr;
        std::snprintf(reason, sizeof reason, "no row of %lld decoded: %s", height, fault);
        return general_set_error(error, GENERAL_IMAGE_DATA, reason);
    }
    if (rows < height) {
        std::snprintf(reason, sizeof reason, "%lld of %lld rows decoded: %s", rows, height, fault);
        general_set_error(error, GENERAL_IMAGE_PARTIAL, reason);
    }
    return GENERAL_OK;
}

int convert_samples(const GeneralImageData& data, GeneralPicture& picture, GeneralError& error)
{
    const GeneralImage& facts = data.facts;
    int bits = facts.bits;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
        return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED,
                                 "a sample depth other than 1, 2, 4, 8 or 16 bits");
    if (facts.indexed && bits == 16)
        return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED, "an Indexed image of 16 bits");
    int in_channels = facts.indexed ? 1 : facts.components;
    if (facts.image_mask)
        in_channels = 1;
    uint64_t row_in = 0;
    uint64_t total_in = 0;
    if (!row_size(facts.width, in_channels, bits, row_in))
        return facts.width <= 0 ? general_set_error(error, GENERAL_IMAGE_DATA, "a bad image width")
                                : too_large(error);
    if (facts.height <= 0)
        return general_set_error(error, GENERAL_IMAGE_DATA, "a bad image height");
    if (!block_size(row_in, facts.height, total_in))
        return too_large(error);

    unsigned char* samples = nullptr;
    long long rows = 0;
    int result = decode_samples(data, row_in, total_in, samples, rows, error);
    if (result != GENERAL_OK)
        return result;
    // Rows that did not all decode: the picture is delivered with its code.
    const int answer = rows < facts.height ? GENERAL_IMAGE_PARTIAL : GENERAL_OK;
    picture.rows_decoded = rows;

    // The mask's alpha plane, from the samples as they are decoded (a
    // colour key compares them before /Decode).
    result = general_mask_alpha(data, samples, row_in, total_in, picture, error);
    if (result != GENERAL_OK) {
        heap_free(samples);
        return result;
    }

    bool bilevel = facts.image_mask || (!facts.indexed && facts.family == GENERAL_COLOUR_GRAY &&
                                        bits == 1 && data.space == GENERAL_SPACE_PLAIN);
    if (bilevel) {
        convert_bilevel(data, samples, row_in, total_in, picture);
        return answer;
    }

    // Output: gray or RGB, 16 bits kept for 16-bit gray and RGB.
    int base_family = facts.family;
    int out_channels = base_family == GENERAL_COLOUR_GRAY ? 1 : 3;
    int out_depth = (bits == 16 && !facts.indexed && base_family != GENERAL_COLOUR_CMYK) ? 16 : 8;
    uint64_t row_out = 0;
    uint64_t total_out = 0;
    if (!row_size(facts.width, out_channels, out_depth, row_out) ||
        !block_size(row_out, facts.height, total_out)) {
        heap_free(samples);
        return too_large(error);
    }
    // Gray and RGB of 8 or 16 bits keep their layout: converted in place,
    // and not at all for the default /Decode, whose values are the samples.
    const bool same_layout = !facts.indexed && base_family != GENERAL_COLOUR_CMYK &&
                             data.space == GENERAL_SPACE_PLAIN && out_depth == bits &&
                             (bits == 8 || bits == 16);
    unsigned char* out = same_layout ? samples
                                     : static_cast<unsigned char*>(heap_alloc(total_out));
    if (out == nullptr) {
        heap_free(samples);
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    }
    const bool unchanged = same_layout && data.decode_count == 0;

    uint64_t width = static_cast<uint64_t>(facts.width);
    unsigned top = (1u << bits) - 1;
    if (facts.indexed) {
        // The palette as output pixels, entries past its end black.
        int base_channels = base_family;
        unsigned char colours[256][3] = {};
        // Over Lab, Separation or DeviceN: the palette through their conversion.
        if (data.space != GENERAL_SPACE_PLAIN) {
            result = general_colour_palette(data, colours, error);
            if (result != GENERAL_OK) {
                heap_free(out);
                heap_free(samples);
                return result;
            }
        }
        for (int entry = 0; entry <= data.palette_high && data.space == GENERAL_SPACE_PLAIN;
             ++entry) {
            size_t at = static_cast<size_t>(entry) * static_cast<size_t>(base_channels);
            if (at + static_cast<size_t>(base_channels) > data.palette_size)
                break;
            const unsigned char* p = data.palette + at;
            if (base_family == GENERAL_COLOUR_CMYK) {
                double k = 1 - p[3] / 255.0;
                colours[entry][0] = clamp_byte(255 * (1 - p[0] / 255.0) * k);
                colours[entry][1] = clamp_byte(255 * (1 - p[1] / 255.0) * k);
                colours[entry][2] = clamp_byte(255 * (1 - p[2] / 255.0) * k);
            } else {
                for (int c = 0; c < base_channels; ++c)
                    colours[entry][c] = p[c];
            }
        }
        double low = 0;
        double high = 0;
        decode_range(data, 0, low, high);
        unsigned char lookup[256][3];
        for (unsigned s = 0; s <= top; ++s) {
            double index = low + s * (high - low) / top;
            long entry = std::lround(index);
            if (!(entry >= 0))
                entry = 0;
            if (entry > data.palette_high)
                entry = data.palette_high;
            std::memcpy(lookup[s], colours[entry], 3);
        }
        for (long long y = 0; y < facts.height; ++y) {
            const unsigned char* in_row = samples + static_cast<uint64_t>(y) * row_in;
            unsigned char* out_row = out + static_cast<uint64_t>(y) * row_out;
            for (uint64_t x = 0; x < width; ++x) {
                unsigned s = read_sample(in_row, x, bits);
                for (int c = 0; c < out_channels; ++c)
                    out_row[x * static_cast<uint64_t>(out_channels) + static_cast<uint64_t>(c)] =
                        lookup[s][c];
            }
        }
    } else if (unchanged) {
        // The samples are the picture.
    } else if (data.space != GENERAL_SPACE_PLAIN) {
        // Lab, Separation and DeviceN by their own conversions.
        result = general_colour_rows(data, samples, row_in, out, row_out, out_depth, error);
        if (result != GENERAL_OK) {
            heap_free(out);
            heap_free(samples);
            return result;
        }
    } else if (out_depth == 16) {
        double low[3];
        double high[3];
        for (int c = 0; c < in_channels; ++c)
            decode_range(data, c, low[c], high[c]);
        for (long long y = 0; y < facts.height; ++y) {
            const unsigned char* in_row = samples + static_cast<uint64_t>(y) * row_in;
            unsigned char* out_row = out + static_cast<uint64_t>(y) * row_out;
            for (uint64_t i = 0; i < width * static_cast<uint64_t>(in_channels); ++i) {
                int c = static_cast<int>(i % static_cast<uint64_t>(in_channels));
                double v = (low[c] + read_sample(in_row, i, 16) * (high[c] - low[c]) / 65535.0) * 65535.0;
                unsigned value = !(v > 0) ? 0u : (v >= 65535 ? 65535u : static_cast<unsigned>(v + 0.5));
                out_row[2 * i] = static_cast<unsigned char>(value >> 8);
                out_row[2 * i + 1] = static_cast<unsigned char>(value & 0xFF);
            }
        }
    } else {
        // A table a component from sample to its value in 0..1, scaled to
        // 0..255; 16-bit CMYK samples are read through their high byte.
        int table_bits = bits == 16 ? 8 : bits;
        unsigned table_top = (1u << table_bits) - 1;
        std::vector<double> table(static_cast<size_t>(in_channels) * (table_top + 1));
        for (int c = 0; c < in_channels; ++c) {
            double low = 0;
            double high = 1;
            decode_range(data, c, low, high);
            for (unsigned s = 0; s <= table_top; ++s) {
                double v = low + s * (high - low) / table_top;
                table[static_cast<size_t>(c) * (table_top + 1) + s] =
                    v < 0 ? 0 : (v > 1 ? 1 : v);
            }
        }
        for (long long y = 0; y < facts.height; ++y) {
            const unsigned char* in_row = samples + static_cast<uint64_t>(y) * row_in;
            unsigned char* out_row = out + static_cast<uint64_t>(y) * row_out;
            for (uint64_t x = 0; x < width; ++x) {
                double v[4];
                for (int c = 0; c < in_channels; ++c) {
                    uint64_t i = x * static_cast<uint64_t>(in_channels) + static_cast<uint64_t>(c);
                    unsigned s = bits == 16 ? (read_sample(in_row, i, 16) >> 8)
                                            : read_sample(in_row, i, bits);
                    v[c] = table[static_cast<size_t>(c) * (table_top + 1) + s];
                }
                unsigned char* pixel = out_row + x * static_cast<uint64_t>(out_channels);
                if (base_family == GENERAL_COLOUR_CMYK) {
                    double k = 1 - v[3];
                    pixel[0] = clamp_byte(255 * (1 - v[0]) * k);
                    pixel[1] = clamp_byte(255 * (1 - v[1]) * k);
                    pixel[2] = clamp_byte(255 * (1 - v[2]) * k);
                } else {
                    for (int c = 0; c < out_channels; ++c)
                        pixel[c] = clamp_byte(v[c] * 255);
                }
            }
        }
    }
    if (out != samples)
        heap_free(samples);
    picture.form = GENERAL_PICTURE_SAMPLES;
    picture.bytes = out;
    picture.size = total_out;
    picture.width = facts.width;
    picture.height = facts.height;
    picture.channels = out_channels;
    picture.depth = out_depth;
    picture.row_bytes = row_out;
    picture.from_cmyk = base_family == GENERAL_COLOUR_CMYK;
    return answer;
}

// ---- CCITT into TIFF --------------------------------------------------------------------

// A TIFF being written into memory.
struct MemoryFile {
    std::vector<unsigned char> bytes;
    // The position of the next write. It may lie past the end of `bytes` after a seek; the next
    // write then fills the gap with zeros.
    uint64_t at = 0;
};

// The file is only written, so a read reports that there is no data.
tmsize_t memory_read(thandle_t, void*, tmsize_t)
{
    return 0;
}

// Writes at the current position. libtiff goes back to fill in offsets it did not know earlier, so
// the block grows only when the end of the write passes its size, and bytes behind an overwritten
// part stay.
tmsize_t memory_write(thandle_t handle, void* data, tmsize_t size)
{
    MemoryFile& file = *static_cast<MemoryFile*>(handle);
    if (size < 0)
        return -1;
    // Exceptions must not pass through libtiff's C code, so a failed resize becomes the -1 that
    // libtiff takes as a write error.
    try {
        uint64_t end = file.at + static_cast<uint64_t>(size);
        if (end > GENERAL_MAX_PICTURE_BYTES)
            return -1;
        if (end > file.bytes.size())
            file.bytes.resize(end);
        if (size != 0)
            std::memcpy(file.bytes.data() + file.at, data, static_cast<size_t>(size));
        file.at = end;
    } catch (...) {
        return -1;
    }
    return size;
}

toff_t memory_seek(thandle_t handle, toff_t offset, int whence)
{
    MemoryFile& file = *static_cast<MemoryFile*>(handle);
    // toff_t is unsigned, so a step back arrives as a huge number. The addition wraps around to
    // the right place: an offset of -8 from position 100 gives 92.
    uint64_t base = whence == SEEK_CUR ? file.at : (whence == SEEK_END ? file.bytes.size() : 0);
    file.at = base + offset;
    return file.at;
}

// Nothing to release: the bytes belong to wrap_ccitt, which reads them after TIFFClose.
int memory_close(thandle_t)
{
    return 0;
}

toff_t memory_size(thandle_t handle)
{
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

// Zero says that the file cannot be mapped, so libtiff uses the other callbacks.
int memory_map(thandle_t, void**, toff_t*)
{
    return 0;
}

void memory_unmap(thandle_t, void*, toff_t) {}

// libtiff's errors and warnings, kept quietly: the last error's text.
int tiff_message(TIFF*, void* user_data, const char*, const char* format, va_list arguments)
{
    // `user_data` is the `reason` buffer of wrap_ccitt, which must have room for
    // GENERAL_REASON_CAPACITY characters. Each error overwrites the one before.
    if (user_data != nullptr)
        std::vsnprintf(static_cast<char*>(user_data), GENERAL_REASON_CAPACITY, format, arguments);
    // A nonzero result marks the message as handled, so libtiff does not pass it on to its global
    // handler, which by default prints to stderr.
    return 1;
}

// Drops warnings. The nonzero result keeps them from the global handler as well.
int tiff_warning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// The coded bytes of a fax, JPEG or JPEG 2000 image: its generic filters
// decoded into a new block `out` of `size` bytes, as decode_generic does,
// the picture's size limit refusing more (too_large, nothing kept).
int decode_coded(const GeneralImageData& data, unsigned char*& out, size_t& size,
                 GeneralError& error)
{
    bool full = false;
    int result = decode_generic(data, static_cast<size_t>(GENERAL_MAX_PICTURE_BYTES - 1), out,
                                size, full, error);
    if (result != GENERAL_OK)
        return result;
    // A cut-off file would be useless to its reader, so reaching the limit is an error here,
    // unlike in convert_samples.
    if (full) {
        heap_free(out);
        out = nullptr;
        return too_large(error);
    }
    return GENERAL_OK;
}

// The fax data is not decoded: its coded bytes become the single strip of a TIFF whose tags
// describe the coding. The reader of that TIFF does the decoding.
int wrap_ccitt(const GeneralImageData& data, GeneralPicture& picture, GeneralError& error)
{
    long long columns = data.ccitt_columns;
    // The fax parameters may leave out the number of rows, and then the image's own height is
    // used.
    long long rows = data.ccitt_rows > 0 ? data.ccitt_rows : data.facts.height;
    // TIFF stores both sizes as 32-bit numbers, so the casts below must not cut anything off.
    if (columns <= 0 || columns > 0xFFFFFFFFLL || rows <= 0 || rows > 0xFFFFFFFFLL)
        return general_set_error(error, GENERAL_IMAGE_DATA, "a fax image without its size");
    unsigned char* encoded = nullptr;
    size_t size = 0;
    int result = decode_coded(data, encoded, size, error);
    if (result != GENERAL_OK)
        return result;
    char reason[GENERAL_REASON_CAPACITY] = {};
    // libtiff keeps a pointer to this object, so it must live until TIFFClose has returned.
    MemoryFile file;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        heap_free(encoded);
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_message, reason);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_warning, nullptr);
    // In the mode, "w" creates a file and "m" turns memory mapping off. The name only appears in
    // messages.
    TIFF* tiff = TIFFClientOpenExt("fax", "wm", &file, memory_read, memory_write, memory_seek,
                                   memory_close, memory_size, memory_map, memory_unmap, options);
    // The handle has its own copy of the handlers by now, so the options can go whether or not the
    // opening worked.
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr) {
        heap_free(encoded);
        return general_set_error(error, GENERAL_INTERNAL, reason);
    }
    // Without BlackIs1 the fax data's 0 bits are black: what TIFF calls
    // min-is-white. An inverting /Decode turns it round.
    bool black_is_1 = data.ccitt_black_is_1;
    // An inverting /Decode and BlackIs1 cancel each other out: with both, the picture is again
    // min-is-white.
    if (data.decode_count >= 2 && data.decode[1] < data.decode[0])
        black_is_1 = !black_is_1;
    // The chain stops at the first tag that fails. Rows per strip equals the full height because
    // the coded data cannot be split by rows without decoding it.
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(columns)) &&
              TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows)) &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1) &&
              TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows)) &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                           black_is_1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
    if (ok) {
        // K selects the coding: below 0 is Group 4, 0 is one-dimensional Group 3, above 0 is mixed
        // one- and two-dimensional Group 3. The compression is set before the options because
        // libtiff knows the option tags only once their codec is chosen.
        if (data.ccitt_k < 0) {
            ok = TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
                 TIFFSetField(tiff, TIFFTAG_GROUP4OPTIONS, 0);
        } else if (data.ccitt_k == 0 && data.ccitt_byte_align) {
            // One-dimensional rows each starting on a byte: modified Huffman.
            ok = TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE);
        } else {
            // The branch above has taken byte alignment with K = 0, so the fill bits flag is set
            // only together with the two-dimensional one.
            uint32_t t4 = (data.ccitt_k > 0 ? GROUP3OPT_2DENCODING : 0) |
                          (data.ccitt_byte_align ? GROUP3OPT_FILLBITS : 0);
            ok = TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3) &&
                 TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, t4);
        }
    }
    // The resolution is written only when both directions are known, otherwise the tags are left
    // out.
    if (ok && data.facts.x_ppi > 0 && data.facts.y_ppi > 0) {
        ok = TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
             TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(data.facts.x_ppi)) &&
             TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(data.facts.y_ppi));
    }
    // The raw call stores the bytes as they are, without running the fax encoder over them. It
    // returns -1 on failure.
    if (ok)
        ok = TIFFWriteRawStrip(tiff, 0, encoded, static_cast<tmsize_t>(size)) >= 0;
    if (ok)
        ok = TIFFWriteDirectory(tiff) != 0;
    // Closing comes before the use of `file.bytes`, as libtiff may still write while it closes. It
    // is also needed after a failure, to free the handle.
    TIFFClose(tiff);
    heap_free(encoded);
    if (!ok)
        return general_set_error(error, GENERAL_INTERNAL,
                                 reason[0] != '\0' ? reason : "the TIFF file cannot be written");
    // The bytes move from the vector into a heap_alloc block, because general_free_picture
    // releases the picture with heap_free.
    picture.bytes = static_cast<unsigned char*>(heap_alloc(file.bytes.size()));
    if (picture.bytes == nullptr)
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    std::memcpy(picture.bytes, file.bytes.data(), file.bytes.size());
    picture.form = GENERAL_PICTURE_TIFF;
    picture.size = file.bytes.size();
    // The size reported is the one written into the TIFF, which can differ from the one in
    // `data.facts`.
    picture.width = columns;
    picture.height = rows;
    picture.channels = 1;
    picture.depth = 1;
    return GENERAL_OK;
}

// ---- CCITT decoded ---------------------------------------------------------------------

// True when a one-strip TIFF tells exactly what the fax data holds: its
// compression and options say how every row is coded, its size is the
// image's, and the data ends as a TIFF strip may. Else the data is
// decoded here (decode_ccitt). Where the image gives no size the wrap
// stands as it always has.
bool ccitt_wraps_exactly(const GeneralImageData& data)
{
    const GeneralImage& facts = data.facts;
    if (!data.ccitt_end_of_block)
        return false;
    if (facts.height > 0 && data.ccitt_rows > 0 && data.ccitt_rows != facts.height)
        return false;
    if (facts.width > 0 && data.ccitt_columns != facts.width)
        return false;
    // Group 4 has no rows that start on a byte, nor end-of-line codes; a
    // modified Huffman TIFF (rows on bytes) has no end-of-line codes; mixed
    // rows have no byte alignment in a TIFF's options.
    if (data.ccitt_k < 0)
        return !data.ccitt_byte_align && !data.ccitt_end_of_line;
    if (data.ccitt_k == 0)
        return !data.ccitt_byte_align || !data.ccitt_end_of_line;
    return !data.ccitt_byte_align;
}

// Decodes fax data to the image's 1-bit samples with ccitt_decoder: rows
// of /Columns pixels, as many as the image has (or /Rows, when fewer), laid
// into rows of the image's width (pixels past /Columns white). A pixel is
// a sample 1 where /BlackIs1 says its ink is 1, the picture's 0 black, an
// inverting /Decode turning it round; rows the data does not hold are
// samples 0, as the other samples' missing rows are.
// Result: GENERAL_OK, GENERAL_IMAGE_PARTIAL (some rows decoded),
//   GENERAL_IMAGE_DATA, GENERAL_IMAGE_TOO_LARGE, GENERAL_NO_MEMORY.
int decode_ccitt(const GeneralImageData& data, GeneralPicture& picture, GeneralError& error)
{
    const GeneralImage& facts = data.facts;
    const long long columns = data.ccitt_columns;
    if (columns < 1 || columns > (1LL << 20))
        return general_set_error(error, GENERAL_IMAGE_DATA, "a fax image of a bad /Columns");
    uint64_t row_out = 0;
    uint64_t total = 0;
    if (facts.width <= 0 || facts.height <= 0)
        return general_set_error(error, GENERAL_IMAGE_DATA, "a fax image without its size");
    if (!row_size(facts.width, 1, 1, row_out) || !block_size(row_out, facts.height, total))
        return too_large(error);
    const size_t row_in = static_cast<size_t>((columns + 7) / 8);
    long long rows = data.ccitt_rows > 0 && data.ccitt_rows < facts.height ? data.ccitt_rows
                                                                            : facts.height;
    uint64_t decoded_bytes = 0;
    if (!block_size(row_in, rows, decoded_bytes))
        return too_large(error);
    unsigned char* encoded = nullptr;
    size_t size = 0;
    int result = decode_coded(data, encoded, size, error);
    if (result != GENERAL_OK)
        return result;
    // Decoded straight into the picture where the rows are the image's.
    const bool direct = row_in == row_out;
    picture.bytes = static_cast<unsigned char*>(heap_alloc(total));
    unsigned char* rows_in = direct ? picture.bytes
                                    : static_cast<unsigned char*>(heap_alloc(decoded_bytes));
    if (picture.bytes == nullptr || rows_in == nullptr) {
        heap_free(encoded);
        if (!direct)
            heap_free(rows_in);
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    }
    CcittParams params;
    params.k = data.ccitt_k;
    params.columns = columns;
    params.rows = rows;
    params.byte_align = data.ccitt_byte_align;
    params.end_of_line = data.ccitt_end_of_line;
    params.end_of_block = data.ccitt_end_of_block;
    params.damaged_rows = data.ccitt_damaged_rows;
    CcittDecoded decoded;
    int decoding = ccitt_decode(encoded, size, params, rows_in, row_in, decoded);
    heap_free(encoded);
    if (decoding != CCITT_OK) {
        if (!direct)
            heap_free(rows_in);
        return general_set_error(error, decoding == CCITT_NO_MEMORY ? GENERAL_NO_MEMORY
                                                                    : GENERAL_IMAGE_DATA,
                                 decoding == CCITT_NO_MEMORY ? "not enough memory"
                                                             : "a fax image of a bad size");
    }
    const bool inverted = data.decode_count >= 2 && data.decode[1] < data.decode[0];
    // The picture's bit from the ink's: ink is black unless /BlackIs1
    // makes it the sample 1 (white), and /Decode may turn both round.
    const unsigned char flip = data.ccitt_black_is_1 != inverted ? 0x00 : 0xFF;
    const unsigned char missing = inverted ? 0xFF : 0x00;
    const unsigned char tail_mask = row_tail_mask(static_cast<unsigned>(facts.width % 8));
    const size_t copied = row_in < row_out ? row_in : static_cast<size_t>(row_out);
    for (long long y = 0; y < facts.height; ++y) {
        unsigned char* out = picture.bytes + static_cast<uint64_t>(y) * row_out;
        if (y >= decoded.rows) {
            std::memset(out, missing, static_cast<size_t>(row_out));
        } else {
            const unsigned char* in = rows_in + static_cast<uint64_t>(y) * row_in;
            for (size_t i = 0; i < copied; ++i)
                out[i] = static_cast<unsigned char>(in[i] ^ flip);
            // Pixels past /Columns: no ink.
            for (size_t i = copied; i < row_out; ++i)
                out[i] = flip;
        }
        out[row_out - 1] &= tail_mask;
    }
    if (!direct)
        heap_free(rows_in);
    picture.form = GENERAL_PICTURE_SAMPLES;
    picture.size = total;
    picture.width = facts.width;
    picture.height = facts.height;
    picture.channels = 1;
    picture.depth = 1;
    picture.row_bytes = row_out;
    picture.rows_decoded = decoded.rows;
    if (decoded.rows >= facts.height)
        return GENERAL_OK;
    char reason[GENERAL_REASON_CAPACITY];
    const char* fault = decoded.fault[0] != '\0' ? decoded.fault : "the fax data ends early";
    if (decoded.rows == 0) {
        std::snprintf(reason, sizeof reason, "no row of %lld decoded: %s", facts.height, fault);
        return general_set_error(error, GENERAL_IMAGE_DATA, reason);
    }
    std::snprintf(reason, sizeof reason, "%lld of %lld rows decoded: %s", decoded.rows,
                  facts.height, fault);
    return general_set_error(error, GENERAL_IMAGE_PARTIAL, reason);
}

// ---- JBIG2 --------------------------------------------------------------------------------

// The JBIG2 data after its generic filters, decoded by jbig2_feed.cpp.
int decode_jbig2(const GeneralImageData& data, GeneralPicture& picture, GeneralError& error)
{
    unsigned char* encoded = nullptr;
    size_t size = 0;
    bool full = false;
    int result = decode_generic(data, static_cast<size_t>(GENERAL_MAX_PICTURE_BYTES - 1), encoded,
                                size, full, error);
    if (result != GENERAL_OK)
        return result;
    Jbig2Input input;
    input.stream = encoded;
    input.stream_size = size;
    input.globals = data.jbig2_globals;
    input.globals_size = data.jbig2_globals_size;
    input.image_width = data.facts.width;
    input.image_height = data.facts.height;
    // JBIG2's 1 is black; the picture's 0 is. An inverting /Decode turns
    // it round.
    input.black_is_one = data.decode_count >= 2 && data.decode[1] < data.decode[0];
    result = jbig2_feed_decode(input, picture, error);
    heap_free(encoded);
    return result;
}

// JPEG and JPEG 2000: the bytes after the generic filters, as stored.
int copy_coded(const GeneralImageData& data, int form, GeneralPicture& picture, GeneralError& error)
{
    unsigned char* bytes = nullptr;
    size_t size = 0;
    int result = decode_coded(data, bytes, size, error);
    if (result != GENERAL_OK)
        return result;
    // Empty data would make a file that nobody can open, so it is an error. The block exists even
    // at size 0 and has to be freed.
    if (size == 0) {
        heap_free(bytes);
        return general_set_error(error, GENERAL_IMAGE_DATA, "the image data is empty");
    }
    picture.form = form;
    // The decoded block is handed over without another copy.
    picture.bytes = bytes;
    picture.size = size;
    picture.width = data.facts.width;
    picture.height = data.facts.height;
    // Channels and depth are the values the document states; the coded data itself is not opened
    // to compare them.
    picture.channels = data.facts.components;
    picture.depth = data.facts.bits;
    return GENERAL_OK;
}

}  // namespace

int general_decode_filters(const GeneralImageData& data, size_t limit, unsigned char*& out,
                           size_t& size, bool& full, GeneralError& error)
{
    return decode_generic(data, limit, out, size, full, error);
}

int general_convert_image(const GeneralImageData& data, GeneralPicture& picture,
                          GeneralError& error)
{
    picture = GeneralPicture();
    general_clear_error(error);
    int result = GENERAL_INTERNAL;
    try {
        switch (data.facts.kind) {
        case GENERAL_KIND_JPEG: result = copy_coded(data, GENERAL_PICTURE_JPEG, picture, error); break;
        case GENERAL_KIND_JPX: result = copy_coded(data, GENERAL_PICTURE_JPX, picture, error); break;
        case GENERAL_KIND_CCITT:
            result = ccitt_wraps_exactly(data) ? wrap_ccitt(data, picture, error)
                                               : decode_ccitt(data, picture, error);
            break;
        case GENERAL_KIND_JBIG2: result = decode_jbig2(data, picture, error); break;
        case GENERAL_KIND_SAMPLES:
            if (data.facts.family == GENERAL_COLOUR_UNKNOWN && !data.facts.image_mask)
                result = general_set_error(error, GENERAL_IMAGE_UNSUPPORTED,
                                           "a colour space not read here");
            else
                result = convert_samples(data, picture, error);
            break;
        default:
            result = general_set_error(error, GENERAL_IMAGE_UNSUPPORTED,
                                       "a filter chain not read here");
            break;
        }
        // A picture delivered (whole or partly) takes its mask and profile:
        // a copied or wrapped file keeps its bytes, its mask's alpha goes
        // beside it for a file of its own.
        if (result == GENERAL_OK || result == GENERAL_IMAGE_PARTIAL) {
            int extra = GENERAL_OK;
            if (data.facts.kind != GENERAL_KIND_SAMPLES)
                extra = general_mask_alpha(data, nullptr, 0, picture.size, picture, error);
            if (extra == GENERAL_OK) {
                general_undo_matte(data, picture);
                extra = general_carry_profile(data, picture, error);
            }
            if (extra != GENERAL_OK)
                result = extra;
        }
    } catch (const std::bad_alloc&) {
        result = general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    } catch (const std::exception& exc) {
        result = general_set_error(error, GENERAL_INTERNAL, exc.what());
    } catch (...) {
        result = general_set_error(error, GENERAL_INTERNAL, "an unknown failure");
    }
    if (result != GENERAL_OK && result != GENERAL_IMAGE_PARTIAL)
        general_free_picture(picture);
    return result;
}
