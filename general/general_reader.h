// The general reader: the images of any PDF file, read through libqpdf.
//
// The Tarnel reader of pdf/ and extract/ reads the one layout Tarnel writes
// and refuses everything else. This reader takes any PDF that libqpdf can
// open (cross-reference streams, object streams, damaged files through its
// recovery, RC4 and AES encryption) and lists, page by page, the image
// XObjects each page draws, in the order its content stream draws them,
// with their facts and their resolution on the page; it delivers each
// image's bytes as a file to copy (JPEG, JPEG 2000, a TIFF around a CCITT
// fax stream) or as decoded samples (8-bit gray or RGB, 16 bits kept,
// 1-bit black and white). It renders nothing: a picture drawn as vector art
// or text is not an image and is not seen.
//
// On Linux the reader and its libraries are a program of their own
// (vexlor-reader, see reader_process.h), which the program starts as a
// sandboxed child for each document and for conversions
// (general_module.cpp): the program never maps libqpdf. Where the reader's
// program cannot be started, the routines answer GENERAL_MODULE_MISSING;
// general_module_ready tells it before any file is read. A child that dies
// (a fault, its memory or CPU limit, its system-call filter) makes its
// routine answer GENERAL_READER_STOPPED, and every later routine of its
// document the same. On Windows the same holds, with the program itself as
// the reader's program: vexlor.exe and Vexlor.exe hold the reader's code
// and its static libraries for the child they start of themselves, and
// call it only through the child. The interface is plain: records, free functions, integer codes. libqpdf throws; every exception is
// caught inside these routines and becomes a code of the list below with a
// one-line reason in a GeneralError. qpdf's warnings are never printed: they
// are silenced and counted.
//
// Threads. A GeneralDocument holds libqpdf objects, which are not shared
// between threads: one document is used by one thread at a time. Two ways
// to spread a document's pages over workers, both supported:
//   - each worker opens a document of its own from the same path (or the
//     same bytes in memory); documents share nothing;
//   - one thread owns the document and calls general_fetch_image, which
//     copies the image's stored bytes (decrypted, still encoded) and every
//     fact the decoding needs into a GeneralImageData, a plain record with
//     no libqpdf object in it; the workers then call general_convert_image
//     on it, which does all the decoding (Flate and the other filters, the
//     colour conversion, the TIFF wrapping, JBIG2) with nothing shared.
//
// Memory: every block handed back (lists, image bytes, samples, titles)
// comes from the program's counting allocator (platform/heap.h; the
// program reads the child's answers into its own blocks) and goes back
// through the matching general_free_* routine. libqpdf's, libtiff's and jbig2dec's
// own working memory is their own. Sizes are checked before they are
// multiplied; an image whose decoded samples would reach
// GENERAL_MAX_PICTURE_BYTES is refused with GENERAL_IMAGE_TOO_LARGE.
#ifndef VEXLOR_GENERAL_GENERAL_READER_H
#define VEXLOR_GENERAL_GENERAL_READER_H

// The reader's own code compiled into a program that also holds the
// requests to its children under the names below (the Windows programs,
// which are their own reader's program) is compiled with
// VEXLOR_GENERAL_INSIDE: its routines take names of their own there, which
// only the child's serving loop (and the reader's own tests) call, so that
// every other call of the program reaches the requests. The document's
// record, which the two sides define each their own way, is renamed too.
#ifdef VEXLOR_GENERAL_INSIDE
#define GeneralDocument GeneralInsideDocument
#define general_module_ready general_inside_module_ready
#define general_open general_inside_open
#define general_open_memory general_inside_open_memory
#define general_close general_inside_close
#define general_page_count general_inside_page_count
#define general_warning_count general_inside_warning_count
#define general_read_page general_inside_read_page
#define general_free_page general_inside_free_page
#define general_fetch_image general_inside_fetch_image
#define general_free_image_data general_inside_free_image_data
#define general_image_span general_inside_image_span
#define general_convert_image general_inside_convert_image
#define general_free_picture general_inside_free_picture
#define general_read_outlines general_inside_read_outlines
#define general_free_outlines general_inside_free_outlines
#define general_title_token general_inside_title_token
#endif

