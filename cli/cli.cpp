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
#include "cli/cli.h"

#include "cli/dump.h"
#include "cli/inputs.h"
#include "cli/json_lines.h"
#include "cli/messages.h"
#include "cli/options.h"

#include "extract/outline_names.h"
#include "extract/output_names.h"
#include "pdf/page_tree.h"
#include "extract/png_writer.h"
#include "extract/run.h"
#include "pdf/scanner.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"
#include "platform/platform.h"
#include "texts/text_catalog.h"

#include <cstdio>
#include <cstring>

namespace {

// Runs with at least this many pages show a progress line on a terminal.
const int PROGRESS_MIN_PAGES = 4;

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
    std::FILE* out;       // page lines, listings, JSON
    std::FILE* err;
    const char* file;
    int language;
    bool verbose;
    bool progress;
    bool listing;
    bool json;
    bool header_printed;
    int pages_done;
    int pages_written;
    int pages_in_range;   // 0 until the first page is reported
    int first_page;       // the range as asked for
    int last_page;
    // The first page that failed, for the reason line of a run in which
    // no page was written.
    int failed_page;      // 0 when none failed
    PageOutcome failed_outcome;
    int failed_code;
    char failed_name[NAME_BUFFER_SIZE];
};

// Formats one reason: the text `id` with `subject` (a file or folder name)
// and `number` filled in.
void format_reason(char* buffer, CliText id, int language, const char* subject, int number = 0)
{
    std::snprintf(buffer, REASON_SIZE, cli_text(id, language), subject, number);
}

// Prints one reason line, "vexlor: " and `reason`, on standard error; and
// its JSON object when the run prints JSON.
void print_reason(const FileReport& report, const char* reason, int code)
{
    std::fprintf(report.err, "vexlor: %s\n", reason);
    if (report.json)
        print_json_file_failure(report.out, report.file, code, reason);
}

// The same for the reason `id` of the catalogue, filled in.
void report_reason(const FileReport& report, CliText id, const char* subject, int number = 0,
                   int code = 0)
{
    char reason[REASON_SIZE];
    format_reason(reason, id, report.language, subject, number);
    print_reason(report, reason, code);
}

// The reason of a failed page with its output name filled in.
void format_page_reason(char* buffer, PageOutcome outcome, int code, int language,
                        const char* output_name)
{
    std::snprintf(buffer, REASON_SIZE, page_reason(outcome, code, language), output_name);
}

// "page N: failed: REASON (code C)", without a line end.
void print_page_failure(const FileReport& report, int page_index, PageOutcome outcome,
                        const char* output_name, int code)
{
    char reason[REASON_SIZE];
    format_page_reason(reason, outcome, code, report.language, output_name);
    std::fprintf(report.out, cli_text(CLI_PAGE_FAILED, report.language), page_index + 1, reason,
                 code);
}

void print_list_header(const FileReport& report)
{
    std::fprintf(report.out, "%4s %7s %-5s %6s %6s %-5s %4s %10s  %s\n", "page", "object", "kind",
                 "width", "height", "color", "bits", "length", "name");
}

// One line of a listing: what the page holds and the name it would get, or
// why it would fail.
void print_list_row(const FileReport& report, int page_index, PageOutcome outcome,
                    const char* output_name, int code, const PageFacts& facts)
{
    const char* kind = page_kind_name(facts);
    const char* color = page_color_name(facts);
    std::fprintf(report.out, "%4d %7d %-5s %6d %6d %-5s %4d %10d  ", page_index + 1,
                 static_cast<int>(facts.image_object), kind != nullptr ? kind : "-",
                 static_cast<int>(facts.width), static_cast<int>(facts.height),
                 color != nullptr ? color : "-", static_cast<int>(facts.bits),
                 static_cast<int>(facts.length));
    if (outcome == PAGE_WRITTEN)
        std::fputs(output_name, report.out);
    else
        print_page_failure(report, page_index, outcome, output_name, code);
    std::fputc('\n', report.out);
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
        std::snprintf(report.failed_name, sizeof report.failed_name, "%s", output_name);
    }
    if (report.json) {
        char reason[REASON_SIZE];
        if (outcome != PAGE_WRITTEN)
            format_page_reason(reason, outcome, code, report.language, output_name);
        JsonPage page = {report.file, page_index + 1, report.listing, outcome, code, output_name,
                         title, outcome != PAGE_WRITTEN ? reason : nullptr, &facts};
        print_json_page(report.out, page);
    } else if (report.listing) {
        if (!report.header_printed) {
            print_list_header(report);
            report.header_printed = true;
        }
        print_list_row(report, page_index, outcome, output_name, code, facts);
    } else if (report.verbose) {
        if (outcome == PAGE_WRITTEN) {
            std::fprintf(report.out, cli_text(CLI_PAGE_WRITTEN, report.language), page_index + 1,
                         output_name);
            if (title[0] != '\0')
                std::fprintf(report.out, cli_text(CLI_PAGE_TITLE, report.language), title);
        } else {
            print_page_failure(report, page_index, outcome, output_name, code);
        }
        std::fputc('\n', report.out);
        std::fflush(report.out);
    }
    if (report.progress) {
        std::fprintf(report.err, cli_text(CLI_PROGRESS, report.language), report.pages_done,
                     report.pages_in_range);
        std::fflush(report.err);
    }
}

