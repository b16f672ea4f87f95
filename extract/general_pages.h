// The general reader's page source: the pages of any PDF that libqpdf
// opens, through general/general_reader.h, handed to the driver's page
// loop with the same naming, workers, writers, observer and outcomes as the
// Tarnel reader's pages. Built with the general reader (Linux); a build
// without it has general_pages_absent.cpp, whose open answers
// RUN_GENERAL_REFUSED.
//
// A page hands out one image after another, in the order its content
// stream draws them; its images are listed and their stored bytes fetched
// on the calling thread (which alone touches the libqpdf document), and
// converted on the workers (general_convert_image, which touches nothing
// shared): JPEG, JPEG 2000 and TIFF-wrapped CCITT images are copied as
// files (.jpg, .jp2, .tif), the others written from their samples by the
// bitmap or PNG writer (16-bit samples kept in a 16-bit PNG; a bitmap takes
// their high bytes). A JPEG that is a run of the file's own bytes is a
// stored file, written from there. Inline images and the images of
// annotations' appearances are images of the page like the others. A page
// that draws no image is one failed page (PAGE_GENERAL_NO_IMAGE); one past
// the file's content budget fails with PAGE_GENERAL_CONTENT_BUDGET.
#ifndef VEXLOR_EXTRACT_GENERAL_PAGES_H
#define VEXLOR_EXTRACT_GENERAL_PAGES_H

#include "extract/page_source.h"
#include "extract/run.h"

#include <cstddef>

// The general reader's document and the walk over its pages (opaque).
struct GeneralPages;

// What open_general_pages reads: the file's bytes (alive and unchanged
// until the pages are closed), the file's name (for libqpdf's messages),
// the password (null or empty: none) and whether the bookmarks are read
// (for outline naming).
struct GeneralOpening {
    const Byte* file = nullptr;
    std::size_t file_size = 0;
    const char* path = nullptr;
    const char* password = nullptr;
    bool read_outlines = false;
};

// Opens the document of `opening` into `pages` (null after a failure).
// Result: 0, or RUN_GENERAL_REFUSED with report.error {STAGE_GENERAL, the
// reader's code} and report.reader_reason its reason (a document of no
// page answers GENERAL_PAGE_TREE; unreadable bookmarks GENERAL_OUTLINES,
// with report.outline_unreadable set). report.page_count is set once the
// document opens.
int open_general_pages(const GeneralOpening& opening, GeneralPages*& pages, RunReport& report);

// Closes what open_general_pages opened. Null is accepted.
void close_general_pages(GeneralPages* pages);

// After the page loop: true when the reader's process stopped while the
// pages were read (its code GENERAL_READER_STOPPED), with report.error
// {STAGE_GENERAL, that code} and report.reader_reason how it ended. The
// pages handed out before it stopped were done as any; none after it.
bool general_pages_stopped(const GeneralPages& pages, RunReport& report);

// The document's page count.
int general_pages_count(const GeneralPages& pages);

// Makes `source` hand out every image of pages `first`..`last` (0-based,
// first <= last) of `pages`, which lives as long as the source is used.
void general_page_source(GeneralPages& pages, int first, int last, PageSource& source);

// Locates image `image_index` (0-based) of page `page_index` into `image`
// (emptied by the caller), with image.image_count the images the page
// draws (1 for a page that cannot be listed or draws none). Result: 0, or
// the page's locate code. For a source that hands out some pages of the
// general reader among others' (extract/page_sources.cpp).
int general_locate_image(GeneralPages& pages, int page_index, int image_index, PageImage& image);

// The general source's other routines, for such a source.
int general_source_convert(const PageImage& image, int flate_format, SourcePicture& picture);
long long general_source_cost(const PageImage& image, int flate_format);
int general_source_describe(const PageImage& image, int flate_format, SourcePicture& picture);
void general_source_release(PageImage& image);

#endif
