// The command line front end over the extraction driver.
//
//   vexlor [options] FILE.pdf...
//   vexlor -r [options] FOLDER...
//
// Each PDF is one extraction run, one after another, as the Windows program
// makes it. A run of one file prints the same final message as the Windows
// program (in UTF-8), with a one-line reason when the run stopped before any
// page was tried, and optionally one line per page. A run of several files
// ends with a summary line for each file that was not complete (every file
// with -v) and a total. --list writes nothing and shows what a run would
// write; --json prints one JSON object per page instead of the page lines.
//
// Every write to standard output and standard error is answered (see
// streams.h): once one fails, the run stops before its next file and ends
// with exit code 2 and a one-line reason, so that a manifest or listing
// cut short is never taken for a whole one.
#include "cli/cli.h"

#include "cli/dump.h"
#include "cli/inputs.h"
#include "cli/json_lines.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/streams.h"

#include "extract/outline_names.h"
#include "extract/output_names.h"
#include "pdf/page_tree.h"
#include "extract/png_writer.h"
#include "extract/run.h"
#ifdef VEXLOR_HAVE_GENERAL
#include "extract/general_pages.h"
#include "general/general_reader.h"
#endif
#include "pdf/scanner.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"
#include "platform/platform.h"
#include "platform/text_conversion.h"
#include "texts/text_catalog.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Runs with at least this many pages show a progress line on a terminal.
const int PROGRESS_MIN_PAGES = 4;

// Failed pages a run names one by one on standard error without -v (about
// a screenful); the rest are counted in one line at the end.
const int FAILED_PAGE_LINES = 20;

// Room for one formatted reason: a name and the text around it.
const int REASON_SIZE = NAME_BUFFER_SIZE + 512;

// Folders the command line created for -d for one file, deepest last, so
// that a run that stops before its first page can take them away again.
struct CreatedFolders {
    static const int MOST = 64;
    char* paths[MOST];
    int count;
};

// Creates `path` and its missing parents, noting each folder made in
// `created`. Result: 0 or -1. Folder parts are found by directory_part,
// which knows the system's separators and, on Windows, steps over the
// second byte of a double-byte character (which may be a backslash).
int make_directories(const char* path, CreatedFolders& created, int depth = 0)
{
    if (platform_is_directory(path))
        return 0;
    if (depth > CreatedFolders::MOST)
        return -1;
    std::size_t length = std::strlen(path);
    if (length > static_cast<std::size_t>(MAX_NAME_LENGTH))
        return -1;
    char parent[NAME_BUFFER_SIZE];
    std::memcpy(parent, path, length + 1);
    // Without its trailing separators, so that its folder part is shorter.
    while (length > 1 && platform_is_path_separator(parent[length - 1]))
        parent[--length] = '\0';
    std::size_t folder = static_cast<std::size_t>(directory_part(parent));
    if (folder > 0 && folder < length) {
        parent[folder] = '\0';
        if (make_directories(parent, created, depth + 1) != 0)
            return -1;
    }
    bool existed = platform_name_exists(path);
    if (platform_make_directory(path) != 0)
        return -1;
    if (!existed && created.count < CreatedFolders::MOST) {
        std::size_t size = std::strlen(path) + 1;
        char* copy = static_cast<char*>(heap_alloc(size));
        if (copy != nullptr) {
            std::memcpy(copy, path, size);
            created.paths[created.count++] = copy;
        }
    }
    return 0;
}

// Removes the folders of `created` that are still empty, deepest first, when
// `remove` is true, and forgets them.
void forget_created_folders(CreatedFolders& created, bool remove)
{
    while (created.count > 0) {
        char* path = created.paths[--created.count];
        if (remove)
            platform_remove_empty_directory(path);
        heap_free(path);
    }
}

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

// Formats one reason: the text `id` with `subject` (a file or folder name)
// and `number` filled in.
void format_reason(char* buffer, CliText id, int language, const char* subject, int number = 0)
{
    std::snprintf(buffer, REASON_SIZE, cli_text(id, language), subject, number);
}

// Prints one reason line, "vexlor: " and `reason`, on standard error; and
// its JSON object when the run prints JSON, with the failure's code and
// stage, and the reason without the file name that its "file" holds.
void print_reason(const FileReport& report, const char* reason, FileFailure failure)
{
    stream_printf(*report.err, "vexlor: %s\n", reason);
    if (report.json) {
        const char* own = reason;
        std::size_t length = std::strlen(report.file);
        if (std::strncmp(reason, report.file, length) == 0 && reason[length] == ':' &&
            reason[length + 1] == ' ')
            own = reason + length + 2;
        print_json_file_failure(*report.out, report.file, failure.code, failure.stage, own);
    }
}

