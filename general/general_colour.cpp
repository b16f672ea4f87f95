// The general reader's own colour conversions (general_colour.h): Lab into
// sRGB, Separation and DeviceN through their tint transforms, and the
// palettes of Indexed over them.
//
// A tint transform is a PDF function (pdf_functions.h), evaluated once per
// sample value for a 1-component space of 8 bits or fewer (a table of at
// most 256 colours) and otherwise once per colour an image holds: a cache
// of the colours met so far, indexed by a hash of the pixel's samples,
// saves the evaluation of a colour met again. Each evaluation has its step
// budget, and all of an image's evaluations GENERAL_MAX_IMAGE_TINT_STEPS,
// so that no image of many colours and a long program runs for long.
//
// The DeviceN attributes dictionary (/Process, /Colorants, /MixingHints)
// is not read: the tint transform alone gives the colour. A DeviceN
// colourant named /None is one the transform takes like any other; a
// space all of whose colourants are /None paints nothing, and a
// Separation of /None neither: their pixels come out white (the page's
// colour where nothing is painted). A Separation of /All paints every
// colourant of the page at its tint, which on a white page is black at
// the tint: gray 1 - tint.
#include "general/general_colour.h"

#include "general/general_internal.h"
#include "general/pdf_functions.h"

#include "platform/heap.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// ---- Lab into sRGB -------------------------------------------------------------------------

// The D65 white point of sRGB.
const double D65[3] = {0.95047, 1.0, 1.08883};

// The Bradford transform's cone responses from XYZ, and back.
const double BRADFORD[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367,
                            0.0389, -0.0685, 1.0296};
const double BRADFORD_INVERSE[9] = {0.9869929, -0.1470543, 0.1599627, 0.4323053, 0.5183603,
                                    0.0492912, -0.0085287, 0.0400428, 0.9684867};

// Linear sRGB from XYZ relative to D65.
const double SRGB_FROM_XYZ[9] = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                                 0.0415560, 0.0556434, -0.2040259, 1.0572252};

