// The general reader's page source: the pages of any PDF that libqpdf
// opens, through general/general_reader.h, handed to the driver's page
// loop (extract_pages_from) with the same naming, workers, writers,
// observer and outcomes as the Tarnel reader's pages. Linux only, built
// with the general reader (VEXLOR_HAVE_GENERAL).
//
// A page hands out one image after another, in the order its content
// stream draws them; its images are listed and their stored bytes fetched
// on the calling thread (which alone touches the libqpdf document), and
// converted on the workers (general_convert_image, which touches nothing
// shared): JPEG, JPEG 2000 and TIFF-wrapped CCITT images are copied as
// files (.jpg, .jp2, .tif), the others written from their samples by the
// bitmap or PNG writer (16-bit samples kept in a 16-bit PNG; a bitmap takes
// their high bytes). A page that draws no image XObject is one failed page
// (PAGE_GENERAL_NO_IMAGE); its inline images are counted, not extracted.
#ifndef VEXLOR_EXTRACT_GENERAL_PAGES_H
#define VEXLOR_EXTRACT_GENERAL_PAGES_H

#include "extract/run.h"

// extract_pages_with through the general reader: opens `input_path` with
// `password` (null or empty: none), checks the range as the Tarnel run
// does, reads the bookmarks with outline naming, and runs the page loop.
// Result: 0, RUN_CANNOT_OPEN, RUN_GENERAL_REFUSED (report.error is
// {STAGE_GENERAL, the reader's code}, report.reader_reason its reason; a
// document of no page answers GENERAL_PAGE_TREE; unreadable bookmarks with
// outline naming GENERAL_OUTLINES, with report.outline_unreadable set),
// RUN_PAGE_OUT_OF_RANGE, RUN_PAGES_FAILED, RUN_STOPPED.
//
// `file` may hold the file's bytes, read whole already (`file_size` bytes,
// alive and unchanged until the call returns): the document is then read
// from them, not from the file once more, and a JPEG image that is a run of
// them (general_image_span) is written from there instead of through a
// copy. Null: the file at `input_path` is read.
int extract_general_pages(const char* input_path, int first_page, int last_page,
                          const char* output_base, const char* password,
                          const RunSettings& settings, WrittenNames& names, RunReport& report,
                          PageObserver observer = nullptr, void* observer_context = nullptr,
                          const Byte* file = nullptr, std::size_t file_size = 0);

// The general reader as the fallback of a Tarnel run (RunSettings::
// fallback) over the same file: `state` holds what it opens, lazily, at the
// first page it is asked for (`path` and `password` must live as long);
// release_general_fallback frees it after the run.
struct GeneralFallback {
    const char* path;
    const char* password;
    void* document;   // the open GeneralDocument, or null
    bool refused;     // it could not be opened: every page fails as it did
    void* walk;       // the page being read (heap block), or null
};

void general_page_fallback(const char* path, const char* password, GeneralFallback& state,
                           PageFallback& fallback);
void release_general_fallback(GeneralFallback& state);

#endif