// Prints the reason of a run that stopped before the page loop.
void report_run_failure(const FileReport& report, int result, bool outline_names)
{
    CliText text = CLI_BROKEN_XREF;
    int number = scan_error;
    switch (result) {
    case RUN_CANNOT_OPEN:
        text = CLI_CANNOT_OPEN;
        break;
    case RUN_CANNOT_LOAD:
        text = scan_error == LOAD_CANNOT_OPEN ? CLI_CANNOT_OPEN : CLI_CANNOT_READ;
        break;
    case RUN_BROKEN_XREF:
        if (scan_error == ENCRYPTED_DOCUMENT)
            text = CLI_ENCRYPTED;
        else if (scan_error >= XREF_NO_START_OFFSET && scan_error <= XREF_NO_EOF_MARKER)
            text = CLI_NOT_PDF;
        break;
    case RUN_BROKEN_PAGE_TREE:
        text = scan_error == PAGE_TREE_NO_PAGES      ? CLI_NO_PAGES
               : extraction_run.outline_unreadable ? CLI_OUTLINES_ONLY
               : outline_names                      ? CLI_BROKEN_OUTLINES
                                                    : CLI_BROKEN_PAGE_TREE;
        break;
    case RUN_PAGE_OUT_OF_RANGE:
        text = CLI_PAGE_OUT_OF_RANGE;
        number = extraction_run.page_count;
        break;
    case RUN_INFO_NOT_LISTED:
    case RUN_INFO_NOT_OPENED:
        text = CLI_BROKEN_INFO;
        break;
    case RUN_PRODUCER_REFUSED:
        text = CLI_REFUSED_PRODUCER;
        break;
    default:
        text = CLI_OUT_OF_MEMORY;
        break;
    }
    report_reason(report, text, report.file, number, result);
}

// Prints one catalogue message on its own lines.
void print_message(std::FILE* out, TextId id, int language)
{
    std::fputs(catalog_text(id, language), out);
    std::fputc('\n', out);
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
// prints its summary afterwards. `names` holds every name the run's files
// wrote so far, and takes this file's.
FileResult run_file(const InputFile& file, const CliOptions& options, bool alone,
                    WrittenNames& names, std::FILE* out, std::FILE* err)
{
    FileResult failed = {EXIT_FAILURE_RUN, 0, 0};
    const char* path = file.path;
    int language = options.language;
    // Human messages go to standard error when standard output carries JSON.
    std::FILE* messages = options.json ? err : out;

    FileReport report = {};
    report.out = out;
    report.err = err;
    report.file = path;
    report.language = language;
    report.listing = options.list;
    report.json = options.json;
    report.verbose = options.verbose && !options.quiet;
    report.first_page = options.first_page;
    report.last_page = options.last_page;
    // With -v every page has its own line already.
    report.progress = !options.quiet && !options.verbose && !options.list &&
                      platform_stderr_is_terminal();

    if (file.refusal != CLI_TEXT_COUNT) {
        if (file.refusal == CLI_SAME_OUTPUT) {
            char reason[REASON_SIZE];
            std::snprintf(reason, sizeof reason, cli_text(CLI_SAME_OUTPUT, language), path,
                          file.clashes_with);
            print_reason(report, reason, 0);
        } else {
            report_reason(report, static_cast<CliText>(file.refusal), path);
        }
        return failed;
    }
    // Reasons the driver cannot tell apart, looked at before the run
    // without opening the file (a FIFO would wait for a writer).
    switch (platform_path_kind(path)) {
    case PATH_MISSING:
        report_reason(report, platform_name_exists(path) ? CLI_CANNOT_OPEN : CLI_NO_SUCH_FILE,
                      path);
        return failed;
    case PATH_DIRECTORY:
        report_reason(report, CLI_IS_DIRECTORY, path);
        return failed;
    case PATH_OTHER:
        report_reason(report, CLI_NOT_REGULAR, path);
        return failed;
    case PATH_REGULAR:
        break;
    }
    if (!platform_can_open_read(path)) {
        report_reason(report, CLI_CANNOT_OPEN, path);
        return failed;
    }

    if (options.dump) {
        if (!alone)
            std::fprintf(out, "%s:\n", path);
        return {dump_document(path, out) == 0 ? EXIT_COMPLETE : EXIT_FAILURE_RUN, 0, 0};
    }

    CreatedFolders created = {};
    if (file.output_folder != nullptr && !options.list) {
        PathKind kind = platform_path_kind(options.output_dir);
        if (kind != PATH_MISSING && kind != PATH_DIRECTORY) {
            report_reason(report, CLI_NOT_A_FOLDER, options.output_dir);
            return failed;
        }
        if (make_directories(file.output_folder, created) != 0) {
            forget_created_folders(created, true);
            report_reason(report, CLI_CANNOT_MAKE_DIR, alone ? options.output_dir : file.output_folder);
            return failed;
        }
    }
    if (!alone && options.list && !options.json)
        std::fprintf(out, "%s:\n", path);

    int result = extract_pages_named(path, options.first_page, options.last_page,
                                     file.output_base, names, observe_page, &report);
    if (report.progress && report.pages_done > 0)
        std::fputc('\n', err);
    // A run that stopped before its first page takes away the folders it
    // made for -d, when they are still empty.
    forget_created_folders(created, result != 0 && result != RUN_PAGES_FAILED);

    FileResult outcome = {EXIT_FAILURE_RUN, report.pages_written, report.pages_done};
    if (result != 0 && result != RUN_PAGES_FAILED) {
        report_run_failure(report, result, options.outline_names);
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
    if (extraction_run.any_page_written) {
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
                           report.failed_name);
        std::fputs("vexlor: ", err);
        std::fprintf(err, cli_text(CLI_FIRST_FAILURE, language), path, report.failed_page,
                     reason, report.failed_code);
        std::fputc('\n', err);
    }
    if (alone && !options.quiet)
        print_message(messages, TEXT_MSG_FAILURE, language);
    return outcome;
}

}  // namespace

