// Whole-file fuzz target: one extraction run per input.
//
// The input is written to a file in a fresh scratch folder and extracted
// with extract_pages, all pages, into a second folder, once with outline
// naming off and once with it on, as the command line and the window do it;
// the second run writes Flate pages as PNG files where this build can.
// A run must answer one of its documented codes, its written flag must
// agree with the answer (set after 0, clear after a failure before the page
// loop) and with the output folder (a file there exactly when a page was
// written), and nothing may be written outside the output folder. The
// pages the observer hears as written must be the folder's files, one file
// a page: each named inside the folder and holding the bytes the run says
// it wrote, none written over by a later page, no file besides them (no
// temporary file left behind). Both folders are removed before the next
// input.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "extract/png_writer.h"
#include "extract/run.h"
#include "tests/support/test_files.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char TARGET[] = "fuzz_extract";

// The pages a run wrote, as its observer heard them.
struct WrittenPage {
    std::string name;
    long long bytes;
};

void note_page(void* context, const PageEvent& page)
{
    const PageOutcome outcome = page.outcome;
    const char* output_name = page.output_name;
    const PageFacts& facts = page.facts;
    if (outcome == PAGE_WRITTEN)
        static_cast<std::vector<WrittenPage>*>(context)->push_back({output_name, facts.bytes_written});
}

// Checks the written pages against the output folder's `outputs`. Result
// 0, or 1 after printing the fault.
int check_written_pages(const std::vector<WrittenPage>& pages, const std::string& output_dir,
                        const std::vector<std::string>& outputs)
{
    // Two pages written to one file (on Windows also two names that differ
    // in letter case only) leave fewer files than pages.
    if (outputs.size() != pages.size())
        return fuzzing::fuzz_failure(TARGET, "the output folder does not hold one file a written page");
    for (const WrittenPage& page : pages) {
        // Inside the folder: the folder's path, a separator, and (on Linux)
        // one of the names the folder lists. A name's own bytes are not
        // looked at for separators: in a double-byte code page a
        // character's second byte may be the backslash's. Windows may list
        // a name in other bytes than it was created with (code page 932
        // has characters with two codes), so there the count above and the
        // file read back at its name stand for the listing.
        bool inside = page.name.size() > output_dir.size() + 1 &&
                      page.name.compare(0, output_dir.size(), output_dir) == 0 &&
                      (page.name[output_dir.size()] == '/' || page.name[output_dir.size()] == '\\');
#ifndef _WIN32
        inside = inside && std::find(outputs.begin(), outputs.end(),
                                     page.name.substr(output_dir.size() + 1)) != outputs.end();
#endif
        if (!inside)
            return fuzzing::fuzz_failure(
                TARGET, ("a page was written outside the output folder: " + page.name).c_str());
        bool ok = false;
        std::string bytes = fixture::read_file(page.name, &ok);
        if (!ok || static_cast<long long>(bytes.size()) != page.bytes)
            return fuzzing::fuzz_failure(TARGET, "a written page's file is missing or not its size");
    }
    return 0;
}

// One run, with outline naming or not and Flate pages as `flate_format`.
// Result 0, or 1 after printing the fault.
int run_once(const std::string& input, const std::string& input_dir, const std::string& output_dir,
             bool outline_naming, int flate_format)
{
    RunSettings settings{};
    settings.outline_naming = outline_naming;
    settings.flate_format = flate_format;
    RunReport report;
    std::string base = fixture::join_path(output_dir, "book.pdf");
    std::vector<WrittenPage> pages;
    int result = extract_pages(input.c_str(), 0, 0, base.c_str(), note_page, &pages, settings,
                               &report);
    bool written = report.any_page_written;
    std::vector<std::string> outputs = fixture::list_dir(output_dir);
    int failed = 0;
    if (result > 0 || result < -16)
        failed = fuzzing::fuzz_failure(TARGET, "a result outside 0 to -16");
    else if (result == 0 && !written)
        failed = fuzzing::fuzz_failure(TARGET, "a complete run without a written page");
    else if (result != 0 && result != -13 && written)
        failed = fuzzing::fuzz_failure(TARGET, "a stopped run with a written page");
    else if (written == outputs.empty())
        failed = fuzzing::fuzz_failure(TARGET, "the written flag disagrees with the output folder");
    else if (fixture::list_dir(input_dir).size() != 1)
        failed = fuzzing::fuzz_failure(TARGET, "a file was written beside the input");
    else
        failed = check_written_pages(pages, output_dir, outputs);
    for (const std::string& name : outputs)
        std::remove(fixture::join_path(output_dir, name).c_str());
    return failed;
}

}  // namespace

int fuzz_extract(const uint8_t* data, size_t size)
{
    fuzzing::SavedState saved = fuzzing::save_state();
    std::string scratch = fixture::make_scratch_dir("fuzz-extract");
    std::string input_dir = fixture::join_path(scratch, "in");
    std::string output_dir = fixture::join_path(scratch, "out");
    std::string input = fixture::join_path(input_dir, "input.pdf");
    int failed = 0;
    if (scratch.empty() || !fixture::make_dir(input_dir) || !fixture::make_dir(output_dir) ||
        !fixture::write_file(input, size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), size))) {
        failed = fuzzing::fuzz_failure(TARGET, "the scratch folder cannot be prepared");
    } else {
        failed = run_once(input, input_dir, output_dir, false, FLATE_AS_BMP);
        if (failed == 0)
            failed = run_once(input, input_dir, output_dir, true,
                              png_writer_available() ? FLATE_AS_PNG : FLATE_AS_BMP);
    }
    if (!scratch.empty())
        fixture::remove_tree(scratch);
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_extract)
