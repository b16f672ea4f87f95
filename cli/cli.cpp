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
// One file's run is four steps (run_file): the checks before the run, the
// output folder, one extraction call, and the table from what the run
// answered to its exit status and message (file_ending). The reasons and
// the page lines are printed by reasons.cpp and page_lines.cpp.
//
// Every write to standard output and standard error is answered (see
// streams.h): once one fails, the run stops before its next file and ends
// with exit code 2 and a one-line reason, so that a manifest or listing
// cut short is never taken for a whole one.
#include "cli/cli.h"

#include "cli/dump.h"
#include "cli/file_report.h"
#include "cli/inputs.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/output_folders.h"
#include "cli/streams.h"

#include "extract/outline_names.h"
#include "extract/run.h"
#include "platform/heap.h"
#include "platform/platform.h"
#include "texts/text_catalog.h"

#include <cstdio>
#include <cstring>

namespace {

// How one file's run ended.
struct FileResult {
    int status = EXIT_FAILURE_RUN;  // EXIT_COMPLETE, EXIT_PARTLY or EXIT_FAILURE_RUN
    int pages_written = 0;          // pages written (in a listing: that would be)
    int pages_in_range = 0;         // pages tried
};

// What the end of a file's run shows: its exit status, the final message
// of a run of one file (TEXT_COUNT: none), and whether the first failed
// page's reason gets a line of its own (a run in which every page failed).
struct FileEnding {
    int status;
    TextId message;
    bool first_failure_line;
};

// The table from what a file's run answered to how it ends: `result` the
// run's code, `written` whether a page was written (in a listing: would
// be), `listing` --list, `streams_failed` a write to standard output or
// standard error failed during it.
FileEnding file_ending(int result, bool written, bool listing, bool streams_failed)
{
    const TextId failure = listing ? TEXT_COUNT : TEXT_MSG_FAILURE;
    if (streams_failed || (result != 0 && result != RUN_PAGES_FAILED))
        return {EXIT_FAILURE_RUN, failure, false};
    if (listing)
        return {result == 0 ? EXIT_COMPLETE : written ? EXIT_PARTLY : EXIT_FAILURE_RUN,
                TEXT_COUNT, false};
    if (result == 0)
        return {EXIT_COMPLETE, TEXT_MSG_COMPLETE, false};
    if (written)
        return {EXIT_PARTLY, TEXT_MSG_COMPLETE_PARTLY, false};
    return {EXIT_FAILURE_RUN, TEXT_MSG_FAILURE, true};
}

// The record a file's run reports to, from the options.
void start_file_report(FileReport& report, const InputFile& file, const CliOptions& options,
                       bool alone, CliStream& out, CliStream& err)
{
    report = {};
    report.out = &out;
    report.err = &err;
    report.file = file.path;
    report.language = options.language;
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
    report.progress_name = alone ? nullptr : file.path;
}

// First step: the checks before the run, which tell reasons the driver
// cannot tell apart, without opening the file for long (a FIFO would wait
// for a writer). Result: true when the file goes on to be read; false
// after its reason was printed.
bool check_input(const InputFile& file, const FileReport& report)
{
    const char* path = file.path;
    if (file.refusal != CLI_TEXT_COUNT) {
        CliText refusal = static_cast<CliText>(file.refusal);
        if (refusal == CLI_SAME_OUTPUT || refusal == CLI_SAME_OUTPUT_FILES) {
            char reason[REASON_SIZE];
            std::snprintf(reason, sizeof reason, cli_text(refusal, report.language), path,
                          file.clashes_with);
            print_reason(report, reason, refusal_failure(refusal));
        } else {
            report_refusal(report, refusal, path);
        }
        return false;
    }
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
        return false;
    case PATH_DIRECTORY:
        report_refusal(report, CLI_IS_DIRECTORY, path);
        return false;
    case PATH_OTHER:
        report_refusal(report, CLI_NOT_REGULAR, path);
        return false;
    case PATH_REGULAR:
        break;
    }
    int handle = platform_open_read(path);
    if (handle < 0) {
        platform_failure_reason(system_reason, sizeof system_reason);
        report_refusal(report, CLI_CANNOT_OPEN, path, system_reason);
        return false;
    }
    long long length = platform_file_length(handle);
    platform_close(handle);
    if (length == 0) {
        report_refusal(report, CLI_EMPTY_FILE, path);
        return false;
    }
    return true;
}

// Second step: the output folder of -d, made with its missing parents
// (noted in `created`). Result: true when the file's images have their
// folder; false after its reason was printed.
bool make_output_folder(const InputFile& file, const CliOptions& options, bool alone,
                        const FileReport& report, CreatedFolders& created)
{
    if (file.output_folder == nullptr || options.list)
        return true;
    PathKind kind = platform_path_kind(options.output_dir);
    if (kind != PATH_MISSING && kind != PATH_DIRECTORY) {
        report_refusal(report, CLI_NOT_A_FOLDER, options.output_dir);
        return false;
    }
    if (make_directories(file.output_folder, created) == 0)
        return true;
    // The system's words first: taking the folders away again would
    // change them.
    char system_reason[REASON_SIZE];
    platform_failure_reason(system_reason, sizeof system_reason);
    forget_created_folders(created, true);
    report_refusal(report, CLI_CANNOT_MAKE_DIR, alone ? options.output_dir : file.output_folder,
                   system_reason);
    return false;
}