#include "general/pdf_functions.h"

#include <cstddef>
#include <cstdint>

// ---- Codes ------------------------------------------------------------------------
// Every routine answers 0 or one of these; GeneralError says which and why.
enum GeneralCode {
    GENERAL_OK = 0,
    GENERAL_FILE_UNREADABLE = -1,   // the file cannot be opened or read
    GENERAL_NOT_A_PDF = -2,         // no "%PDF-" header in the first 1024 bytes
    GENERAL_DAMAGED = -3,           // damaged beyond what recovery can read
    GENERAL_PASSWORD_NEEDED = -4,   // encrypted, and no password was given
    GENERAL_WRONG_PASSWORD = -5,    // encrypted, and the password given is neither
                                    // the user nor the owner password
    GENERAL_UNSUPPORTED = -6,       // a feature libqpdf does not read (an unknown
                                    // security handler, for instance)
    GENERAL_PAGE_TREE = -7,         // the page tree cannot be read
    GENERAL_NO_SUCH_PAGE = -8,      // a page or image index out of range
    GENERAL_PAGE_CONTENT = -9,      // a page's content stream cannot be parsed
    GENERAL_IMAGE_UNSUPPORTED = -10, // a filter, colour space or depth not read here
    GENERAL_IMAGE_DATA = -11,       // the image's data cannot be decoded, or is
                                    // shorter than its size needs
    GENERAL_IMAGE_TOO_LARGE = -12,  // the decoded image would reach the size limit
    GENERAL_OUTLINES = -13,         // the bookmarks cannot be read
    GENERAL_NO_MEMORY = -14,        // a block cannot be obtained
    GENERAL_INTERNAL = -15,         // any other failure inside libqpdf, libtiff
                                    // or jbig2dec
    GENERAL_MODULE_MISSING = -16,   // the reader's program, or a library it needs,
                                    // cannot be started
    GENERAL_IMAGE_PARTIAL = -17,    // the image's data ends early or is damaged
                                    // partway: its picture is delivered with the
                                    // rows that decoded, the rest filled
    GENERAL_CONTENT_BUDGET = -18,   // the file's content passed
                                    // GENERAL_MAX_CONTENT_OPERATORS operators
                                    // or GENERAL_MAX_CONTENT_DECODED bytes
    GENERAL_READER_STOPPED = -19,   // the reader's process died while it read the
                                    // file (a fault, a limit); the reason says how
};

// Longest reason text kept, terminator included.
const int GENERAL_REASON_CAPACITY = 256;

// The failure of a routine: its code and a one-line reason (qpdf's own
// message where it gave one), empty after success.
struct GeneralError {
    int code = GENERAL_OK;
    char reason[GENERAL_REASON_CAPACITY] = {};
};

// Decoded samples of one image are refused from this size on, as the Tarnel
// writers refuse a bitmap of 2 GiB.
const uint64_t GENERAL_MAX_PICTURE_BYTES = 2147483648ULL;

// Form XObjects are followed this many levels deep.
const int GENERAL_MAX_FORM_DEPTH = 12;

// The content operators read for a whole document (its pages' content, the
// forms they draw, their annotations' appearances; a content shared by
// pages counts once). A page whose content needs more fails with
// GENERAL_CONTENT_BUDGET, and so does every page read after it that needs
// content not read yet. Drawing a content read already costs one operator
// for each image it lists.
const long long GENERAL_MAX_CONTENT_OPERATORS = 50000000;
// The same budget in bytes decoded: a document's contents decode to at most
// this much in all (each content to at most 64 MiB).
const unsigned long long GENERAL_MAX_CONTENT_DECODED = 512ULL << 20;

// A page tree deeper than this many levels (the root one) is refused with
// GENERAL_PAGE_TREE when the document is opened.
const int GENERAL_MAX_PAGE_TREE_DEPTH = 256;

