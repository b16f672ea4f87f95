// Where the page loop takes its pages from: a page source, a record of
// calls and their context. The driver's loop (naming, the workers, the
// writers, the observer, the outcomes) asks a source for the pages of the
// range one after another and for what each holds; the Tarnel reader's
// source (tarnel_page_source) reads them from a Document's PageList, and a
// reader of another layout can hand pages to the same loop by filling the
// same record.
#ifndef VEXLOR_EXTRACT_PAGE_SOURCE_H
#define VEXLOR_EXTRACT_PAGE_SOURCE_H

#include "extract/image_locator.h"
#include "pdf/document.h"
#include "pdf/outlines.h"

#include <cstddef>

// What a source's convert_image delivers for one image: either a whole
// file to write as it is (a JPEG, JPEG 2000 or TIFF file; `extension` says
// which), or rows of samples that the bitmap or PNG writer writes as it
// writes a decoded Flate image (`bits` 1, 8 or 16, `gray` 1 or 0, rows
// byte-aligned, most significant bits first, 1-bit samples 0 black; 16
// bits: two bytes a sample, high byte first, written as a 16-bit PNG, or
// through their high bytes as a bitmap).
struct SourcePicture {
    bool samples;
    const char* extension;  // copied files: ".jpg", ".jp2" or ".tif"
    Byte* bytes;            // heap block (platform/heap.h), the driver's to free
    std::size_t size;
    int32_t width;
    int32_t height;
    int32_t bits;
    int32_t gray;
};

struct PageSource {
    void* context;
    // Hands out the next page of the range, in ascending order, into
    // `page_index` (0-based). Result: false when the range is done. Called
    // on the calling thread only.
    bool (*next_page)(void* context, int& page_index);
    // What the page handed out last holds: its image's facts and its
    // stream bytes where they stand (a JPEG stream is written as it is, a
    // Flate stream decoded), in `image` (emptied first). Result: 0, or the
    // page's code of the locate stage (PAGE_LOCATE_FAILED). Called on the
    // calling thread, before the next page is handed out; the bytes stay
    // where they are, unchanged, until the run ends.
    int (*locate_page)(void* context, PageImage& image);
    // What the names of the pages are made from: the document's page count
    // (for the digits of the numbered names) and its outline table (entry
    // 0 the root; null when none was read) of `outline_count` entries.
    int page_count;
    const OutlineEntry* outlines;
    int outline_count;
    // Null for a source whose images are stream bytes (the Tarnel reader's).
    // Otherwise: a page handed out once for each image it draws (the same
    // page_index again, PageImage::image_number counting up), and for an
    // image that locate_page gave a `converted` record, convert_image turns
    // it into `picture` on a worker (any thread; it touches nothing but the
    // record and the heap). Result: 0, or the page's code of the decode
    // stage (PAGE_DECODE_FAILED). release_image frees the record, on the
    // calling thread, once the page is done or dropped.
    int (*convert_image)(void* image, SourcePicture& picture);
    void (*release_image)(void* image);
};

// The state of the Tarnel reader's source: the walk over the Document's
// PageList that hands out the pages of the range in order. Pages come in
// ascending order, so one walk finds every page's line; a tree that lists
// a million pages is not walked from its first line a million times.
struct TarnelPages {
    const Document* document;
    int next_index;    // the next page to hand out
    int last_index;    // the range's last page
    const Byte* line;  // the start of line `line_index`, or the list's end
    int line_index;
    bool ended;        // the list ended: no page is handed out any more
    const Byte* page_line;  // the line of the page handed out last
};

// Makes `source` hand out pages `first`..`last` (0-based, first <= last)
// of `document`, whose page tree (and outline tree, when read) is read,
// with `pages` as its state; both live as long as the source is used. A
// "/Count" larger than the tree: every page past the list's last line
// fails the same way (-1), so the first of them is handed out and the rest
// of the range is not (up to two thousand million of them).
void tarnel_page_source(const Document& document, int first, int last, TarnelPages& pages,
                        PageSource& source);

#endif