void multiply(const double* a, const double* b, double* product)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            product[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

void apply(const double* m, const double* v, double* out)
{
    for (int r = 0; r < 3; ++r)
        out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}

// One Lab space's conversion: its white point, its a* and b* bounds, and
// the matrix from XYZ relative to that white to linear sRGB.
struct LabSpace {
    double white[3];
    double range[4];
    double matrix[9];
};

bool lab_prepare(const double white[3], const double range[4], LabSpace& lab)
{
    for (int i = 0; i < 3; ++i)
        if (!(white[i] > 0) || !std::isfinite(white[i]))
            return false;
    if (!(range[0] <= range[1]) || !(range[2] <= range[3]) || !std::isfinite(range[0]) ||
        !std::isfinite(range[1]) || !std::isfinite(range[2]) || !std::isfinite(range[3]))
        return false;
    std::memcpy(lab.white, white, sizeof lab.white);
    std::memcpy(lab.range, range, sizeof lab.range);
    // Bradford: cone responses, scaled from the space's white to D65's.
    double source[3];
    double target[3];
    apply(BRADFORD, white, source);
    apply(BRADFORD, D65, target);
    double scale[9] = {};
    for (int i = 0; i < 3; ++i) {
        if (source[i] == 0)
            return false;
        scale[4 * i] = target[i] / source[i];
    }
    double adapt[9];
    double step[9];
    multiply(scale, BRADFORD, step);
    multiply(BRADFORD_INVERSE, step, adapt);
    multiply(SRGB_FROM_XYZ, adapt, lab.matrix);
    return true;
}

double clip01(double v)
{
    return v > 0 ? (v < 1 ? v : 1) : 0;
}

double clip(double v, double low, double high)
{
    return v < low ? low : (v > high ? high : v);
}

double srgb_curve(double linear)
{
    linear = clip01(linear);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// The inverse of Lab's cube-root curve.
double lab_curve(double t)
{
    const double edge = 6.0 / 29.0;
    return t >= edge ? t * t * t : 3 * edge * edge * (t - 4.0 / 29.0);
}

void lab_to_rgb(const LabSpace& lab, const double* lab_value, double* rgb)
{
    double l = clip(lab_value[0], 0, 100);
    double a = clip(lab_value[1], lab.range[0], lab.range[1]);
    double b = clip(lab_value[2], lab.range[2], lab.range[3]);
    double fy = (l + 16) / 116;
    double xyz[3] = {lab.white[0] * lab_curve(fy + a / 500), lab.white[1] * lab_curve(fy),
                     lab.white[2] * lab_curve(fy - b / 200)};
    double linear[3];
    apply(lab.matrix, xyz, linear);
    for (int i = 0; i < 3; ++i)
        rgb[i] = srgb_curve(linear[i]);
}

// ---- The conversion of one image ---------------------------------------------------------

const char* space_name(int space)
{
    switch (space) {
    case GENERAL_SPACE_LAB: return "Lab";
    case GENERAL_SPACE_SEPARATION: return "Separation";
    default: return "DeviceN";
    }
}

// Components of the alternate space.
int alternate_components(const GeneralImageData& data)
{
    return data.alternate_lab ? 3 : data.alternate_family;
}

struct Converter {
    const GeneralImageData* data = nullptr;
    int components = 0;   // of the space
    int channels = 0;     // of the output: 1 gray, 3 RGB
    LabSpace lab;         // the space's or the alternate's
    PdfFunctions functions;
    bool transform = false;
    long long steps_left = GENERAL_MAX_IMAGE_TINT_STEPS;
};

int not_read(const GeneralImageData& data, const char* what, GeneralError& error)
{
    // Cut at the reason's capacity by general_set_error.
    char reason[2 * GENERAL_REASON_CAPACITY];
    std::snprintf(reason, sizeof reason, "a %s %.*s", space_name(data.space),
                  GENERAL_REASON_CAPACITY, what);
    return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED, reason);
}

int prepare(const GeneralImageData& data, Converter& converter, GeneralError& error)
{
    converter.data = &data;
    const int space = data.space;
    if (space != GENERAL_SPACE_LAB && space != GENERAL_SPACE_SEPARATION &&
        space != GENERAL_SPACE_DEVICEN)
        return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED, "a colour space not read here");
    converter.components = data.space_components;
    int expected = space == GENERAL_SPACE_LAB ? 3 : (space == GENERAL_SPACE_SEPARATION ? 1 : 0);
    if ((expected != 0 && converter.components != expected) || converter.components < 1 ||
        converter.components > PDF_MAX_FUNCTION_INPUTS)
        return not_read(data, "space of a bad number of components", error);
    int family = GENERAL_COLOUR_RGB;
    if (space != GENERAL_SPACE_LAB) {
        if (data.tint_special == GENERAL_TINT_ALL || data.tint_special == GENERAL_TINT_NONE) {
            if (data.tint_special == GENERAL_TINT_ALL && space != GENERAL_SPACE_SEPARATION)
                return not_read(data, "space that paints all colourants", error);
            family = GENERAL_COLOUR_GRAY;
        } else if (data.tint_special != GENERAL_TINT_TRANSFORM) {
            return not_read(data, "space of a bad kind", error);
        } else {
            const int alternate = data.alternate_family;
            if ((alternate != GENERAL_COLOUR_GRAY && alternate != GENERAL_COLOUR_RGB &&
                 alternate != GENERAL_COLOUR_CMYK) ||
                (data.alternate_lab && alternate != GENERAL_COLOUR_RGB))
                return not_read(data, "space whose alternate space is not read here", error);
            family = alternate;
            converter.transform = true;
        }
    }
    // The facts the rest of the conversion sizes its rows by must agree.
    const GeneralImage& facts = data.facts;
    if (facts.family != family ||
        (!facts.indexed && facts.components != converter.components))
        return not_read(data, "space whose facts do not fit it", error);
    converter.channels = family == GENERAL_COLOUR_GRAY ? 1 : 3;
    if ((space == GENERAL_SPACE_LAB || (converter.transform && data.alternate_lab)) &&
        !lab_prepare(data.lab_white, data.lab_range, converter.lab))
        return not_read(data, "space with a bad /WhitePoint or /Range", error);
    if (converter.transform) {
        PdfFunctionSet set;
        set.functions = data.functions;
        set.count = data.functions != nullptr ? data.function_count : 0;
        set.numbers = data.function_numbers;
        set.number_count = data.function_numbers != nullptr ? data.function_number_count : 0;
        set.bytes = data.function_bytes;
        set.byte_count = data.function_bytes != nullptr ? data.function_byte_count : 0;
        char fault[PDF_FUNCTION_FAULT_CAPACITY];
        int result = pdf_functions_prepare(set, 0, converter.components,
                                           alternate_components(data), converter.functions,
                                           fault);
        if (result == PDF_FUNCTION_NO_MEMORY)
            return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
        if (result != PDF_FUNCTION_OK) {
            char what[GENERAL_REASON_CAPACITY];
            std::snprintf(what, sizeof what, "tint transform not read: %s", fault);
            return not_read(data, what, error);
        }
    }
    return GENERAL_OK;
}

