// The reasons the command line gives for a file or a page that failed, on
// standard error and in the JSON lines (see file_report.h).
#include "cli/file_report.h"

#include "cli/json_lines.h"
#include "pdf/page_tree.h"
#include "pdf/xref_reader.h"
#include "platform/platform.h"
#include "platform/text_conversion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The same as report_refusal for the reason `id` of the catalogue, filled
// in, with its failure and the system's words.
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

// Ends `reason` (REASON_SIZE bytes) with the hint that -a reads the file.
void append_hint(char* reason, int language)
{
    std::size_t used = std::strlen(reason);
    std::snprintf(reason + used, REASON_SIZE - used, "%s", cli_text(CLI_ANY_PDF_HINT, language));
}

// The general reader's refusal of a file: its reason, and for the JSON
// line its code in the "general" stage.
void report_general_failure(const FileReport& report, const RunReport& run, FileFailure failure)
{
    char reason[REASON_SIZE];
    failure.code = run.error.code;
    if (run.error.code == GENERAL_STAGE_PASSWORD_NEEDED) {
        format_reason(reason, CLI_GENERAL_PASSWORD_NEEDED, report.language, report.file);
        print_reason(report, reason, failure);
        return;
    }
    if (run.error.code == GENERAL_STAGE_WRONG_PASSWORD) {
        format_reason(reason, CLI_GENERAL_WRONG_PASSWORD, report.language, report.file);
        print_reason(report, reason, failure);
        return;
    }
    std::snprintf(reason, sizeof reason, cli_text(CLI_GENERAL_REFUSED, report.language),
                  report.file, run.reader_reason);
    print_reason(report, reason, failure);
}

}  // namespace

// Formats one reason: the text `id` with `subject` (a file or folder name)
// and `number` filled in.
void format_reason(char* buffer, CliText id, int language, const char* subject, int number)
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

// A refusal of the command line's own checks, with its code and stage.
void report_refusal(const FileReport& report, CliText id, const char* subject,
                    const char* system_reason)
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
        text = error.code == PAGE_TREE_NO_PAGES        ? CLI_NO_PAGES
               : page_tree_code_is_layout(error.code) ? CLI_PAGE_TREE_LAYOUT
               : outline_names                         ? CLI_BROKEN_OUTLINES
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
            // An accepted tool's name in another form: another program
            // wrote the entry again.
            const char* accepted = accepted_producer_in(run.refused_producer);
            std::snprintf(reason, sizeof reason,
                          cli_text(accepted != nullptr ? CLI_PRODUCER_REWRITTEN
                                                       : CLI_REFUSED_PRODUCER_NAMED,
                                   report.language),
                          report.file, accepted != nullptr ? accepted : run.refused_producer);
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
