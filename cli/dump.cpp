// The command line's dump mode (see dump.h). It opens the document and
// reads its page tree as the driver does (open_document,
// read_document_pages), then locates each page's image; the Document gives
// every block back when the dump returns.
#include "cli/dump.h"

#include "extract/image_locator.h"
#include "extract/page_stages.h"
#include "pdf/document.h"
#include "pdf/open_document.h"
#include "pdf/outlines.h"
#include "pdf/page_tree.h"
#include "pdf/scanner.h"
#include "pdf/text_lines.h"
#include "pdf/text_string.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"

#include <cstdint>

// Prints a span of reader text as it is, line by line with an indent.
static void print_text(CliStream& out, const Byte* begin, const Byte* end)
{
    bool line_start = true;
    for (const Byte* p = begin; p < end; ++p) {
        if (line_start)
            stream_puts(out, "  ");
        stream_putc(out, *p);
        line_start = *p == '\n';
    }
    if (!line_start)
        stream_putc(out, '\n');
}

static void print_outlines(CliStream& out, const OutlineEntry* table, int count)
{
    stream_printf(out, "outline entries: %d\n", count);
    for (int i = 0; i < count; ++i) {
        const OutlineEntry& entry = table[i];
        // UTF-8 may take three bytes for every two of a UTF-16 title.
        char title[4096];
        int length = -1;
        if (entry.title != nullptr && entry.title_length <= (static_cast<int>(sizeof title) - 2) / 3)
            length = decode_text_string(entry.title, entry.title_length, title,
                                        3 * entry.title_length + 2);
        stream_printf(out, "  %d: depth %d page %d children %d count %d flags %d title ", i,
                     entry.depth, entry.page_index, entry.child_count, entry.open_count,
                     entry.flags);
        if (entry.title == nullptr)
            stream_puts(out, "(none)\n");
        else if (length < 0)
            stream_printf(out, "(undecodable, code %d)\n", length);
        else
            stream_printf(out, "\"%s\"\n", title);
    }
}

int dump_document(const char* path, CliStream& out)
{
    int result = 0;

    Document document;
    ReadError error = {STAGE_NONE, 0};
    int opened = open_document(path, document, error);
    if (opened == DOCUMENT_CANNOT_LOAD) {
        stream_printf(out, "load: failed, code %d\n", error.code);
        return error.code;
    }
    stream_printf(out, "file: %s, %lld bytes\n", path,
                 static_cast<long long>(document.file.size));
    if (opened != 0) {
        stream_printf(out, "cross-reference: failed, code %d\n", error.code);
        return error.code;
    }
    stream_printf(out, "trailer: root %d %d, info %d %d\n", document.root_object,
                 document.root_generation, document.info_object, document.info_generation);
    stream_puts(out, "cross-reference text:\n");
    print_text(out, document.xref_begin(), document.xref_end());

    int page_count = read_document_pages(document, true, error);
    if (page_count >= 0 && read_document_outlines(document, error) != 0)
        page_count = -1;
    if (page_count < 1) {
        // A tree of no page (a "/Count" of 0) is refused without a code.
        int code = page_count == 0 ? 0 : error.code;
        stream_printf(out, "page tree (with outlines): failed, code %d\n", code);
        result = code;
    } else {
        stream_printf(out, "page count: %d\n", page_count);
    }
    const Byte* pages_begin = document.pages_begin();
    const Byte* pages_end = document.pages_end();
    if (pages_begin != nullptr) {
        stream_puts(out, "page list:\n");
        print_text(out, pages_begin, pages_end);
    }
    if (!document.outlines.empty())
        print_outlines(out, reinterpret_cast<const OutlineEntry*>(document.outlines.data),
                       document.outline_count);

    if (pages_begin != nullptr) {
        stream_puts(out, "page images:\n");
        // One walk over the page list: the locator, given the list from a
        // page's line on with index 0, finds that line at once.
        const Byte* next = pages_begin;
        const Byte* line_begin = nullptr;
        const Byte* line_end = nullptr;
        for (int i = 0; out.error == 0 && next_line(next, pages_end, line_begin, line_end); ++i) {
            PageImage image;
            int code = locate_document_page(document, line_begin, image);
            if (code == 0)
                stream_printf(out, "  page %d: %s %s, %d x %d, %d bits, %d bytes\n", i + 1,
                             image.filter_kind == FILTER_DCT ? "DCT" : "Flate",
                             image.gray != 0 ? "gray" : "RGB", image.width, image.height,
                             image.bits_per_component, image.length);
            else
                stream_printf(out, "  page %d: not in the expected layout, code %d\n", i + 1, code);
        }
    }

    return result;
}
