// What the stages of a page share below the driver: the filter kinds, the
// formats Flate pages are written in, the decode schedule, the longest
// name, and the page codes of the driver's own stages. The locator, the
// Flate decoder, the name makers and the file writer include this header;
// only the driver and its callers include run.h.
#ifndef VEXLOR_EXTRACT_PAGE_STAGES_H
#define VEXLOR_EXTRACT_PAGE_STAGES_H

#include "platform/platform.h"
#include "platform/text_conversion.h"

#include <cstddef>

// The readers a page may come from (PageFacts::reader).
const int READER_TARNEL = 0;
const int READER_GENERAL = 1;

// Room for an image's filter chain and colour space names as the general
// reader gives them, terminator included.
const int PAGE_FILTERS_SIZE = 96;
const int PAGE_SPACE_SIZE = 32;

// What a reader tells of an image besides its layout: the reader
// (READER_TARNEL or READER_GENERAL) and, from the general reader (empty, 0
// and false from the Tarnel reader), the image's resolution where the page
// draws it (0 when the placement gives none), its filter chain
// ("FlateDecode DCTDecode"; empty for none) and colour space name
// ("DeviceRGB", "Indexed", ...), the inline images the page draws, skipped
// (told with the page's first image), whether CMYK samples were turned to
// RGB, whether a copied file keeps CMYK samples (a CMYK JPEG), the kind of
// the image's mask and what became of it, and what became of its colour
// profile.
struct ImageOrigin {
    int reader;
    double x_ppi;
    double y_ppi;
    char filters[PAGE_FILTERS_SIZE];
    char colour_space[PAGE_SPACE_SIZE];
    int inline_images;
    bool from_cmyk;
    bool copied_cmyk;
    bool inline_image;  // an inline image of the page's content
    bool annotation;    // first drawn by an annotation's appearance
    int drawn;          // how many times the page draws it (0: not told)
    int mask_kind;     // MASK_NONE, MASK_SMASK, MASK_STENCIL or MASK_COLOR_KEY
    int mask_use;      // MASK_USE_NONE, MASK_AS_ALPHA, ... (set once it is converted)
    int profile_use;   // PROFILE_NONE, PROFILE_CARRIED, ... (set once it is converted)
};

// The kinds of mask an image may have (ImageOrigin::mask_kind): none, a
// soft mask (/SMask), an image mask as /Mask (a stencil), ranges of sample
// values as /Mask (a colour key).
const int MASK_NONE = 0;
const int MASK_SMASK = 1;
const int MASK_STENCIL = 2;
const int MASK_COLOR_KEY = 3;

// What became of a mask (ImageOrigin::mask_use).
const int MASK_USE_NONE = 0;     // no mask, or the image not converted
const int MASK_AS_ALPHA = 1;     // written as the file's alpha channel
const int MASK_AS_FILE = 2;      // written as a file of its own (separate masks)
const int MASK_NOT_APPLIED = 3;  // the file is written without it (a copied JPEG,
                                 // or a mask that cannot be decoded)
const int MASK_NOT_WRITTEN = 4;  // separate masks: no file of it is written (it
                                 // cannot be decoded)

// What became of an ICCBased image's profile (ImageOrigin::profile_use).
const int PROFILE_NONE = 0;         // no ICCBased colour space
const int PROFILE_CARRIED = 1;      // carried in the file (PNG iCCP, bitmap's
                                    // embedded profile)
const int PROFILE_TOO_LARGE = 2;    // dropped: larger than the profile limit
const int PROFILE_NOT_CARRIED = 3;  // not carried: a copied file, CMYK samples
                                    // turned to RGB, a gray profile of a bitmap
                                    // (whose pixels are RGB), or no usable profile

// The word that follows an image's name in its mask's name:
// NAME-PAGE-K-mask.png beside NAME-PAGE-K.png.
const char* const MASK_NAME_SUFFIX = "-mask";

