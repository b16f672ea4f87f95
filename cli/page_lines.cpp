// The lines of a file's pages: -v's page lines, the listing's rows, the
// JSON lines, the failure lines on standard error and the progress line
// (see file_report.h).
#include "cli/file_report.h"

#include "cli/json_lines.h"
#include "platform/heap.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstring>

namespace {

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
                    const char* output_name, int code, const PageFacts& facts,
                    const char* mask_name)
{
    const char* kind = page_kind_name(facts);
    const char* color = page_color_name(facts);
    stream_printf(*report.out, "%4d %7d %-5s %6d %6d %-5s %4d %10d  ", page_index + 1,
                  static_cast<int>(facts.image_object), kind != nullptr ? kind : "-",
                  static_cast<int>(facts.width), static_cast<int>(facts.height),
                  color != nullptr ? color : "-", static_cast<int>(facts.bits),
                  static_cast<int>(facts.length));
    if (outcome == PAGE_WRITTEN) {
        stream_puts(*report.out, output_name);
        if (facts.partial_code != 0)
            stream_printf(*report.out, cli_text(CLI_PAGE_PARTLY, report.language),
                          facts.partial_reason);
    } else if (outcome == PAGE_EMPTY) {
        stream_puts(*report.out, cli_text(CLI_LIST_EMPTY, report.language));
    } else if (outcome == PAGE_SAME) {
        stream_printf(*report.out, cli_text(CLI_LIST_SAME, report.language), output_name);
    } else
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
        if (facts.origin.inline_image)
            stream_puts(*report.out, " inline");
        if (facts.origin.annotation)
            stream_puts(*report.out, " annotation");
        if (facts.origin.drawn > 1)
            stream_printf(*report.out, " drawn %d times", facts.origin.drawn);
        if (facts.origin.inline_images > 0)
            stream_printf(*report.out, "; %d inline image%s skipped", facts.origin.inline_images,
                          facts.origin.inline_images == 1 ? "" : "s");
        // The mask and what becomes of it, and the profile.
        const char* mask = page_mask_name(facts);
        if (mask != nullptr) {
            stream_printf(*report.out, "; %s mask", mask);
            switch (facts.origin.mask_use) {
            case MASK_AS_ALPHA: stream_puts(*report.out, " as alpha"); break;
            case MASK_AS_FILE:
                if (mask_name != nullptr)
                    stream_printf(*report.out, " in %s", mask_name);
                break;
            case MASK_NOT_APPLIED: stream_puts(*report.out, " not applied"); break;
            case MASK_NOT_WRITTEN: stream_puts(*report.out, " not written"); break;
            default: break;
            }
        }
        switch (facts.origin.profile_use) {
        case PROFILE_CARRIED: stream_puts(*report.out, "; ICC profile"); break;
        case PROFILE_TOO_LARGE: stream_puts(*report.out, "; ICC profile too large, dropped"); break;
        case PROFILE_NOT_CARRIED: stream_puts(*report.out, "; ICC profile not carried"); break;
        default: break;
        }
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

// "vexlor: FILE: page N: NAME written partly: WHAT (code C)" on standard
// error, for a page written partly in a run without -v.
void print_partly_line(FileReport& report, const PageEvent& page)
{
    if (report.progress_shown) {
        stream_putc(*report.err, '\n');
        report.progress_shown = false;
    }
    stream_puts(*report.err, "vexlor: ");
    stream_printf(*report.err, cli_text(CLI_PAGE_PARTLY_LINE, report.language), report.file,
                  page.page_index + 1, page.output_name, page.facts.partial_reason, page.code);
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

}  // namespace

// Its contract is told in file_report.h.
void observe_page(void* context, const PageEvent& page)
{
    FileReport& report = *static_cast<FileReport*>(context);
    const int page_index = page.page_index;
    const int page_count = page.page_count;
    const PageOutcome outcome = page.outcome;
    const char* output_name = page.output_name;
    const char* title = page.title;
    const int code = page.code;
    const PageFacts& facts = page.facts;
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
    } else if (outcome == PAGE_EMPTY) {
        ++report.pages_empty;
    } else if (page_failed(outcome) && report.failed_page == 0) {
        report.failed_page = page_index + 1;
        report.failed_outcome = outcome;
        report.failed_code = code;
        report.failed_system_error = facts.system_error;
        std::snprintf(report.failed_name, sizeof report.failed_name, "%s", output_name);
    }
    if (report.failure_lines) {
        if (page_failed(outcome)) {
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
        } else if (outcome == PAGE_WRITTEN) {
            // The first page written: the failures before it are named now.
            for (int i = 0; i < report.held_count; ++i)
                print_failure_line(report, report.held[i].page_index, report.held[i].outcome,
                                   report.held[i].name, report.held[i].code,
                                   report.held[i].system_error);
            report.held_count = 0;
            if (facts.partial_code != 0)
                print_partly_line(report, page);
        }
    }
    if (report.json) {
        char reason[REASON_SIZE];
        const bool failed = page_failed(outcome);
        if (failed)
            format_page_reason(reason, outcome, code, report.language, output_name,
                               facts.system_error);
        JsonPage line = {report.file,  page_index + 1, report.listing, outcome,
                         code,         output_name,    title,
                         failed ? reason : nullptr,
                         &facts,       report.any_pdf, page.mask_name};
        print_json_page(*report.out, line);
    } else if (report.listing) {
        if (!report.header_printed) {
            print_list_header(report);
            report.header_printed = true;
        }
        print_list_row(report, page_index, outcome, output_name, code, facts, page.mask_name);
    } else if (report.verbose) {
        if (outcome == PAGE_WRITTEN) {
            stream_printf(*report.out, cli_text(CLI_PAGE_WRITTEN, report.language),
                          page_index + 1, output_name);
            if (title[0] != '\0')
                stream_printf(*report.out, cli_text(CLI_PAGE_TITLE, report.language), title);
            if (facts.partial_code != 0)
                stream_printf(*report.out, cli_text(CLI_PAGE_PARTLY, report.language),
                              facts.partial_reason);
            if (page.mask_name != nullptr)
                stream_printf(*report.out, cli_text(CLI_PAGE_MASK_FILE, report.language),
                              page.mask_name);
        } else if (outcome == PAGE_EMPTY) {
            stream_printf(*report.out, cli_text(CLI_PAGE_EMPTY, report.language), page_index + 1);
        } else if (outcome == PAGE_SAME) {
            stream_printf(*report.out, cli_text(CLI_PAGE_SAME, report.language), page_index + 1,
                          output_name);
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

// Its contract is told in file_report.h.
void end_page_lines(FileReport& report)
{
    if (report.progress_shown)
        stream_putc(*report.err, '\n');
    // Failures still held belong to a run that wrote no page: its one line
    // says so. The count of the unnamed ones is only for a run whose
    // failures were named.
    heap_free(report.held);
    report.held = nullptr;
    if (report.failures_unnamed > 0 && report.pages_written > 0) {
        stream_puts(*report.err, "vexlor: ");
        stream_printf(*report.err, cli_text(CLI_MORE_PAGES_FAILED, report.language), report.file,
                      report.failures_unnamed);
        stream_putc(*report.err, '\n');
    }
}
