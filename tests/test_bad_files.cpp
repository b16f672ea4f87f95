// The stored broken files and the fuzz corpus.
//
// tests/fixtures/bad/outcomes.txt lists every broken file with the outcome
// of a run on it: the result of extract_pages, its written flag, the exit
// code of the command line and the reader's last code. Each row is run here
// on a copy of the file in a scratch folder, so that no output lands in the
// source tree. Then every input of fuzz/corpus/<target>/ (seeds and inputs
// that once made a fuzzer fail) is replayed through that target's entry
// point, compiled here without libFuzzer, and so is every input of
// fuzz/findings/<target>/ (what scripts/fuzz.sh found and nobody fixed yet):
// each must return, free what it obtained and pass the target's own checks. The broken files are replayed
// through the whole-document targets as well.
#include "cli/cli.h"
#include "extract/run.h"
#include "fuzz/fuzz_targets.h"
#include "pdf/scanner.h"
#include "platform/heap.h"
#include "tests/support/cli_run.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The settings every run of a test is made with, and the report of the
// last run, as the tests set and read them.
RunSettings run_settings;
RunReport run_report;

int extract_pages_as_set(const char* input, int first, int last, const char* base,
                         PageObserver observer = nullptr, void* context = nullptr)
{
    return extract_pages(input, first, last, base, observer, context, run_settings, &run_report);
}

using fixture::source_path;

const std::string BAD_DIR = source_path({"tests", "fixtures", "bad"});

// One row of outcomes.txt.
struct Outcome {
    std::string file;
    std::string naming;   // "off", "on" or "both"
    int result;
    bool written;
    int exit_code;
    bool check_code;
    int code;
    int line;
};

std::vector<Outcome> read_outcomes()
{
    bool ok = false;
    std::string text = fixture::read_file(fixture::join_path(BAD_DIR, "outcomes.txt"), &ok);
    EXPECT_TRUE(ok) << "tests/fixtures/bad/outcomes.txt cannot be read";
    std::vector<Outcome> rows;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        Outcome row;
        std::string written;
        std::string code;
        fields >> row.file >> row.naming >> row.result >> written >> row.exit_code >> code;
        EXPECT_FALSE(fields.fail()) << "outcomes.txt line " << number << ": " << line;
        EXPECT_TRUE(row.naming == "off" || row.naming == "on" || row.naming == "both")
            << "outcomes.txt line " << number;
        EXPECT_TRUE(written == "yes" || written == "no") << "outcomes.txt line " << number;
        row.written = written == "yes";
        row.check_code = code != "-";
        row.code = row.check_code ? std::stoi(code) : 0;
        row.line = number;
        rows.push_back(row);
    }
    return rows;
}