// The same for the reason `id` of the catalogue, filled in, and followed
// by the system's own words for the failure when there are any
// (": Permission denied").
void report_reason(const FileReport& report, CliText id, const char* subject, FileFailure failure,
                   int number = 0, const char* system_reason = nullptr)
{
    char reason[REASON_SIZE];
    format_reason(reason, id, report.language, subject, number);
    if (system_reason != nullptr && system_reason[0] != '\0') {
        std::size_t used = std::strlen(reason);
        std::snprintf(reason + used, sizeof reason - used, ": %s", system_reason);
    }
    print_reason(report, reason, failure);
}

// A refusal of the command line's own checks, with its code and stage.
void report_refusal(const FileReport& report, CliText id, const char* subject,
                    const char* system_reason = nullptr)
{
    report_reason(report, id, subject, refusal_failure(id), 0, system_reason);
}

// The reason of a failed page with its output name filled in, followed by
// the system's own words when a file could not be made or written
// (`system_error`, platform_last_error's number; 0 when none was told).
void format_page_reason(char* buffer, PageOutcome outcome, int code, int language,
                        const char* output_name, int system_error)
{
    const char* text = page_reason(outcome, code, language);
    char words[256];
    words[0] = '\0';
    if (system_error != 0 && outcome == PAGE_WRITE_FAILED)
        platform_error_text(system_error, words, sizeof words);
    // The system's words say why; the guess at a full disk goes.
    if (words[0] != '\0' && text == cli_text(CLI_REASON_CANNOT_WRITE, language))
        text = cli_text(CLI_REASON_CANNOT_WRITE_PLAIN, language);
    std::snprintf(buffer, REASON_SIZE, text, output_name);
    std::size_t used = std::strlen(buffer);
    if (words[0] != '\0')
        std::snprintf(buffer + used, REASON_SIZE - used, ": %s", words);
}

// "page N: failed: REASON (code C)", without a line end.
void print_page_failure(const FileReport& report, int page_index, PageOutcome outcome,
                        const char* output_name, int code, int system_error)
{
    char reason[REASON_SIZE];
    format_page_reason(reason, outcome, code, report.language, output_name, system_error);
    stream_printf(*report.out, cli_text(CLI_PAGE_FAILED, report.language), page_index + 1, reason,
                  code);
}

void print_list_header(const FileReport& report)
{
    stream_printf(*report.out, "%4s %7s %-5s %6s %6s %-5s %4s %10s  %s\n", "page", "object",
                  "kind", "width", "height", "color", "bits", "length", "name");
}

// One line of a listing: what the page holds and the name it would get, or
// why it would fail.
void print_list_row(const FileReport& report, int page_index, PageOutcome outcome,
                    const char* output_name, int code, const PageFacts& facts)
{
    const char* kind = page_kind_name(facts);
    const char* color = page_color_name(facts);
    stream_printf(*report.out, "%4d %7d %-5s %6d %6d %-5s %4d %10d  ", page_index + 1,
                  static_cast<int>(facts.image_object), kind != nullptr ? kind : "-",
                  static_cast<int>(facts.width), static_cast<int>(facts.height),
                  color != nullptr ? color : "-", static_cast<int>(facts.bits),
                  static_cast<int>(facts.length));
    if (outcome == PAGE_WRITTEN)
        stream_puts(*report.out, output_name);
    else
        print_page_failure(report, page_index, outcome, output_name, code, facts.system_error);
    if (facts.origin.reader == READER_GENERAL) {
        // The general reader's facts after the name: resolution, filters,
        // colour space, and the inline images the page skips.
        stream_puts(*report.out, "  [general");
        if (facts.origin.x_ppi > 0 && facts.origin.y_ppi > 0)
            stream_printf(*report.out, " %.0fx%.0f ppi", facts.origin.x_ppi, facts.origin.y_ppi);
        if (facts.origin.filters[0] != '\0')
            stream_printf(*report.out, " %s", facts.origin.filters);
        if (facts.origin.colour_space[0] != '\0')
            stream_printf(*report.out, " %s%s", facts.origin.colour_space,
                          facts.origin.from_cmyk ? " (as RGB)" : "");
        if (facts.origin.inline_images > 0)
            stream_printf(*report.out, "; %d inline image%s skipped", facts.origin.inline_images,
                          facts.origin.inline_images == 1 ? "" : "s");
        stream_putc(*report.out, ']');
    }
    stream_putc(*report.out, '\n');
}

// "vexlor: FILE: page N: REASON (code C)" on standard error, for a failed
// page of a run without -v, on a line of its own after the progress line.
void print_failure_line(FileReport& report, int page_index, PageOutcome outcome,
                        const char* output_name, int code, int system_error)
{
    char reason[REASON_SIZE];
    format_page_reason(reason, outcome, code, report.language, output_name, system_error);
    if (report.progress_shown) {
        stream_putc(*report.err, '\n');
        report.progress_shown = false;
    }
    stream_puts(*report.err, "vexlor: ");
    stream_printf(*report.err, cli_text(CLI_PAGE_FAILED_LINE, report.language), report.file,
                 page_index + 1, reason, code);
    stream_putc(*report.err, '\n');
}

