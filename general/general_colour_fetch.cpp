// The general reader's glue for the colour spaces it converts by its own
// formulas (Lab, Separation, DeviceN, and Indexed over them): the family an
// image of such a space comes out as, and the space's description copied
// out of libqpdf's objects into a GeneralImageData as plain data, its tint
// transform flattened into a function set (pdf_functions.h). Everything
// libqpdf throws is caught by the callers (general_reader.cpp).
#include "general/general_colour.h"
#include "general/general_internal.h"
#include "general/pdf_functions.h"

#include "platform/heap.h"

#include <qpdf/Pipeline.hh>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The head name of a colour space (a name, or an array's first item), or
// an empty string.
std::string head_of(QPDFObjectHandle space)
{
    if (space.isName())
        return space.getName();
    if (space.isArray() && space.getArrayNItems() >= 1 && space.getArrayItem(0).isName())
        return space.getArrayItem(0).getName();
    return std::string();
}

// The family and components of a space a tint transform may paint into:
// gray, RGB, CMYK (device, calibrated or ICC-based by its component
// count), or Lab (RGB, with `lab`). False for any other.
bool alternate_of(QPDFObjectHandle space, int& family, bool& lab)
{
    lab = space.isArray() && head_of(space) == "/Lab";
    if (lab) {
        family = GENERAL_COLOUR_RGB;
        return true;
    }
    return general_plain_family(space, family, nullptr, 0);
}

// What a converted space is: its kind, components, special painting and
// output family. False for a space that is none of Lab, Separation and
// DeviceN, or one whose shape cannot be read.
struct SpaceShape {
    int space = GENERAL_SPACE_PLAIN;
    int components = 0;
    int special = GENERAL_TINT_TRANSFORM;
    int family = GENERAL_COLOUR_UNKNOWN;
    bool alternate_lab = false;
    QPDFObjectHandle lab;        // the Lab space's dictionary (its own, or the alternate's)
    QPDFObjectHandle transform;  // the tint transform
};

bool shape_of(QPDFObjectHandle space, SpaceShape& shape)
{
    shape = SpaceShape();
    std::string name = head_of(space);
    if (!space.isArray())
        return false;
    const int items = space.getArrayNItems();
    if (name == "/Lab") {
        if (items < 2 || !space.getArrayItem(1).isDictionary())
            return false;
        shape.space = GENERAL_SPACE_LAB;
        shape.components = 3;
        shape.family = GENERAL_COLOUR_RGB;
        shape.lab = space.getArrayItem(1);
        return true;
    }
    if (name != "/Separation" && name != "/DeviceN")
        return false;
    if (items < 4)
        return false;
    QPDFObjectHandle names = space.getArrayItem(1);
    QPDFObjectHandle alternate = space.getArrayItem(2);
    if (name == "/Separation") {
        if (!names.isName())
            return false;
        shape.space = GENERAL_SPACE_SEPARATION;
        shape.components = 1;
        if (names.getName() == "/All")
            shape.special = GENERAL_TINT_ALL;
        else if (names.getName() == "/None")
            shape.special = GENERAL_TINT_NONE;
    } else {
        if (!names.isArray() || names.getArrayNItems() < 1 ||
            names.getArrayNItems() > PDF_MAX_FUNCTION_INPUTS)
            return false;
        shape.space = GENERAL_SPACE_DEVICEN;
        shape.components = names.getArrayNItems();
        bool all_none = true;
        for (int i = 0; i < shape.components; ++i) {
            QPDFObjectHandle colourant = names.getArrayItem(i);
            if (!colourant.isName())
                return false;
            all_none = all_none && colourant.getName() == "/None";
        }
        if (all_none)
            shape.special = GENERAL_TINT_NONE;
    }
    if (shape.special != GENERAL_TINT_TRANSFORM) {
        shape.family = GENERAL_COLOUR_GRAY;
        return true;
    }
    if (!alternate_of(alternate, shape.family, shape.alternate_lab))
        return false;
    if (shape.alternate_lab) {
        if (alternate.getArrayNItems() < 2 || !alternate.getArrayItem(1).isDictionary())
            return false;
        shape.lab = alternate.getArrayItem(1);
    }
    shape.transform = space.getArrayItem(3);
    return true;
}

// ---- Flattening a function ------------------------------------------------------------