const int FILTER_FLATE = 0;
const int FILTER_DCT = 1;
// The general reader's other kinds of image (extract/general_pages.h).
const int FILTER_JPX = 2;    // a JPEG 2000 stream, copied (.jp2)
const int FILTER_CCITT = 3;  // a CCITT fax stream, wrapped into a TIFF file (.tif)
const int FILTER_JBIG2 = 4;  // a JBIG2 stream, decoded to 1-bit samples

// How Flate pages are written (RunSettings::flate_format).
const int FLATE_AS_BMP = 0;   // ".bmp" by build_bmp
const int FLATE_AS_PNG = 1;   // ".png" by build_png

// The schedule of decode capacities whose answer a Flate page gets: 20
// times the compressed length first, then 10 times more for each "too
// small" (the page is decoded once, and the schedule's answer computed;
// see extract/flate_page.h).
const int DECODE_FACTOR_START = 20;
const int DECODE_FACTOR_STEP = 10;

// Longest path or name the program makes, as narrow_measure counts it, and
// the buffer size of one: 259 on Windows, the system's limit (4095 bytes)
// on Linux, where the last part of a name also has at most
// PLATFORM_MAX_ENTRY_LENGTH (255) bytes.
const int MAX_NAME_LENGTH = PLATFORM_MAX_PATH_LENGTH;
const int NAME_BUFFER_SIZE = PLATFORM_MAX_PATH_BYTES + 1;

// True when the `length` bytes of the narrow `name` pass MAX_NAME_LENGTH
// (or could not be held in NAME_BUFFER_SIZE bytes).
inline bool name_too_long(const char* name, std::size_t length)
{
    return length > static_cast<std::size_t>(PLATFORM_MAX_PATH_BYTES) ||
           narrow_measure(name, static_cast<int>(length)) > MAX_NAME_LENGTH;
}

// Page failure codes of the driver itself (the other page codes come from
// the locator, the decoder and the bitmap or PNG writer).
const int PAGE_JPEG_CANNOT_CREATE = -20;  // the ".jpg" file cannot be created
const int PAGE_JPEG_CANNOT_WRITE = -21;   // it could not be written whole; removed
const int PAGE_NO_DECODE_BUFFER = -30;    // a decode buffer cannot be obtained
const int PAGE_NAME_TOO_LONG = -31;       // the output name would pass 259 bytes
                                          // (Linux: 4095, or 255 for its last part)
const int PAGE_DATA_FAR_TOO_SHORT = -32;  // a Flate image's samples exceed what its
                                          // stream could ever inflate to
const int PAGE_NAME_TAKEN = -33;          // the page's numbered name was already
                                          // written by this invocation (by an
                                          // earlier file of the run); nothing written
const int PAGE_NAME_EXISTS = -34;         // with no_clobber: something the run did
                                          // not write stands at the page's name
                                          // and is kept; nothing written

// The page codes of the general reader's pages (extract/general_pages.h),
// from the codes of general/general_reader.h.
const int PAGE_GENERAL_NO_IMAGE = -40;     // the page draws no image XObject
const int PAGE_GENERAL_CONTENT = -41;      // its content stream cannot be read
const int PAGE_GENERAL_UNSUPPORTED = -42;  // a filter, colour space or depth not read
const int PAGE_GENERAL_DATA = -43;         // the image's data cannot be decoded
const int PAGE_GENERAL_TOO_LARGE = -44;    // the decoded image would reach 2 GiB
const int PAGE_GENERAL_NO_MEMORY = -45;    // a block cannot be obtained
const int PAGE_GENERAL_INTERNAL = -46;     // any other failure of the reader
const int PAGE_GENERAL_FORMS_TOO_DEEP = -47;  // the page draws no image but through
                                              // forms nested deeper than the reader
                                              // follows (12 levels)
const int PAGE_GENERAL_PARTIAL = -48;      // written partly: the image's data ends
                                           // early or is damaged partway; the rows
                                           // that decoded are written, the rest filled

// Room for what a page written partly tells ("12 of 23 rows decoded: the
// Flate data ends early"), terminator included.
const int PARTIAL_REASON_SIZE = 256;
const int PAGE_GENERAL_CONTENT_BUDGET = -49;  // the file's content passed the reader's
                                              // budget of 50 million operators or
                                              // 512 MiB decoded

#endif
