// The driver's interface: which file a run reads (RunRequest), how
// (RunSettings), what it found (RunReport) and what it tells of each page
// (PageEvent, to a PageObserver).
//
// extract_file reads a PDF once, chooses the reader of its pages, and
// writes each page's images of the requested range next to the PDF (or
// under output_base). The caller owns every record a run reads or fills:
// the request, the settings, the report and the record of the names
// written (WrittenNames); the run owns only what it obtains, and frees it
// before it answers. The run's steps live in three files: run_entry.cpp
// (the entry and the page loop's set-up), page_stages.cpp (locate, decode
// or convert, name, write) and page_pool.cpp (the workers); the readers'
// sources in page_sources.cpp, tarnel_pages.cpp and general_pages.cpp.
#ifndef VEXLOR_EXTRACT_RUN_H
#define VEXLOR_EXTRACT_RUN_H

#include "extract/outline_names.h"
#include "extract/page_source.h"
#include "extract/page_stages.h"
#include "extract/producers.h"
#include "pdf/outlines.h"
#include "pdf/read_error.h"
#include "pdf/page_tree.h"
#include "pdf/scanner.h"
#include "platform/platform.h"

#include <atomic>

// The codes of a run, each with its meaning; a run answers one of them
// (see extract_file).
const int RUN_CANNOT_OPEN = -1;        // the input file cannot be opened for reading
const int RUN_CANNOT_LOAD = -4;        // the file cannot be loaded (opened, held in memory
                                       // or read)
const int RUN_BROKEN_XREF = -8;        // the cross-reference data cannot be read
                                       // (report.error tells why; ENCRYPTED_DOCUMENT for
                                       // an encrypted file)
const int RUN_BROKEN_PAGE_TREE = -11;  // the page tree (or, with outline naming, the
                                       // outline tree) cannot be read, or the document has
                                       // no page; report.outline_unreadable tells whether
                                       // the page tree alone could be read
const int RUN_PAGE_OUT_OF_RANGE = -12; // a page number is negative or beyond the page count
const int RUN_PAGES_FAILED = -13;      // at least one page of the range failed (some may
                                       // have been written)
const int RUN_INFO_NOT_LISTED = -14;   // the information dictionary is not in the
                                       // cross-reference text
const int RUN_INFO_NOT_OPENED = -15;   // it cannot be opened at its offset
const int RUN_PRODUCER_REFUSED = -16;  // the producer is not one of the accepted tools
const int RUN_STOPPED = -17;           // settings.stop_requested was set before the last
                                       // page of the range was started; the pages done
                                       // before it stay written
const int RUN_GENERAL_REFUSED = -18;   // the general reader refused the file, or its
                                       // process stopped while the pages were read (the
                                       // pages done before stay written; report.error is
                                       // {STAGE_GENERAL, its code}, report.reader_reason
                                       // its reason)

// The general reader's codes of STAGE_GENERAL that a front end words
// itself (the others it shows with report.reader_reason). The same numbers
// as the general reader's own list.
const int GENERAL_STAGE_PASSWORD_NEEDED = -4;  // encrypted, and no password was given
const int GENERAL_STAGE_WRONG_PASSWORD = -5;   // the password given opens nothing

// Longest reason of the general reader a report keeps, terminator included.
const int READER_REASON_SIZE = 256;

// Which readers a run may read a file with.
enum ReaderChoice {
    // The Tarnel reader alone.
    READ_TARNEL = 0,
    // The Tarnel reader, and the general reader for what it cannot read: the
    // whole file when the Tarnel reader refuses it before its pages (another
    // producer, a cross-reference stream, encryption, a page or outline tree
    // it cannot walk) or locates no page of the range; else each page the
    // Tarnel reader cannot locate (written from what the general reader
    // finds when it locates the page's first image, or the page draws
    // several). Available where general_reader_available() says so.
    READ_ANY_PDF = 1,
    // The general reader alone, for every file.
    READ_GENERAL = 2,
};