// The colour of one pixel: its components' values (`values`, the space's
// own: L* a* b*, or tints) into `out`, 1 gray or 3 RGB values in 0..1.
int convert_pixel(Converter& converter, const double* values, double* out, GeneralError& error)
{
    const GeneralImageData& data = *converter.data;
    if (data.space == GENERAL_SPACE_LAB) {
        lab_to_rgb(converter.lab, values, out);
        return GENERAL_OK;
    }
    if (data.tint_special == GENERAL_TINT_ALL) {
        out[0] = 1 - clip01(values[0]);
        return GENERAL_OK;
    }
    if (data.tint_special == GENERAL_TINT_NONE) {
        out[0] = 1;
        return GENERAL_OK;
    }
    double alternate[PDF_MAX_FUNCTION_OUTPUTS];
    const long long allowed = converter.steps_left < PDF_MAX_EVALUATION_STEPS
                                  ? converter.steps_left
                                  : PDF_MAX_EVALUATION_STEPS;
    long long steps = allowed;
    char fault[PDF_FUNCTION_FAULT_CAPACITY];
    int result = pdf_functions_evaluate(converter.functions, values, alternate, steps, fault);
    if (result != PDF_FUNCTION_OK) {
        char what[GENERAL_REASON_CAPACITY];
        if (result == PDF_FUNCTION_BUDGET && allowed < PDF_MAX_EVALUATION_STEPS)
            std::snprintf(what, sizeof what, "tint transform past the image's step budget");
        else
            std::snprintf(what, sizeof what, "tint transform that fails: %s", fault);
        return not_read(data, what, error);
    }
    converter.steps_left -= allowed - (steps > 0 ? steps : 0);
    if (data.alternate_lab) {
        lab_to_rgb(converter.lab, alternate, out);
    } else if (data.alternate_family == GENERAL_COLOUR_CMYK) {
        double k = 1 - clip01(alternate[3]);
        for (int i = 0; i < 3; ++i)
            out[i] = (1 - clip01(alternate[i])) * k;
    } else {
        for (int i = 0; i < converter.channels; ++i)
            out[i] = clip01(alternate[i]);
    }
    return GENERAL_OK;
}

// A value in 0..1 written as a sample of `depth` (8 or 16) bits.
void put_sample(unsigned char* at, double v, int depth)
{
    if (depth == 16) {
        double scaled = clip01(v) * 65535 + 0.5;
        unsigned value = static_cast<unsigned>(scaled >= 65535 ? 65535 : scaled);
        at[0] = static_cast<unsigned char>(value >> 8);
        at[1] = static_cast<unsigned char>(value & 0xFF);
    } else {
        double scaled = clip01(v) * 255 + 0.5;
        at[0] = static_cast<unsigned char>(scaled >= 255 ? 255 : scaled);
    }
}