// The progress line of a run of several files: the file's name and the
// count, the name shortened from its start ("...shelf/book.pdf") so that
// the line fits the terminal's width.
void print_progress_of_file(const FileReport& report)
{
    char count[64];
    std::snprintf(count, sizeof count, "%d/%d", report.pages_done, report.pages_in_range);
    int columns = platform_stderr_columns();
    if (columns <= 0)
        columns = 80;
    // Room for the name: the line less its other text (the count, ": ",
    // the word for pages, one column kept free so the cursor never wraps).
    int name_room = columns - 1 - static_cast<int>(std::strlen(count)) - 2 - 10;
    const char* name = report.progress_name;
    int length = static_cast<int>(std::strlen(name));
    char shown[NAME_BUFFER_SIZE + 4];
    if (length > name_room && name_room > 3) {
        const char* tail = name + length - (name_room - 3);
        // Not inside a UTF-8 character (Windows names are in the ANSI code
        // page, where this may leave half a character; it only shows).
        while (*tail != '\0' && (static_cast<unsigned char>(*tail) & 0xC0) == 0x80)
            ++tail;
        std::snprintf(shown, sizeof shown, "...%s", tail);
        name = shown;
    }
    stream_printf(*report.err, cli_text(CLI_PROGRESS_OF_FILE, report.language), name,
                 report.pages_done, report.pages_in_range);
}

void observe_page(void* context, int page_index, int page_count, PageOutcome outcome,
                  const char* output_name, const char* title, int code, const PageFacts& facts)
{
    FileReport& report = *static_cast<FileReport*>(context);
    if (report.pages_in_range == 0) {
        // The range is known once the page tree has been read: the first
        // page's call tells the page count. Progress is shown only for runs
        // of several pages.
        int first_page = report.first_page == 0 ? 1 : report.first_page;
        int last_page = report.last_page == 0 ? page_count : report.last_page;
        report.pages_in_range = first_page <= last_page ? last_page - first_page + 1
                                                        : first_page - last_page + 1;
        if (report.pages_in_range < PROGRESS_MIN_PAGES)
            report.progress = false;
    }
    ++report.pages_done;
    if (outcome == PAGE_WRITTEN) {
        ++report.pages_written;
    } else if (report.failed_page == 0) {
        report.failed_page = page_index + 1;
        report.failed_outcome = outcome;
        report.failed_code = code;
        report.failed_system_error = facts.system_error;
        std::snprintf(report.failed_name, sizeof report.failed_name, "%s", output_name);
    }
    if (report.failure_lines) {
        if (outcome != PAGE_WRITTEN) {
            if (report.failures_named >= FAILED_PAGE_LINES) {
                ++report.failures_unnamed;
            } else if (report.pages_written == 0 && report.held != nullptr) {
                FileReport::HeldFailure& held = report.held[report.held_count++];
                held.page_index = page_index;
                held.outcome = outcome;
                held.code = code;
                held.system_error = facts.system_error;
                std::snprintf(held.name, sizeof held.name, "%s", output_name);
                ++report.failures_named;
            } else {
                print_failure_line(report, page_index, outcome, output_name, code,
                                   facts.system_error);
                ++report.failures_named;
            }
        } else {
            // The first page written: the failures before it are named now.
            for (int i = 0; i < report.held_count; ++i)
                print_failure_line(report, report.held[i].page_index, report.held[i].outcome,
                                   report.held[i].name, report.held[i].code,
                                   report.held[i].system_error);
            report.held_count = 0;
        }
    }
    if (report.json) {
        char reason[REASON_SIZE];
        if (outcome != PAGE_WRITTEN)
            format_page_reason(reason, outcome, code, report.language, output_name,
                               facts.system_error);
        JsonPage page = {report.file,  page_index + 1, report.listing, outcome,
                         code,         output_name,    title,
                         outcome != PAGE_WRITTEN ? reason : nullptr,
                         &facts,       report.any_pdf};
        print_json_page(*report.out, page);
    } else if (report.listing) {
        if (!report.header_printed) {
            print_list_header(report);
            report.header_printed = true;
        }
        print_list_row(report, page_index, outcome, output_name, code, facts);
    } else if (report.verbose) {
        if (outcome == PAGE_WRITTEN) {
            stream_printf(*report.out, cli_text(CLI_PAGE_WRITTEN, report.language),
                          page_index + 1, output_name);
            if (title[0] != '\0')
                stream_printf(*report.out, cli_text(CLI_PAGE_TITLE, report.language), title);
        } else {
            print_page_failure(report, page_index, outcome, output_name, code, facts.system_error);
        }
        stream_putc(*report.out, '\n');
        stream_flush(*report.out);
    }
    if (report.progress) {
        if (report.progress_name != nullptr)
            print_progress_of_file(report);
        else
            stream_printf(*report.err, cli_text(CLI_PROGRESS, report.language), report.pages_done,
                          report.pages_in_range);
        stream_flush(*report.err);
        report.progress_shown = true;
    }
}

