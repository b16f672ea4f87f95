// The Tarnel reader's page source (see page_source.h).
#include "extract/page_source.h"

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

static int tarnel_locate_page(void* context, PageImage& image)
{
    const TarnelPages& walk = *static_cast<const TarnelPages*>(context);
    return locate_document_page(*walk.document, walk.page_line, image);
}

void tarnel_page_source(const Document& document, int first, int last, TarnelPages& pages,
                        PageSource& source)
{
    pages.document = &document;
    pages.next_index = first;
    pages.last_index = last;
    pages.line = document.pages_begin();
    pages.line_index = 0;
    pages.ended = false;
    pages.page_line = nullptr;
    // The source borrows pages, and pages borrows document, so both must outlive it.
    source.context = &pages;
    source.next_page = tarnel_next_page;
    source.locate_page = tarnel_locate_page;
    source.page_count = document.page_count;
    source.outlines = reinterpret_cast<const OutlineEntry*>(document.outlines.data);
    source.outline_count = document.outline_count;
    source.convert_image = nullptr;
    source.release_image = nullptr;
}
