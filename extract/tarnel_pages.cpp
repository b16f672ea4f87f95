// The Tarnel reader's page source (see page_source.h): the pages of the
// PageList in order, each page's one image located in Tarnel's layout; a
// JPEG page written from its stream where it stands, a Flate page decoded
// on a worker.
#include "extract/page_source.h"

#include "extract/bitmap_writer.h"
#include "extract/flate_page.h"
#include "extract/inflate.h"
#include "extract/png_writer.h"
#include "pdf/text_lines.h"

// Hands the driver's page loop its pages by moving a cursor forward through the document's page
// lines. tarnel_page_source sets the cursor to the first line and fills in the callbacks. Each
// tarnel_next_page call moves it to the line of the page it hands out and keeps that place in
// page_line, which tarnel_locate_page reads, so a page must be located before the next is asked
// for.
static bool tarnel_next_page(void* context, int& page_index)
{
    TarnelPages& walk = *static_cast<TarnelPages*>(context);
    if (walk.ended || walk.next_index > walk.last_index)
        return false;
    const Byte* pages_end = walk.document->pages_end();
    page_index = walk.next_index++;
    const Byte* line_begin = nullptr;
    const Byte* line_end = nullptr;
    while (walk.line_index < page_index && next_line(walk.line, pages_end, line_begin, line_end))
        ++walk.line_index;
    walk.page_line = walk.line;
    // This page is still handed out; only the next call answers false.
    if (walk.line >= pages_end)
        walk.ended = true;
    return true;
}

// The stream is read where it stands in the document, which nothing
// changes during the page loop: a JPEG page is written from there and a
// Flate page decoded from there, without a copy of its own.
int tarnel_locate_page(void* context, PageImage& image)
{
    const TarnelPages& walk = *static_cast<const TarnelPages*>(context);
    int result = locate_document_page(*walk.document, walk.page_line, image);
    image.stored_file = result == 0 && image.filter_kind == FILTER_DCT;
    return result;
}

// A Flate page's samples for its writer: decode_flate_page's answer, with
// no samples when the writer refuses the page's layout (the writer then
// answers its code). A failure for want of memory, and any failure to
// build the file from the samples for the same want, is tried again on the
// calling thread.
int tarnel_convert_image(const PageImage& image, int flate_format, SourcePicture& picture)
{
    picture.samples = true;
    picture.width = image.width;
    picture.height = image.height;
    picture.bits = image.bits_per_component;
    picture.gray = image.gray;
    picture.retry_building = true;
    FlateStream page;
    page.stream = image.stream;
    page.length = image.length;
    page.width = image.width;
    page.height = image.height;
    page.bits = image.bits_per_component;
    page.gray = image.gray;
    page.layout = check_flate_layout(flate_format, image.width, image.height,
                                     image.bits_per_component, image.gray);
    // A PNG page's rows are filtered in the samples' own block.
    if (flate_format == FLATE_AS_PNG && page.layout == 0)
        page.room = png_filter_room(image.width, image.height, image.bits_per_component,
                                    image.gray);
    FlateSamples decoded;
    int result = decode_flate_page(page, decoded);
    picture.bytes = decoded.samples;
    picture.size = static_cast<std::size_t>(decoded.length);
    picture.room = static_cast<std::size_t>(decoded.capacity);
    picture.decode_calls = decoded.decode_calls;
    picture.largest_decode_buffer = decoded.largest_buffer;
    picture.short_of_memory = result == PAGE_NO_DECODE_BUFFER ||
                              result == INFLATE_NO_STATE ||
                              result == INFLATE_NO_INPUT_CHUNK || result == INFLATE_NO_OUTPUT_CHUNK;
    return result;
}

// Its decode block (the one decode_flate_page asks for) and what its
// writer holds besides while it streams the file: for a bitmap one piece
// (at most the file); for a PNG file a byte a row of room in the samples'
// block, where the rows are filtered, and their compressed form, counted
// as at most four times the page's stream (the page's own data compressed
// the same samples) and never more than the filtered rows. 0 for a page
// that fails before asking for either.
long long tarnel_image_cost(const PageImage& image, int flate_format)
{
    int layout = check_flate_layout(flate_format, image.width, image.height,
                                    image.bits_per_component, image.gray);
    long long decode = flate_page_block_bytes(image.length, image.width, image.height,
                                              image.bits_per_component, image.gray, layout);
    if (layout != 0)
        return decode;
    const long long width = image.width;
    const long long height = image.height;
    const int bits = image.bits_per_component;
    const bool one_bit_gray = image.gray != 0 && bits == 1;
    long long output = 0;
    if (flate_format == FLATE_AS_PNG) {
        long long row = image.gray != 0 ? (width * bits + 7) / 8 : 3 * width;
        long long filtered = (row + 1) * height;
        long long compressed = 4 * static_cast<long long>(image.length);
        if (compressed > filtered)
            compressed = filtered;
        // Rows converted (RGB below 8 bits) are filtered in a block of
        // their own.
        long long room = png_filter_room(image.width, image.height, bits, image.gray);
        output = (room > 0 ? height : filtered) + compressed;
    } else {
        long long row = one_bit_gray ? (width + 7) / 8 : 3 * width;
        long long file = (row + 3) / 4 * 4 * height + 62;
        long long piece = static_cast<long long>(IMAGE_PIECE_BYTES);
        output = file < piece ? file : piece;
    }
    return decode + output;
}

static void tarnel_release_image(PageImage&)
{
}

void tarnel_page_source(const Document& document, int first, int last, TarnelPages& pages,
                        PageSource& source)
{
    pages = TarnelPages{};
    pages.document = &document;
    pages.next_index = first;
    pages.last_index = last;
    pages.line = document.pages_begin();
    source = PageSource{};
    source.context = &pages;
    source.next_page = tarnel_next_page;
    source.locate_page = tarnel_locate_page;
    source.convert_image = tarnel_convert_image;
    source.image_cost = tarnel_image_cost;
    source.release_image = tarnel_release_image;
    source.page_count = document.page_count;
    source.outlines = reinterpret_cast<const OutlineEntry*>(document.outlines.data);
    source.outline_count = document.outline_count;
}