// Prints the reason of a run that stopped before the page loop, told by
// the stage of its ReadError and the code's name in that stage. A run that
// stopped in the cross-reference, page tree or outline reader gives its
// JSON line the reader's own code (the one its reason shows) with the
// reader's stage; any other the run's code.
// Ends `reason` (REASON_SIZE bytes) with the hint that -a reads the file.
void append_hint(char* reason, int language)
{
    std::size_t used = std::strlen(reason);
    std::snprintf(reason + used, REASON_SIZE - used, "%s", cli_text(CLI_ANY_PDF_HINT, language));
}

// True when a run stopped because the Tarnel reader refuses the file's
// layout before its page loop (its cross-reference data, encryption, its
// producer, its page or outline tree): the files -a hands to the general
// reader, and whose reasons end with the hint where -a exists. A file that
// is not a PDF at all, cannot be read, or a range beyond the pages is not.
bool refused_layout(int result, const RunReport& run)
{
    switch (result) {
    case RUN_BROKEN_XREF: return !xref_code_not_pdf(run.error.code);
    case RUN_PRODUCER_REFUSED:
    case RUN_INFO_NOT_LISTED:
    case RUN_INFO_NOT_OPENED:
    case RUN_BROKEN_PAGE_TREE: return true;
    default: return false;
    }
}

#ifdef VEXLOR_HAVE_GENERAL
// What a look at the first pages of a listing run tells: whether a page was
// located (the look stops there).
struct LocateLook {
    std::atomic<bool> stop;
    bool located;
};

void look_at_page(void* context, int, int, PageOutcome outcome, const char*, const char*, int,
                  const PageFacts&)
{
    LocateLook& look = *static_cast<LocateLook*>(context);
    if (outcome != PAGE_LOCATE_FAILED) {
        look.located = true;
        look.stop = true;
    }
}

// True when the Tarnel reader refuses the file at `path` before its pages
// (refused_layout), or locates no page of the range: a listing run on one
// worker, with a record of names of its own, that writes nothing, tells
// nothing and stops at the first page it locates. `loaded` (empty on
// entry) receives the file's bytes as the run read them (empty when it
// could not read them), for the run that reads the file next.
bool tarnel_refuses(const char* path, const CliOptions& options, const char* output_base,
                    const RunSettings& settings, FileBytes& loaded)
{
    LocateLook look;
    look.stop = false;
    look.located = false;
    RunSettings quiet = settings;
    quiet.write_nothing = true;
    quiet.jobs = 1;
    quiet.stop_requested = &look.stop;
    WrittenNames own{};
    RunReport run;
    int result = extract_pages_with(path, options.first_page, options.last_page, output_base,
                                    quiet, own, run, look_at_page, &look, &loaded);
    release_written_names(own);
    return refused_layout(result, run) ||
           ((result == RUN_PAGES_FAILED || result == RUN_STOPPED) && !look.located);
}
#endif

// The general reader's refusal of a file: its reason, and for the JSON
// line its code in the "general" stage.
void report_general_failure(const FileReport& report, const RunReport& run, FileFailure failure)
{
    char reason[REASON_SIZE];
    failure.code = run.error.code;
#ifdef VEXLOR_HAVE_GENERAL
    if (run.error.code == GENERAL_PASSWORD_NEEDED) {
        format_reason(reason, CLI_GENERAL_PASSWORD_NEEDED, report.language, report.file);
        print_reason(report, reason, failure);
        return;
    }
    if (run.error.code == GENERAL_WRONG_PASSWORD) {
        format_reason(reason, CLI_GENERAL_WRONG_PASSWORD, report.language, report.file);
        print_reason(report, reason, failure);
        return;
    }
#endif
    std::snprintf(reason, sizeof reason, cli_text(CLI_GENERAL_REFUSED, report.language),
                  report.file, run.reader_reason);
    print_reason(report, reason, failure);
}

