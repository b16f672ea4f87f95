// Fuzz target of the general reader's page source (extract/general_pages.cpp):
// the glue that hands the general reader's pages and images to the driver's
// page loop.
//
// The input is written to a file in a fresh scratch folder and extracted
// through the general reader's source (extract_file reading with the
// general reader alone), all pages,
// three times: writing nothing with outline naming on (as --list -b does),
// then into a second folder with numbered names and Flate pages as PNG
// files where this build has them, on two workers, then once more as the
// Tarnel reader and the general reader together (READ_ANY_PDF, which
// reaches the general reader for the whole file the Tarnel reader refuses
// and for each page it cannot locate), writing nothing.
//
// Checked: the run answers one of its documented codes (a refusal with the
// general reader's stage, code and reason, and no page told); every page
// told is a page of the document, in order, with the general reader's
// origin, a failed page's code of its stage (the general reader's page
// codes for locating and converting) and a written page's code 0; the
// result agrees with the pages told; a run that writes nothing leaves the
// folder empty, one that writes leaves exactly the files it told, each of
// the size it told, and nothing beside the input; no heap block is left
// live and no exception gets out.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "extract/general_pages.h"
#include "extract/png_writer.h"
#include "extract/run.h"
#include "general/general_reader.h"
#include "platform/heap.h"
#include "tests/support/test_files.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char TARGET[] = "fuzz_general_pages";

// A page as the observer heard it.
struct Told {
    int page_index;
    int page_count;
    PageOutcome outcome;
    std::string name;
    int code;
    PageFacts facts;
};

void note_page(void* context, const PageEvent& page)
{
    const int page_index = page.page_index;
    const int page_count = page.page_count;
    const PageOutcome outcome = page.outcome;
    const char* output_name = page.output_name;
    const int code = page.code;
    const PageFacts& facts = page.facts;
    static_cast<std::vector<Told>*>(context)->push_back(
        {page_index, page_count, outcome, output_name != nullptr ? output_name : "", code, facts});
}

bool general_page_code(int code)
{
    return code <= PAGE_GENERAL_NO_IMAGE && code >= PAGE_GENERAL_CONTENT_BUDGET;
}

// Checks the pages a run told. `general_only`: every page is the general
// reader's (not so for a run of both readers, where the Tarnel reader's pages
// come too). Result 0, or 1 after printing the fault.
int check_told(const std::vector<Told>& told, int page_count, bool general_only)
{
    int last = -1;
    for (const Told& page : told) {
        if (page.page_index < 0 || page.page_index >= page_count ||
            page.page_count != page_count)
            return fuzzing::fuzz_failure(TARGET, "a page told outside the document");
        if (page.page_index < last)
            return fuzzing::fuzz_failure(TARGET, "the pages were told out of order");
        last = page.page_index;
        bool general = page.facts.origin.reader == READER_GENERAL;
        if (general_only && !general)
            return fuzzing::fuzz_failure(TARGET, "a page without the general reader's origin");
        // A page written partly is written with its code.
        const bool whole_or_partly =
            page.code == 0 || (page.code == PAGE_GENERAL_PARTIAL && page.outcome == PAGE_WRITTEN);
        if (page_failed(page.outcome) == whole_or_partly)
            return fuzzing::fuzz_failure(TARGET, "a page whose outcome and code disagree");
        if (page.outcome == PAGE_WRITTEN && page.name.empty())
            return fuzzing::fuzz_failure(TARGET, "a page written under no name");
        if (general && (page.outcome == PAGE_LOCATE_FAILED || page.outcome == PAGE_DECODE_FAILED) &&
            !general_page_code(page.code))
            return fuzzing::fuzz_failure(TARGET, "a general page failed with another reader's code");
        if (general && page.outcome == PAGE_WRITE_FAILED && general_page_code(page.code))
            return fuzzing::fuzz_failure(TARGET, "a page failed to be written with a reader's code");
    }
    return 0;
}

// Checks the result against the pages told: 0 when every page was
// written whole, RUN_PAGES_FAILED when one was not. Result 0, or 1 after printing
// the fault.
int check_result(int result, const std::vector<Told>& told)
{
    // A page written partly counts as one that was not written whole.
    bool all_written = !told.empty();
    for (const Told& page : told)
        all_written = all_written && !page_failed(page.outcome) && page.code == 0;
    if (result == 0 && !all_written)
        return fuzzing::fuzz_failure(TARGET, "a complete run with a page not written");
    if (result == RUN_PAGES_FAILED && (told.empty() || all_written))
        return fuzzing::fuzz_failure(TARGET, "a run of failed pages that told none");
    return 0;
}

