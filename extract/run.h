// The driver's interface: how a run is asked for (RunSettings), what it
// found (RunReport) and what it tells of each page (PageObserver).
//
// extract_pages_with loads a PDF, reads its cross-reference data and page
// tree and writes each page's image of the requested range next to the PDF
// (or under output_base): a DCT stream unchanged as ".jpg", a Flate image
// decoded as ".bmp" (or ".png", see RunSettings::flate_format). The caller
// owns every record a run reads or fills: the settings, the report and the
// record of the names written (WrittenNames); the run owns only what it
// obtains, and frees it before it answers.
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

// The codes of extract_pages that its callers tell apart (the list at
// extract_pages below describes every code).
const int RUN_CANNOT_OPEN = -1;
const int RUN_CANNOT_LOAD = -4;
const int RUN_BROKEN_XREF = -8;
const int RUN_BROKEN_PAGE_TREE = -11;
const int RUN_PAGE_OUT_OF_RANGE = -12;
const int RUN_PAGES_FAILED = -13;
const int RUN_INFO_NOT_LISTED = -14;
const int RUN_INFO_NOT_OPENED = -15;
const int RUN_PRODUCER_REFUSED = -16;
const int RUN_STOPPED = -17;
const int RUN_GENERAL_REFUSED = -18;

// Longest reason of the general reader a report keeps, terminator included.
const int READER_REASON_SIZE = 256;

// A second reader for the pages of a Tarnel file that the Tarnel reader
// cannot locate (RunSettings::fallback): the command line's -a sets the
// general reader's (extract/general_pages.h). Its routines are called on
// the calling thread, but convert_image, which runs on the workers.
struct PageFallback {
    void* context;
    // Locates image `image_index` (0-based) of page `page_index` into
    // `image` (emptied by the caller), with image.image_count the images
    // the page draws. Result: 0, or the page's locate code.
    int (*locate_image)(void* context, int page_index, int image_index, PageImage& image);
    int (*convert_image)(void* image, SourcePicture& picture);
    void (*release_image)(void* image);
};

// How a run is to be done: set by the caller, passed const, never changed
// by the run. A zeroed record (RunSettings{}) is a plain run: numbered
// names, bitmaps, files written, one worker per processor, no stop.
struct RunSettings {
    // Name each page after the first bookmark that points to it.
    bool outline_naming;
    // Do everything but write: names are made and checked as for a real
    // run, without creating anything, and the observer hears what each page
    // would give.
    bool write_nothing;
    // FLATE_AS_BMP or FLATE_AS_PNG.
    int flate_format;
    // How many workers decode the pages of the range: 0 one per processor
    // (platform_core_count), 1 the calling thread alone, in page order, with
    // no thread started; N that many threads (at most MAX_WORKERS, and no
    // more than the range has pages from its first Flate page on). Only
    // Flate pages are decoded by workers, and the workers start when the
    // first of them is met: a range without one starts none. Whatever the
    // number, a run writes the same files and answers the same codes, and
    // the observer hears the same calls in the same order.
    int jobs;
    // Null, or a flag that another thread may set while the run lasts: the
    // page loop looks at it before it starts each page of the range, and
    // once it is set writes no further page (pages the workers decoded
    // ahead are dropped, never written in part) and the run answers
    // RUN_STOPPED.
    const std::atomic<bool>* stop_requested;
    // Null, or the reader of the pages the Tarnel reader cannot locate: a
    // page whose image it does not find in its layout is handed to it, and
    // written from what it finds when it locates the page's first image
    // (or the page draws several); else the page fails as it would have.
    const PageFallback* fallback;
};