// ---- The reader's program -------------------------------------------------------------

// Finds the reader's program and starts its first child now, if no call
// has yet, and tells whether it runs. It is looked for, the first time only:
//   - at the path the environment variable VEXLOR_GENERAL_MODULE gives,
//     when it is set and not empty (and only there);
//   - else beside the program's own file (the build tree), then in the
//     installed library folder relative to it (bin/../lib/vexlor/).
// Every later call, of this routine or of the reader's, gives the same
// answer. Any thread may call it, several at once.
//   reason  receives, after a failure, one line naming what is missing: the
//           program's path, or the loader's words (a library it needs that
//           is not installed); empty after success (`capacity` bytes,
//           NUL-ended; nothing written when `capacity` is 0)
// Result: GENERAL_OK, or GENERAL_MODULE_MISSING.
int general_module_ready(char* reason, int capacity);

// ---- Documents ----------------------------------------------------------------------

// An open document (opaque). Used by one thread at a time.
struct GeneralDocument;

// Opens the PDF file at `path` (read) with `password` (read; null or empty
// for none; the user or the owner password). Recovery of damaged files is
// on; warnings are silenced.
//   document  receives the open document (written; null after a failure)
//   error     receives the code and reason (written)
// Result: GENERAL_OK, GENERAL_FILE_UNREADABLE, GENERAL_NOT_A_PDF,
//   GENERAL_DAMAGED, GENERAL_PASSWORD_NEEDED, GENERAL_WRONG_PASSWORD,
//   GENERAL_UNSUPPORTED, GENERAL_PAGE_TREE, GENERAL_NO_MEMORY,
//   GENERAL_INTERNAL, GENERAL_MODULE_MISSING. The page tree is read here,
//   so a document that opens has its page count.
int general_open(const char* path, const char* password, GeneralDocument*& document,
                 GeneralError& error);

// As general_open, for a document in memory: `data` (read, `size` bytes)
// must stay alive and unchanged until the document is closed. `name` (null
// for "memory") is the name libqpdf's messages give the document: the
// file's path, for the bytes of a file read whole.
int general_open_memory(const unsigned char* data, size_t size, const char* password,
                        GeneralDocument*& document, GeneralError& error,
                        const char* name = nullptr);

// Closes a document and frees everything it holds. Null is accepted.
void general_close(GeneralDocument* document);

// The number of pages of an open document.
int general_page_count(const GeneralDocument& document);

// The number of warnings libqpdf gave on the document so far (recovery,
// stream and syntax warnings), silenced and only counted here.
long general_warning_count(const GeneralDocument& document);

// ---- Page images ---------------------------------------------------------------------

// How an image's bytes come out.
enum GeneralImageKind {
    GENERAL_KIND_SAMPLES = 1,  // decoded to samples (no image filter, or only
                               // Flate, LZW, RunLength, ASCIIHex, ASCII85)
    GENERAL_KIND_JPEG = 2,     // DCTDecode last in the chain: its bytes are copied
    GENERAL_KIND_JPX = 3,      // JPXDecode last in the chain: its bytes are copied
    GENERAL_KIND_CCITT = 4,    // CCITTFaxDecode: wrapped into a one-strip TIFF, or
                               // decoded to 1-bit samples where a TIFF cannot
                               // tell the data exactly
    GENERAL_KIND_JBIG2 = 5,    // JBIG2Decode: decoded to 1-bit samples
    GENERAL_KIND_UNSUPPORTED = 6  // a filter this reader does not take, or an
                                  // image filter that is not last
};

