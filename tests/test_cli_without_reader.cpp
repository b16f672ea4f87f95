// The command line where the program links no general reader: a build
// without libqpdf (Linux) or without the libraries of
// scripts/build-mingw-libs.sh (Windows), and, where the reader is built,
// a suite of its own that links the page source without it
// (extract/general_pages_absent.cpp), as the desktop window does. -a,
// --any-pdf, --password and --separate-masks are usage errors that say so,
// the help says they are not available, and a refused book gets no hint
// of -a.
#include "extract/run.h"
#include "tests/support/cli_run.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using fixture::CliResult;

namespace {

CliResult run(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--lang", "en"});
    return fixture::run_vexlor(args);
}

TEST(CliWithoutReader, TheOptionsAreUsageErrorsThatSaySo)
{
    ASSERT_FALSE(general_reader_available());
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    const Row rows[] = {
        {{"-a", "x.pdf"}, "vexlor: --any-pdf is not available in this build\n"},
        {{"--any-pdf", "x.pdf"}, "vexlor: --any-pdf is not available in this build\n"},
        {{"--password", "pw", "x.pdf"}, "vexlor: --password is not available in this build\n"},
        {{"--separate-masks", "x.pdf"},
         "vexlor: --separate-masks is not available in this build\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0]);
        CliResult result = run(row.args);
        EXPECT_EQ(result.code, 64);
        EXPECT_EQ(result.err.rfind(row.message, 0), 0u) << result.err;
    }
    const std::string help = run({"--help"}).out;
    EXPECT_NE(help.find("-a, --any-pdf        read a file the Tarnel reader refuses as a general PDF:\n"
                        "                       not available in this build\n"),
              std::string::npos)
        << help;
}

// A book of another producer is refused without the hint that -a would
// read it.
TEST(CliWithoutReader, ARefusalGivesNoHintOfTheGeneralReader)
{
    std::string dir = fixture::make_scratch_dir("cli-without-reader");
    std::string book = fixture::join_path(dir, "other.pdf");
    std::vector<fixture::FixturePage> pages = {fixture::jpeg_page(10, 10, "\xFF\xD8 x \xFF\xD9")};
    fixture::TarnelOptions other;
    other.producer = "Zorbex";
    ASSERT_TRUE(fixture::write_file(book, fixture::tarnel_pdf(pages, other)));
    CliResult refused = run({book});
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("vexlor: " + book + ": "), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("--any-pdf"), std::string::npos) << refused.err;
    fixture::remove_tree(dir);
}

}  // namespace