// What a run found, filled by the run from its start (which empties it)
// and read by the caller afterwards; the observer, called on the calling
// thread, may read it while the run lasts (the range fields are set before
// the first page).
struct RunReport {
    // Whether a file was written (never in a run that writes nothing).
    bool any_page_written;
    // Set when a run with outline naming stopped because the outline tree
    // could not be read although the page tree can: the same run without
    // outline naming would extract the pages.
    bool outline_unreadable;
    // The document's page count, once the page tree is read (0 before).
    int page_count;
    // The producer of a document refused with -16 (RUN_PRODUCER_REFUSED),
    // as describe_producer gives it; empty when it cannot be told.
    char refused_producer[PRODUCER_TEXT_SIZE];
    // The code of the first page of the range that failed (0: none).
    int first_failure;
    // Why the run stopped before its page loop (STAGE_NONE when it did not).
    ReadError error;
    // For a run stopped by -14 (RUN_INFO_NOT_LISTED) or -15
    // (RUN_INFO_NOT_OPENED): the code behind it, lookup_object_offset's or
    // open_object's (pdf/xref_reader.h); 0 otherwise. Read by tests only.
    int info_code;
    // For STAGE_GENERAL: the general reader's one-line reason (empty else).
    char reader_reason[READER_REASON_SIZE];
    // The filter of the last page of the range that got as far as it
    // (FILTER_FLATE when none did), set as each page is done.
    int filter_kind;
    // The page range of the loop (0-based, first <= last) and the digit
    // count of its numbered names, set before the first page (an empty
    // range, 0 and -1, until then).
    int range_first;
    int range_last;
    int digit_count;
    // Diagnostics: how many times the Flate decoder was called (at most
    // once a page; never for a page refused by its dimensions), the largest
    // decode buffer asked for, in bytes (at most a page's sample bytes), and
    // the number of worker threads started. With workers: the budget of the
    // bytes of the Flate pages in flight, taken when they started (0 when
    // none did); the most bytes the pages in flight were estimated to hold
    // at once (each page's estimate taken from its image before its decode:
    // its decode buffer and its output file); and the pages whose worker
    // could not get their memory, decoded again on the calling thread. Read
    // by tests and benchmarks only.
    int decode_calls;
    long long largest_decode_buffer;
    int workers_started;
    long long memory_budget;
    long long most_bytes_in_flight;
    int pages_retried;
};

// Most worker threads a run starts.
const int MAX_WORKERS = 64;

// What became of one page of the range, for an observer. A failed page's
// code belongs to the stage named here: the locator's codes for
// PAGE_LOCATE_FAILED, the decoder's (or PAGE_NO_DECODE_BUFFER) for
// PAGE_DECODE_FAILED, the bitmap or PNG writer's or the driver's own for
// PAGE_WRITE_FAILED.
enum PageOutcome {
    PAGE_WRITTEN = 0,
    PAGE_LOCATE_FAILED = 1,
    PAGE_DECODE_FAILED = 2,
    PAGE_WRITE_FAILED = 3,
};

// What the run learnt of a page's image, for an observer: each field as far
// as the page got (zeros before its image object was read).
struct PageFacts {
    int32_t image_object;   // the image's object number
    int filter_kind;        // FILTER_DCT or FILTER_FLATE; -1 before the filter is read
    int32_t width;
    int32_t height;
    int32_t bits;           // bits per component
    int32_t gray;           // 1 DeviceGray, 0 DeviceRGB
    int32_t length;         // the stream's /Length in bytes
    long long bytes_written;  // the output file's size; 0 when none was written
    int system_error;       // a file that could not be made or written: the
                            // system's error number (platform_last_error), else 0
    ImageOrigin origin;     // which reader, and what the general reader tells
};

// Called once per page of the range after the page is done: its 0-based
// index, the document's page count, the outcome, the output name (the
// name written, or the name that could not be written; empty when none was
// made), the bookmark title the name was made from (empty for a numbered
// name) and the page's code (0 when written). `context` is passed through
// unchanged. When the page list ends before the range does (a "/Count"
// larger than the tree), the first missing page is reported and the rest,
// which fail alike, are not. `facts` tells what was learnt of the image.
// An observer lets no exception out (the page loop, its workers among it,
// is not made to be unwound): one that may run out of memory outside the
// counted heap catches that itself, as the command line's JSON lines do.
typedef void (*PageObserver)(void* context, int page_index, int page_count, PageOutcome outcome,
                             const char* output_name, const char* title, int code,
                             const PageFacts& facts);

