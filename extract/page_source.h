// Where the page loop takes its pages from: a page source, one record of
// calls and their context that every reader fills. The driver's loop
// (naming, the workers, the writers, the observer, the outcomes) asks a
// source for the pages of the range one after another, for what each
// holds, and for each image that is not written as it is stored, for its
// file or samples; it never asks which reader it holds. The readers'
// sources: the Tarnel reader's (tarnel_page_source, below), the general
// reader's (extract/general_pages.h) and the two together
// (extract/page_sources.h, which also chooses among them).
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
// bits, where `wide` says so: two bytes a sample, high byte first, written
// as a 16-bit PNG, or through their high bytes as a bitmap; without it the
// writers answer for the depth as for any page). Samples may be null with `size` 0
// for an image whose writer refuses its layout: the writer then answers its
// own code for it.
struct SourcePicture {
    bool samples = false;
    const char* extension = nullptr;  // copied files: ".jpg", ".jp2" or ".tif"
    Byte* bytes = nullptr;            // heap block (platform/heap.h), the driver's to free
    std::size_t size = 0;
    std::size_t room = 0;             // samples: the bytes of that block when more than
                                      // `size` (room the PNG writer filters the rows in)
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    int32_t gray = 0;
    bool wide = false;
    // What the conversion cost, for the run's diagnostics: decoder calls
    // and the largest decode buffer asked for.
    int decode_calls = 0;
    long long largest_decode_buffer = 0;
    // Set when a failure of this conversion, or of the building of its file
    // from its samples, may be only that a worker could not get memory the
    // calling thread alone might get: the page is then decoded again there.
    bool short_of_memory = false;
    bool retry_building = false;
    // Samples of which only some rows decoded, the rest filled: the page's
    // code for it (PAGE_GENERAL_PARTIAL) and what it tells; 0 and empty for
    // a whole picture. The page is written, and told as written partly.
    int partial_code = 0;
    char partial_reason[PARTIAL_REASON_SIZE] = {};
    // The image's mask as alpha values, one byte a pixel at its size (0
    // transparent, 255 opaque), rows top to bottom: a heap block, the
    // driver's to free, or null (no mask, or one that could not be read:
    // `mask_unread`). Also for a copied file, whose bytes it leaves alone.
    Byte* alpha = nullptr;
    std::size_t alpha_size = 0;
    int mask_kind = 0;                // MASK_NONE, MASK_SMASK, ... (page_stages.h)
    bool mask_unread = false;
    // The colour profile to carry in the file (heap block, the driver's to
    // free, or null) and what became of it (PROFILE_NONE, ...).
    Byte* profile = nullptr;
    std::size_t profile_size = 0;
    int profile_use = 0;
};

// PageSource::describe_image's answer for an image it cannot describe
// without converting it.
const int DESCRIBED_BY_CONVERTING = 1;

struct PageSource {
    void* context = nullptr;
    // Hands out the next page of the range, in ascending order, into
    // `page_index` (0-based); a page that draws several images is handed
    // out once for each (the same page_index again, PageImage::image_number
    // counting up). Result: false when the range is done. Called on the
    // calling thread only.
    bool (*next_page)(void* context, int& page_index) = nullptr;
    // What the page handed out last holds, in `image` (emptied first): its
    // image's facts and either its file's bytes where they stand
    // (PageImage::stored_file; they stay there, unchanged, until the run
    // ends) or what convert_image needs. Result: 0, or the page's code of
    // the locate stage (PAGE_LOCATE_FAILED). Called on the calling thread,
    // before the next page is handed out.
    int (*locate_page)(void* context, PageImage& image) = nullptr;
    // For an image that is not a stored file: turns it into `picture` on a
    // worker (any thread; it touches nothing but the image, its record and
    // the heap), for Flate pages written in `flate_format`. Result: 0, or
    // the page's code of the decode stage (PAGE_DECODE_FAILED).
    int (*convert_image)(const PageImage& image, int flate_format, SourcePicture& picture) =
        nullptr;
    // For a run that writes nothing: what convert_image would deliver for
    // an image, told from its facts alone and without decoding anything
    // (`picture` gets `samples` with width, height, bits, gray and wide, or
    // a copied file's extension; no bytes). Result: 0; the decode stage's
    // code of a refusal that the facts tell (a depth not read, a size over
    // the limit); or DESCRIBED_BY_CONVERTING for an image the source tells
    // only by converting it. Null for a source whose images a listing
    // converts as a run does.
    int (*describe_image)(const PageImage& image, int flate_format, SourcePicture& picture) =
        nullptr;
    // The bytes an image to convert may hold at once while it is in flight
    // (its decode blocks, and what its writer holds besides while it
    // streams the file), told from its facts alone, for the workers'
    // memory budget.
    long long (*image_cost)(const PageImage& image, int flate_format) = nullptr;
    // Gives back what locate_page obtained for an image (its record), on
    // the calling thread, once the page is done or dropped.
    void (*release_image)(PageImage& image) = nullptr;
    // What the names of the pages are made from: the document's page count
    // (for the digits of the numbered names) and its outline table (entry
    // 0 the root; null when none was read) of `outline_count` entries.
    int page_count = 0;
    const OutlineEntry* outlines = nullptr;
    int outline_count = 0;
};

// The state of the Tarnel reader's source: the walk over the Document's
// PageList that hands out the pages of the range in order. Pages come in
// ascending order, so one walk finds every page's line; a tree that lists
// a million pages is not walked from its first line a million times.
struct TarnelPages {
    const Document* document = nullptr;
    int next_index = 0;    // the next page to hand out
    int last_index = -1;   // the range's last page
    const Byte* line = nullptr;  // the start of line `line_index`, or the list's end
    int line_index = 0;
    bool ended = false;    // the list ended: no page is handed out any more
    const Byte* page_line = nullptr;  // the line of the page handed out last
};

// Makes `source` hand out pages `first`..`last` (0-based, first <= last)
// of `document`, whose page tree (and outline tree, when read) is read,
// with `pages` as its state; both live as long as the source is used. A
// "/Count" larger than the tree: every page past the list's last line
// fails the same way (LOCATE_NO_PAGE_LINE), so the first of them is handed
// out and the rest of the range is not (up to two thousand million of
// them). JPEG pages are stored files; Flate pages are decoded by its
// convert_image (tarnel_convert_image).
void tarnel_page_source(const Document& document, int first, int last, TarnelPages& pages,
                        PageSource& source);

// The Tarnel source's routines, for a source that hands out the Tarnel
// reader's pages among others (extract/page_sources.cpp).
int tarnel_locate_page(void* context, PageImage& image);
int tarnel_convert_image(const PageImage& image, int flate_format, SourcePicture& picture);
long long tarnel_image_cost(const PageImage& image, int flate_format);

#endif
