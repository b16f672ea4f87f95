// Pieces the general reader's two files share; not part of its interface.
#ifndef VEXLOR_GENERAL_GENERAL_INTERNAL_H
#define VEXLOR_GENERAL_GENERAL_INTERNAL_H

#include "general/general_reader.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <string>
#include <vector>

// Empties `error`.
void general_clear_error(GeneralError& error);

// Sets `error` to `code` and `reason` (cut at the capacity, line ends made
// spaces). Result: `code`.
int general_set_error(GeneralError& error, int code, const char* reason);

// Sets up a QPDF object to print nothing: its messages discarded, its
// warnings kept quietly.
void general_quiet_qpdf(QPDF& qpdf);

// True when the document is encrypted (and was opened with a password that
// fits, or with none where the user password is empty). Not in the table of
// the module: only the reader's own tests, which link its code, ask.
bool general_is_encrypted(const GeneralDocument& document);

// The family of a colour space that is not Indexed (gray, RGB or CMYK:
// device, calibrated, or ICC-based by its component count), with the name
// of an ICC-based space's /Alternate copied into `alternate` (`capacity`
// bytes; null: not asked). False for any other space. May throw what
// libqpdf throws.
bool general_plain_family(QPDFObjectHandle space, int& family, char* alternate, int capacity);

// Reads the facts of an image XObject's dictionary into `image`: its
// object, size, depth, mask flag, colour space and family, filter chain and
// kind, and (with `masks`) the facts of its mask (general_mask_facts). The
// resolution is left to the caller. May throw what libqpdf throws.
void general_image_facts(QPDFObjectHandle stream, GeneralImage& image, bool masks = true);

// ---- Masks and profiles (general_masks.cpp) ----

// Reads the kind of an image's mask and, for a mask stream, its size,
// depth and coding into `image` (an image mask has none). May throw what
// libqpdf throws.
void general_mask_facts(QPDFObjectHandle stream, GeneralImage& image);

// Copies what the conversion of the mask and the profile of the image
// `stream` needs into `data` (whose facts are the image's): the mask
// stream's stored bytes, filters, /Decode and /Matte, or the colour key's
// ranges, and the ICCBased profile with its state. A mask or profile that
// cannot be used is marked so (facts.mask_coding GENERAL_KIND_UNSUPPORTED,
// profile_state GENERAL_PROFILE_NOT_CARRIED or _TOO_LARGE), never a
// failure. Result: GENERAL_OK, GENERAL_NO_MEMORY. May throw what libqpdf
// throws.
int general_fetch_masks(QPDFObjectHandle stream, GeneralImageData& data, GeneralError& error);

// Makes the picture's alpha plane from the image's mask: `raw` the image's
// decoded samples before /Decode (`raw_row` bytes a row; null where the
// image is not decoded: a colour key then cannot be told), `image_bytes`
// what the picture's conversion holds already, which the mask's bytes are
// added to against GENERAL_MAX_PICTURE_BYTES. A mask that cannot be read
// sets picture.mask_unread. Result: GENERAL_OK, GENERAL_IMAGE_TOO_LARGE,
// GENERAL_NO_MEMORY.
int general_mask_alpha(const GeneralImageData& data, const unsigned char* raw, uint64_t raw_row,
                       uint64_t image_bytes, GeneralPicture& picture, GeneralError& error);

// Undoes an /SMask's /Matte on the picture's gray or RGB samples of 8 or
// 16 bits, where it has an alpha plane.
void general_undo_matte(const GeneralImageData& data, GeneralPicture& picture);

// Copies the image's profile into the picture when it is carried (samples
// not turned from CMYK); sets picture.profile_state. Result: GENERAL_OK,
// GENERAL_NO_MEMORY.
int general_carry_profile(const GeneralImageData& data, GeneralPicture& picture,
                          GeneralError& error);

// Decodes the generic filters of `data` (its data, size, filter_text and
// parms_text) into a new block `out` of at most `limit` bytes, `full` set
// when the limit was reached. Result: GENERAL_OK, GENERAL_IMAGE_DATA,
// GENERAL_IMAGE_UNSUPPORTED, GENERAL_NO_MEMORY, GENERAL_INTERNAL.
int general_decode_filters(const GeneralImageData& data, size_t limit, unsigned char*& out,
                           size_t& size, bool& full, GeneralError& error);

// As general_image_facts, from an image's dictionary alone (an inline
// image's, expanded): the object is left as it is.
void general_dict_image_facts(QPDFObjectHandle dict, GeneralImage& image);

// The full name of a filter (an inline image's abbreviations expanded).
std::string general_full_filter_name(const std::string& name);

// Copies `text` into a block of the counting allocator, zero-terminated;
// null when none can be had.
char* general_heap_text(const std::string& text);

// Copies `size` bytes into a block of the counting allocator (a block also
// for 0 bytes); null when none can be had.
unsigned char* general_heap_copy(const unsigned char* bytes, size_t size);

// A stream dictionary's filter chain: its filters (`/Filter`, a name or an
// array) and the parameters given for them (`parms`, one dictionary or an
// array of them and nulls), as the dictionary holds them.
struct GeneralFilterChain {
    std::vector<QPDFObjectHandle> filters;
    std::vector<QPDFObjectHandle> parms;
};
GeneralFilterChain general_filter_chain(QPDFObjectHandle filter, QPDFObjectHandle parms);

// The first `count` filters of `chain` as PDF text for a stream that holds
// their data: "[ /FlateDecode ... ]" (abbreviations expanded) and their
// parameters "[ << ... >> null ... ]". Result: false when the parameters'
// text passes `limit` bytes.
bool general_filter_text(const GeneralFilterChain& chain, size_t count, size_t limit,
                         std::string& filters, std::string& parms);

// Appends the decoded data of `stream` to `out`, at most `limit` bytes in
// all. Result: false when the limit was reached (what fitted is kept). A
// stream whose filters cannot be decoded adds nothing.
bool general_capped_data(QPDFObjectHandle stream, size_t limit, std::string& out);

// Appends the decoded data of `stream` to `out`, at most `limit` bytes in
// all; `full` tells whether the data went past `limit` (then `out` holds its
// first `limit` bytes and the decoding was stopped there). Result: false
// when the stream's filters cannot be decoded (what came out before the
// fault is kept), true otherwise, a stopped decoding included. May throw
// what libqpdf throws.
bool general_stream_bytes(QPDFObjectHandle stream, size_t limit, std::string& out, bool& full);

// The family an image of `space` comes out as and the components a pixel
// of it has, for a space the reader converts by its own formulas (Lab,
// Separation, DeviceN; general_colour.h); false for any other space, or
// one whose shape cannot be read. May throw what libqpdf throws.
bool general_converted_family(QPDFObjectHandle space, int& family, int& components);

// Copies the description of the image's colour space (`space`, its
// /ColorSpace) into `data` when the reader converts it by its own
// formulas, alone or as the base of Indexed: its kind, components,
// alternate, Lab parameters and tint transform, flattened; then checks it
// (general_colour_check). Any other space is left to the rest of the
// reader (GENERAL_OK, nothing set). May throw what libqpdf throws.
// Result: GENERAL_OK, GENERAL_IMAGE_UNSUPPORTED (with a reason naming what
//   is not read), GENERAL_NO_MEMORY.
int general_fetch_colour(QPDFObjectHandle space, GeneralImageData& data, GeneralError& error);

#endif