void report_run_failure(const FileReport& report, int result, bool outline_names, bool hint,
                        const RunReport& run)
{
    const ReadError& error = run.error;
    CliText text = CLI_OUT_OF_MEMORY;
    int number = error.code;
    FileFailure failure = {result, read_stage_name(error.stage)};
    bool reader_code = false;
    switch (error.stage) {
    case STAGE_LOAD:
        text = error.code == LOAD_CANNOT_OPEN ? CLI_CANNOT_OPEN : CLI_CANNOT_READ;
        break;
    case STAGE_XREF:
        text = error.code == ENCRYPTED_DOCUMENT ? CLI_ENCRYPTED
               : error.code == XREF_IS_STREAM   ? CLI_XREF_STREAM
               : xref_code_not_pdf(error.code)  ? CLI_NOT_PDF
                                                : CLI_BROKEN_XREF;
        reader_code = true;
        break;
    case STAGE_PAGE_TREE:
        text = error.code == PAGE_TREE_NO_PAGES ? CLI_NO_PAGES
               : outline_names                  ? CLI_BROKEN_OUTLINES
                                                : CLI_BROKEN_PAGE_TREE;
        reader_code = true;
        break;
    case STAGE_OUTLINE:
        text = CLI_OUTLINES_ONLY;
        reader_code = true;
        break;
    case STAGE_RANGE:
        text = CLI_PAGE_OUT_OF_RANGE;
        number = run.page_count;
        break;
    case STAGE_PRODUCER:
        if (error.code != RUN_PRODUCER_REFUSED) {
            text = CLI_BROKEN_INFO;
        } else if (run.refused_producer[0] != '\0') {
            char reason[REASON_SIZE];
            std::snprintf(reason, sizeof reason,
                          cli_text(CLI_REFUSED_PRODUCER_NAMED, report.language), report.file,
                          run.refused_producer);
            if (hint)
                append_hint(reason, report.language);
            print_reason(report, reason, failure);
            return;
        } else {
            text = CLI_REFUSED_PRODUCER;
        }
        break;
    case STAGE_GENERAL:
        report_general_failure(report, run, failure);
        return;
    default:
        failure.stage = "load";
        break;
    }
    if (reader_code && error.code != 0)
        failure.code = error.code;
    char reason[REASON_SIZE];
    format_reason(reason, text, report.language, report.file, number);
    if (hint)
        append_hint(reason, report.language);
    print_reason(report, reason, failure);
}

// Prints one catalogue message as one line: the message box's lines
// joined by " / " ("Complete / But Partly"), so that scripts read one
// line whatever the outcome.
void print_message(CliStream& out, TextId id, int language)
{
    // The catalogue's text in the narrow form of names (see cli_text).
    char own[1024];
    const char* text = catalog_text(id, language);
    int converted = narrow_from_utf8(text, own, sizeof own);
    if (converted >= 0 && static_cast<std::size_t>(converted) < sizeof own)
        text = own;
    bool joined = false;
    while (*text != '\0') {
        const char* end = std::strchr(text, '\n');
        std::size_t length = end != nullptr ? static_cast<std::size_t>(end - text) : std::strlen(text);
        if (length > 0) {
            if (joined)
                stream_puts(out, " / ");
            stream_printf(out, "%.*s", static_cast<int>(length), text);
            joined = true;
        }
        text += length;
        if (*text == '\n')
            ++text;
    }
    stream_putc(out, '\n');
}

// True once a write to standard output or standard error has failed.
bool streams_failed(const CliStream& out, const CliStream& err)
{
    return out.error != 0 || err.error != 0;
}

// Prints the reason line of a failed standard output on standard error,
// once: "vexlor: write error on standard output: REASON". Nothing is
// printed when standard error failed too (there is nowhere to print it),
// nor when the reader of a pipe went away (EPIPE, where SIGPIPE is ignored
// or does not exist): that ends a run as quietly as SIGPIPE's own default.
void report_write_failure(CliStream& out, CliStream& err, int language)
{
    if (out.told || out.error == 0 || out.error == EPIPE || err.error != 0)
        return;
    out.told = true;
    stream_puts(err, "vexlor: ");
    stream_printf(err, cli_text(CLI_WRITE_ERROR, language), write_error_reason(out.error, language));
    stream_putc(err, '\n');
}

// How one file's run ended.
struct FileResult {
    int status;          // EXIT_COMPLETE, EXIT_PARTLY or EXIT_FAILURE_RUN
    int pages_written;   // pages written (in a listing: that would be)
    int pages_in_range;  // pages tried
};