// Extracts pages first_page..last_page (1-based; 0 means the first or the
// last page) of `input_path` as `settings` say, naming outputs after
// `output_base`; `report` receives what the run found (it is emptied
// first). Everything the run obtains is its own and freed before it
// answers; several runs may go on at once on several threads, each with
// its own record of names and report.
// Result:
//   0   every page of the range was written
//   -1  (RUN_CANNOT_OPEN) the input file cannot be opened for reading
//   -4  (RUN_CANNOT_LOAD) the file cannot be loaded (opened, held in memory
//       or read)
//   -8  (RUN_BROKEN_XREF) the cross-reference data cannot be read
//       (report.error tells why; ENCRYPTED_DOCUMENT for an encrypted file)
//   -11 (RUN_BROKEN_PAGE_TREE) the page tree (or, with outline naming, the
//       outline tree) cannot be read, or the document has no page;
//       report.outline_unreadable tells whether the page tree alone could
//       be read
//   -12 (RUN_PAGE_OUT_OF_RANGE) a page number is negative or beyond the
//       page count
//   -13 (RUN_PAGES_FAILED) at least one page of the range failed (some may
//       have been written)
//   -14 (RUN_INFO_NOT_LISTED) the information dictionary is not in the
//       cross-reference text
//   -15 (RUN_INFO_NOT_OPENED) it cannot be opened at its offset
//   -16 (RUN_PRODUCER_REFUSED) the producer is not one of the accepted tools
//   -17 (RUN_STOPPED) settings.stop_requested was set before the last page
//       of the range was started; the pages done before it stay written
// (-2, -3, -5, -6, -7, -9 and -10 once told that a slot array of the run
// record could not be obtained; a run holds no such arrays any more, and
// answers none of them.)
// `observer` may be null; it is called on the calling thread, page after
// page in page order, whatever `jobs` says.
//
// The names of the file's pages are checked against `names`, the record of
// every file the caller has run so far, which the run adds each page's
// name to. A bookmark title that meets a name of the record gives the page
// its numbered name; a numbered name that meets one fails the page with
// PAGE_NAME_TAKEN, so that no file of the record is replaced.
//
// `loaded` may be null. Otherwise, on entry, the bytes of `input_path` as an
// earlier run over it loaded them (read instead of loading the file once
// more), or empty (the file is loaded); it receives, when the run ends, the
// bytes the run read (a heap block or a snapshot, see load_document; empty
// when the file could not be loaded), whatever the run answers, so that
// another run or reader of the same file reads them in turn.
int extract_pages_with(const char* input_path, int first_page, int last_page,
                       const char* output_base, const RunSettings& settings, WrittenNames& names,
                       RunReport& report, PageObserver observer = nullptr,
                       void* observer_context = nullptr, FileBytes* loaded = nullptr);

// The page loop of extract_pages_with on its own, for pages `first`..`last`
// (0-based, first <= last) that `source` hands out (see page_source.h):
// whichever reader the source stands for, the pages are named, decoded,
// written, told to the observer and counted in `report` as
// extract_pages_with does it (which calls this with the Tarnel reader's
// source). `report` is not emptied first; its range fields are set.
// Result: 0, RUN_PAGES_FAILED or RUN_STOPPED.
int extract_pages_from(const PageSource& source, int first, int last, const char* output_base,
                       const RunSettings& settings, WrittenNames& names, RunReport& report,
                       PageObserver observer = nullptr, void* observer_context = nullptr);

// The first steps every run entry (extract_pages_with and the general
// reader's) takes: empties `report` and sets its defaults, then checks that
// `input_path` names a file it can open. Result: 0, or RUN_CANNOT_OPEN with
// report.error set to the load stage's LOAD_CANNOT_OPEN.
int start_run_report(const char* input_path, RunReport& report);

// The 1-based page range `first_page`..`last_page` (0 for either: the first
// or the last page; given in either order) of a document of `page_count`
// pages, as the run entries take it. Result: 0 with `first` <= `last`
// (1-based), or RUN_PAGE_OUT_OF_RANGE with report.error set to the range
// stage's RUN_PAGE_OUT_OF_RANGE.
int resolve_page_range(int first_page, int last_page, int page_count, RunReport& report,
                       int& first, int& last);

// extract_pages_with for the Windows program and other callers of one file:
// the names are checked against a record of its own, made and freed for
// the run; `settings` and `report` as above (a plain run, and no report,
// when left out). The same answers.
int extract_pages(const char* input_path, int first_page, int last_page, const char* output_base,
                  PageObserver observer = nullptr, void* observer_context = nullptr,
                  const RunSettings& settings = RunSettings{}, RunReport* report = nullptr);

// Test support: makes every worker thread a run tries to start after the
// first `count` fail as a thread that the system cannot start does; the
// run then goes on with the workers it has, or on the calling thread alone.
// A negative count (the setting at start-up) switches it off.
void fail_worker_starts_after(int count);

// The bytes the Flate pages in flight of a run with several workers may
// hold together, by its estimates, told when the workers start: half of
// what platform_memory_available says the process may still obtain (1 GiB
// when it tells nothing), or the test's limit (limit_page_memory_budget).
// A page is handed out whenever no other is in flight, whatever its cost.
long long page_memory_budget();

// Test support: every run from now on takes `bytes` as the budget of the
// Flate pages in flight instead of the one it tells from the machine's
// memory (0: one page at a time); negative (the setting at start-up)
// switches it off.
void limit_page_memory_budget(long long bytes);


#endif