// A stream's decoded bytes, at most `limit`: false when they cannot be
// decoded.
bool stream_bytes(QPDFObjectHandle stream, size_t limit, std::string& out)
{
    bool full = false;
    return general_stream_bytes(stream, limit, out, full);
}

struct Flattener {
    std::vector<PdfFunction> functions;
    std::vector<double> numbers;
    std::string bytes;
    const char* reason = nullptr;
};

// Appends the numbers of `array` (all numbers, `count` of them or any
// count when `count` is -1) to the pool; `at` receives where they start.
bool put_numbers(Flattener& f, QPDFObjectHandle array, long long count, uint32_t& at,
                 int* found = nullptr)
{
    if (!array.isArray())
        return false;
    const int items = array.getArrayNItems();
    if ((count >= 0 && items != count) || items > 4 * PDF_MAX_FUNCTIONS)
        return false;
    at = static_cast<uint32_t>(f.numbers.size());
    for (int i = 0; i < items; ++i) {
        QPDFObjectHandle item = array.getArrayItem(i);
        if (!item.isNumber())
            return false;
        f.numbers.push_back(item.getNumericValue());
    }
    if (found != nullptr)
        *found = items;
    return true;
}

uint32_t put_value(Flattener& f, double value)
{
    f.numbers.push_back(value);
    return static_cast<uint32_t>(f.numbers.size() - 1);
}