// Sample `index` of a row of `bits`-bit samples.
unsigned row_sample(const unsigned char* row, uint64_t index, int bits)
{
    switch (bits) {
    case 8: return row[index];
    case 16: return (static_cast<unsigned>(row[2 * index]) << 8) | row[2 * index + 1];
    default: {
        uint64_t bit = index * static_cast<uint64_t>(bits);
        unsigned shift = 8 - static_cast<unsigned>(bit % 8) - static_cast<unsigned>(bits);
        return (row[bit / 8] >> shift) & ((1u << bits) - 1);
    }
    }
}

// The decode range of component `c`: /Decode's pair, or the space's
// default (L* 0..100 and Lab's /Range; tints 0..1).
void component_range(const GeneralImageData& data, int c, double& low, double& high)
{
    if (data.decode_count >= 2 * (c + 1)) {
        low = data.decode[2 * c];
        high = data.decode[2 * c + 1];
    } else if (data.space == GENERAL_SPACE_LAB) {
        low = c == 0 ? 0 : data.lab_range[2 * (c - 1)];
        high = c == 0 ? 100 : data.lab_range[2 * (c - 1) + 1];
    } else {
        low = 0;
        high = 1;
    }
}

// Colours met so far, for the pixel-by-pixel conversion: a table of
// CACHE_ENTRIES entries, each a pixel's samples (`components` of 16 bits)
// and its output (`channels` samples of 16 bits at most), found by a hash
// of the samples; a colour whose entry holds another replaces it.
const size_t CACHE_ENTRIES = 4096;

struct ColourCache {
    Block entries;
    size_t stride = 0;
    int components = 0;
};

bool cache_open(ColourCache& cache, int components)
{
    cache.components = components;
    // A mark byte, the samples, six output bytes, rounded to 8.
    cache.stride = (1 + 2 * static_cast<size_t>(components) + 6 + 7) & ~static_cast<size_t>(7);
    const size_t bytes = cache.stride * CACHE_ENTRIES;
    cache.entries = Block(heap_alloc_zeroed(bytes), bytes);
    return !cache.entries.empty();
}

unsigned char* cache_entry(ColourCache& cache, const uint16_t* key)
{
    uint32_t hash = 2166136261u;
    for (int i = 0; i < cache.components; ++i) {
        hash = (hash ^ (key[i] & 0xFF)) * 16777619u;
        hash = (hash ^ (key[i] >> 8)) * 16777619u;
    }
    return cache.entries.data + (hash % CACHE_ENTRIES) * cache.stride;
}

bool cache_holds(const ColourCache& cache, const unsigned char* entry, const uint16_t* key)
{
    return entry[0] != 0 &&
           std::memcmp(entry + 1, key, 2 * static_cast<size_t>(cache.components)) == 0;
}

}  // namespace

int general_colour_check(const GeneralImageData& data, GeneralError& error)
{
    Converter converter;
    return prepare(data, converter, error);
}

