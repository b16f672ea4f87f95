// Page image locator.
//
// Every page this program reads was written by one image-to-PDF tool, always
// in the same layout: a page object whose only resource is the image /Im0,
// whose content stream is the object right after the image, and which ends
// unrotated or with /Rotate 0, 90, 180 or 270; and an image object whose
// dictionary holds /Type, /Subtype, /Name, /Width and /Height on its first
// line, /BitsPerComponent, /Filter and /ColorSpace on the second and /Length
// on the third, followed by the stream. The locator does not parse PDF
// objects: it compares the fixed pieces of that layout byte for byte and
// reads only the numbers between them. The first piece that differs names
// the result code, so a page written by anything else fails with a code
// that tells where it parted from the layout.
//
// The page's object number comes from the page list (one line per page, the
// page object's number first) and the two byte offsets from the
// cross-reference text (one line per object: number, one space, offset).
// Both look-ups go through the line reader (pdf/text_lines.h). Nothing is
// kept between calls.
#include "extract/image_locator.h"

#include "extract/page_stages.h"
#include "pdf/text_lines.h"
#include "platform/heap.h"

#include <cstddef>
#include <cstring>

// The fixed pieces of the page object, in file order.
static const char PAGE_HEAD[] = " 0 obj\n<<\n/Type /Page\n/Parent ";
static const char PAGE_RESOURCES[] = " 0 R\n/Resources << /XObject << /Im0 ";
static const char PAGE_MEDIA_BOX[] = " 0 R >>\n/ProcSet [ /PDF /ImageC ] >>\n/MediaBox [ 0 0 ";
static const char PAGE_CONTENTS[] = " ]\n/Contents ";

// The accepted endings of the page object, tried in this order. The rotation
// is not used: the image is handed on as stored.
static const char* const PAGE_ENDINGS[] = {
    " 0 R\n>>\nendobj\n",
    " 0 R\n/Rotate 0\n>>\nendobj\n",
    " 0 R\n/Rotate 90\n>>\nendobj\n",
    " 0 R\n/Rotate 180\n>>\nendobj\n",
    " 0 R\n/Rotate 270\n>>\nendobj\n",
};
static const int PAGE_ENDING_COUNT = 5;

// The fixed pieces of the image object, in file order.
static const char IMAGE_HEAD[] = " 0 obj\n<< /Type /XObject /Subtype /Image /Name /Im0 /Width ";
static const char IMAGE_HEIGHT[] = " /Height ";
static const char IMAGE_BITS[] = "\n/BitsPerComponent ";
static const char IMAGE_FLATE[] = " /Filter /FlateDecode /ColorSpace /Device";
static const char IMAGE_DCT[] = " /Filter /DCTDecode /ColorSpace /Device";
static const char IMAGE_GRAY[] = "Gray";
static const char IMAGE_RGB[] = "RGB";
static const char IMAGE_LENGTH[] = "\n/Length ";
static const char IMAGE_STREAM[] = " >>\nstream";
static const char IMAGE_END_STREAM[] = "endstream";

// Bytes that must lie before the document end when a skip stops in front of
// a piece: the piece itself and at least one byte more (see skip_to).
static const std::ptrdiff_t ROOM_PAGE_HEAD = 30;
static const std::ptrdiff_t ROOM_PAGE_RESOURCES = 36;
static const std::ptrdiff_t ROOM_PAGE_MEDIA_BOX = 53;
static const std::ptrdiff_t ROOM_MEDIA_BOX_WIDTH = 1;
static const std::ptrdiff_t ROOM_PAGE_CONTENTS = 13;
static const std::ptrdiff_t ROOM_PAGE_ENDING = 15;  // the shortest ending
static const std::ptrdiff_t ROOM_IMAGE_HEAD = 59;
static const std::ptrdiff_t ROOM_IMAGE_HEIGHT = 9;
static const std::ptrdiff_t ROOM_IMAGE_BITS = 19;
static const std::ptrdiff_t ROOM_IMAGE_FILTER = 45;  // the Flate form and "Gray"
static const std::ptrdiff_t ROOM_IMAGE_STREAM = 12;  // " >>\nstream" and its line end