// Colour spaces, as far as the conversion needs them: the family of what
// a pixel becomes before it is written (CMYK turned into RGB then).
enum GeneralColourFamily {
    GENERAL_COLOUR_UNKNOWN = 0,  // a space not read here (Pattern, a space whose
                                 // description cannot be read, ...)
    GENERAL_COLOUR_GRAY = 1,     // DeviceGray, CalGray, ICCBased with 1 component;
                                 // Separation and DeviceN whose alternate is one of
                                 // them, and those that paint all colourants or none
    GENERAL_COLOUR_RGB = 3,      // DeviceRGB, CalRGB, ICCBased with 3 components; Lab;
                                 // Separation and DeviceN whose alternate is one of them
    GENERAL_COLOUR_CMYK = 4,     // DeviceCMYK, ICCBased with 4 components; Separation
                                 // and DeviceN whose alternate is one of them
};

// Colour spaces converted by this reader's own formulas
// (GeneralImageData::space): the space itself, or the base of Indexed.
enum GeneralConvertedSpace {
    GENERAL_SPACE_PLAIN = 0,       // gray, RGB or CMYK samples as they are
    GENERAL_SPACE_LAB = 1,         // CIE L*a*b*
    GENERAL_SPACE_SEPARATION = 2,  // one colourant through its tint transform
    GENERAL_SPACE_DEVICEN = 3,     // several colourants through their tint transform
};

// What a Separation or DeviceN space paints besides its tint transform
// (GeneralImageData::tint_special).
enum GeneralTintSpecial {
    GENERAL_TINT_TRANSFORM = 0,    // the tint transform into the alternate space
    GENERAL_TINT_ALL = 1,          // Separation /All: every colourant, gray 1 - tint
    GENERAL_TINT_NONE = 2,         // the colourant /None (every one of DeviceN): white
};

// The step budget of the tint transforms of one image: the evaluations of
// one image's pixels take at most this many steps (pdf_functions.h) in all;
// an image that needs more is refused with GENERAL_IMAGE_UNSUPPORTED.
const long long GENERAL_MAX_IMAGE_TINT_STEPS = 1000000000LL;

const int GENERAL_NAME_CAPACITY = 32;
const int GENERAL_FILTERS_CAPACITY = 96;

// The facts of one image XObject as a page draws it.
struct GeneralImage {
    int object_number = 0;          // its indirect object (0 for a direct one)
    int generation = 0;
    long long width = 0;            // /Width and /Height, in samples
    long long height = 0;
    int bits = 0;                   // /BitsPerComponent (1 for a mask; 0 when absent)
    bool image_mask = false;        // /ImageMask true
    // The colour space's name without its slash ("DeviceRGB", "ICCBased",
    // "Indexed", ...; empty for a mask or a JPX image without one).
    char colour_space[GENERAL_NAME_CAPACITY] = {};
    // For Indexed the base space's name, for ICCBased its /Alternate or
    // empty; else empty.
    char base_space[GENERAL_NAME_CAPACITY] = {};
    int family = GENERAL_COLOUR_UNKNOWN;  // of the space, or of the base of Indexed
    bool indexed = false;
    int components = 0;             // samples a pixel: 1 for Indexed and masks
    // The filter chain in order, names without slashes separated by one
    // space ("FlateDecode DCTDecode"); empty for none. Cut at the capacity.
    char filters[GENERAL_FILTERS_CAPACITY] = {};
    int kind = GENERAL_KIND_UNSUPPORTED;
    // Resolution where the page draws the image: samples per inch along the
    // image's two edges, from the transformation matrix at its first `Do`.
    // 0 when the placement gives none (a degenerate matrix).
    double x_ppi = 0;
    double y_ppi = 0;
    // An inline image (BI ... ID ... EI) of the page's content or of a form
    // it draws: object_number 0, and `inline_number` its place among the
    // inline images the document holds (general_fetch_image copies its data
    // from there). 0 for an image XObject.
    bool inline_image = false;
    int inline_number = 0;
    // First drawn by the normal appearance of one of the page's annotations.
    bool annotation = false;
    // How many times the page draws it (through forms and annotations too).
    int drawn = 1;
    // The image's mask as its dictionary names it (GENERAL_MASK_NONE, or
    // its /SMask, /Mask stream or /Mask array), and for a mask stream its
    // size, depth and how its own bytes are coded (GENERAL_KIND_SAMPLES
    // for generic filters or none, GENERAL_KIND_JPEG, ...).
    int mask_kind = 0;
    long long mask_width = 0;
    long long mask_height = 0;
    int mask_bits = 0;
    int mask_coding = 0;
};