bool has_suffix(const std::string& name, const std::string& suffix)
{
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The command line on `path`, quiet, outputs into `output_dir`.
int run_vexlor(const std::string& path, const std::string& output_dir, bool outline_naming)
{
    std::vector<std::string> args = {"-q", "-d", output_dir};
    if (outline_naming)
        args.push_back("-b");
    args.push_back(path);
    return fixture::run_vexlor(args).code;
}

class BadFiles : public ::testing::Test {
protected:
    void SetUp() override { dir = fixture::make_scratch_dir("bad-files"); }
    void TearDown() override
    {
        run_settings.outline_naming = false;
        fixture::remove_tree(dir);
    }

    std::string dir;
};

TEST_F(BadFiles, EveryFileIsListedAndEveryListedFileExists)
{
    std::set<std::string> listed;
    for (const Outcome& row : read_outcomes())
        listed.insert(row.file);
    std::set<std::string> stored;
    for (const std::string& name : fixture::list_dir(BAD_DIR))
        if (has_suffix(name, ".pdf"))
            stored.insert(name);
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(listed, stored);
}

TEST_F(BadFiles, EachFileGivesExactlyItsOutcome)
{
    std::vector<Outcome> rows = read_outcomes();
    ASSERT_FALSE(rows.empty());
    int run = 0;
    for (const Outcome& row : rows) {
        for (bool outline_naming : {false, true}) {
            if (row.naming == (outline_naming ? "off" : "on"))
                continue;
            SCOPED_TRACE(row.file + (outline_naming ? ", outline naming on" : ", outline naming off") +
                         " (outcomes.txt line " + std::to_string(row.line) + ")");
            bool ok = false;
            std::string bytes = fixture::read_file(fixture::join_path(BAD_DIR, row.file), &ok);
            ASSERT_TRUE(ok);
            // A folder per run: the input copy and, beside it, its outputs.
            std::string run_dir = fixture::join_path(dir, "run" + std::to_string(run++));
            ASSERT_TRUE(fixture::make_dir(run_dir));
            std::string input = fixture::join_path(run_dir, row.file);
            ASSERT_TRUE(fixture::write_file(input, bytes));

            long live = heap_live_blocks();
            run_settings.outline_naming = outline_naming;
            int result = extract_pages_as_set(input.c_str(), 0, 0, input.c_str());
            EXPECT_EQ(result, row.result);
            EXPECT_EQ(run_report.any_page_written, row.written);
            // The information dictionary's look-up tells its code in the
            // report.
            if (row.result == RUN_INFO_NOT_LISTED || row.result == RUN_INFO_NOT_OPENED ||
                row.result == RUN_PRODUCER_REFUSED) {
                EXPECT_TRUE(row.check_code);
                EXPECT_EQ(run_report.info_code, row.code);
            }
            // A run stopped by a reader hands its code on with its stage.
            if (row.result == RUN_BROKEN_XREF || row.result == RUN_BROKEN_PAGE_TREE) {
                EXPECT_TRUE(row.check_code);
                EXPECT_EQ(run_report.error.code, row.code);
                EXPECT_EQ(run_report.error.stage,
                          row.result == RUN_BROKEN_XREF ? STAGE_XREF
                          : run_report.outline_unreadable ? STAGE_OUTLINE
                                                          : STAGE_PAGE_TREE);
            }
            EXPECT_EQ(heap_live_blocks(), live);
            // Written pages are the files beside the input.
            EXPECT_EQ(fixture::list_dir(run_dir).size() > 1, row.written);

            std::string output_dir = fixture::join_path(run_dir, "cli");
            EXPECT_EQ(run_vexlor(input, output_dir, outline_naming), row.exit_code);
            EXPECT_EQ(!fixture::list_dir(output_dir).empty(), row.written);
        }
    }
}

// ---- Corpus replay --------------------------------------------------------------

struct ReplayTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

const ReplayTarget TARGETS[] = {
    {"extract", fuzz_extract},
    {"scanner", fuzz_scanner},
    {"xref", fuzz_xref},
    {"page_tree", fuzz_page_tree},
    {"outlines", fuzz_outlines},
    {"named_destinations", fuzz_named_destinations},
    {"locator", fuzz_locator},
    {"text_string", fuzz_text_string},
    {"inflate", fuzz_inflate},
#ifdef VEXLOR_IMAGE_WRITERS_TARGET
    {"image_writers", fuzz_image_writers},
#endif
#ifdef VEXLOR_GENERAL_TARGET
    {"general", fuzz_general},
    {"general_pages", fuzz_general_pages},
    {"content", fuzz_content},
    {"ccitt", fuzz_ccitt},
    {"jbig2", fuzz_jbig2},
    {"calculator", fuzz_calculator},
#endif
};

// Names the target in test listings.
void PrintTo(const ReplayTarget& target, std::ostream* out)
{
    *out << target.name;
}

// Feeds `bytes` to a target from a block of exactly their size, as libFuzzer
// does, so that a read past the input is seen by the sanitizers.
int feed(const ReplayTarget& target, const std::string& bytes)
{
    std::vector<uint8_t> block(bytes.begin(), bytes.end());
    static const uint8_t nothing = 0;
    return target.run(block.empty() ? &nothing : block.data(), block.size());
}

class CorpusReplay : public ::testing::TestWithParam<ReplayTarget> {};

// The stored inputs, then the findings waiting for a fix (fuzz/findings/
// <target>/, usually missing or empty): each fails here until it is fixed.
TEST_P(CorpusReplay, EveryStoredInputReturnsCleanly)
{
    const ReplayTarget& target = GetParam();
    for (const char* folder : {"corpus", "findings"}) {
        std::string dir = source_path({"fuzz", folder, target.name});
        std::vector<std::string> names = fixture::list_dir(dir);
        if (std::string(folder) == "corpus") {
            EXPECT_FALSE(names.empty()) << dir << " holds no input";
        }
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string("fuzz/") + folder + "/" + target.name + "/" + name);
            bool ok = false;
            std::string bytes = fixture::read_file(fixture::join_path(dir, name), &ok);
            ASSERT_TRUE(ok);
            EXPECT_EQ(feed(target, bytes), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(TARGETS),
                         [](const ::testing::TestParamInfo<ReplayTarget>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(BadFileReplay, BrokenFilesPassTheDocumentTargets)
{
    for (const std::string& name : fixture::list_dir(BAD_DIR)) {
        if (!has_suffix(name, ".pdf"))
            continue;
        bool ok = false;
        std::string bytes = fixture::read_file(fixture::join_path(BAD_DIR, name), &ok);
        ASSERT_TRUE(ok) << name;
        for (const ReplayTarget& target : TARGETS) {
            if (std::string(target.name) == "text_string" || std::string(target.name) == "inflate")
                continue;
            SCOPED_TRACE(name + " through " + target.name);
            EXPECT_EQ(feed(target, bytes), 0);
        }
    }
}

}  // namespace