int general_colour_rows(const GeneralImageData& data, const unsigned char* samples,
                        uint64_t row_in, unsigned char* out, uint64_t row_out, int out_depth,
                        GeneralError& error)
{
    Converter converter;
    int result = prepare(data, converter, error);
    if (result != GENERAL_OK)
        return result;
    const GeneralImage& facts = data.facts;
    const int bits = facts.bits;
    const int components = converter.components;
    const int channels = converter.channels;
    const uint64_t width = static_cast<uint64_t>(facts.width);
    const size_t pixel_out = static_cast<size_t>(channels) * (out_depth == 16 ? 2 : 1);
    const unsigned top = (1u << bits) - 1;
    double low[PDF_MAX_FUNCTION_INPUTS];
    double high[PDF_MAX_FUNCTION_INPUTS];
    for (int c = 0; c < components; ++c)
        component_range(data, c, low[c], high[c]);
    double values[PDF_MAX_FUNCTION_INPUTS];
    double colour[3];

    if (components == 1 && bits <= 8) {
        // Every sample value's colour, once.
        unsigned char table[256][6];
        for (unsigned s = 0; s <= top; ++s) {
            values[0] = low[0] + s * (high[0] - low[0]) / top;
            result = convert_pixel(converter, values, colour, error);
            if (result != GENERAL_OK)
                return result;
            for (int i = 0; i < channels; ++i)
                put_sample(table[s] + i * (out_depth / 8), colour[i], out_depth);
        }
        for (long long y = 0; y < facts.height; ++y) {
            const unsigned char* in_row = samples + static_cast<uint64_t>(y) * row_in;
            unsigned char* out_row = out + static_cast<uint64_t>(y) * row_out;
            for (uint64_t x = 0; x < width; ++x)
                std::memcpy(out_row + x * pixel_out, table[row_sample(in_row, x, bits)], pixel_out);
        }
        return GENERAL_OK;
    }

    ColourCache cache;
    if (!cache_open(cache, components))
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    uint16_t key[PDF_MAX_FUNCTION_INPUTS];
    for (long long y = 0; y < facts.height; ++y) {
        const unsigned char* in_row = samples + static_cast<uint64_t>(y) * row_in;
        unsigned char* out_row = out + static_cast<uint64_t>(y) * row_out;
        for (uint64_t x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c)
                key[c] = static_cast<uint16_t>(
                    row_sample(in_row, x * static_cast<uint64_t>(components) +
                                           static_cast<uint64_t>(c), bits));
            unsigned char* entry = cache_entry(cache, key);
            unsigned char* pixel = out_row + x * pixel_out;
            const size_t output_at = 1 + 2 * static_cast<size_t>(components);
            if (cache_holds(cache, entry, key)) {
                std::memcpy(pixel, entry + output_at, pixel_out);
                continue;
            }
            for (int c = 0; c < components; ++c)
                values[c] = low[c] + key[c] * (high[c] - low[c]) / top;
            result = convert_pixel(converter, values, colour, error);
            if (result != GENERAL_OK)
                return result;
            for (int i = 0; i < channels; ++i)
                put_sample(pixel + i * (out_depth / 8), colour[i], out_depth);
            entry[0] = 1;
            std::memcpy(entry + 1, key, 2 * static_cast<size_t>(components));
            std::memcpy(entry + output_at, pixel, pixel_out);
        }
    }
    return GENERAL_OK;
}

int general_colour_palette(const GeneralImageData& data, unsigned char colours[256][3],
                           GeneralError& error)
{
    Converter converter;
    int result = prepare(data, converter, error);
    if (result != GENERAL_OK)
        return result;
    const int components = converter.components;
    double values[PDF_MAX_FUNCTION_INPUTS];
    double colour[3];
    for (int entry = 0; entry <= data.palette_high && entry < 256; ++entry) {
        size_t at = static_cast<size_t>(entry) * static_cast<size_t>(components);
        if (data.palette == nullptr || at + static_cast<size_t>(components) > data.palette_size)
            break;
        const unsigned char* p = data.palette + at;
        // A palette's bytes span each component's range: Lab's L* 0..100
        // and its /Range, a tint 0..1.
        for (int c = 0; c < components; ++c) {
            double low = 0;
            double high = 1;
            if (data.space == GENERAL_SPACE_LAB) {
                low = c == 0 ? 0 : data.lab_range[2 * (c - 1)];
                high = c == 0 ? 100 : data.lab_range[2 * (c - 1) + 1];
            }
            values[c] = low + p[c] * (high - low) / 255;
        }
        result = convert_pixel(converter, values, colour, error);
        if (result != GENERAL_OK)
            return result;
        for (int i = 0; i < converter.channels; ++i)
            put_sample(&colours[entry][i], colour[i], 8);
    }
    return GENERAL_OK;
}