// The kinds of mask an image may carry (GeneralImage::mask_kind).
enum GeneralMaskKind {
    GENERAL_MASK_NONE = 0,
    GENERAL_MASK_SMASK = 1,      // /SMask: a gray image stream of alpha values
    GENERAL_MASK_STENCIL = 2,    // /Mask stream: a 1-bit image mask (1 masks out,
                                 // after its /Decode)
    GENERAL_MASK_COLOR_KEY = 3,  // /Mask array: ranges of sample values that are
                                 // transparent, on the samples before /Decode
};

// What became of an ICCBased image's profile (GeneralImageData and
// GeneralPicture::profile_state).
enum GeneralProfileState {
    GENERAL_PROFILE_NONE = 0,        // not an ICCBased image (nor Indexed over one)
    GENERAL_PROFILE_CARRIED = 1,     // the profile's bytes are handed on
    GENERAL_PROFILE_TOO_LARGE = 2,   // the profile reaches GENERAL_MAX_PROFILE_BYTES:
                                     // dropped
    GENERAL_PROFILE_NOT_CARRIED = 3, // dropped: unreadable, not a profile of the
                                     // image's components, or a CMYK one whose samples
                                     // become RGB by the plain formula
};

// Profiles of this size and above are not carried (GENERAL_PROFILE_TOO_LARGE).
const size_t GENERAL_MAX_PROFILE_BYTES = 4u << 20;

// The images a page draws, each once, in drawing order.
struct GeneralPage {
    GeneralImage* images = nullptr;  // `count` entries (heap block)
    int count = 0;
    int inline_images = 0;           // inline images whose dictionary cannot be
                                     // read, skipped
    int forms_too_deep = 0;          // Form XObjects beyond GENERAL_MAX_FORM_DEPTH
};

// Lists the images page `page_index` (0-based) draws: its content streams
// scanned by the reader's own content scanner (general/content_scanner.h),
// q/Q/cm tracked (the saved states kept up to a few thousand deep), `Do` of
// an image and each inline image listed at its first drawing with the
// count of its drawings, `Do` of a Form XObject followed (its /Matrix
// applied, its own resources or the drawer's) up to GENERAL_MAX_FORM_DEPTH
// levels; then the normal appearance (/AP /N, the state /AS names) of each
// annotation that is neither hidden nor NoView, placed on its /Rect as a
// form. A content (a page's streams, a form) read once with the same
// resources is not read again for the document: pages sharing one are
// listed from what it gave.
//   page   receives the list (written; free it with general_free_page)
// Result: GENERAL_OK, GENERAL_NO_SUCH_PAGE, GENERAL_PAGE_CONTENT (a content
//   larger than 64 MiB decoded, or one libqpdf cannot read; what was read
//   before the fault is not delivered), GENERAL_CONTENT_BUDGET,
//   GENERAL_NO_MEMORY, GENERAL_INTERNAL.
int general_read_page(GeneralDocument& document, int page_index, GeneralPage& page,
                      GeneralError& error);

void general_free_page(GeneralPage& page);

// ---- Image data ----------------------------------------------------------------------