// True in a build that has the general reader (READ_ANY_PDF, READ_GENERAL).
bool general_reader_available();

// Whether the general reader can be used now: it is loaded on first use,
// from the program's own library folder. Result: 0, or -1 with `reason`
// (`capacity` bytes) naming what is missing (the module, or a library it
// needs, as the system's loader says it).
int general_reader_ready(char* reason, int capacity);

// How a run is to be done: set by the caller, passed const, never changed
// by the run. RunSettings{} is a plain run: numbered names, bitmaps, files
// written, one worker per processor, no stop, the Tarnel reader alone.
struct RunSettings {
    // Name each page after the first bookmark that points to it.
    bool outline_naming = false;
    // Do everything but write: names are made and checked as for a real
    // run, without creating anything, and the observer hears what each page
    // would give.
    bool write_nothing = false;
    // Never replace a file that this run did not write: a page whose name
    // (numbered or from a bookmark) holds something already fails with
    // PAGE_NAME_EXISTS, and nothing of it is written; off, such a file is
    // replaced. A listing reports the same failure without writing.
    bool no_clobber = false;
    // FLATE_AS_BMP or FLATE_AS_PNG.
    int flate_format = FLATE_AS_BMP;
    // Write an image's mask as a file of its own beside the image
    // (NAME-PAGE-K-mask.ext, 8-bit gray or 1-bit, in the image's format and
    // size) instead of the image's alpha channel.
    bool separate_masks = false;
    // How many workers decode the pages of the range: 0 one per processor
    // (platform_core_count), 1 the calling thread alone, in page order, with
    // no thread started; N that many threads (at most MAX_WORKERS, and no
    // more than the range has pages from the first page they take on). The
    // workers decode or convert the pages that need it and, in a run that
    // writes, write each page's file ahead into a file that waits for its
    // name; they start when the first such page is met (a listing of JPEG
    // pages starts none). Whatever the number, a run writes the same files
    // and answers the same codes, and the observer hears the same calls in
    // the same order.
    int jobs = 0;
    // Null, or a flag that another thread may set while the run lasts: the
    // page loop looks at it before it starts each page of the range, and
    // once it is set writes no further page (pages the workers decoded
    // ahead are dropped, never written in part) and the run answers
    // RUN_STOPPED.
    const std::atomic<bool>* stop_requested = nullptr;
    // The readers the file may be read with.
    ReaderChoice reader = READ_TARNEL;
    // The user or owner password the general reader opens an encrypted
    // file with (null or empty: none).
    const char* password = nullptr;
    // Write an image object that several pages of the file draw once, for
    // the first page that draws it; each later page that draws it is told
    // as PAGE_SAME with that page's name (and, when the first page could
    // not be written, the next page that draws it writes it in its own
    // name). Off, every page writes the images it draws.
    bool unique = false;
};

