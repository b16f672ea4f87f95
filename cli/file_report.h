// What the command line tells of one file's run: the record of what it
// reports to and learns on the way (FileReport), the reasons of a file or
// page that failed (reasons.cpp) and the lines of its pages, listings and
// progress (page_lines.cpp).
#ifndef VEXLOR_CLI_FILE_REPORT_H
#define VEXLOR_CLI_FILE_REPORT_H

#include "cli/messages.h"
#include "cli/streams.h"
#include "extract/run.h"
#include "texts/text_catalog.h"

// Runs with at least this many pages show a progress line on a terminal.
const int PROGRESS_MIN_PAGES = 4;

// Failed pages a run names one by one on standard error without -v (about
// a screenful); the rest are counted in one line at the end.
const int FAILED_PAGE_LINES = 20;

// Room for one formatted reason: a name and the text around it.
const int REASON_SIZE = NAME_BUFFER_SIZE + 512;

// Everything one file's run reports to, and what it learns on the way.
struct FileReport {
    CliStream* out;       // page lines, listings, JSON
    CliStream* err;
    const char* file;
    int language;
    bool verbose;
    bool progress;
    bool listing;
    bool any_pdf;       // -a: JSON lines name the reader of every page
    bool json;
    bool header_printed;
    int pages_done;
    int pages_written;
    int pages_empty;      // pages that draw no image (PAGE_EMPTY)
    int pages_in_range;   // 0 until the first page is reported
    bool failure_lines;   // name each failed page on standard error
    int failures_named;   // failed pages named (or held) so far
    int failures_unnamed; // failed pages past FAILED_PAGE_LINES
    bool progress_shown;  // the progress line is on the screen, unended
    const char* progress_name;  // the file the progress line names (a run of
                                // several files), or null
    // Failed pages held back until a page is written: a run in which no
    // page is written says so in one line instead (see run_file). Null
    // when the block could not be had; the lines are then printed at once.
    struct HeldFailure {
        int page_index;
        PageOutcome outcome;
        int code;
        int system_error;
        char name[NAME_BUFFER_SIZE];
    }* held;
    int held_count;
    int first_page;       // the range as asked for
    int last_page;
    // The first page that failed, for the reason line of a run in which
    // no page was written.
    int failed_page;      // 0 when none failed
    PageOutcome failed_outcome;
    int failed_code;
    int failed_system_error;
    char failed_name[NAME_BUFFER_SIZE];
};

// ---- Reasons (reasons.cpp) -----------------------------------------------------------

// Formats one reason: the text `id` with `subject` (a file or folder name)
// and `number` filled in.
void format_reason(char* buffer, CliText id, int language, const char* subject, int number = 0);

// Prints one reason line, "vexlor: " and `reason`, on standard error; and
// its JSON object when the run prints JSON, with the failure's code and
// stage, and the reason without the file name that its "file" holds.
void print_reason(const FileReport& report, const char* reason, FileFailure failure);

// A refusal of the command line's own checks, with its code and stage,
// followed by the system's own words for the failure when there are any
// (": Permission denied").
void report_refusal(const FileReport& report, CliText id, const char* subject,
                    const char* system_reason = nullptr);

// The reason of a failed page with its output name filled in, followed by
// the system's own words when a file could not be made or written
// (`system_error`, platform_last_error's number; 0 when none was told).
void format_page_reason(char* buffer, PageOutcome outcome, int code, int language,
                        const char* output_name, int system_error);

// Prints the reason of a run that stopped before the page loop, told by
// the stage of its ReadError and the code's name in that stage; `hint`
// ends it with the hint that -a reads the file. A run that stopped in the
// cross-reference, page tree or outline reader gives its JSON line the
// reader's own code (the one its reason shows) with the reader's stage;
// any other the run's code.
void report_run_failure(const FileReport& report, int result, bool outline_names, bool hint,
                        const RunReport& run);

// Prints one catalogue message as one line: the message box's lines
// joined by " / " ("Complete / But Partly"), so that scripts read one
// line whatever the outcome.
void print_message(CliStream& out, TextId id, int language);

// True once a write to standard output or standard error has failed.
bool streams_failed(const CliStream& out, const CliStream& err);

// Prints the reason line of a failed standard output on standard error,
// once: "vexlor: write error on standard output: REASON". Nothing is
// printed when standard error failed too (there is nowhere to print it),
// nor when the reader of a pipe went away (EPIPE, where SIGPIPE is ignored
// or does not exist): that ends a run as quietly as SIGPIPE's own default.
void report_write_failure(CliStream& out, CliStream& err, int language);

// ---- Page lines (page_lines.cpp) --------------------------------------------------------

// The run's observer (a PageObserver over a FileReport): counts the page,
// prints its line (-v, --list, --json), its failure line on standard error,
// and the progress line.
void observe_page(void* context, const PageEvent& page);

// Once the file's run is over: ends the progress line, drops the failure
// lines still held back (a run that wrote no page says so in one line of
// its own instead) and counts the failed pages that were not named.
void end_page_lines(FileReport& report);

#endif