// Everything the decoding of one image needs, with no libqpdf object in
// it: safe to hand to another thread.
struct GeneralImageData {
    GeneralImage facts;
    // The stored bytes, decrypted but not decoded (heap block).
    unsigned char* data = nullptr;
    size_t size = 0;
    // The generic filters before the image filter (or the whole chain for
    // GENERAL_KIND_SAMPLES), as PDF text: "/Filter" and "/DecodeParms"
    // values for a stream that holds `data`; empty when there are none.
    char* filter_text = nullptr;      // heap block, zero-terminated, or null
    char* parms_text = nullptr;       // heap block, zero-terminated, or null
    // Indexed: the palette as stored, `palette_size` bytes (heap block): up
    // to palette_high + 1 colours of the base space's components each.
    unsigned char* palette = nullptr;
    size_t palette_size = 0;
    int palette_high = 0;
    // /Decode: `decode_count` numbers (0 when absent: the default).
    double decode[8] = {};
    int decode_count = 0;
    // CCITT parameters from /DecodeParms of the fax filter.
    long long ccitt_k = 0;
    long long ccitt_columns = 1728;
    long long ccitt_rows = 0;
    bool ccitt_black_is_1 = false;
    bool ccitt_byte_align = false;
    bool ccitt_end_of_line = false;      // /EndOfLine
    bool ccitt_end_of_block = true;      // /EndOfBlock
    long long ccitt_damaged_rows = 0;    // /DamagedRowsBeforeError
    // JBIG2: the decoded /JBIG2Globals stream (heap block), or null.
    unsigned char* jbig2_globals = nullptr;
    size_t jbig2_globals_size = 0;
    // The mask (facts.mask_kind). A mask stream (/SMask or a /Mask stream):
    // its stored bytes, decrypted but not decoded (heap block, or null when
    // its coding is not GENERAL_KIND_SAMPLES), and its generic filters as
    // PDF text as filter_text and parms_text are (heap blocks or null); its
    // size, depth and kind are in facts.mask_*.
    unsigned char* mask_data = nullptr;
    size_t mask_size = 0;
    char* mask_filter_text = nullptr;
    char* mask_parms_text = nullptr;
    // The mask stream's /Decode (`mask_decode_count` 0: the default [0 1]).
    double mask_decode[2] = {};
    int mask_decode_count = 0;
    // An /SMask's /Matte: the colour, in the image's components, the image
    // was pre-multiplied with (`matte_count` 0: none).
    double matte[4] = {};
    int matte_count = 0;
    // A /Mask array: `color_key_count` numbers, a low and a high sample value
    // for each component.
    long long color_key[8] = {};
    int color_key_count = 0;
    // An ICCBased image's profile (heap block of `profile_size` bytes, or
    // null) and what became of it (GENERAL_PROFILE_*).
    unsigned char* profile = nullptr;
    size_t profile_size = 0;
    int profile_state = GENERAL_PROFILE_NONE;

    // A colour space converted by this reader's formulas (Lab, Separation,
    // DeviceN), alone or as the base of Indexed; GENERAL_SPACE_PLAIN for
    // the other spaces, whose fields below are left as they are.
    int space = GENERAL_SPACE_PLAIN;
    // The components of such a space (of the base, for Indexed): 3 for Lab,
    // 1 for Separation, the colourants of DeviceN.
    int space_components = 0;
    int tint_special = GENERAL_TINT_TRANSFORM;
    // Separation and DeviceN: the alternate space's family (gray, RGB,
    // CMYK), or GENERAL_COLOUR_RGB with `alternate_lab` for Lab.
    int alternate_family = GENERAL_COLOUR_UNKNOWN;
    bool alternate_lab = false;
    // Lab (the space, or the alternate): /WhitePoint, and /Range of a* and b*.
    double lab_white[3] = {0.9505, 1, 1.089};
    double lab_range[4] = {-100, 100, -100, 100};
    // The tint transform of Separation and DeviceN, flattened
    // (pdf_functions.h): function 0 the transform, the functions it
    // stitches after it; their numbers and their tables' and programs'
    // bytes in two pools. Heap blocks, or null.
    PdfFunction* functions = nullptr;
    int function_count = 0;
    double* function_numbers = nullptr;
    size_t function_number_count = 0;
    unsigned char* function_bytes = nullptr;
    size_t function_byte_count = 0;
};