// One run through the general reader's source. Result 0, or 1 after
// printing the fault.
int run_general(const std::string& input, const std::string& output_dir, bool write_nothing)
{
    RunSettings settings{};
    settings.write_nothing = write_nothing;
    settings.outline_naming = write_nothing;
    settings.flate_format = !write_nothing && png_writer_available() ? FLATE_AS_PNG : FLATE_AS_BMP;
    settings.jobs = write_nothing ? 1 : 2;
    RunReport report;
    WrittenNames names{};
    std::vector<Told> told;
    std::string base = fixture::join_path(output_dir, "book.pdf");
    settings.reader = READ_GENERAL;
    RunRequest request;
    request.input_path = input.c_str();
    request.output_base = base.c_str();
    request.observer = note_page;
    request.observer_context = &told;
    int result = extract_file(request, settings, names, report);
    release_written_names(names);
    if (result == RUN_GENERAL_REFUSED) {
        if (report.error.stage != STAGE_GENERAL || report.error.code >= GENERAL_OK ||
            report.error.code < GENERAL_INTERNAL || report.reader_reason[0] == '\0')
            return fuzzing::fuzz_failure(TARGET, "a refusal without the reader's code and reason");
        if (!told.empty() || report.any_page_written)
            return fuzzing::fuzz_failure(TARGET, "a refused file told pages");
        return 0;
    }
    if (result != 0 && result != RUN_PAGES_FAILED)
        return fuzzing::fuzz_failure(TARGET, "a result outside 0, -13 and -18");
    if (report.page_count < 1)
        return fuzzing::fuzz_failure(TARGET, "pages told of a document of no page");
    int failed = check_told(told, report.page_count, true);
    if (failed == 0)
        failed = check_result(result, told);
    if (failed != 0)
        return failed;

    // The folder: nothing for a listing; else the files told, each of the
    // size told.
    std::vector<std::string> outputs = fixture::list_dir(output_dir);
    std::size_t written = 0;
    for (const Told& page : told) {
        if (page.outcome != PAGE_WRITTEN || write_nothing)
            continue;
        ++written;
        bool ok = false;
        std::string bytes = fixture::read_file(page.name, &ok);
        if (!ok || static_cast<long long>(bytes.size()) != page.facts.bytes_written ||
            page.name.compare(0, output_dir.size() + 1, fixture::join_path(output_dir, "")) != 0)
            return fuzzing::fuzz_failure(TARGET, "a written page's file is missing, elsewhere or not its size");
    }
    if (report.any_page_written != (written > 0))
        failed = fuzzing::fuzz_failure(TARGET, "the written flag disagrees with the pages told");
    else if (outputs.size() != written)
        failed = fuzzing::fuzz_failure(TARGET, "the output folder does not hold one file a written page");
    for (const std::string& name : outputs)
        std::remove(fixture::join_path(output_dir, name).c_str());
    return failed;
}

// The two readers together, writing nothing. Result 0, or 1 after printing the fault.
int run_both(const std::string& input, const std::string& output_dir)
{
    RunSettings settings{};
    settings.write_nothing = true;
    settings.jobs = 1;
    settings.reader = READ_ANY_PDF;
    RunReport report;
    WrittenNames names{};
    std::vector<Told> told;
    std::string base = fixture::join_path(output_dir, "book.pdf");
    RunRequest request;
    request.input_path = input.c_str();
    request.output_base = base.c_str();
    request.observer = note_page;
    request.observer_context = &told;
    int result = extract_file(request, settings, names, report);
    release_written_names(names);
    if (result > 0 || result < RUN_GENERAL_REFUSED)
        return fuzzing::fuzz_failure(TARGET, "a run of both readers answers outside 0 to -18");
    if (report.any_page_written || !fixture::list_dir(output_dir).empty())
        return fuzzing::fuzz_failure(TARGET, "a run that writes nothing wrote a file");
    int failed = check_told(told, report.page_count, false);
    if (failed == 0 && (result == 0 || result == RUN_PAGES_FAILED))
        failed = check_result(result, told);
    return failed;
}

}  // namespace

int fuzz_general_pages(const uint8_t* data, size_t size)
{
    fuzzing::SavedState saved = fuzzing::save_state();
    std::string scratch = fixture::make_scratch_dir("fuzz-general-pages");
    std::string input_dir = fixture::join_path(scratch, "in");
    std::string output_dir = fixture::join_path(scratch, "out");
    std::string input = fixture::join_path(input_dir, "input.pdf");
    int failed = 0;
    if (scratch.empty() || !fixture::make_dir(input_dir) || !fixture::make_dir(output_dir) ||
        !fixture::write_file(input, std::string(reinterpret_cast<const char*>(data), size))) {
        failed = fuzzing::fuzz_failure(TARGET, "the scratch folder cannot be prepared");
    } else {
        try {
            failed = run_general(input, output_dir, true);
            if (failed == 0)
                failed = run_general(input, output_dir, false);
            if (failed == 0)
                failed = run_both(input, output_dir);
        } catch (...) {
            failed = fuzzing::fuzz_failure(TARGET, "an exception got out of the page loop");
        }
        if (failed == 0 && fixture::list_dir(input_dir).size() != 1)
            failed = fuzzing::fuzz_failure(TARGET, "a file was written beside the input");
    }
    if (!scratch.empty())
        fixture::remove_tree(scratch);
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_general_pages)