int run_cli(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    platform_prepare_utf8_console();
    CliOptions options = {};
    options.language = platform_default_language_is_japanese() ? LANGUAGE_JAPANESE
                                                               : LANGUAGE_ENGLISH;
    if (!parse_options(argc, argv, options, err)) {
        release_options(options);
        return EXIT_USAGE;
    }
    if (options.help || options.version) {
        if (options.help)
            print_usage(out);
        else
            std::fprintf(out, "%s %s\n", catalog_text(TEXT_APP_NAME, options.language),
                         catalog_text(TEXT_VERSION, options.language));
        release_options(options);
        return EXIT_COMPLETE;
    }
    if (options.operand_count == 0) {
        usage_error(err, "no PDF file given", nullptr, options.language);
        release_options(options);
        return EXIT_USAGE;
    }
    InputList inputs = {};
    if (collect_inputs(options, inputs, err) != 0) {
        release_options(options);
        return EXIT_FAILURE_RUN;
    }

    extraction_run.outline_naming = options.outline_names;
    extraction_run.flate_format = options.png ? FLATE_AS_PNG : FLATE_AS_BMP;
    extraction_run.write_nothing = options.list;
    extraction_run.jobs = options.jobs;
    bool several = inputs.several;
    int language = options.language;
    std::FILE* messages = options.json ? err : out;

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
        if (several && options.verbose && !options.quiet && !options.json && !options.list &&
            !options.dump)
            std::fprintf(out, "%s:\n", inputs.files[i].path);
        FileResult result = run_file(inputs.files[i], options, !several, names, out, err);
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
    }
    extraction_run.write_nothing = false;

    if (several) {
        status = failed + partly == 0 ? EXIT_COMPLETE
                 : pages == 0         ? EXIT_FAILURE_RUN
                                      : EXIT_PARTLY;
        if (!options.quiet && !options.dump) {
            for (int i = 0; i < inputs.count && results != nullptr; ++i) {
                const FileResult& result = results[i];
                const char* path = inputs.files[i].path;
                if (result.status == EXIT_COMPLETE && !options.verbose)
                    continue;
                if (result.status == EXIT_COMPLETE)
                    std::fprintf(messages, cli_text(CLI_FILE_COMPLETE, language), path,
                                 result.pages_written);
                else if (result.status == EXIT_PARTLY)
                    std::fprintf(messages, cli_text(CLI_FILE_PARTLY, language), path,
                                 result.pages_written, result.pages_in_range);
                else
                    std::fprintf(messages, cli_text(CLI_FILE_FAILED, language), path);
                std::fputc('\n', messages);
            }
            std::fprintf(messages, cli_text(CLI_TOTAL, language), inputs.count, complete, partly,
                         failed, static_cast<int>(pages));
            std::fputc('\n', messages);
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
