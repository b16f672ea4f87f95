// Page image locator: finds the one image of a page written in the exact
// layout of the image-to-PDF tool this program reads, and copies its stream.
#ifndef VEXLOR_EXTRACT_IMAGE_LOCATOR_H
#define VEXLOR_EXTRACT_IMAGE_LOCATOR_H

#include "extract/page_stages.h"
#include "pdf/document.h"
#include "pdf/scanner.h"

#include <cstdint>

// The codes of locate_page_image, one for each step that can fail, in
// the order of the steps.
const int LOCATE_NO_PAGE_LINE = -1;            // the page list has no line for the page, or
                                               // its number reads as 0
const int LOCATE_PAGE_NOT_LISTED = -2;         // no cross-reference line begins with the
                                               // page's object number, or no offset follows it
// The page offset lies outside the document, or no room is left for
// " 0 obj\n<<\n/Type /Page\n/Parent " after the object number.
const int LOCATE_PAGE_OUTSIDE = -3;
const int LOCATE_PAGE_HEAD_DIFFERS = -4;       // the page object does not continue with that text
// No room for " 0 R\n/Resources << /XObject << /Im0 ".
const int LOCATE_NO_ROOM_FOR_RESOURCES = -5;
const int LOCATE_RESOURCES_DIFFER = -6;        // the resources differ from that text
const int LOCATE_NO_ROOM_FOR_PROCSET = -7;     // no room for the procedure set and the start
                                               // of the media box
// " 0 R >>\n/ProcSet [ /PDF /ImageC ] >>\n/MediaBox [ 0 0 " differs.
const int LOCATE_PROCSET_DIFFERS = -8;
const int LOCATE_MEDIA_BOX_CUT = -9;           // no byte left after the media box width
const int LOCATE_NO_ROOM_FOR_CONTENTS = -10;   // no room for " ]\n/Contents "
const int LOCATE_CONTENTS_DIFFER = -11;        // " ]\n/Contents " differs
const int LOCATE_CONTENTS_NOT_NEXT = -12;      // the content stream is not the object right
                                               // after the image object
const int LOCATE_NO_ROOM_FOR_ENDING = -13;     // no room for the shortest ending of the page
                                               // object
const int LOCATE_NO_ENDING_MATCHES = -14;      // none of the five endings matches (another
                                               // rotation, extra keys)
const int LOCATE_IMAGE_NOT_LISTED = -15;       // no cross-reference line begins with the
                                               // image's object number, or no offset follows it
// The image offset lies outside the document, or no room is left for the
// image object's first line up to /Width.
const int LOCATE_IMAGE_OUTSIDE = -16;
const int LOCATE_IMAGE_HEAD_DIFFERS = -17;     // the image object's first line differs up to
                                               // /Width
const int LOCATE_NO_ROOM_FOR_HEIGHT = -18;     // no room for " /Height "
const int LOCATE_HEIGHT_DIFFERS = -19;         // " /Height " differs
const int LOCATE_NO_ROOM_FOR_BITS = -20;       // no room for "\n/BitsPerComponent "
const int LOCATE_BITS_DIFFER = -21;            // "\n/BitsPerComponent " differs
const int LOCATE_NO_ROOM_FOR_FILTER = -22;     // no room for the filter and colour space
const int LOCATE_FILTER_UNKNOWN = -23;         // the filter is neither /FlateDecode nor
                                               // /DCTDecode in the layout
const int LOCATE_COLOUR_SPACE_UNKNOWN = -24;   // the colour space is neither DeviceGray nor
                                               // DeviceRGB
const int LOCATE_NO_LENGTH = -25;              // "\n/Length " does not follow
const int LOCATE_NO_ROOM_FOR_STREAM = -26;     // no room for " >>\nstream" and its line end
const int LOCATE_STREAM_DIFFERS = -27;         // " >>\nstream" differs
const int LOCATE_DATA_PAST_END = -28;          // the stream data would reach or pass the end
                                               // of the document
const int LOCATE_NO_MEMORY = -29;              // the copy cannot be allocated
const int LOCATE_NEGATIVE_LENGTH = -30;        // the /Length value is negative
const int LOCATE_EMPTY_STREAM = -31;           // the /Length value is 0: an image without data
// "endstream" does not begin where the /Length bytes of data end (after
// the optional end of line).
const int LOCATE_LENGTH_NOT_AT_END = -32;

// What the locator learns of a page's image, each field as far as the page
// got (zeros, and filter_kind -1, before it is read).
struct PageImage {
    const Byte* stream;          // the stream data where it stands in the document
    int32_t length;              // /Length
    int32_t width;
    int32_t height;
    int32_t bits_per_component;
    int32_t gray;                // 1 DeviceGray, 0 DeviceRGB
    int filter_kind;             // FILTER_FLATE or FILTER_DCT; -1 before the filter is read
    int32_t image_object;        // the image's object number (0 before it is named)
    // A source whose pages may draw several images: which one this is
    // (1-based) and how many the page draws; 0 (the Tarnel reader's) or a
    // count of 1 is a page's only image, named without a number.
    int image_number;
    int image_count;
    // Set by a page source (see PageSource) for an image whose stream bytes
    // are its file as it is (a JPEG): written from where they stand, as
    // ".jpg". Else the source's convert_image makes its file or samples.
    bool stored_file;
    // A source's own record of this image for its convert_image (any
    // thread) and its release_image (once the page is done), or null.
    void* converted;
    ImageOrigin origin;  // which reader, and what the general reader tells
};

// Finds the image of page `page_index` (0 for the first page) of
// `document` (its bytes, its cross-reference text, looked up through its
// index when it has one, and its page list) and copies its stream data.
//
// image     out: the fields the locator learns (length for /Length,
//           width, height, bits_per_component, gray: 1 for DeviceGray or 0
//           for DeviceRGB, filter_kind: FILTER_FLATE or FILTER_DCT of
//           run.h, image_object: the image's object number, set to 0 first
//           and then as soon as the page object names it); each is stored
//           as soon as it is read, so a failure can leave some of them set
//           and the others as they were; `stream` is not written
// samples   out: a new heap block holding the stream data as stored
//           (still encoded), owned by the caller; written only when the
//           copy is allocated (null when that fails) and set to null for a
//           negative /Length
//
// The locator reads nothing but its arguments and writes nothing but its
// outputs, so pages can be located on several threads.
//
// Numbers in the objects are read as decimal integers (a sign allowed,
// values beyond 32 bits held at INT32_MAX or INT32_MIN); the media box and
// the parent are passed over unread. The stream data starts after the line
// feed that ends the "stream" line when that line ends in a lone line feed,
// and two bytes after "stream" otherwise (carriage return and line feed).
// The /Length bytes of data must end where "endstream" begins, after an
// optional end of line (carriage return and line feed, a line feed, or a
// carriage return): a stream whose /Length says otherwise is not cut or
// stretched to it, and its page fails.
//
// Result: 0, the copy was made; or a code of locate_page_image
// (LOCATE_NO_PAGE_LINE ... LOCATE_LENGTH_NOT_AT_END).
int locate_page_image(const Document& document, int page_index, PageImage& image,
                      Byte*& samples);

// locate_page_image for the page whose PageList line starts at `page_line`
// (a line of document.pages, found there at once), without a copy: `image`
// is emptied (filter_kind -1) and receives what was learnt, the stream
// where it stands. Result: the codes of locate_page_image but
// LOCATE_NO_MEMORY (nothing is copied).
int locate_document_page(const Document& document, const Byte* page_line, PageImage& image);

#endif