// Runs one file: checks it, makes its output folder, extracts (or lists, or
// dumps) it and reports as the options ask. `alone` is true for a run of
// one file, which ends with the final message; a run of several files
// prints its summary afterwards. `settings` are the run's for every file;
// `names` holds every name the run's files
// wrote so far, and takes this file's. A file during which a write to
// `out` or `err` failed has failed, whatever became of its pages: its
// lines were not all written.
FileResult run_file(const InputFile& file, const CliOptions& options,
                    const RunSettings& settings, bool alone, WrittenNames& names, CliStream& out,
                    CliStream& err)
{
    FileResult failed = {EXIT_FAILURE_RUN, 0, 0};
    const char* path = file.path;
    int language = options.language;
    // Human messages go to standard error when standard output carries JSON.
    CliStream& messages = options.json ? err : out;

    FileReport report = {};
    report.out = &out;
    report.err = &err;
    report.file = path;
    report.language = language;
    report.listing = options.list;
    report.json = options.json;
    report.any_pdf = options.any_pdf;
    report.verbose = options.verbose && !options.quiet;
    report.first_page = options.first_page;
    report.last_page = options.last_page;
    // With -v every page has its own line already.
    report.progress = !options.quiet && !options.verbose && !options.list &&
                      platform_stderr_is_terminal();
    // Without -v a failed page has no line of its own on standard output;
    // it gets one on standard error (JSON lines and listings carry theirs).
    report.failure_lines = !options.quiet && !options.verbose && !options.list && !options.json;
    report.progress_name = alone ? nullptr : path;


    if (file.refusal != CLI_TEXT_COUNT) {
        CliText refusal = static_cast<CliText>(file.refusal);
        if (refusal == CLI_SAME_OUTPUT || refusal == CLI_SAME_OUTPUT_FILES) {
            char reason[REASON_SIZE];
            std::snprintf(reason, sizeof reason, cli_text(refusal, language), path,
                          file.clashes_with);
            print_reason(report, reason, refusal_failure(refusal));
        } else {
            report_refusal(report, refusal, path);
        }
        return failed;
    }
    // Reasons the driver cannot tell apart, looked at before the run
    // without opening the file (a FIFO would wait for a writer).
    char system_reason[REASON_SIZE];
    switch (platform_path_kind(path)) {
    case PATH_MISSING:
        if (platform_name_exists(path)) {
            // A dangling link, or a folder on the way that cannot be searched.
            platform_can_open_read(path);
            platform_failure_reason(system_reason, sizeof system_reason);
            report_refusal(report, CLI_CANNOT_OPEN, path, system_reason);
        } else {
            report_refusal(report, CLI_NO_SUCH_FILE, path);
        }
        return failed;
    case PATH_DIRECTORY:
        report_refusal(report, CLI_IS_DIRECTORY, path);
        return failed;
    case PATH_OTHER:
        report_refusal(report, CLI_NOT_REGULAR, path);
        return failed;
    case PATH_REGULAR:
        break;
    }
    int handle = platform_open_read(path);
    if (handle < 0) {
        platform_failure_reason(system_reason, sizeof system_reason);
        report_refusal(report, CLI_CANNOT_OPEN, path, system_reason);
        return failed;
    }
    long long length = platform_file_length(handle);
    platform_close(handle);
    if (length == 0) {
        report_refusal(report, CLI_EMPTY_FILE, path);
        return failed;
    }

    if (options.dump) {
        if (!alone)
            stream_printf(out, "%s:\n", path);
        int dumped = dump_document(path, out);
        return {dumped == 0 && !streams_failed(out, err) ? EXIT_COMPLETE : EXIT_FAILURE_RUN, 0, 0};
    }

    CreatedFolders created = {};
    if (file.output_folder != nullptr && !options.list) {
        PathKind kind = platform_path_kind(options.output_dir);
        if (kind != PATH_MISSING && kind != PATH_DIRECTORY) {
            report_refusal(report, CLI_NOT_A_FOLDER, options.output_dir);
            return failed;
        }
        if (make_directories(file.output_folder, created) != 0) {
            // The system's words first: taking the folders away again
            // would change them.
            platform_failure_reason(system_reason, sizeof system_reason);
            forget_created_folders(created, true);
            report_refusal(report, CLI_CANNOT_MAKE_DIR,
                           alone ? options.output_dir : file.output_folder, system_reason);
            return failed;
        }
    }
    if (!alone && options.list && !options.json)
        stream_printf(out, "%s:\n", path);

    if (report.failure_lines)
        report.held = static_cast<FileReport::HeldFailure*>(heap_alloc_optional(
            sizeof(FileReport::HeldFailure) * static_cast<std::size_t>(FAILED_PAGE_LINES)));
    RunReport run;
    int result = 0;
    bool general = false;
    // Under -a the file is loaded once: the bytes the look of the Tarnel
    // reader loaded are read by whichever run reads the file then.
    FileBytes loaded;
#ifdef VEXLOR_HAVE_GENERAL
    // -a: a file whose layout the Tarnel reader refuses before its pages,
    // or whose every page it cannot locate, is read whole by the general
    // reader; any other file by the Tarnel reader as without -a.
    general = options.any_pdf && tarnel_refuses(path, options, file.output_base, settings, loaded);
    if (general)
        result = extract_general_pages(path, options.first_page, options.last_page,
                                       file.output_base, options.password, settings, names, run,
                                       observe_page, &report, loaded.data, loaded.size);
#endif
    if (!general) {
        RunSettings own = settings;
#ifdef VEXLOR_HAVE_GENERAL
        // -a on a file the Tarnel reader takes: a page it cannot locate is
        // handed to the general reader.
        GeneralFallback state;
        PageFallback fallback;
        if (options.any_pdf) {
            general_page_fallback(path, options.password, state, fallback);
            own.fallback = &fallback;
        }
#endif
        result = extract_pages_with(path, options.first_page, options.last_page,
                                    file.output_base, own, names, run, observe_page, &report,
                                    &loaded);
        file_bytes_free(loaded);
#ifdef VEXLOR_HAVE_GENERAL
        if (options.any_pdf)
            release_general_fallback(state);
#endif
    }
    if (report.progress_shown)
        stream_putc(err, '\n');
    // Failures still held belong to a run that wrote no page: its one line
    // below says so. The count of the unnamed ones is only for a run whose
    // failures were named.
    heap_free(report.held);
    report.held = nullptr;
    if (report.failures_unnamed > 0 && report.pages_written > 0) {
        stream_puts(err, "vexlor: ");
        stream_printf(err, cli_text(CLI_MORE_PAGES_FAILED, language), path,
                      report.failures_unnamed);
        stream_putc(err, '\n');
    }
    // A run that stopped before its first page takes away the folders it
    // made for -d, when they are still empty.
    forget_created_folders(created, result != 0 && result != RUN_PAGES_FAILED);

    FileResult outcome = {EXIT_FAILURE_RUN, report.pages_written, report.pages_done};
    if (result != 0 && result != RUN_PAGES_FAILED)
        report_run_failure(report, result, options.outline_names,
                           any_pdf_available() && !options.any_pdf &&
                               run.error.stage != STAGE_GENERAL && refused_layout(result, run),
                           run);
    // What is still buffered is written before the run's outcome is told.
    stream_flush(out);
    if (streams_failed(out, err)) {
        report_write_failure(out, err, language);
        if (alone && !options.quiet && !options.list)
            print_message(messages, TEXT_MSG_FAILURE, language);
        return outcome;
    }
    if (result != 0 && result != RUN_PAGES_FAILED) {
        if (alone && !options.quiet && !options.list)
            print_message(messages, TEXT_MSG_FAILURE, language);
        return outcome;
    }
    if (options.list) {
        outcome.status = result == 0 ? EXIT_COMPLETE
                         : report.pages_written > 0 ? EXIT_PARTLY
                                                    : EXIT_FAILURE_RUN;
        return outcome;
    }
    if (result == 0) {
        if (alone && !options.quiet)
            print_message(messages, TEXT_MSG_COMPLETE, language);
        outcome.status = EXIT_COMPLETE;
        return outcome;
    }
    if (run.any_page_written) {
        if (alone && !options.quiet)
            print_message(messages, TEXT_MSG_COMPLETE_PARTLY, language);
        outcome.status = EXIT_PARTLY;
        return outcome;
    }
    // Every page failed: the first one's reason, unless -v or the JSON
    // lines showed it.
    if (!report.verbose && !options.json && report.failed_page > 0) {
        char reason[REASON_SIZE];
        format_page_reason(reason, report.failed_outcome, report.failed_code, language,
                           report.failed_name, report.failed_system_error);
        stream_puts(err, "vexlor: ");
        stream_printf(err, cli_text(CLI_FIRST_FAILURE, language), path, report.failed_page,
                      reason, report.failed_code);
        stream_putc(err, '\n');
    }
    if (alone && !options.quiet)
        print_message(messages, TEXT_MSG_FAILURE, language);
    return outcome;
}

