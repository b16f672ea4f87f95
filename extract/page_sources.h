// The choice of a file's reader, made once, where the file is opened: the
// file's bytes are read once (load_document), and every source reads those
// bytes; nothing opens the input by its path again.
//
// Three sources of the one PageSource record come out of it:
//   - the Tarnel reader's (READ_TARNEL, and READ_ANY_PDF when it locates a
//     page of the range);
//   - the general reader's, for the whole file (READ_GENERAL, and
//     READ_ANY_PDF when the Tarnel reader refuses the file before its pages
//     or locates no page of the range);
//   - the two together (READ_ANY_PDF otherwise): the Tarnel reader's pages,
//     and the general reader's images of each page the Tarnel reader cannot
//     locate, the general reader opened over the same bytes when such a
//     page is first met.
#ifndef VEXLOR_EXTRACT_PAGE_SOURCES_H
#define VEXLOR_EXTRACT_PAGE_SOURCES_H

#include "extract/general_pages.h"
#include "extract/page_source.h"
#include "extract/run.h"
#include "pdf/document.h"

// A file opened for its page loop: everything its source reads, owned here
// and given back when it goes.
struct OpenedPages {
    Document document;        // the file's bytes, and the Tarnel reader's view of them
    TarnelPages tarnel;       // the Tarnel reader's walk
    PageSource tarnel_source;
    GeneralPages* general = nullptr;  // the general reader's document, or null
    // The two readers together: the run's request and settings (which the
    // general reader is opened with), whether the general reader could not
    // be opened (every page it is asked for then keeps the Tarnel reader's
    // failure), the page handed out last, whether it is the general
    // reader's, and its next image and image count there.
    const RunRequest* request = nullptr;
    const RunSettings* settings = nullptr;
    bool general_refused = false;
    int page = -1;
    bool in_general = false;
    int next_image = 0;
    int image_count = 0;
    // What the page loop reads: the source and its range (0-based).
    PageSource source;
    int first = 0;
    int last = -1;

    OpenedPages() = default;
    OpenedPages(const OpenedPages&) = delete;
    OpenedPages& operator=(const OpenedPages&) = delete;
    ~OpenedPages();
};

// Opens the file of `request` for its page loop as `settings` say:
// `report` (emptied first) receives what was found
// before the pages. Result: 0 with opened.source and the range set, or the
// run's code for a file that stops before its pages (RUN_CANNOT_OPEN,
// RUN_CANNOT_LOAD, RUN_BROKEN_XREF, RUN_INFO_NOT_LISTED,
// RUN_INFO_NOT_OPENED, RUN_PRODUCER_REFUSED, RUN_BROKEN_PAGE_TREE,
// RUN_PAGE_OUT_OF_RANGE, RUN_GENERAL_REFUSED), with report.error telling
// its stage and code.
int open_page_source(const RunRequest& request, const RunSettings& settings,
                     OpenedPages& opened, RunReport& report);

#endif