// What a run found, filled by the run from its start (which empties it)
// and read by the caller afterwards; the observer, called on the calling
// thread, may read it while the run lasts (the range fields are set before
// the first page).
struct RunReport {
    // Whether a file was written (never in a run that writes nothing).
    bool any_page_written = false;
    // Set when a run with outline naming stopped because the outline tree
    // could not be read although the page tree can: the same run without
    // outline naming would extract the pages.
    bool outline_unreadable = false;
    // Set when the run stopped before its pages because the Tarnel reader
    // refuses the file's layout (its cross-reference data, encryption, its
    // producer, its page or outline tree): a file the general reader would
    // be given under READ_ANY_PDF. Not for a file that is not a PDF at all,
    // cannot be read, or a range beyond the pages.
    bool layout_refused = false;
    // The document's page count, once the page tree is read (0 before).
    int page_count = 0;
    // The producer of a document refused with -16 (RUN_PRODUCER_REFUSED),
    // as describe_producer gives it; empty when it cannot be told.
    char refused_producer[PRODUCER_TEXT_SIZE] = {};
    // The code of the first page of the range that failed (0: none).
    int first_failure = 0;
    // Why the run stopped before its page loop (STAGE_NONE when it did not).
    ReadError error = {STAGE_NONE, 0};
    // For a run stopped by -14 (RUN_INFO_NOT_LISTED) or -15
    // (RUN_INFO_NOT_OPENED): the code behind it, lookup_object_offset's or
    // open_object's (pdf/xref_reader.h); 0 otherwise.
    int info_code = 0;
    // For STAGE_GENERAL: the general reader's one-line reason (empty else).
    char reader_reason[READER_REASON_SIZE] = {};
    // The filter of the last page of the range that got as far as it
    // (FILTER_FLATE when none did), set as each page is done.
    int filter_kind = FILTER_FLATE;
    // The page range of the loop (0-based, first <= last) and the digit
    // count of its numbered names, set before the first page (an empty
    // range, 0 and -1, until then).
    int range_first = 0;
    int range_last = -1;
    int digit_count = 0;
    // Diagnostics, for tests and benchmarks: how many times the Flate
    // decoder was called (at most once a page; never for a page refused by
    // its dimensions), the largest decode buffer asked for, in bytes (at
    // most a page's sample bytes), and the number of worker threads
    // started. With workers: the budget of the bytes of the pages in flight,
    // taken when they started (0 when none did); the most bytes the pages in
    // flight were estimated to hold at once (each page's estimate taken from
    // its image before its decode: its decode buffer and its output file);
    // and the pages whose worker could not get their memory, decoded again
    // on the calling thread.
    int decode_calls = 0;
    long long largest_decode_buffer = 0;
    int workers_started = 0;
    long long memory_budget = 0;
    long long most_bytes_in_flight = 0;
    int pages_retried = 0;
};

// What became of one page of the range, for an observer. A failed page's
// code belongs to the stage named here: the locator's codes for
// PAGE_LOCATE_FAILED, the decoder's (or PAGE_NO_DECODE_BUFFER) for
// PAGE_DECODE_FAILED, the bitmap or PNG writer's or the driver's own for
// PAGE_WRITE_FAILED.
//
// Two outcomes are neither written nor failed, and leave a run complete:
// PAGE_EMPTY, a page of the general reader that draws no image (the
// locator's PAGE_GENERAL_NO_IMAGE; no name, code 0), and PAGE_SAME, with
// RunSettings::unique, a page whose image an earlier page of the file
// wrote (or, in a listing, would write) under the output name told (code
// 0, nothing written for it).
enum PageOutcome {
    PAGE_WRITTEN = 0,
    PAGE_LOCATE_FAILED = 1,
    PAGE_DECODE_FAILED = 2,
    PAGE_WRITE_FAILED = 3,
    PAGE_EMPTY = 4,
    PAGE_SAME = 5,
};

// True for the outcomes of a page that failed (not PAGE_WRITTEN,
// PAGE_EMPTY or PAGE_SAME).
inline bool page_failed(PageOutcome outcome)
{
    return outcome == PAGE_LOCATE_FAILED || outcome == PAGE_DECODE_FAILED ||
           outcome == PAGE_WRITE_FAILED;
}

// What the run learnt of a page's image, for an observer: each field as far
// as the page got (zeros before its image object was read).
struct PageFacts {
    int32_t image_object = 0;   // the image's object number
    int filter_kind = 0;        // FILTER_DCT, FILTER_FLATE, ...; -1 before the filter is read
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;           // bits per component
    int32_t gray = 0;           // 1 DeviceGray, 0 DeviceRGB
    int32_t length = 0;         // the stream's /Length in bytes
    long long bytes_written = 0;  // the output file's size; 0 when none was written
    int system_error = 0;       // a file that could not be made or written: the
                                // system's error number (platform_last_error), else 0
    ImageOrigin origin = {};    // which reader, and what the general reader tells
    // A page written partly (its image's data ends early or is damaged
    // partway): its code (PAGE_GENERAL_PARTIAL), which is also the event's,
    // and what it tells ("12 of 23 rows decoded: ..."); 0 and empty else.
    int partial_code = 0;
    char partial_reason[PARTIAL_REASON_SIZE] = {};
};

