// The general reader's masks and colour profiles: what an image's /SMask,
// /Mask and ICCBased colour space say (read from the document on the
// thread that owns it), and their conversion into an alpha plane and a
// profile block beside the image's samples (on any thread).
//
// A mask becomes alpha values, one byte a pixel at the image's own size:
//   - /SMask, a gray image stream: each sample through the mask's /Decode
//     (default [0 1]) scaled to 0..255;
//   - a /Mask stream, a 1-bit image mask: after its /Decode a 1 masks the
//     pixel out (alpha 0), a 0 leaves it (alpha 255);
//   - a /Mask array of ranges, a low and a high value a component: a pixel
//     whose every raw sample (before /Decode) lies in its component's range
//     is transparent.
// A mask stream of another size than the image is resampled to it by
// nearest neighbour: pixel (x, y) takes the mask's sample
// (x * mask width / width, y * mask height / height). A mask stream coded
// as JPEG, JPEG 2000, CCITT or JBIG2 is not decoded here: the picture then
// says so (mask_unread) and goes without it, as it does when the mask's
// data cannot be decoded. An /SMask's /Matte (the colour the image was
// pre-multiplied with) is undone on gray and RGB samples: c = m + (c' - m)
// / a for a pixel of alpha a above 0.
//
// An ICCBased space's profile (or that of the base of Indexed over one) is
// carried when its decoded bytes stay below GENERAL_MAX_PROFILE_BYTES and
// it looks like a profile of the image's components (a 128-byte header
// with the 'acsp' signature and the data colour space 'GRAY' for one
// component, 'RGB ' for three); a CMYK profile is never carried, since
// CMYK samples become RGB by the plain formula, and the files of copied
// JPEG and JPEG 2000 images keep their bytes.
#include "general/general_reader.h"
#include "general/general_internal.h"

#include "platform/heap.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Bytes of a profile header, and where its fields stand in it.
const size_t PROFILE_HEADER_BYTES = 128;
const size_t PROFILE_SPACE_AT = 16;
const size_t PROFILE_SIGNATURE_AT = 36;
// Longest /DecodeParms text of a mask carried to the decoding.
const size_t MAX_MASK_PARMS_TEXT = 4096;

// The ICCBased stream of an image's colour space (or of the base of
// Indexed), or null.
QPDFObjectHandle profile_stream(QPDFObjectHandle dict)
{
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    if (space.isArray() && space.getArrayNItems() >= 2 && space.getArrayItem(0).isName() &&
        (space.getArrayItem(0).getName() == "/Indexed" || space.getArrayItem(0).getName() == "/I"))
        space = space.getArrayItem(1);
    if (space.isArray() && space.getArrayNItems() >= 2 && space.getArrayItem(0).isName() &&
        space.getArrayItem(0).getName() == "/ICCBased" && space.getArrayItem(1).isStream())
        return space.getArrayItem(1);
    return QPDFObjectHandle::newNull();
}

// Reads the profile of an ICCBased image into `data`.
int fetch_profile(QPDFObjectHandle dict, GeneralImageData& data, GeneralError& error)
{
    QPDFObjectHandle stream = profile_stream(dict);
    if (!stream.isStream())
        return GENERAL_OK;
    const GeneralImage& facts = data.facts;
    data.profile_state = GENERAL_PROFILE_NOT_CARRIED;
    if (facts.kind != GENERAL_KIND_SAMPLES || facts.family == GENERAL_COLOUR_CMYK ||
        facts.image_mask)
        return GENERAL_OK;
    std::string bytes;
    bool full = false;
    bool ok = general_stream_bytes(stream, GENERAL_MAX_PROFILE_BYTES - 1, bytes, full);
    if (full) {
        data.profile_state = GENERAL_PROFILE_TOO_LARGE;
        return GENERAL_OK;
    }
    if (!ok || bytes.size() < PROFILE_HEADER_BYTES ||
        bytes.compare(PROFILE_SIGNATURE_AT, 4, "acsp") != 0)
        return GENERAL_OK;
    const char* space = facts.family == GENERAL_COLOUR_GRAY ? "GRAY" : "RGB ";
    if (bytes.compare(PROFILE_SPACE_AT, 4, space) != 0)
        return GENERAL_OK;
    data.profile = general_heap_copy(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size());
    if (data.profile == nullptr)
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    data.profile_size = bytes.size();
    data.profile_state = GENERAL_PROFILE_CARRIED;
    return GENERAL_OK;
}