// Appends `object`, a function taking `inputs` numbers, and the functions
// it stitches; `index` receives its place. False with `f.reason` set for
// one that cannot be read here.
bool flatten(Flattener& f, QPDFObjectHandle object, int depth, int& index)
{
    if (depth > PDF_MAX_FUNCTION_DEPTH) {
        f.reason = "stitching functions nested too deep";
        return false;
    }
    if (f.functions.size() >= static_cast<size_t>(PDF_MAX_FUNCTIONS)) {
        f.reason = "a tint transform of too many functions";
        return false;
    }
    QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
    if (!dict.isDictionary()) {
        f.reason = "a tint transform that is no function";
        return false;
    }
    QPDFObjectHandle type = dict.getKey("/FunctionType");
    index = static_cast<int>(f.functions.size());
    f.functions.push_back(PdfFunction());
    PdfFunction fn;
    if (!type.isInteger()) {
        f.reason = "a function without its /FunctionType";
        return false;
    }
    long long kind = type.getIntValue();
    fn.type = kind >= -1000 && kind <= 1000 ? static_cast<int>(kind) : -1;
    int domain_items = 0;
    if (!put_numbers(f, dict.getKey("/Domain"), -1, fn.domain, &domain_items) ||
        domain_items % 2 != 0 || domain_items == 0) {
        // A type not read is told by its type first.
        if (fn.type != 0 && fn.type != 2 && fn.type != 3 && fn.type != 4) {
            f.functions[static_cast<size_t>(index)] = fn;
            return true;
        }
        f.reason = "a function without its /Domain";
        return false;
    }
    fn.inputs = domain_items / 2;
    int range_items = 0;
    QPDFObjectHandle range = dict.getKey("/Range");
    if (!range.isNull()) {
        if (!put_numbers(f, range, -1, fn.range, &range_items) || range_items % 2 != 0 ||
            range_items == 0) {
            f.reason = "a function with a bad /Range";
            return false;
        }
        fn.has_range = true;
        fn.outputs = range_items / 2;
    }
    switch (fn.type) {
    case PDF_FUNCTION_SAMPLED: {
        if (!object.isStream()) {
            f.reason = "a sampled function that is no stream";
            return false;
        }
        if (!fn.has_range) {
            f.reason = "a function without its /Range";
            return false;
        }
        if (!put_numbers(f, dict.getKey("/Size"), fn.inputs, fn.size)) {
            f.reason = "a sampled function of a bad /Size";
            return false;
        }
        QPDFObjectHandle bits = dict.getKey("/BitsPerSample");
        QPDFObjectHandle order = dict.getKey("/Order");
        fn.bits = bits.isInteger() && bits.getIntValue() > 0 && bits.getIntValue() <= 32
                      ? static_cast<int>(bits.getIntValue())
                      : 0;
        fn.order = order.isInteger() && order.getIntValue() >= 0 && order.getIntValue() <= 3
                       ? static_cast<int>(order.getIntValue())
                       : (order.isNull() ? 1 : 0);
        QPDFObjectHandle encode = dict.getKey("/Encode");
        if (encode.isNull()) {
            fn.encode = static_cast<uint32_t>(f.numbers.size());
            for (int i = 0; i < fn.inputs; ++i) {
                f.numbers.push_back(0);
                f.numbers.push_back(f.numbers[fn.size + static_cast<uint32_t>(i)] - 1);
            }
        } else if (!put_numbers(f, encode, 2LL * fn.inputs, fn.encode)) {
            f.reason = "a sampled function with a bad /Encode";
            return false;
        }
        QPDFObjectHandle decode = dict.getKey("/Decode");
        if (decode.isNull()) {
            fn.decode = fn.range;
        } else if (!put_numbers(f, decode, 2LL * fn.outputs, fn.decode)) {
            f.reason = "a sampled function with a bad /Decode";
            return false;
        }
        // The table's bytes, as many as its /Size needs; none for a table
        // too large, which the check refuses by its size.
        double values = fn.outputs;
        for (int i = 0; i < fn.inputs; ++i) {
            double size = f.numbers[fn.size + static_cast<uint32_t>(i)];
            values *= size >= 1 ? size : 1;
        }
        fn.bytes_at = f.bytes.size();
        if (values <= static_cast<double>(PDF_MAX_SAMPLED_VALUES) && fn.bits > 0) {
            size_t needed = static_cast<size_t>((values * fn.bits + 7) / 8);
            std::string table;
            if (!stream_bytes(object, needed, table)) {
                f.reason = "a sampled function whose samples cannot be decoded";
                return false;
            }
            f.bytes += table;
        }
        fn.byte_count = f.bytes.size() - fn.bytes_at;
        break;
    }
    case PDF_FUNCTION_EXPONENTIAL: {
        QPDFObjectHandle c0 = dict.getKey("/C0");
        QPDFObjectHandle c1 = dict.getKey("/C1");
        QPDFObjectHandle n = dict.getKey("/N");
        int count0 = 1;
        int count1 = 1;
        if (c0.isNull())
            fn.c0 = put_value(f, 0);
        else if (!put_numbers(f, c0, -1, fn.c0, &count0))
            count0 = -1;
        if (c1.isNull())
            fn.c1 = put_value(f, 1);
        else if (!put_numbers(f, c1, -1, fn.c1, &count1))
            count1 = -1;
        if (count0 < 1 || count0 != count1 || (fn.has_range && fn.outputs != count0)) {
            f.reason = "an exponential function with a bad /C0 or /C1";
            return false;
        }
        if (!n.isNumber()) {
            f.reason = "an exponential function without its /N";
            return false;
        }
        fn.outputs = count0;
        fn.exponent = n.getNumericValue();
        break;
    }
    case PDF_FUNCTION_STITCHING: {
        QPDFObjectHandle children = dict.getKey("/Functions");
        if (!children.isArray() || children.getArrayNItems() < 1 ||
            children.getArrayNItems() > PDF_MAX_FUNCTIONS) {
            f.reason = "a stitching function with a bad /Functions";
            return false;
        }
        const int k = children.getArrayNItems();
        fn.child_count = k;
        if (!put_numbers(f, dict.getKey("/Bounds"), k - 1, fn.bounds)) {
            f.reason = "a stitching function with bad /Bounds";
            return false;
        }
        if (!put_numbers(f, dict.getKey("/Encode"), 2LL * k, fn.encode)) {
            f.reason = "a stitching function with a bad /Encode";
            return false;
        }
        std::vector<int> child_index(static_cast<size_t>(k));
        for (int i = 0; i < k; ++i)
            if (!flatten(f, children.getArrayItem(i), depth + 1, child_index[static_cast<size_t>(i)]))
                return false;
        fn.children = static_cast<uint32_t>(f.numbers.size());
        for (int i = 0; i < k; ++i)
            f.numbers.push_back(child_index[static_cast<size_t>(i)]);
        if (!fn.has_range)
            fn.outputs = f.functions[static_cast<size_t>(child_index[0])].outputs;
        break;
    }
    case PDF_FUNCTION_CALCULATOR: {
        if (!object.isStream()) {
            f.reason = "a PostScript function that is no stream";
            return false;
        }
        if (!fn.has_range) {
            f.reason = "a function without its /Range";
            return false;
        }
        // One byte past the bound, so that the check tells a longer text.
        std::string text;
        if (!stream_bytes(object, PDF_MAX_PROGRAM_BYTES + 1, text)) {
            f.reason = "a PostScript function whose text cannot be decoded";
            return false;
        }
        fn.bytes_at = f.bytes.size();
        fn.byte_count = text.size();
        f.bytes += text;
        break;
    }
    default:
        break;  // the check names the type
    }
    f.functions[static_cast<size_t>(index)] = fn;
    return true;
}