static const Byte SPACE = 0x20;
static const Byte LINE_FEED = 0x0A;
static const Byte CARRIAGE_RETURN = 0x0D;

// Converts the decimal number at `at` without moving any cursor: white space
// is skipped, then an optional '+' or '-', then the digits up to the first
// other byte. Nothing at or beyond `end` is read.
// Result: the value, 0 when no digit follows, INT32_MAX or INT32_MIN when
// the value lies beyond the 32-bit range. `after` (when not null) receives
// the position just past the last byte taken (the start of the number's
// white space when there are no digits).
static int32_t read_decimal(const Byte* at, const Byte* end, const Byte** after = nullptr)
{
    const Byte* p = at;
    while (p < end && is_white_space(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const Byte* digits = p;
    // 2^31 is the magnitude of INT32_MIN; anything larger is held at it.
    const int64_t limit = static_cast<int64_t>(INT32_MAX) + 1;
    int64_t value = 0;
    while (p < end && is_digit(*p)) {
        value = value * 10 + (*p - '0');
        if (value > limit)
            value = limit;
        ++p;
    }
    if (after)
        *after = p > digits ? p : at;
    if (negative)
        return static_cast<int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// Moves `cursor` forward until it rests on a `stop` byte; a cursor already
// on one stays. Every position looked at must leave more than `room` bytes
// before `end`, so the piece of `room` bytes that is compared next and one
// byte after it lie inside the document.
// Result: true with the cursor on the stop byte; false as soon as that room
// is no longer there (the cursor is then of no use).
static bool skip_to(const Byte*& cursor, const Byte* end, Byte stop, std::ptrdiff_t room)
{
    while (end - cursor > room) {
        if (*cursor == stop)
            return true;
        ++cursor;
    }
    return false;
}

// Compares `text` with the bytes at `cursor`; a comparison that would run
// past `end` is a mismatch.
// Result: true with the cursor moved past the text, or false with the
// cursor unchanged.
static bool match(const Byte*& cursor, const Byte* end, const char* text)
{
    if (!bytes_equal(cursor, end, text))
        return false;
    cursor += std::strlen(text);
    return true;
}

// Tells whether "endstream" begins at `at`, or after one end of line there
// (carriage return and line feed, a line feed, or a carriage return).
// Nothing at or beyond `end` is read.
static bool ends_stream(const Byte* at, const Byte* end)
{
    if (end - at >= 2 && at[0] == CARRIAGE_RETURN && at[1] == LINE_FEED)
        at += 2;
    else if (end - at >= 1 && (at[0] == CARRIAGE_RETURN || at[0] == LINE_FEED))
        at += 1;
    return bytes_equal(at, end, IMAGE_END_STREAM);
}

// Looks `object_number` up in the cross-reference text [begin, end) with
// the line reader: the number that follows the next space on its line.
// Result: true with `offset` set, or false when no line begins with the
// number, or the matching line holds no space with a byte after it.
static bool find_object_offset(const Byte* begin, const Byte* end,
                               const ObjectLineIndex* index, int32_t object_number,
                               int32_t& offset)
{
    const Byte* line_begin = nullptr;
    const Byte* line_end = nullptr;
    int found = find_object_line(begin, end, object_number, line_begin, line_end, index);
    if (found != 0)
        return false;
    const Byte* q = nullptr;
    read_decimal(line_begin, line_end, &q);
    while (q < line_end && *q != SPACE)
        ++q;
    if (line_end - q < 2)
        return false;
    offset = read_decimal(q + 1, line_end);
    return true;
}

// Matches the page object at `cursor` step by step (the codes are those of
// locate_page_image, in image_locator.h) and delivers the image object's
// number.
// Result: 0, or the code of the first step that failed (LOCATE_PAGE_OUTSIDE ..
// LOCATE_NO_ENDING_MATCHES).
static int match_page_object(const Byte* cursor, const Byte* end, int32_t& image_object)
{
    if (!skip_to(cursor, end, SPACE, ROOM_PAGE_HEAD))
        return LOCATE_PAGE_OUTSIDE;
    if (!match(cursor, end, PAGE_HEAD))
        return LOCATE_PAGE_HEAD_DIFFERS;
    // The parent's number is passed over, not read.
    if (!skip_to(cursor, end, SPACE, ROOM_PAGE_RESOURCES))
        return LOCATE_NO_ROOM_FOR_RESOURCES;
    if (!match(cursor, end, PAGE_RESOURCES))
        return LOCATE_RESOURCES_DIFFER;
    image_object = read_decimal(cursor, end);
    if (!skip_to(cursor, end, SPACE, ROOM_PAGE_MEDIA_BOX))
        return LOCATE_NO_ROOM_FOR_PROCSET;
    if (!match(cursor, end, PAGE_MEDIA_BOX))
        return LOCATE_PROCSET_DIFFERS;
    // The media box width and height are passed over, not read.
    if (!skip_to(cursor, end, SPACE, ROOM_MEDIA_BOX_WIDTH))
        return LOCATE_MEDIA_BOX_CUT;
    ++cursor;
    if (!skip_to(cursor, end, SPACE, ROOM_PAGE_CONTENTS))
        return LOCATE_NO_ROOM_FOR_CONTENTS;
    if (!match(cursor, end, PAGE_CONTENTS))
        return LOCATE_CONTENTS_DIFFER;
    if (static_cast<int64_t>(read_decimal(cursor, end)) != static_cast<int64_t>(image_object) + 1)
        return LOCATE_CONTENTS_NOT_NEXT;
    if (!skip_to(cursor, end, SPACE, ROOM_PAGE_ENDING))
        return LOCATE_NO_ROOM_FOR_ENDING;
    for (int i = 0; i < PAGE_ENDING_COUNT; ++i) {
        if (match(cursor, end, PAGE_ENDINGS[i]))
            return 0;
    }
    return LOCATE_NO_ENDING_MATCHES;
}

// locate_page_image and locate_document_page: the page on line
// `page_index` of the page list [pages_begin, document.pages_end()).
// With `samples` the stream data is copied into a new block; without it
// image.stream receives where it stands.
static int locate_image(const Document& document, const Byte* pages_begin, int page_index,
                        PageImage& image, Byte** samples)
{
    const Byte* document_begin = document.begin();
    const Byte* document_end = document.end();
    const Byte* xref_begin = document.xref_begin();
    const Byte* xref_end = document.xref_end();
    const ObjectLineIndex* xref_index = &document.xref_index;
    image.image_object = 0;
    const Byte* line_begin = nullptr;
    const Byte* line_end = nullptr;
    if (!find_line(pages_begin, document.pages_end(), page_index, line_begin, line_end))
        return LOCATE_NO_PAGE_LINE;
    int32_t page_object = read_decimal(line_begin, line_end);
    if (page_object == 0)
        return LOCATE_NO_PAGE_LINE;

    int32_t page_offset = 0;
    if (!find_object_offset(xref_begin, xref_end, xref_index, page_object, page_offset))
        return LOCATE_PAGE_NOT_LISTED;
    if (page_offset < 0 || page_offset >= document_end - document_begin)
        return LOCATE_PAGE_OUTSIDE;
    int32_t image_object = 0;
    int code = match_page_object(document_begin + page_offset, document_end, image_object);
    image.image_object = image_object;
    if (code != 0)
        return code;

    int32_t image_offset = 0;
    if (!find_object_offset(xref_begin, xref_end, xref_index, image_object, image_offset))
        return LOCATE_IMAGE_NOT_LISTED;
    if (image_offset < 0 || image_offset >= document_end - document_begin)
        return LOCATE_IMAGE_OUTSIDE;
    const Byte* end = document_end;
    const Byte* cursor = document_begin + image_offset;
    if (!skip_to(cursor, end, SPACE, ROOM_IMAGE_HEAD))
        return LOCATE_IMAGE_OUTSIDE;
    if (!match(cursor, end, IMAGE_HEAD))
        return LOCATE_IMAGE_HEAD_DIFFERS;
    image.width = read_decimal(cursor, end);
    if (!skip_to(cursor, end, SPACE, ROOM_IMAGE_HEIGHT))
        return LOCATE_NO_ROOM_FOR_HEIGHT;
    if (!match(cursor, end, IMAGE_HEIGHT))
        return LOCATE_HEIGHT_DIFFERS;
    image.height = read_decimal(cursor, end);
    // Whatever else stands on the first line after the height is passed over.
    if (!skip_to(cursor, end, LINE_FEED, ROOM_IMAGE_BITS))
        return LOCATE_NO_ROOM_FOR_BITS;
    if (!match(cursor, end, IMAGE_BITS))
        return LOCATE_BITS_DIFFER;
    image.bits_per_component = read_decimal(cursor, end);
    if (!skip_to(cursor, end, SPACE, ROOM_IMAGE_FILTER))
        return LOCATE_NO_ROOM_FOR_FILTER;
    if (match(cursor, end, IMAGE_FLATE))
        image.filter_kind = FILTER_FLATE;
    else if (match(cursor, end, IMAGE_DCT))
        image.filter_kind = FILTER_DCT;
    else
        return LOCATE_FILTER_UNKNOWN;
    if (match(cursor, end, IMAGE_GRAY))
        image.gray = 1;
    else if (match(cursor, end, IMAGE_RGB))
        image.gray = 0;
    else
        return LOCATE_COLOUR_SPACE_UNKNOWN;
    if (!match(cursor, end, IMAGE_LENGTH))
        return LOCATE_NO_LENGTH;
    int32_t data_length = read_decimal(cursor, end);
    image.length = data_length;
    if (!skip_to(cursor, end, SPACE, ROOM_IMAGE_STREAM))
        return LOCATE_NO_ROOM_FOR_STREAM;
    if (!match(cursor, end, IMAGE_STREAM))
        return LOCATE_STREAM_DIFFERS;

    // The room kept by the skip leaves at least three bytes after "stream".
    // A lone line feed ends the keyword line in one byte; otherwise the line
    // end is taken as carriage return and line feed, two bytes not examined.
    const Byte* data = cursor[0] == LINE_FEED ? cursor + 1 : cursor + 2;
    // At least one byte (the end of line before "endstream") follows the data.
    if (data_length >= 0 && data_length >= end - data)
        return LOCATE_DATA_PAST_END;
    if (data_length < 0) {
        if (samples != nullptr)
            *samples = nullptr;
        return LOCATE_NEGATIVE_LENGTH;
    }
    // A /Length that ends before or after the data would hand on part of
    // an image, or part of what follows it, as the image; an empty stream
    // holds no image at all.
    if (data_length == 0)
        return LOCATE_EMPTY_STREAM;
    if (!ends_stream(data + data_length, end))
        return LOCATE_LENGTH_NOT_AT_END;
    if (samples == nullptr) {
        image.stream = data;
        return 0;
    }
    *samples = static_cast<Byte*>(heap_alloc(static_cast<std::size_t>(data_length)));
    if (*samples == nullptr)
        return LOCATE_NO_MEMORY;
    std::memcpy(*samples, data, static_cast<std::size_t>(data_length));
    return 0;
}

int locate_page_image(const Document& document, int page_index, PageImage& image,
                      Byte*& samples)
{
    return locate_image(document, document.pages_begin(), page_index, image, &samples);
}

int locate_document_page(const Document& document, const Byte* page_line, PageImage& image)
{
    image = PageImage{};
    image.filter_kind = -1;
    // Given the list from the page's line on, with index 0, the locator
    // finds the line at once; the stream is read where it stands.
    return locate_image(document, page_line, 0, image, nullptr);
}
