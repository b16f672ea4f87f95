// The command line's dump mode (see dump.h). It calls the reader's routines
// one by one, as the driver does, and frees every block before it returns.
#include "cli/dump.h"

#include "extract/image_locator.h"
#include "extract/page_stages.h"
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
    Byte* document_begin = nullptr;
    Byte* document_end = nullptr;
    Byte* xref_begin = nullptr;
    Byte* xref_end = nullptr;
    Byte* pages_begin = nullptr;
    Byte* pages_end = nullptr;
    OutlineEntry* outlines = nullptr;
    int outline_count = 0;
    PageBox* page_boxes = nullptr;
    NodeBox* node_boxes = nullptr;
    int node_box_count = 0;
    int result = 0;

    scan_error = 0;
    if (!load_document(path, document_begin, document_end)) {
        stream_printf(out, "load: failed, code %d\n", scan_error);
        heap_free(document_begin);
        return scan_error;
    }
    stream_printf(out, "file: %s, %lld bytes\n", path,
                 static_cast<long long>(document_end - document_begin));

    int root_object = -1;
    int root_generation = 0;
    int info_object = 0;
    int info_generation = 0;
    if (!read_xref(document_begin, document_end, xref_begin, xref_end, root_object,
                   root_generation, info_object, info_generation)) {
        stream_printf(out, "cross-reference: failed, code %d\n", scan_error);
        heap_free(document_begin);
        return scan_error;
    }
    stream_printf(out, "trailer: root %d %d, info %d %d\n", root_object, root_generation,
                 info_object, info_generation);
    stream_puts(out, "cross-reference text:\n");
    print_text(out, xref_begin, xref_end);
    // Every page's image is looked up in the cross-reference text twice.
    index_object_lines(xref_begin, xref_end);

    int page_count = read_page_tree(document_begin, document_end, root_object, xref_begin,
                                    xref_end, pages_begin, pages_end, outlines, outline_count,
                                    page_boxes, true, node_boxes, node_box_count);
    if (page_count < 1) {
        stream_printf(out, "page tree (with outlines): failed, code %d\n", scan_error);
        result = scan_error;
    } else {
        stream_printf(out, "page count: %d\n", page_count);
    }
    if (pages_begin != nullptr) {
        stream_puts(out, "page list:\n");
        print_text(out, pages_begin, pages_end);
    }
    if (outlines != nullptr)
        print_outlines(out, outlines, outline_count);

    if (pages_begin != nullptr) {
        stream_puts(out, "page images:\n");
        // One walk over the page list: the locator, given the list from a
        // page's line on with index 0, finds that line at once.
        const Byte* next = pages_begin;
        const Byte* line_begin = nullptr;
        const Byte* line_end = nullptr;
        for (int i = 0; out.error == 0 && next_line(next, pages_end, line_begin, line_end); ++i) {
            Byte* copy = nullptr;
            int32_t length = 0, width = 0, height = 0, bits = 0, gray = 0;
            int filter_kind = FILTER_FLATE;
            int code = locate_page_image(document_begin, document_end, 0, xref_begin, xref_end,
                                         line_begin, pages_end, copy, length, width, height,
                                         bits, gray, filter_kind);
            if (code == 0)
                stream_printf(out, "  page %d: %s %s, %d x %d, %d bits, %d bytes\n", i + 1,
                             filter_kind == FILTER_DCT ? "DCT" : "Flate",
                             gray != 0 ? "gray" : "RGB", width, height, bits, length);
            else
                stream_printf(out, "  page %d: not in the expected layout, code %d\n", i + 1, code);
            heap_free(copy);
        }
    }

    release_object_line_index();
    heap_free(node_boxes);
    heap_free(page_boxes);
    heap_free(outlines);
    heap_free(pages_begin);
    heap_free(xref_begin);
    heap_free(document_begin);
    return result;
}