// Copies the pools of `f` into `data`'s heap blocks.
bool keep_functions(const Flattener& f, GeneralImageData& data)
{
    data.functions = static_cast<PdfFunction*>(heap_alloc(f.functions.size() * sizeof(PdfFunction)));
    data.function_numbers = static_cast<double*>(heap_alloc(f.numbers.size() * sizeof(double)));
    data.function_bytes = static_cast<unsigned char*>(heap_alloc(f.bytes.size()));
    if (data.functions == nullptr || data.function_numbers == nullptr ||
        data.function_bytes == nullptr)
        return false;
    for (size_t i = 0; i < f.functions.size(); ++i)
        data.functions[i] = f.functions[i];
    data.function_count = static_cast<int>(f.functions.size());
    if (!f.numbers.empty())
        std::memcpy(data.function_numbers, f.numbers.data(), f.numbers.size() * sizeof(double));
    data.function_number_count = f.numbers.size();
    if (!f.bytes.empty())
        std::memcpy(data.function_bytes, f.bytes.data(), f.bytes.size());
    data.function_byte_count = f.bytes.size();
    return true;
}

// /WhitePoint and /Range of a Lab space's dictionary into `data`.
void lab_parameters(QPDFObjectHandle dict, GeneralImageData& data)
{
    QPDFObjectHandle white = dict.getKey("/WhitePoint");
    QPDFObjectHandle range = dict.getKey("/Range");
    // No white point at all: a value no conversion takes, so that the check
    // refuses the space.
    for (int i = 0; i < 3; ++i)
        data.lab_white[i] = 0;
    if (white.isArray() && white.getArrayNItems() == 3) {
        for (int i = 0; i < 3; ++i) {
            QPDFObjectHandle item = white.getArrayItem(i);
            data.lab_white[i] = item.isNumber() ? item.getNumericValue() : 0;
        }
    }
    if (range.isArray() && range.getArrayNItems() == 4) {
        for (int i = 0; i < 4; ++i) {
            QPDFObjectHandle item = range.getArrayItem(i);
            if (item.isNumber())
                data.lab_range[i] = item.getNumericValue();
        }
    }
}

}  // namespace

bool general_converted_family(QPDFObjectHandle space, int& family, int& components)
{
    SpaceShape shape;
    family = GENERAL_COLOUR_UNKNOWN;
    components = 0;
    if (!shape_of(space, shape))
        return false;
    family = shape.family;
    components = shape.components;
    return true;
}

int general_fetch_colour(QPDFObjectHandle space, GeneralImageData& data, GeneralError& error)
{
    if (data.facts.image_mask)
        return GENERAL_OK;
    if (data.facts.indexed)
        space = space.isArray() && space.getArrayNItems() >= 2 ? space.getArrayItem(1)
                                                               : QPDFObjectHandle::newNull();
    SpaceShape shape;
    if (!shape_of(space, shape))
        return GENERAL_OK;
    data.space = shape.space;
    data.space_components = shape.components;
    data.tint_special = shape.special;
    if (shape.space != GENERAL_SPACE_LAB && shape.special == GENERAL_TINT_TRANSFORM) {
        data.alternate_family = shape.family;
        data.alternate_lab = shape.alternate_lab;
    }
    if (shape.lab.isDictionary())
        lab_parameters(shape.lab, data);
    if (shape.transform.isInitialized() && !shape.transform.isNull()) {
        Flattener f;
        int root = 0;
        if (!flatten(f, shape.transform, 1, root)) {
            char reason[GENERAL_REASON_CAPACITY];
            std::snprintf(reason, sizeof reason, "a %s tint transform not read: %s",
                          shape.space == GENERAL_SPACE_SEPARATION ? "Separation" : "DeviceN",
                          f.reason != nullptr ? f.reason : "a function not read here");
            return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED, reason);
        }
        if (!keep_functions(f, data))
            return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    }
    return general_colour_check(data, error);
}