// Copies image `image_index` of a page's list out of the document. An
// inline image's dictionary comes expanded (full key, filter and colour
// space names, a named colour space resolved through the resources) and its
// data copied as the content holds it.
//   page   the list general_read_page delivered for this document (read)
//   data   receives the bytes and facts (written; free with
//          general_free_image_data)
// Result: GENERAL_OK, GENERAL_NO_SUCH_PAGE, GENERAL_IMAGE_UNSUPPORTED (its
//   kind is GENERAL_KIND_UNSUPPORTED, or its colour space is not read
//   here), GENERAL_IMAGE_DATA (the stored bytes cannot be read),
//   GENERAL_NO_MEMORY, GENERAL_INTERNAL.
int general_fetch_image(GeneralDocument& document, const GeneralPage& page, int image_index,
                        GeneralImageData& data, GeneralError& error);

void general_free_image_data(GeneralImageData& data);

// Tells whether image `image_index` of a page's list is a JPEG whose file
// is a run of the document's own bytes, so that it can be written from
// there without a copy: what general_fetch_image copies and
// general_convert_image hands back for it are then exactly bytes
// `offset`..`offset` + `length` of the memory the document was opened from.
// That holds, and the answer is true, only for a document opened with
// general_open_memory, not encrypted, on which libqpdf gave no warning so
// far (no repaired cross-reference, no recovered stream length); an image
// of the kind GENERAL_KIND_JPEG whose only filter is DCTDecode, not
// Indexed, with no /F; in an object the cross-reference gives an offset in
// the file, whose "N G obj" and dictionary are followed by "stream" and a
// line feed or a carriage return and line feed, and whose /Length (as
// libqpdf read it) ends right before "endstream"; and at least one byte.
// Every other case, and any failure inside libqpdf, answers false (nothing
// thrown): general_fetch_image is then the way.
//   page    the list general_read_page delivered for this document (read)
//   offset  receives the first byte's place in the memory (written)
//   length  receives the byte count (written)
bool general_image_span(GeneralDocument& document, const GeneralPage& page, int image_index,
                        size_t& offset, size_t& length);

// What general_convert_image delivers.
enum GeneralPictureForm {
    GENERAL_PICTURE_JPEG = 1,   // `bytes` are a JPEG file (.jpg)
    GENERAL_PICTURE_JPX = 2,    // `bytes` are a JPEG 2000 file or stream (.jp2)
    GENERAL_PICTURE_TIFF = 3,   // `bytes` are a TIFF file (.tif)
    GENERAL_PICTURE_SAMPLES = 4 // `bytes` are rows of samples, top row first
};

// A converted image. For GENERAL_PICTURE_SAMPLES: `channels` 1 (gray) or 3
// (RGB); `depth` 1 (black and white, 8 pixels a byte, most significant bit
// first, 0 black and 1 white), 8, or 16 (two bytes a sample, high byte
// first; the high byte alone is the 8-bit value); each row `row_bytes`
// bytes, padded with zero bits to a whole byte.
struct GeneralPicture {
    int form = 0;
    unsigned char* bytes = nullptr;  // heap block
    size_t size = 0;
    long long width = 0;
    long long height = 0;
    int channels = 0;
    int depth = 0;
    size_t row_bytes = 0;
    bool from_cmyk = false;          // converted from CMYK by the plain formula
    // Rows that decoded from the image's data, top first: `height` for a
    // whole image, fewer with GENERAL_IMAGE_PARTIAL (the rest filled).
    long long rows_decoded = 0;
    // The image's mask as alpha values, one byte a pixel (0 transparent,
    // 255 opaque), `width` bytes a row, top row first, at the image's size
    // (a mask of another size resampled to it, nearest neighbour); heap
    // block of `alpha_size` bytes, or null when the image has no mask or
    // its mask cannot be read (`mask_unread`). Delivered for copied JPEG
    // and JPEG 2000 files too, whose bytes it does not change.
    unsigned char* alpha = nullptr;
    size_t alpha_size = 0;
    int mask_kind = GENERAL_MASK_NONE;
    bool mask_unread = false;        // a mask the image has, not delivered: coded
                                     // as JPEG or another way not decoded here,
                                     // or its data cannot be decoded
    // The image's ICC profile to carry with its samples (heap block of
    // `profile_size` bytes, or null) and what became of it.
    unsigned char* profile = nullptr;
    size_t profile_size = 0;
    int profile_state = GENERAL_PROFILE_NONE;
};