// Reads up to `capacity` numbers of an array into `out`; the count, or -1
// when the array holds anything else or more.
int numbers_of(QPDFObjectHandle array, double* out, int capacity)
{
    if (!array.isArray())
        return -1;
    std::vector<QPDFObjectHandle> items = array.getArrayAsVector();
    if (items.size() > static_cast<size_t>(capacity))
        return -1;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].isNumber())
            return -1;
        out[i] = items[i].getNumericValue();
        if (!std::isfinite(out[i]))
            return -1;
    }
    return static_cast<int>(items.size());
}

// Reads the mask stream's bytes, generic filters and /Decode into `data`.
int fetch_mask_stream(QPDFObjectHandle mask, GeneralImageData& data, GeneralError& error)
{
    QPDFObjectHandle dict = mask.getDict();
    double decode[2] = {};
    int count = numbers_of(dict.getKey("/Decode"), decode, 2);
    if (count == 2) {
        data.mask_decode[0] = decode[0];
        data.mask_decode[1] = decode[1];
        data.mask_decode_count = 2;
    }
    if (data.facts.mask_kind == GENERAL_MASK_SMASK) {
        int matte = numbers_of(dict.getKey("/Matte"), data.matte, 4);
        data.matte_count = matte > 0 ? matte : 0;
    }
    if (data.facts.mask_coding != GENERAL_KIND_SAMPLES)
        return GENERAL_OK;
    GeneralFilterChain chain =
        general_filter_chain(dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
    if (!chain.filters.empty()) {
        std::string filter_text;
        std::string parms_text;
        if (!general_filter_text(chain, chain.filters.size(), MAX_MASK_PARMS_TEXT, filter_text,
                                 parms_text)) {
            data.facts.mask_coding = GENERAL_KIND_UNSUPPORTED;
            return GENERAL_OK;
        }
        data.mask_filter_text = general_heap_text(filter_text);
        data.mask_parms_text = general_heap_text(parms_text);
        if (data.mask_filter_text == nullptr || data.mask_parms_text == nullptr)
            return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    }
    std::shared_ptr<Buffer> raw = mask.getRawStreamData();
    size_t size = raw ? raw->getSize() : 0;
    data.mask_data = general_heap_copy(raw ? raw->getBuffer() : nullptr, size);
    if (data.mask_data == nullptr)
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    data.mask_size = size;
    return GENERAL_OK;
}

// The mask stream an image's dictionary names, with its kind; null for
// none (an /SMask takes the place of a /Mask).
QPDFObjectHandle mask_stream(QPDFObjectHandle dict, int& kind)
{
    kind = GENERAL_MASK_NONE;
    QPDFObjectHandle smask = dict.getKey("/SMask");
    if (smask.isStream()) {
        kind = GENERAL_MASK_SMASK;
        return smask;
    }
    QPDFObjectHandle mask = dict.getKey("/Mask");
    if (mask.isStream()) {
        kind = GENERAL_MASK_STENCIL;
        return mask;
    }
    if (mask.isArray())
        kind = GENERAL_MASK_COLOR_KEY;
    return QPDFObjectHandle::newNull();
}

// Sample `index` of a row of `bits`-bit samples (1, 2, 4, 8 or 16).
inline unsigned sample_at(const unsigned char* row, uint64_t index, int bits)
{
    if (bits == 8)
        return row[index];
    if (bits == 16)
        return (static_cast<unsigned>(row[2 * index]) << 8) | row[2 * index + 1];
    uint64_t bit = index * static_cast<uint64_t>(bits);
    unsigned shift = 8 - static_cast<unsigned>(bit % 8) - static_cast<unsigned>(bits);
    return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

// Alpha of a colour key: 0 where every raw sample of the pixel lies in its
// component's range.
void color_key_alpha(const GeneralImageData& data, const unsigned char* raw, uint64_t raw_row,
                     unsigned char* alpha)
{
    const GeneralImage& facts = data.facts;
    // The samples a pixel holds: a DeviceN space's colourants, not its family's.
    const int components = facts.image_mask ? 1 : (facts.indexed ? 1 : facts.components);
    const uint64_t width = static_cast<uint64_t>(facts.width);
    for (long long y = 0; y < facts.height; ++y) {
        const unsigned char* row = raw + static_cast<uint64_t>(y) * raw_row;
        unsigned char* out = alpha + static_cast<uint64_t>(y) * width;
        for (uint64_t x = 0; x < width; ++x) {
            bool inside = true;
            for (int c = 0; c < components && inside; ++c) {
                long long value = sample_at(row, x * static_cast<uint64_t>(components) +
                                                     static_cast<uint64_t>(c),
                                            facts.bits);
                inside = value >= data.color_key[2 * c] && value <= data.color_key[2 * c + 1];
            }
            out[x] = inside ? 0 : 255;
        }
    }
}

int mask_too_large(GeneralError& error)
{
    return general_set_error(error, GENERAL_IMAGE_TOO_LARGE,
                             "the decoded image and its mask would be 2 GiB or larger");
}

}  // namespace

void general_mask_facts(QPDFObjectHandle stream, GeneralImage& image)
{
    if (image.image_mask)
        return;
    int kind = GENERAL_MASK_NONE;
    QPDFObjectHandle mask = mask_stream(stream.getDict(), kind);
    image.mask_kind = kind;
    if (!mask.isStream())
        return;
    GeneralImage facts;
    general_image_facts(mask, facts, false);
    image.mask_width = facts.width;
    image.mask_height = facts.height;
    image.mask_bits = kind == GENERAL_MASK_STENCIL ? 1 : facts.bits;
    image.mask_coding = facts.kind;
    // A stencil mask is 1-bit whatever its dictionary says; an /SMask is a
    // gray image of 1 to 16 bits.
    if (kind == GENERAL_MASK_STENCIL && !facts.image_mask)
        image.mask_coding = GENERAL_KIND_UNSUPPORTED;
    if (kind == GENERAL_MASK_SMASK && image.mask_bits != 1 && image.mask_bits != 2 &&
        image.mask_bits != 4 && image.mask_bits != 8 && image.mask_bits != 16)
        image.mask_coding = GENERAL_KIND_UNSUPPORTED;
}

int general_fetch_masks(QPDFObjectHandle stream, GeneralImageData& data, GeneralError& error)
{
    QPDFObjectHandle dict = stream.getDict();
    int result = fetch_profile(dict, data, error);
    if (result != GENERAL_OK)
        return result;
    int kind = GENERAL_MASK_NONE;
    QPDFObjectHandle mask = mask_stream(dict, kind);
    if (kind != data.facts.mask_kind)
        return GENERAL_OK;
    if (kind == GENERAL_MASK_COLOR_KEY) {
        std::vector<QPDFObjectHandle> items = dict.getKey("/Mask").getArrayAsVector();
        int components = data.facts.indexed ? 1 : data.facts.components;
        if (items.size() != static_cast<size_t>(2 * components) || items.size() > 8) {
            data.facts.mask_coding = GENERAL_KIND_UNSUPPORTED;
            return GENERAL_OK;
        }
        for (size_t i = 0; i < items.size(); ++i) {
            if (!items[i].isInteger()) {
                data.facts.mask_coding = GENERAL_KIND_UNSUPPORTED;
                return GENERAL_OK;
            }
            data.color_key[i] = items[i].getIntValue();
        }
        data.color_key_count = static_cast<int>(items.size());
        return GENERAL_OK;
    }
    if (mask.isStream())
        return fetch_mask_stream(mask, data, error);
    return GENERAL_OK;
}

int general_mask_alpha(const GeneralImageData& data, const unsigned char* raw, uint64_t raw_row,
                       uint64_t image_bytes, GeneralPicture& picture, GeneralError& error)
{
    const GeneralImage& facts = data.facts;
    picture.mask_kind = facts.mask_kind;
    if (facts.mask_kind == GENERAL_MASK_NONE)
        return GENERAL_OK;
    const bool key = facts.mask_kind == GENERAL_MASK_COLOR_KEY;
    if ((key && (raw == nullptr || data.color_key_count == 0)) ||
        (!key && (data.mask_data == nullptr || facts.mask_coding != GENERAL_KIND_SAMPLES)) ||
        facts.width <= 0 || facts.height <= 0) {
        picture.mask_unread = true;
        return GENERAL_OK;
    }
    // The alpha plane and the mask's decoded rows count in the image's
    // limit with its own bytes, each size checked before it is multiplied.
    const uint64_t limit = GENERAL_MAX_PICTURE_BYTES - 1;
    const uint64_t width = static_cast<uint64_t>(facts.width);
    const uint64_t height = static_cast<uint64_t>(facts.height);
    if (image_bytes > limit || width > limit / height)
        return mask_too_large(error);
    const uint64_t alpha_bytes = width * height;
    if (alpha_bytes > limit - image_bytes)
        return mask_too_large(error);
    uint64_t mask_row = 0;
    uint64_t mask_bytes = 0;
    if (!key) {
        if (facts.mask_width <= 0 || facts.mask_height <= 0 ||
            facts.mask_width > (1LL << 32) || facts.mask_height > (1LL << 32)) {
            picture.mask_unread = true;
            return GENERAL_OK;
        }
        mask_row = (static_cast<uint64_t>(facts.mask_width) *
                        static_cast<uint64_t>(facts.mask_bits) + 7) / 8;
        if (mask_row > (limit - image_bytes - alpha_bytes) /
                           static_cast<uint64_t>(facts.mask_height))
            return mask_too_large(error);
        mask_bytes = mask_row * static_cast<uint64_t>(facts.mask_height);
    }
    unsigned char* alpha = static_cast<unsigned char*>(heap_alloc(alpha_bytes));
    if (alpha == nullptr)
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    if (key) {
        color_key_alpha(data, raw, raw_row, alpha);
        picture.alpha = alpha;
        picture.alpha_size = alpha_bytes;
        return GENERAL_OK;
    }
    // The mask's own rows, decoded as an image's are.
    GeneralImageData view;
    view.data = data.mask_data;
    view.size = data.mask_size;
    view.filter_text = data.mask_filter_text;
    view.parms_text = data.mask_parms_text;
    unsigned char* rows = nullptr;
    size_t got = 0;
    bool full = false;
    GeneralError mask_error;
    int decoded = general_decode_filters(view, static_cast<size_t>(mask_bytes), rows, got, full,
                                         mask_error);
    if (decoded == GENERAL_NO_MEMORY) {
        heap_free(alpha);
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    }
    if (decoded != GENERAL_OK || got < mask_bytes) {
        heap_free(rows);
        heap_free(alpha);
        picture.mask_unread = true;
        return GENERAL_OK;
    }
    const int bits = facts.mask_bits;
    const double top = static_cast<double>((1u << bits) - 1);
    double low = 0;
    double high = 1;
    if (data.mask_decode_count == 2) {
        low = data.mask_decode[0];
        high = data.mask_decode[1];
    }
    // Each sample value's alpha, for depths up to 8 bits by a table.
    unsigned char table[256];
    if (bits <= 8) {
        for (unsigned s = 0; s <= static_cast<unsigned>(top); ++s) {
            double v = low + s * (high - low) / top;
            if (facts.mask_kind == GENERAL_MASK_STENCIL)
                table[s] = v >= 0.5 ? 0 : 255;
            else
                table[s] = !(v > 0) ? 0
                           : v >= 1 ? 255
                                    : static_cast<unsigned char>(v * 255 + 0.5);
        }
    }
    const uint64_t mask_width = static_cast<uint64_t>(facts.mask_width);
    const uint64_t mask_height = static_cast<uint64_t>(facts.mask_height);
    // Nearest neighbour: column x of the image takes the mask's column
    // x * mask_width / width, stepped along the row by the quotient and the
    // remainder of mask_width / width (row y likewise, each product below
    // 2^64: both factors are below 2^32).
    const uint64_t step = mask_width / width;
    const uint64_t rest = mask_width % width;
    for (uint64_t y = 0; y < height; ++y) {
        const unsigned char* row = rows + (y * mask_height / height) * mask_row;
        unsigned char* out = alpha + y * width;
        uint64_t column = 0;
        uint64_t over = 0;
        for (uint64_t x = 0; x < width; ++x) {
            unsigned s = sample_at(row, column, bits);
            column += step;
            over += rest;
            if (over >= width) {
                over -= width;
                ++column;
            }
            if (bits <= 8) {
                out[x] = table[s];
            } else {
                double v = low + s * (high - low) / top;
                out[x] = !(v > 0) ? 0 : (v >= 1 ? 255 : static_cast<unsigned char>(v * 255 + 0.5));
            }
        }
    }
    heap_free(rows);
    picture.alpha = alpha;
    picture.alpha_size = alpha_bytes;
    return GENERAL_OK;
}

void general_undo_matte(const GeneralImageData& data, GeneralPicture& picture)
{
    if (picture.alpha == nullptr || data.facts.mask_kind != GENERAL_MASK_SMASK ||
        data.matte_count != picture.channels || picture.form != GENERAL_PICTURE_SAMPLES ||
        picture.from_cmyk || data.facts.indexed || (picture.depth != 8 && picture.depth != 16))
        return;
    const int channels = picture.channels;
    const bool wide = picture.depth == 16;
    const double top = wide ? 65535.0 : 255.0;
    const uint64_t width = static_cast<uint64_t>(picture.width);
    for (long long y = 0; y < picture.height; ++y) {
        unsigned char* row = picture.bytes + static_cast<uint64_t>(y) * picture.row_bytes;
        const unsigned char* alpha = picture.alpha + static_cast<uint64_t>(y) * width;
        for (uint64_t x = 0; x < width; ++x) {
            if (alpha[x] == 0)
                continue;
            const double a = alpha[x] / 255.0;
            for (int c = 0; c < channels; ++c) {
                const uint64_t i = x * static_cast<uint64_t>(channels) + static_cast<uint64_t>(c);
                const double m = data.matte[c] * top;
                double value = wide ? ((row[2 * i] << 8) | row[2 * i + 1]) : row[i];
                value = m + (value - m) / a;
                unsigned out = !(value > 0) ? 0u
                               : value >= top ? static_cast<unsigned>(top)
                                              : static_cast<unsigned>(value + 0.5);
                if (wide) {
                    row[2 * i] = static_cast<unsigned char>(out >> 8);
                    row[2 * i + 1] = static_cast<unsigned char>(out & 0xFF);
                } else {
                    row[i] = static_cast<unsigned char>(out);
                }
            }
        }
    }
}

int general_carry_profile(const GeneralImageData& data, GeneralPicture& picture,
                          GeneralError& error)
{
    picture.profile_state = data.profile_state;
    if (data.profile_state != GENERAL_PROFILE_CARRIED)
        return GENERAL_OK;
    if (picture.form != GENERAL_PICTURE_SAMPLES || picture.from_cmyk || data.profile == nullptr) {
        picture.profile_state = GENERAL_PROFILE_NOT_CARRIED;
        return GENERAL_OK;
    }
    picture.profile = general_heap_copy(data.profile, data.profile_size);
    if (picture.profile == nullptr)
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    picture.profile_size = data.profile_size;
    return GENERAL_OK;
}