// One page of the range once it is done, as an observer hears it: its
// 0-based index, the document's page count, the outcome, the output name
// (the name written, or the name that could not be written; empty when none
// was made), the bookmark title the name was made from (empty for a
// numbered name), the page's code (0 when written whole; for a page written
// partly, PAGE_WRITTEN with facts.partial_code) and what was learnt of its
// image.
struct PageEvent {
    int page_index;
    int page_count;
    PageOutcome outcome;
    const char* output_name;
    const char* title;
    int code;
    const PageFacts& facts;
    // The name of the image's mask file, written or that would be written
    // (separate masks), or null.
    const char* mask_name;
};

// Called once per page of the range after the page is done, with
// `context` passed through unchanged. When the page list ends before the
// range does (a "/Count" larger than the tree), the first missing page is
// reported and the rest, which fail alike, are not. An observer lets no
// exception out (the page loop, its workers among it, is not made to be
// unwound): one that may run out of memory outside the counted heap
// catches that itself, as the command line's JSON lines do.
typedef void (*PageObserver)(void* context, const PageEvent& page);

// Which file a run reads and where its names go: pages first_page..
// last_page (1-based; 0 means the first or the last page; either order) of
// `input_path`, named after `output_base`, told to `observer` (may be
// null; called on the calling thread, page after page in page order,
// whatever the workers) with `observer_context`.
struct RunRequest {
    const char* input_path = nullptr;
    int first_page = 0;
    int last_page = 0;
    const char* output_base = nullptr;
    PageObserver observer = nullptr;
    void* observer_context = nullptr;
};

// Runs one file as `request` and `settings` say: reads the file once,
// chooses its reader (open_page_source, extract/page_sources.h), and
// writes each page's images: a DCT stream unchanged as ".jpg", a Flate
// image decoded as ".bmp" (or ".png"), the general reader's other images
// as it gives them. `report` receives what the run found (it is emptied
// first). Everything the run obtains is its own and freed before it
// answers; several runs may go on at once on several threads, each with
// its own record of names and report.
//
// The names of the file's pages are checked against `names`, the record of
// every file the caller has run so far, which the run adds each page's
// name to. A bookmark title that meets a name of the record gives the page
// its numbered name; a numbered name that meets one fails the page with
// PAGE_NAME_TAKEN, so that no file of the record is replaced.
//
// Result: 0 when every page of the range was written (or is PAGE_EMPTY or
// PAGE_SAME), or one of the RUN_ codes above.
int extract_file(const RunRequest& request, const RunSettings& settings, WrittenNames& names,
                 RunReport& report);

// extract_file for the Windows program and other callers of one file: the
// names are checked against a record of its own, made and freed for the
// run; `settings` and `report` as above (a plain run, and no report, when
// left out). The same answers.
int extract_pages(const char* input_path, int first_page, int last_page, const char* output_base,
                  PageObserver observer = nullptr, void* observer_context = nullptr,
                  const RunSettings& settings = RunSettings{}, RunReport* report = nullptr);

// The page loop of extract_file on its own, for pages `first`..`last`
// (0-based, first <= last) that `source` hands out (see page_source.h):
// whichever reader the source stands for, the pages are named, decoded,
// written, told to the observer of `request` and counted in `report` as
// extract_file does it (request.input_path and the page numbers are not
// read). `report` is not emptied first; its range fields are set.
// Result: 0, RUN_PAGES_FAILED or RUN_STOPPED.
int extract_pages_from(const PageSource& source, int first, int last, const RunRequest& request,
                       const RunSettings& settings, WrittenNames& names, RunReport& report);

// Most worker threads a run starts.
const int MAX_WORKERS = 64;

#endif