// Decodes or wraps the bytes of one image; touches no libqpdf document and
// no shared state (any thread).
//   data     what general_fetch_image delivered (read)
//   picture  receives the result (written; free with general_free_picture)
// DCT and JPX bytes come out as they are stored (after the generic filters
// before them are decoded). Samples: gray and RGB of 1 to 16 bits are
// delivered at 8 bits (16 kept), /Decode applied; Indexed expanded through
// its palette; CMYK turned into RGB as R = 255(1-C)(1-K) and so on; Lab,
// Separation and DeviceN by their own conversions (general_colour.h) into
// the gray or RGB of their family, 16 bits kept for 16-bit samples of gray
// and RGB families; masks, 1-bit gray and JBIG2 as 1-bit black and white.
// CCITT data is wrapped
// byte for byte into a TIFF with the parameters of /DecodeParms where the
// TIFF's tags tell it exactly, and else decoded to 1-bit samples (rows it
// does not hold answered as short samples are, below).
// Samples whose data ends early, or is damaged partway, keep every row that
// decoded; the rest of their bytes are zero before the conversion (as the
// Tarnel reader's pages read a short Flate stream), and the answer is
// GENERAL_IMAGE_PARTIAL with the picture delivered (free it as any) and the
// reason "K of N rows decoded: WHY"; data of which no whole row decodes is
// GENERAL_IMAGE_DATA.
// Result: GENERAL_OK, GENERAL_IMAGE_PARTIAL, GENERAL_IMAGE_UNSUPPORTED,
//   GENERAL_IMAGE_DATA,
//   GENERAL_IMAGE_TOO_LARGE, GENERAL_NO_MEMORY, GENERAL_INTERNAL,
//   GENERAL_MODULE_MISSING (a record made without general_fetch_image, in
//   a process where the module cannot be loaded).
int general_convert_image(const GeneralImageData& data, GeneralPicture& picture,
                          GeneralError& error);

void general_free_picture(GeneralPicture& picture);

// ---- Bookmarks -----------------------------------------------------------------------

// One bookmark: its title's bytes as the PDF string holds them (a text
// string: PDFDocEncoding, or UTF-16BE after FE FF) and the page it goes to.
struct GeneralOutline {
    unsigned char* title = nullptr;  // heap block, `title_size` bytes, or null
    int title_size = 0;
    int depth = 1;                   // 1 for a top-level bookmark
    int page_index = -1;             // 0-based; -1 when it goes to no page
};

struct GeneralOutlines {
    GeneralOutline* entries = nullptr;  // `count` entries in pre-order (heap block)
    int count = 0;
};

// Reads the bookmarks: the outline items from the catalog's /Outlines,
// each indirect item once (loops and shared kids end), at most 200000
// items and 64 levels; the destinations direct, named (the catalog's
// /Dests, or the /Dests name tree through libqpdf's name tree helper), or
// in GoTo actions. libqpdf's outline helper is not used: it builds its
// whole tree at once, and a looped outline makes that tree huge.
//   outlines  receives the list (written; free with general_free_outlines)
// Result: GENERAL_OK (also for a document without bookmarks: count 0),
//   GENERAL_OUTLINES, GENERAL_NO_MEMORY, GENERAL_INTERNAL.
int general_read_outlines(GeneralDocument& document, GeneralOutlines& outlines,
                          GeneralError& error);

void general_free_outlines(GeneralOutlines& outlines);

// Writes a title as a hex string token ("<FEFF...>") into `buffer`
// (`capacity` bytes), so that decode_text_string (pdf/text_string.h) reads
// it as it reads a Tarnel title. Result: the token's length, or -1 when it
// does not fit (with its terminator).
int general_title_token(const GeneralOutline& outline, char* buffer, int capacity);

#endif