// The command line's run over its streams, as run_cli describes it, up to
// its exit code; `options` is left with the language of its messages.
int run_command(int argc, char** argv, CliOptions& options, CliStream& out, CliStream& err)
{
    options = {};
    options.language = platform_default_language_is_japanese() ? LANGUAGE_JAPANESE
                                                               : LANGUAGE_ENGLISH;
    if (!parse_options(argc, argv, options, err)) {
        release_options(options);
        return EXIT_USAGE;
    }
    if (options.help || options.version) {
        if (options.help)
            print_usage(out, options.language);
        else
            stream_printf(out, "%s %s\n", catalog_text(TEXT_APP_NAME, options.language),
                          catalog_text(TEXT_VERSION, options.language));
        release_options(options);
        return EXIT_COMPLETE;
    }
    if (options.operand_count == 0) {
        usage_error(err, CLI_USAGE_NO_FILE, nullptr, options.language);
        release_options(options);
        return EXIT_USAGE;
    }
    InputList inputs = {};
    if (collect_inputs(options, inputs, err) != 0) {
        release_options(options);
        return EXIT_FAILURE_RUN;
    }

    RunSettings settings{};
    settings.outline_naming = options.outline_names;
    settings.flate_format = options.png ? FLATE_AS_PNG : FLATE_AS_BMP;
    settings.write_nothing = options.list;
    settings.jobs = options.jobs;
    bool several = inputs.several;
    int language = options.language;
    CliStream& messages = options.json ? err : out;

    int complete = 0;
    int partly = 0;
    int failed = 0;
    long long pages = 0;
    int status = EXIT_COMPLETE;
    // The summary lines wait until every file has run, so they are kept.
    // One record of written names for every file of the run, so that no
    // file replaces what an earlier one wrote.
    WrittenNames names{};
    FileResult* results = static_cast<FileResult*>(
        heap_alloc(sizeof(FileResult) * static_cast<std::size_t>(inputs.count > 0 ? inputs.count : 1)));
    for (int i = 0; i < inputs.count; ++i) {
        const InputFile& file = inputs.files[i];
        if (file.refusal == CLI_GIVEN_TWICE) {
            // Not a file of the run of its own: a note, no summary line.
            if (!options.quiet) {
                stream_puts(err, "vexlor: ");
                stream_printf(err, cli_text(CLI_GIVEN_TWICE, language), file.path,
                             file.clashes_with);
                stream_putc(err, '\n');
            }
            if (results != nullptr)
                results[i] = {EXIT_COMPLETE, 0, 0};
            continue;
        }
        if (several && options.verbose && !options.quiet && !options.json && !options.list &&
            !options.dump)
            stream_printf(out, "%s:\n", inputs.files[i].path);
        FileResult result =
            run_file(inputs.files[i], options, settings, !several, names, out, err);
        if (results != nullptr)
            results[i] = result;
        pages += result.pages_written;
        if (result.status == EXIT_COMPLETE)
            ++complete;
        else if (result.status == EXIT_PARTLY)
            ++partly;
        else
            ++failed;
        if (!several)
            status = result.status;
        // Nobody hears the rest of the run.
        if (streams_failed(out, err))
            break;
    }

    if (streams_failed(out, err)) {
        // The summary of a run cut short would count files that never ran.
        status = EXIT_FAILURE_RUN;
        report_write_failure(out, err, language);
        if (several && !options.quiet && !options.dump && !options.list)
            print_message(messages, TEXT_MSG_FAILURE, language);
    } else if (several) {
        status = failed + partly == 0 ? EXIT_COMPLETE
                 : pages == 0         ? EXIT_FAILURE_RUN
                                      : EXIT_PARTLY;
        if (!options.quiet && !options.dump) {
            for (int i = 0; i < inputs.count && results != nullptr; ++i) {
                const FileResult& result = results[i];
                const char* path = inputs.files[i].path;
                if (inputs.files[i].refusal == CLI_GIVEN_TWICE)
                    continue;
                if (result.status == EXIT_COMPLETE && !options.verbose)
                    continue;
                if (result.status == EXIT_COMPLETE)
                    stream_printf(messages, cli_text(CLI_FILE_COMPLETE, language), path,
                                  result.pages_written);
                else if (result.status == EXIT_PARTLY)
                    stream_printf(messages, cli_text(CLI_FILE_PARTLY, language), path,
                                  result.pages_written, result.pages_in_range);
                else
                    stream_printf(messages, cli_text(CLI_FILE_FAILED, language), path);
                stream_putc(messages, '\n');
            }
            stream_printf(messages, cli_text(CLI_TOTAL, language), inputs.count - inputs.given_twice,
                          complete, partly, failed, static_cast<int>(pages));
            stream_putc(messages, '\n');
            if (!options.list)
                print_message(messages,
                              status == EXIT_COMPLETE ? TEXT_MSG_COMPLETE
                              : status == EXIT_PARTLY ? TEXT_MSG_COMPLETE_PARTLY
                                                      : TEXT_MSG_FAILURE,
                              language);
        }
    }
    heap_free(results);
    release_written_names(names);
    release_inputs(inputs);
    release_options(options);
    return status;
}

// Runs the command line over `out_file` and `err_file`. At the end standard
// output is flushed (and closed with `close_out`, as a program ends) and
// standard error flushed; a write that failed on either, then or before,
// makes the exit code EXIT_FAILURE_RUN, with the reason line when it was
// standard output's.
int run_over_streams(int argc, char** argv, std::FILE* out_file, std::FILE* err_file,
                     bool close_out)
{
    CliStream out = {out_file, 0, false};
    CliStream err = {err_file, 0, false};
    CliOptions options = {};
    int status = run_command(argc, argv, options, out, err);
    if (close_out)
        stream_close(out);
    else
        stream_flush(out);
    stream_flush(err);
    if (!streams_failed(out, err))
        return status;
    report_write_failure(out, err, options.language);
    return EXIT_FAILURE_RUN;
}

}  // namespace

int run_cli(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    return run_over_streams(argc, argv, out, err, false);
}

int run_cli_program(int argc, char** argv)
{
    platform_hold_standard_descriptors();
    return run_over_streams(argc, argv, stdout, stderr, true);
}