// Runs one file: checks it, makes its output folder, extracts (or lists, or
// dumps) it and reports as the options ask. `alone` is true for a run of
// one file, which ends with the final message; a run of several files
// prints its summary afterwards. `settings` are the run's for every file;
// `names` holds every name the run's files wrote so far, and takes this
// file's. A file during which a write to `out` or `err` failed has failed,
// whatever became of its pages: its lines were not all written.
FileResult run_file(const InputFile& file, const CliOptions& options,
                    const RunSettings& settings, bool alone, WrittenNames& names, CliStream& out,
                    CliStream& err)
{
    const char* path = file.path;
    int language = options.language;
    // Human messages go to standard error when standard output carries JSON.
    CliStream& messages = options.json ? err : out;
    FileReport report;
    start_file_report(report, file, options, alone, out, err);
    if (!check_input(file, report))
        return FileResult{};

    if (options.dump) {
        if (!alone)
            stream_printf(out, "%s:\n", path);
        int dumped = dump_document(path, out);
        FileResult dump;
        dump.status = dumped == 0 && !streams_failed(out, err) ? EXIT_COMPLETE : EXIT_FAILURE_RUN;
        return dump;
    }

    CreatedFolders created = {};
    if (!make_output_folder(file, options, alone, report, created))
        return FileResult{};
    if (!alone && options.list && !options.json)
        stream_printf(out, "%s:\n", path);

    // Third step: the one extraction call.
    if (report.failure_lines)
        report.held = static_cast<FileReport::HeldFailure*>(heap_alloc_optional(
            sizeof(FileReport::HeldFailure) * static_cast<std::size_t>(FAILED_PAGE_LINES)));
    RunRequest request;
    request.input_path = path;
    request.first_page = options.first_page;
    request.last_page = options.last_page;
    request.output_base = file.output_base;
    request.observer = observe_page;
    request.observer_context = &report;
    RunReport run;
    int result = extract_file(request, settings, names, run);
    end_page_lines(report);
    // A run that stopped before its first page takes away the folders it
    // made for -d, when they are still empty.
    forget_created_folders(created, result != 0 && result != RUN_PAGES_FAILED);

    // Last step: the reason, the exit status and the message.
    if (result != 0 && result != RUN_PAGES_FAILED)
        report_run_failure(report, result, options.outline_names,
                           general_reader_available() && settings.reader == READ_TARNEL &&
                               run.layout_refused,
                           run);
    // What is still buffered is written before the run's outcome is told.
    stream_flush(out);
    const bool cut_short = streams_failed(out, err);
    if (cut_short)
        report_write_failure(out, err, language);
    const bool written = options.list ? report.pages_written > 0 : run.any_page_written;
    FileEnding ending = file_ending(result, written, options.list, cut_short);
    // Every page failed: the first one's reason, unless -v or the JSON
    // lines showed it.
    if (ending.first_failure_line && !report.verbose && !options.json && report.failed_page > 0) {
        char reason[REASON_SIZE];
        format_page_reason(reason, report.failed_outcome, report.failed_code, language,
                           report.failed_name, report.failed_system_error);
        stream_puts(err, "vexlor: ");
        stream_printf(err, cli_text(CLI_FIRST_FAILURE, language), path, report.failed_page,
                      reason, report.failed_code);
        stream_putc(err, '\n');
    }
    // A file of text pages alone is complete, and says why nothing came.
    if (result == 0 && report.pages_done > 0 && report.pages_empty == report.pages_done &&
        !options.quiet) {
        stream_printf(messages, cli_text(CLI_NO_PAGE_DRAWS_IMAGE, language), path);
        stream_putc(messages, '\n');
    }
    if (alone && !options.quiet && ending.message != TEXT_COUNT)
        print_message(messages, ending.message, language);
    FileResult outcome;
    outcome.status = ending.status;
    outcome.pages_written = report.pages_written;
    outcome.pages_in_range = report.pages_done;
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
    if (options.any_pdf) {
        // The general reader is loaded on first use: what is missing is
        // told before any file is read.
        char missing[256];
        if (general_reader_ready(missing, sizeof missing) != 0) {
            stream_puts(err, "vexlor: ");
            stream_printf(err, cli_text(CLI_GENERAL_MISSING, options.language), missing);
            stream_putc(err, '\n');
            release_options(options);
            return EXIT_USAGE;
        }
    }
    InputList inputs = {};
    if (collect_inputs(options, inputs, err) != 0) {
        release_options(options);
        return EXIT_FAILURE_RUN;
    }

    RunSettings settings{};
    settings.outline_naming = options.outline_names;
    settings.no_clobber = options.no_clobber;
    settings.flate_format = options.png ? FLATE_AS_PNG : FLATE_AS_BMP;
    settings.write_nothing = options.list;
    settings.jobs = options.jobs;
    settings.reader = options.any_pdf ? READ_ANY_PDF : READ_TARNEL;
    settings.separate_masks = options.separate_masks;
    settings.password = options.password;
    settings.unique = options.unique;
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

