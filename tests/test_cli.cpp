// The command line, run in-process: options, exit codes, the final message
// in both languages, one-line reasons, per-page lines and output folders.
#include "cli/cli.h"
#include "cli/output_folders.h"
#include "platform/platform.h"

#include "extract/run.h"
#include "tests/support/cli_run.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <sstream>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using fixture::FixturePage;

namespace {

using fixture::CliResult;

// The list holds options and file names only, as in run({"--version"}); the program's own name is
// not part of it, unlike the argv the console test builds by hand.
CliResult run(const std::vector<std::string>& args)
{
    return fixture::run_vexlor(args);
}

// Each page carries different bytes: a JPEG start marker, a text with its 0-based index, and an
// end marker, 12 bytes in all for page 0. They form no decodable picture, which is enough because
// JPEG pages are copied byte for byte. Every page extracts as it stands; a test that needs a
// failing one sets rotate to 45, which gives code -14.
std::vector<FixturePage> pages(int count)
{
    std::vector<FixturePage> list;
    for (int i = 0; i < count; ++i)
        list.push_back(fixture::jpeg_page(10, 10, "\xFF\xD8 page " + std::to_string(i) + " \xFF\xD9"));
    return list;
}

// Each test gets a scratch folder of its own, removed again afterwards. Many tests compare the
// whole listing of dir, so anything extra put there, even a helper file, makes those comparisons
// fail.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override { dir = fixture::make_scratch_dir("cli"); }
    void TearDown() override { fixture::remove_tree(dir); }

    // Writes the bytes under dir and returns the full path. The default name is what makes outputs
    // come out as book-N.jpg, and a second call with the same name replaces the first file. The
    // check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
    // value; on a failed write the path is still returned.
    std::string put(const std::string& bytes, const std::string& name = "book.pdf")
    {
        std::string path = fixture::join_path(dir, name);
        EXPECT_TRUE(fixture::write_file(path, bytes));
        return path;
    }

    std::string dir;
};

// A usage error exits with 64 (EX_USAGE), written as the number scripts
// test, not the program's constant.
TEST(CliOptions, UsageErrorsAndInformation)
{
    struct Row {
        std::vector<std::string> args;
        int code;
        const char* err_has;
    };
    // The reasons are matched as parts of the error text. A value such as -3 after -f must be
    // consumed as that option's value, so the message names -f and does not call -3 an unknown
    // option. 12345678901 has eleven digits and lies above 2147483647, the largest signed 32-bit
    // number. In -qx the q is a known option, so only -x is reported, and options are still read
    // after a file name.
    const std::vector<Row> rows = {
        {{}, 64, "no PDF file given"},
        {{"--frobnicate", "a.pdf"}, 64, "unknown option"},
        {{"-f"}, 64, "page number"},
        {{"-f", "abc", "a.pdf"}, 64, "page number"},
        {{"-l", "1x", "a.pdf"}, 64, "page number"},
        {{"-f", "12345678901", "a.pdf"}, 64, "page number"},
        {{"-f", "-3", "a.pdf", "b.pdf"}, 64, "a page number (0 or more) is expected after: -f"},
        {{"-l", "-3", "a.pdf"}, 64, "page number (0 or more)"},
        {{"--first=-2", "a.pdf"}, 64, "page number (0 or more)"},
        {{"--lang", "fr", "a.pdf"}, 64, "en or ja"},
        {{"-d", "", "a.pdf"}, 64, "folder"},
        {{"--quiet=yes", "a.pdf"}, 64, "takes no value"},
        {{"a.pdf", "-qx"}, 64, "unknown option: -x"},
        {{"a.pdf", "-d"}, 64, "a folder is expected after: -d"},
        {{"-j", "many", "a.pdf"}, 64, "number of workers"},
        {{"--jobs=-1", "a.pdf"}, 64, "number of workers"},
        {{"--lang"}, 64, "en or ja"},
    };
    for (const Row& row : rows) {
        // One row has no arguments at all, so args[0] may be read only after the test for an empty
        // list.
        SCOPED_TRACE(row.args.empty() ? "(none)" : row.args[0]);
        // In English whatever the environment's language.
        std::vector<std::string> args = row.args;
        // The pair goes in front, so that a row's own --lang comes later on the command line and
        // is still examined: "--lang fr" and a --lang without a value must be refused although a
        // valid one precedes them.
        args.insert(args.begin(), {"--lang", "en"});
        CliResult result = run(args);
        EXPECT_EQ(result.code, row.code);
        EXPECT_NE(result.err.find(row.err_has), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("--help"), std::string::npos);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2)
            << "said once, with the hint: " << result.err;
        // Usage errors belong on the error stream alone, so that a script reading standard output
        // gets nothing it could take for a result.
        EXPECT_TRUE(result.out.empty());
    }

    // One language for everything: usage errors and the help come in the
    // language asked for, wherever --lang stands.
    struct Language {
        std::vector<std::string> args;
        int code;
        std::string err;
        const char* out_has;
    };
    // In the first row the bad option stands before --lang ja, yet the message must be Japanese.
    // The language therefore has to be settled over the whole command line before the first error
    // is printed; reporting errors while reading from left to right would fail here.
    const std::vector<Language> languages = {
        {{"-x", "--lang", "ja", "a.pdf"}, 64,
         "vexlor: 不明なオプションです: -x\n詳しくは 'vexlor --help' を見てください。\n", ""},
        {{"--lang=ja", "-f", "-1", "a.pdf"}, 64,
         "vexlor: 次のオプションにはページ番号 (0 以上) が必要です: -f\n"
         "詳しくは 'vexlor --help' を見てください。\n",
         ""},
        {{"--lang", "ja"}, 64,
         "vexlor: PDF ファイルが指定されていません\n詳しくは 'vexlor --help' を見てください。\n",
         ""},
        {{"--help", "--lang", "ja"}, 0, "", "使い方: vexlor [オプション] FILE.pdf..."},
        {{"--lang", "en", "--help"}, 0, "", "Usage: vexlor [options] FILE.pdf..."},
    };
    for (const Language& row : languages) {
        // Reads two arguments without a check, so every row of this table needs at least two.
        SCOPED_TRACE(row.args[0] + " " + row.args[1]);
        CliResult result = run(row.args);
        EXPECT_EQ(result.code, row.code);
        EXPECT_EQ(result.err, row.err);
        EXPECT_NE(result.out.find(row.out_has), std::string::npos) << result.out;
    }
    // Both helps list the same options, line for line.
    CliResult help_en = run({"--help", "--lang", "en"});
    CliResult help_ja = run({"--help", "--lang", "ja"});
    // Picks the lines that introduce an option, either "  -x" or "      --long", and skips the
    // rest of the help. Keeping the first 21 characters leaves the option column and drops the
    // description, which differs between the languages.
    auto options_of = [](const std::string& text) {
        std::vector<std::string> found;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("  -", 0) == 0 || line.rfind("      --", 0) == 0)
                found.push_back(line.substr(0, 21));
        return found;
    };
    EXPECT_EQ(options_of(help_ja.out), options_of(help_en.out));
    // Guards the comparison above: if the help's indentation changed and options_of found nothing,
    // two empty lists would still be equal.
    EXPECT_GE(options_of(help_en.out).size(), 15u);

    CliResult help = run({"--lang", "en", "--help"});
    EXPECT_EQ(help.code, EXIT_COMPLETE);
    EXPECT_NE(help.out.find("Usage: vexlor [options] FILE.pdf"), std::string::npos);
    CliResult version = run({"--version"});
    EXPECT_EQ(version.code, EXIT_COMPLETE);
    // Compared as a whole, so a change of the version number has to be made here too.
    EXPECT_EQ(version.out, "Vexlor Ver 0.85\n");
}

TEST_F(CliTest, FinalMessagesAndExitCodesInBothLanguages)
{
    std::vector<FixturePage> some_fail = pages(3);
    some_fail[1].rotate = 45;
    std::vector<FixturePage> all_fail = pages(2);
    for (FixturePage& page : all_fail)
        page.rotate = 45;
    std::string complete = put(fixture::tarnel_pdf(pages(3)), "complete.pdf");
    std::string partly = put(fixture::tarnel_pdf(some_fail), "partly.pdf");
    std::string failure = put(fixture::tarnel_pdf(all_fail), "failure.pdf");

    // A run in which every page failed says why the first one did.
    const std::string failed_en = "vexlor: " + failure +
                                  ": no page was written; page 1 failed first: the page's image "
                                  "is not in the expected layout (code -14)\n";
    const std::string failed_ja = "vexlor: " + failure +
                                  ": 書き込めたページはありません。最初に失敗したのはページ 1: "
                                  "ページの画像が想定した形式ではありません (コード -14)\n";
    struct Row {
        std::string path;
        const char* lang;
        int code;
        const char* out;
        std::string err;
    };
    const std::vector<Row> rows = {
        {complete, "en", EXIT_COMPLETE, "Complete\n", ""},
        {complete, "ja", EXIT_COMPLETE, "完了\n", ""},
        {partly, "en", EXIT_PARTLY, "Complete / But Partly\n",
         "vexlor: " + partly +
             ": page 2: the page's image is not in the expected layout (code -14)\n"},
        {partly, "ja", EXIT_PARTLY, "完了 / 但し抽出できなかったページがあります\n",
         "vexlor: " + partly + ": ページ 2: ページの画像が想定した形式ではありません (コード -14)\n"},
        {failure, "en", EXIT_FAILURE_RUN, "Failure\n", failed_en},
        {failure, "ja", EXIT_FAILURE_RUN, "ファイル抽出に失敗しました\n", failed_ja},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path + " " + row.lang);
        CliResult result = run({"--lang", row.lang, row.path});
        EXPECT_EQ(result.code, row.code);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, row.err);
    }
    // With -v the page's own line has said it already.
    CliResult verbose = run({"--lang", "en", "-v", failure});
    EXPECT_EQ(verbose.err, "");
    EXPECT_EQ(run({"--lang", "en", "-v", partly}).err, "");
    EXPECT_EQ(run({"--lang", "en", "-q", partly}).err, "") << "-q prints only errors";

    // A run of many failed pages names a screenful of them and counts the
    // rest, even when one is left; failures before the first written page
    // are named too.
    struct ManyRow {
        const char* name;
        int count;
        int written;  // the one page that is written
        int more;
    };
    const std::vector<ManyRow> many_rows = {
        {"many.pdf", 30, 4, 9},
        {"one-more.pdf", 22, 22, 1},
    };
    for (const ManyRow& row : many_rows) {
        SCOPED_TRACE(row.name);
        std::vector<FixturePage> many = pages(row.count);
        for (int i = 0; i < row.count; ++i)
            if (i != row.written - 1)
                many[static_cast<std::size_t>(i)].rotate = 45;
        std::string shelf = put(fixture::tarnel_pdf(many), row.name);
        CliResult listed = run({"--lang", "en", shelf});
        EXPECT_EQ(listed.code, EXIT_PARTLY);
        std::string expected;
        for (int page = 1, named = 0; page <= row.count && named < 20; ++page) {
            if (page == row.written)
                continue;
            expected += "vexlor: " + shelf + ": page " + std::to_string(page) +
                        ": the page's image is not in the expected layout (code -14)\n";
            ++named;
        }
        expected += "vexlor: " + shelf + ": ... and " + std::to_string(row.more) +
                    " more pages failed (-v lists every page)\n";
        EXPECT_EQ(listed.err, expected);
    }
    EXPECT_NE(verbose.out.find("page 1: failed"), std::string::npos);
    // -q keeps errors.
    EXPECT_EQ(run({"--lang", "en", "-q", failure}).err, failed_en);
    EXPECT_EQ(run({"-q", partly}).out, "");
    EXPECT_EQ(run({"-q", partly}).code, EXIT_PARTLY);
}

// Each case must end with the failure code and exactly one line that starts with the program's
// name. All input files are made while the table is built, so the folder check after the loop
// covers what every run left behind.
TEST_F(CliTest, RunsThatStopEarlyGiveOneLineReason)
{
    std::string valid = fixture::tarnel_pdf(pages(3));
    std::string encrypted = valid;
    // The last /Root is the one in the trailer. The inserted text therefore lies behind the
    // objects and the cross-reference table, and the offsets recorded in the file still hold; the
    // document is refused for its encryption and not for a damaged table.
    encrypted.insert(encrypted.rfind("/Root"), "/Encrypt 9 0 R ");
    fixture::TarnelOptions other;
    other.producer = "Zorbex";
    std::string valid_path = put(valid, "valid.pdf");
    fixture::TarnelOptions outline;
    // The catalog points to an outline object, number 999, that the two-page file does not
    // contain. Only a run with -b needs it, which is why the same file must extract without the
    // option at the end of this test.
    outline.catalog_extra = "/Outlines 999 0 R\n";
    std::string broken_outline = fixture::tarnel_pdf(pages(2), outline);
    // Made by the run for -d and taken away again, since nothing went in.
    std::string new_folder = fixture::join_path(fixture::join_path(dir, "new"), "deeper");
#ifndef _WIN32
    // Nothing ever writes to this pipe, and an ordinary blocking open for reading would wait for a
    // writer. If the check for a regular file came after such an open, this test would hang
    // instead of failing.
    std::string fifo = fixture::join_path(dir, "pipe.pdf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#endif

    struct Row {
        const char* what;
        std::vector<std::string> args;
        const char* reason;
    };
    // "truncated" loses its last 40 bytes, the end of the file where a PDF keeps its startxref
    // entry and %%EOF mark. "broken xref" keeps the objects and the trailer but replaces the table
    // between them by one whose entry count is the letter x. "out of range" asks for page 4 of 3.
    const std::vector<Row> rows = {
        {"missing", {fixture::join_path(dir, "nothing.pdf")}, "no such file"},
        {"directory", {dir}, "is a directory"},
        {"empty", {put("", "empty.pdf")}, "empty.pdf: is empty"},
        {"not a PDF", {put("GIF89a....", "picture.pdf")}, "not a PDF file"},
        {"truncated", {put(valid.substr(0, valid.size() - 40), "cut.pdf")}, "not a PDF file"},
        {"encrypted", {put(encrypted, "secret.pdf")}, "encrypted"},
        {"refused producer", {put(fixture::tarnel_pdf(pages(1), other), "other.pdf")},
         "other.pdf: made by Zorbex, not by an accepted producer"},
        {"out of range", {"-f", "4", valid_path}, "page out of range: the document has 3 page(s)"},
        {"broken xref", {put(valid.substr(0, valid.find("xref")) + "xref\n0 x\n" + valid.substr(valid.find("trailer")), "xref.pdf")},
         "broken cross-reference data"},
        {"unreadable outline under -b", {"-b", put(broken_outline, "outline.pdf")},
         "the outline (bookmarks) cannot be read (code -164); the same command without -b "
         "extracts the pages with numbered names"},
        {"not a PDF, with a new -d folder", {"-d", new_folder, put("plain text", "notes.txt")},
         "not a PDF file"},
#ifndef _WIN32
        {"a FIFO is refused at once", {fifo}, "not a regular file (a pipe, a device or a socket)"},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = row.args;
        args.insert(args.begin(), {"--lang", "en"});
        CliResult result = run(args);
        EXPECT_EQ(result.code, EXIT_FAILURE_RUN);
        EXPECT_EQ(result.err.find("vexlor: "), 0u) << result.err;
        EXPECT_NE(result.err.find(row.reason), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    // Reasons come in Japanese too.
    CliResult ja = run({"--lang", "ja", fixture::join_path(dir, "nothing.pdf")});
    EXPECT_NE(ja.err.find("ファイルがありません"), std::string::npos);
    // Nothing was written for any of them, and no folder was left behind.
    for (const std::string& name : fixture::list_dir(dir))
        EXPECT_TRUE(name.substr(name.size() - 4) == ".pdf" || name == "notes.txt") << name;
    // The same outline extracts without -b, as the reason says.
    EXPECT_EQ(run({"-q", fixture::join_path(dir, "outline.pdf")}).code, EXIT_COMPLETE);
}

// Covers failures found in a page's image data or its declared size. The reason must be worded
// alike in both places: in the summary on the error stream, and in the page's own line on standard
// output with -v.
TEST_F(CliTest, ARunWhereEveryPageFailedSaysWhy)
{
    // A page whose /Length is negative, a Flate page declaring far more
    // pixels than its data could hold, a 16-bit Flate page.
    std::string negative = fixture::tarnel_pdf(pages(1));
    // The searched text is 9 characters long with its line break, so at points to the first digit
    // of the value. The page's data is 12 bytes, so "12" gives way to "-5", which is just as wide,
    // and the offsets in the cross-reference table remain correct.
    std::size_t at = negative.find("\n/Length ") + 9;
    negative.replace(at, negative.find(' ', at) - at, "-5");
    // At 8 bits of gray the declared size comes to 23000 x 31000 = 713000000 bytes, while only 12
    // are supplied. That still fits a signed 32-bit integer, so it is the missing data that has to
    // be noticed.
    std::string vast =
        fixture::tarnel_pdf({fixture::flate_page(23000, 31000, 8, true, std::string(12, 'v'))});
    // Two by two gray pixels of 16 bits take 4 x 2 = 8 bytes, exactly what is given, so nothing
    // but the depth is wrong with this page.
    std::string deep = fixture::tarnel_pdf({fixture::flate_page(2, 2, 16, true, "12345678")});
    struct Row {
        const char* what;
        std::string pdf;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {"negative /Length", negative, "the image's /Length is negative (code -30)"},
        {"far too short", vast, "image data far shorter than its size (code -32)"},
        {"16 bits", deep, "unsupported bits per component (code -11)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row replaces book.pdf, so the rows share one folder; a file left by a failed page
        // would show in the listing below.
        std::string path = put(row.pdf);
        CliResult result = run({"--lang", "en", path});
        EXPECT_EQ(result.code, EXIT_FAILURE_RUN);
        EXPECT_EQ(result.err,
                  "vexlor: " + path + ": no page was written; page 1 failed first: " + row.reason +
                      "\n");
        CliResult verbose = run({"--lang", "en", "-v", path});
        EXPECT_NE(verbose.out.find("page 1: failed: " + row.reason), std::string::npos)
            << verbose.out;
        EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"book.pdf"}));
    }
}

TEST_F(CliTest, OutputFolderIsMadeAndHoldsTheNumberedNames)
{
    // Twelve pages make the numbers two digits wide, so page 9 becomes book-09.jpg. Both ends of
    // the range count: -f 9 -l 11 gives three files.
    std::string path = put(fixture::tarnel_pdf(pages(12)));
    // Neither of the two levels exists yet, so the run has to create the parent as well.
    std::string out_dir = fixture::join_path(fixture::join_path(dir, "new"), "deeper");
    CliResult result = run({"-q", "-f", "9", "-l", "11", "-d", out_dir, path});
    EXPECT_EQ(result.code, EXIT_COMPLETE);
    EXPECT_EQ(fixture::list_dir(out_dir),
              (std::vector<std::string>{"book-09.jpg", "book-10.jpg", "book-11.jpg"}));
    // Nothing next to the PDF.
    EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"book.pdf", "new"}));
    // A folder name that is a file.
    CliResult blocked = run({"--lang", "en", "-d", path, path});
    EXPECT_EQ(blocked.code, EXIT_FAILURE_RUN);
    EXPECT_EQ(blocked.err, "vexlor: " + path + ": is not a folder\n");
    // A folder below a file cannot be made.
    CliResult below = run({"--lang", "en", "-d", fixture::join_path(path, "x"), path});
    EXPECT_EQ(below.code, EXIT_FAILURE_RUN);
    EXPECT_NE(below.err.find("output folder cannot be created"), std::string::npos);
}

// Runs side by side share the parents of their -d folders, and a run whose
// file fails takes the empty folders it made away again: a folder made
// while another run removes its parent is made again, never failed.
TEST_F(CliTest, OutputFoldersRacingAnotherRunsCleanUpAreMade)
{
    std::string shared = fixture::join_path(fixture::join_path(dir, "out"), "shelf");
    std::string mine = fixture::join_path(shared, "mine");
    std::string theirs = fixture::join_path(shared, "theirs");
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done) {
            CreatedFolders made{};
            if (make_directories(theirs.c_str(), made) == 0)
                forget_created_folders(made, true);
        }
    });
    int failures = 0;
    for (int round = 0; round < 300; ++round) {
        CreatedFolders made{};
        if (make_directories(mine.c_str(), made) != 0 || !platform_is_directory(mine.c_str()))
            ++failures;
        forget_created_folders(made, true);
    }
    done = true;
    other.join();
    EXPECT_EQ(failures, 0);
}

// Standard output is compared as a whole, which also fixes the order: one line for each page from
// --first on, whether written or failed, and the final message last.
TEST_F(CliTest, VerboseTellsEveryPage)
{
    std::vector<FixturePage> list = pages(3);
    list[2].rotate = 45;
    std::string path = put(fixture::tarnel_pdf(list));
    CliResult result = run({"--lang", "en", "-v", "--first=2", path});
    EXPECT_EQ(result.code, EXIT_PARTLY);
    std::string expected = "page 2: " + fixture::join_path(dir, "book-2.jpg") + "\n" +
                           "page 3: failed: the page's image is not in the expected layout (code -14)\n" +
                           "Complete / But Partly\n";
    EXPECT_EQ(result.out, expected);
    // Output is not a terminal here: no progress line.
    EXPECT_EQ(result.err, "");
}

#ifndef _WIN32
TEST_F(CliTest, DefaultLanguageFollowsTheEnvironment)
{
    std::string path = put(fixture::tarnel_pdf(pages(1)));
    const char* saved = std::getenv("LC_ALL");
    // The value is copied before setenv is called, because the pointer from getenv may no longer
    // be valid or may show the new value afterwards.
    std::string saved_value = saved != nullptr ? saved : "";
    // LC_ALL takes precedence over LANG and the other locale variables, so setting it decides the
    // language whatever the machine's own settings are.
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    EXPECT_EQ(run({path}).out, "完了\n");
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(run({path}).out, "Complete\n");
    // Restores the process-wide setting for the tests that run later; a variable that was not set
    // is removed again, not left as an empty one. The checks above are EXPECTs, so a failed one
    // does not skip this step.
    if (saved != nullptr)
        setenv("LC_ALL", saved_value.c_str(), 1);
    else
        unsetenv("LC_ALL");
}
#endif

}  // namespace

namespace {

// Extracts the example book twice, into a folder each: once with numbered names and once with
// names from its bookmarks. Both runs must give 13 files, so naming pages after bookmarks may
// neither drop a page nor let two pages share a name.
TEST_F(CliTest, BundledExampleWithBookmarkNames)
{
    std::string sample = std::string(VEXLOR_SOURCE_DIR) + "/examples/sample-book.pdf";
    CliResult numbered = run({"--lang", "en", "-q", "-d", fixture::join_path(dir, "numbered"), sample});
    EXPECT_EQ(numbered.code, EXIT_COMPLETE);
    std::vector<std::string> files = fixture::list_dir(fixture::join_path(dir, "numbered"));
    ASSERT_EQ(files.size(), 13u);
    EXPECT_EQ(files.front(), "sample-book-01.jpg");
    // Index 7 is page 8, a Flate page among JPEG ones, so the extension follows the page and not
    // the document.
    EXPECT_EQ(files[7], "sample-book-08.bmp");

    CliResult named = run({"--lang", "en", "-b", "-v", "-d", fixture::join_path(dir, "named"), sample});
    EXPECT_EQ(named.code, EXIT_COMPLETE);
    EXPECT_NE(named.out.find("Rings.jpg (bookmark \"Rings\")"), std::string::npos) << named.out;
    EXPECT_TRUE(fixture::file_exists(fixture::join_path(fixture::join_path(dir, "named"), "Rings.jpg")));
#ifndef _WIN32
    EXPECT_TRUE(fixture::file_exists(fixture::join_path(fixture::join_path(dir, "named"), "表紙.jpg")));
#endif
    EXPECT_EQ(fixture::list_dir(fixture::join_path(dir, "named")).size(), 13u);
}

}  // namespace

namespace {

// Failures before a good page must not stop the run: pages 1 and 2 fail for different reasons,
// page 3 is still written, and the result is a partial one.
TEST_F(CliTest, VerboseGivesTheReasonOfAFailedFlatePage)
{
    // The second page has rows of 4 x 3 = 12 bits, padded to 2 bytes, so its 8 bytes are exactly
    // enough for 4 rows and only the depth of 3 bits is at fault.
    std::vector<FixturePage> list = {
        fixture::flate_page(4, 4, 8, true, std::string(16, 'a')),
        fixture::flate_page(4, 4, 3, true, std::string(8, 'a')),
        fixture::flate_page(4, 4, 8, true, std::string(16, 'a')),
    };
    // The damage is done to the finished stream without changing its length. A zlib header read as
    // a 16-bit number must be a multiple of 31; with the usual first byte 0x78, an 'x' in second
    // place gives 0x7878 = 30840, which leaves 26.
    list[0].stream[3] = static_cast<char>(list[0].stream[3] ^ 0x5A);
    list[0].stream[1] = 'x';  // a header zlib refuses
    std::string path = put(fixture::tarnel_pdf(list));
    CliResult result = run({"--lang", "en", "-v", path});
    EXPECT_EQ(result.code, EXIT_PARTLY);
    EXPECT_NE(result.out.find("page 1: failed: corrupt image data (code -4)"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("page 2: failed: unsupported bits per component (code -11)"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("page 3: " + fixture::join_path(dir, "book-3.bmp")), std::string::npos);
    // Neither failed page may leave a file. The image sorts before the PDF because '-' comes
    // before '.' in byte order; the other expected listings rely on this too.
    EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"book-3.bmp", "book.pdf"}));
}

TEST_F(CliTest, AStreamThatDoesNotEndWhereItsLengthSaysFailsAndKeepsTheOldFile)
{
    // A JPEG page of 106 bytes whose /Length is changed in place (same
    // width, so every offset holds): cut, empty, stretched. The good file of
    // an earlier run stays as it was, and the page says why it failed.
    const std::string jpeg = "\xFF\xD8" + std::string(102, 'j') + "\xFF\xD9";
    // The patch below needs a length of exactly three digits: 2 + 102 + 2 = 106.
    ASSERT_EQ(jpeg.size(), 106u);
    const std::string good = fixture::tarnel_pdf({fixture::jpeg_page(10, 10, jpeg)});
    struct Row {
        const char* what;
        const char* length;
        int code;
        const char* en;
        const char* ja;
    };
    // The replacement lengths are zero-padded to three characters. 105 stops one byte early and
    // 150 runs 44 bytes past the data, so a wrong length is caught in either direction; a length
    // of 0 has a code and a message of its own.
    const Row rows[] = {
        {"cut to 50", "050", -32,
         "the image's /Length does not end where its data ends (at endstream)",
         "画像の /Length が画像データの終わり (endstream) と合いません"},
        {"one byte short", "105", -32,
         "the image's /Length does not end where its data ends (at endstream)",
         "画像の /Length が画像データの終わり (endstream) と合いません"},
        {"stretched past endstream", "150", -32,
         "the image's /Length does not end where its data ends (at endstream)",
         "画像の /Length が画像データの終わり (endstream) と合いません"},
        {"empty", "000", -31, "the image's /Length is 0 (no image data)",
         "画像の /Length が 0 です (画像データがありません)"},
    };
    std::string path = put(good);
    // The undamaged document is extracted first, so that there is an earlier image which the
    // failing runs below could destroy.
    ASSERT_EQ(run({"-q", path}).code, EXIT_COMPLETE);
    const std::string output = fixture::join_path(dir, "book-1.jpg");
    ASSERT_EQ(fixture::read_file(output), jpeg);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string broken = good;
        // "/Length " is 8 characters long, so the digits start at at + 8. The closing ">>" in the
        // searched text makes sure the entry is the whole number 106.
        std::size_t at = broken.find("/Length 106 >>");
        ASSERT_NE(at, std::string::npos);
        broken.replace(at + 8, 3, r.length);
        ASSERT_EQ(broken.size(), good.size());
        // Goes to the same path as the good document, so the failing page has the same output
        // name, book-1.jpg.
        put(broken);
        const std::string code = " (code " + std::to_string(r.code) + ")";
        CliResult en = run({"--lang", "en", "-v", path});
        EXPECT_EQ(en.code, EXIT_FAILURE_RUN);
        EXPECT_NE(en.out.find(std::string("page 1: failed: ") + r.en + code), std::string::npos)
            << en.out;
        CliResult ja = run({"--lang", "ja", "-v", path});
        EXPECT_EQ(ja.code, EXIT_FAILURE_RUN);
        EXPECT_NE(ja.out.find(std::string("ページ 1: 失敗: ") + r.ja + " (コード " +
                              std::to_string(r.code) + ")"),
                  std::string::npos)
            << ja.out;
        // --list has to find the mismatch as well, so it must look at where the data ends and not
        // just repeat the declared length.
        CliResult listed = run({"--lang", "en", "--list", path});
        EXPECT_NE(listed.out.find(r.en), std::string::npos) << listed.out;
        // The earlier file, whole, and nothing else beside the PDF.
        EXPECT_EQ(fixture::read_file(output), jpeg);
        EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"book-1.jpg", "book.pdf"}));
    }
}

}  // namespace

namespace {

// A dump reports on pages without extracting them, so a page in an unexpected layout is printed
// with its code and the run still counts as complete. Only a document that cannot be read gives
// the failure code.
TEST_F(CliTest, DumpShowsWhatTheReaderMakesOfAFileAndWritesNothing)
{
    std::vector<FixturePage> list = pages(2);
    list[1].rotate = 45;
    std::string path = put(fixture::tarnel_pdf(list));
    CliResult result = run({"--dump", path});
    EXPECT_EQ(result.code, EXIT_COMPLETE);
    EXPECT_NE(result.out.find("trailer: root 1 0"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("cross-reference text:\n  0 0 65535 f\n"), std::string::npos);
    // The fixture places the page objects three numbers apart, at 3 and 6; a change to how it
    // builds pages changes these lines.
    EXPECT_NE(result.out.find("page count: 2\npage list:\n  3 0\n  6 0\n"), std::string::npos);
    EXPECT_NE(result.out.find("page 1: DCT RGB, 10 x 10, 8 bits"), std::string::npos);
    EXPECT_NE(result.out.find("page 2: not in the expected layout, code -14"), std::string::npos);
    EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"book.pdf"}));

    CliResult broken = run({"--dump", put("not a pdf", "x.pdf")});
    EXPECT_EQ(broken.code, EXIT_FAILURE_RUN);
    // The report goes to standard output even when reading fails, so the dump can show at which
    // step it stopped.
    EXPECT_NE(broken.out.find("cross-reference: failed, code -15"), std::string::npos);
}

}  // namespace

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The output folder and the PDF's file name are split at the real
// separators: in Shift-JIS the second byte of 表 is a backslash, which the
// names written through the code page must not take for one.
TEST_F(CliTest, OutputFolderAndFileNamesWithDoubleByteCharacters)
{
    const std::string front = "表";
    const std::string cover = "表紙";
    std::string path = put(fixture::tarnel_pdf(pages(2)), cover + ".pdf");
    std::string out_dir = fixture::join_path(fixture::join_path(dir, front), "out");
    CliResult result = run({"-q", "-d", out_dir, path});
    EXPECT_EQ(result.code, EXIT_COMPLETE) << result.err;
    EXPECT_EQ(fixture::list_dir(fixture::join_path(dir, front)), (std::vector<std::string>{"out"}));
    EXPECT_EQ(fixture::list_dir(out_dir),
              (std::vector<std::string>{cover + "-1.jpg", cover + "-2.jpg"}));
}

#ifdef _WIN32
// Folders named with letters that are single bytes of the ANSI code page:
// e-acute (0xE9) in code page 1252, half-width katakana (0xB6 0xC5) in 932.
// Neither starts a double-byte character, so the byte after it is a
// separator like any. Run under both code pages (a ctest entry each).
TEST_F(CliTest, FoldersWithSingleByteLettersOfTheCodePage)
{
    std::string letters;
    if (GetACP() == 1252)
        letters = "Caf\xC3\xA9";
    else if (GetACP() == 932)
        letters = "\xEF\xBD\xB6\xEF\xBE\x85";  // ｶﾅ
    else
        GTEST_SKIP() << "code page " << GetACP();
    std::string folder = fixture::join_path(dir, letters);
    ASSERT_TRUE(fixture::make_dir(folder));
    fixture::TarnelOptions options;
    options.catalog_extra = "/Outlines {extra:0} 0 R\n";
    options.extra_objects = {"<< /Type /Outlines /First {extra:1} 0 R /Last {extra:1} 0 R /Count 1 >>",
                             "<< /Title (Chapter) /Parent {extra:0} 0 R /Dest [{page:0} 0 R /Fit] >>"};
    std::string path = fixture::join_path(folder, "book.pdf");
    ASSERT_TRUE(fixture::write_file(path, fixture::tarnel_pdf(pages(2), options)));

    EXPECT_EQ(run({"-q", "-b", path}).code, EXIT_COMPLETE);
    EXPECT_EQ(fixture::list_dir(folder),
              (std::vector<std::string>{"Chapter.jpg", "book-2.jpg", "book.pdf"}));
    EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{letters}));

    std::string out = fixture::join_path(dir, "out");
    EXPECT_EQ(run({"-q", "-d", out, path}).code, EXIT_COMPLETE);
    EXPECT_EQ(fixture::list_dir(out), (std::vector<std::string>{"book-1.jpg", "book-2.jpg"}));
    // A -d folder whose own name holds such letters.
    std::string lettered = fixture::join_path(folder, letters + "out");
    EXPECT_EQ(run({"-q", "-d", lettered, path}).code, EXIT_COMPLETE);
    EXPECT_EQ(fixture::list_dir(lettered), (std::vector<std::string>{"book-1.jpg", "book-2.jpg"}));
}
#endif

}  // namespace

#ifdef VEXLOR_HAVE_PNG
#include "tests/support/decoded_image.h"
#endif

namespace {

// With --png every Flate page is written as NAME-n.png whose pixels are
// those of the NAME-n.bmp a run without it writes; JPEG pages stay byte
// for byte copies. A build without the PNG library refuses the option.
TEST_F(CliTest, PngOptionWritesFlatePagesWithTheBitmapsPixels)
{
    // `count` sample bytes in which every bit pattern turns up.
    auto pattern = [](int count, int step) {
        // The cast keeps the low 8 bits. With step 7 the second byte is 7 ^ 0x9C = 0x9B. The steps
        // used below are all odd, so no value repeats within 256 bytes.
        std::string bytes;
        for (int i = 0; i < count; ++i)
            bytes += static_cast<char>((i * step) ^ 0x9C);
        return bytes;
    };
    const std::string jpeg = "\xFF\xD8 a photograph \xFF\xD9";
    // The sample data must match the padded row lengths: 5 RGB pixels of 4 bits are 60 bits, so 8
    // bytes a row; 17 of 1 bit take 3 bytes; 3 of 2 bits take 1. In these three pages the last
    // byte of a row is only partly used, where a mistake in unpacking would show.
    const std::vector<FixturePage> list = {
        fixture::jpeg_page(10, 10, jpeg),
        fixture::flate_page(37, 23, 8, true, pattern(37 * 23, 7)),
        fixture::flate_page(5, 12, 4, false, pattern(8 * 12, 37)),
        fixture::flate_page(17, 12, 1, true, pattern(3 * 12, 53)),
        fixture::flate_page(3, 12, 2, true, pattern(12, 29)),
    };
    std::string path = put(fixture::tarnel_pdf(list));
    std::string png_dir = fixture::join_path(dir, "png");
    std::string bmp_dir = fixture::join_path(dir, "bmp");

#ifndef VEXLOR_HAVE_PNG
    CliResult refused = run({"--lang", "en", "--png", "-d", png_dir, path});
    EXPECT_EQ(refused.code, 64);
    EXPECT_NE(refused.err.find("--png is not available in this build"), std::string::npos)
        << refused.err;
    // The option has to be refused before the output folder is made.
    EXPECT_FALSE(fixture::file_exists(png_dir));
    EXPECT_NE(run({"--lang", "en", "--help"}).out.find("--png            write Flate pages as PNG: not available"),
              std::string::npos);
#else
    EXPECT_NE(run({"--lang", "en", "--help"}).out.find("--png            write Flate pages as PNG (NAME-002.png)"),
              std::string::npos);
    EXPECT_EQ(run({"--png=yes", path}).code, 64);

    CliResult as_png = run({"--lang", "en", "-v", "--png", "-d", png_dir, path});
    EXPECT_EQ(as_png.code, EXIT_COMPLETE) << as_png.err;
    EXPECT_NE(as_png.out.find("page 2: " + fixture::join_path(png_dir, "book-2.png")),
              std::string::npos)
        << as_png.out;
    // The choice is the run's: a later run without --png writes bitmaps.
    CliResult as_bmp = run({"-q", "-d", bmp_dir, path});
    EXPECT_EQ(as_bmp.code, EXIT_COMPLETE) << as_bmp.err;
    EXPECT_EQ(fixture::list_dir(png_dir),
              (std::vector<std::string>{"book-1.jpg", "book-2.png", "book-3.png", "book-4.png",
                                        "book-5.png"}));
    EXPECT_EQ(fixture::list_dir(bmp_dir),
              (std::vector<std::string>{"book-1.jpg", "book-2.bmp", "book-3.bmp", "book-4.bmp",
                                        "book-5.bmp"}));

    EXPECT_EQ(fixture::read_file(fixture::join_path(png_dir, "book-1.jpg")), jpeg);
    EXPECT_EQ(fixture::read_file(fixture::join_path(bmp_dir, "book-1.jpg")), jpeg);
    // Page 1 is the JPEG one, compared above as bytes. The others are decoded to RGB from both
    // formats, since the files themselves store the same pixels differently.
    for (int page = 2; page <= 5; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        std::string stem = "book-" + std::to_string(page);
        fixture::DecodedImage png =
            fixture::decode_image(fixture::read_file(fixture::join_path(png_dir, stem + ".png")));
        fixture::DecodedImage bmp =
            fixture::decode_image(fixture::read_file(fixture::join_path(bmp_dir, stem + ".bmp")));
        ASSERT_TRUE(png.ok) << png.reason;
        ASSERT_TRUE(bmp.ok) << bmp.reason;
        EXPECT_EQ(png.width, list[static_cast<std::size_t>(page - 1)].width);
        EXPECT_EQ(png.height, list[static_cast<std::size_t>(page - 1)].height);
        EXPECT_EQ(png.width, bmp.width);
        EXPECT_EQ(png.height, bmp.height);
        // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing both pixel buffers.
        EXPECT_TRUE(png.rgb == bmp.rgb);
    }
#endif
}

}  // namespace

// One encoding per stream: the messages, the file names and the bookmark
// titles of a line come in one encoding, so that the output decodes as a
// whole. Linux writes UTF-8; Windows, redirected, the ANSI code page in
// which its names are (the suite runs under code page 932), with the JSON
// lines in UTF-8 (see also the console test of the Windows suite).
TEST_F(CliTest, EveryStreamIsInOneEncoding)
{
    fixture::TarnelOptions options;
    options.catalog_extra = "/Outlines {extra:0} 0 R\n";
    options.extra_objects = {
        "<< /Type /Outlines /First {extra:1} 0 R /Last {extra:1} 0 R /Count 1 >>",
        // The title 表紙 ("cover") in UTF-16.
        "<< /Title <FEFF88687D19> /Parent {extra:0} 0 R /Dest [{page:0} 0 R /Fit] >>"};
    std::string path = put(fixture::tarnel_pdf(pages(2), options), "jp.pdf");
    const std::string cover = fixture::join_path(dir, "表紙.jpg");
    const std::string second = fixture::join_path(dir, "jp-2.jpg");
    auto in_names = [](const std::string& utf8) { return fixture::utf8_as_system_text(utf8); };
    // What the run writes into a file is in the system's encoding for files,
    // names and texts alike.
    fixture::CliResult verbose = fixture::run_vexlor_raw({"--lang", "ja", "-v", "-b", path});
    EXPECT_EQ(verbose.code, 0);
    EXPECT_EQ(verbose.out, in_names("ページ 1: ") + in_names(cover) + in_names(" (しおり「表紙」)\n") +
                               in_names("ページ 2: ") + in_names(second) + "\n" + in_names("完了\n"));
    EXPECT_TRUE(fixture::file_exists(cover));

    fixture::CliResult json = fixture::run_vexlor_raw({"--lang", "ja", "--json", "-b", path});
    EXPECT_EQ(json.code, 0);
    std::vector<std::string> lines;
    std::istringstream in(json.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << json.out;
    EXPECT_NE(lines[0].find("\"bookmark\":\"表紙\""), std::string::npos) << "UTF-8: " << lines[0];
    EXPECT_EQ(json.err, in_names("完了\n"));
}

#ifdef _WIN32
// On a console every message and name is written as wide characters
// (WriteConsoleW), so that the console shows them whatever its code page:
// the run writes into a console of its own, whose screen is read back.
TEST_F(CliTest, AConsoleGetsWideCharacters)
{
    bool had_console = GetConsoleWindow() != nullptr || AttachConsole(ATTACH_PARENT_PROCESS);
    if (!had_console && !AllocConsole()) {
        // The suite's console run must have one; elsewhere it may lack it.
        if (std::getenv("VEXLOR_CONSOLE_TEST") != nullptr)
            FAIL() << "no console in the console run";
        GTEST_SKIP() << "no console can be had here";
    }
    HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(screen), 0);
    ASSERT_GE(fd, 0);
    std::FILE* console = _fdopen(fd, "w");
    ASSERT_NE(console, nullptr);
    std::FILE* err = std::fopen(fixture::join_path(dir, "err.txt").c_str(), "w+b");
    ASSERT_NE(err, nullptr);
    std::string path = put(fixture::tarnel_pdf(pages(1)), "one.pdf");
    std::vector<std::string> args = {"vexlor", "--lang", "ja", "-v", path};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    int code = run_cli(static_cast<int>(args.size()), argv.data(), console, err);
    std::fflush(console);
    EXPECT_EQ(code, 0);
    // The first two lines of the screen, as the console holds them.
    wchar_t cells[160];
    DWORD read = 0;
    COORD origin = {0, 0};
    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
    DWORD width = static_cast<DWORD>(info.dwSize.X);
    ASSERT_GE(width, 40u);
    std::wstring first(width, L' ');
    std::wstring second(width, L' ');
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, &first[0], width, origin, &read));
    COORD next = {0, 1};
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, &second[0], width, next, &read));
    (void)cells;
    EXPECT_EQ(first.rfind(L"\x30DA\x30FC\x30B8 1: ", 0), 0u) << "ページ 1: at the start of line 1";
    EXPECT_EQ(second.rfind(L"\x5B8C\x4E86", 0), 0u) << "完了 on line 2";
    std::fclose(console);
    std::fclose(err);
    if (!had_console)
        FreeConsole();
}
#endif

#ifdef _WIN32
namespace {

// Names of any script, whatever the system's code page: a Japanese one
// (outside code page 1252) and one outside code page 932 too (𠮷, a pair of
// UTF-16 units, and an emoji). The suite runs under both code pages.
const char* const ANY_SCRIPT_NAMES[] = {"写真集 第1巻", "𠮷野 😀"};

// Runs the built vexlor.exe as a process, its arguments given as UTF-16
// on its command line, standard output and standard error into files.
// Result: its exit code (-1 when it could not be run or did not end within
// a minute), with what it wrote in `out` and `err` (as written: the code
// page for messages, UTF-8 for JSON lines).
int run_program(const std::string& dir, const std::vector<std::string>& args, std::string& out,
                std::string& err)
{
    auto wide = [](const std::string& text) {
        int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
        std::wstring result(static_cast<std::size_t>(units), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &result[0], units);
        result.resize(static_cast<std::size_t>(units - 1));
        return result;
    };
    // The build tree's Linux path seen through Wine's drive Z:.
    std::string program = std::string("Z:") + VEXLOR_PROGRAM;
    std::replace(program.begin(), program.end(), '/', '\\');
    std::wstring command = L"\"" + wide(program) + L"\"";
    for (const std::string& arg : args)
        command += L" \"" + wide(arg) + L"\"";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // Files of their own each run: the last run's may still be held.
    static int runs = 0;
    ++runs;
    std::string out_path = fixture::join_path(dir, "process-out-" + std::to_string(runs) + ".txt");
    std::string err_path = fixture::join_path(dir, "process-err-" + std::to_string(runs) + ".txt");
    HANDLE out_file = CreateFileW(wide(out_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err_file = CreateFileW(wide(err_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW start;
    ZeroMemory(&start, sizeof start);
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = INVALID_HANDLE_VALUE;
    start.hStdOutput = out_file;
    start.hStdError = err_file;
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                  nullptr, nullptr, &start, &process);
    CloseHandle(out_file);
    CloseHandle(err_file);
    if (!started)
        return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    out = fixture::read_file(out_path);
    err = fixture::read_file(err_path);
    _wremove(wide(out_path).c_str());
    _wremove(wide(err_path).c_str());
    return static_cast<int>(code);
}

// `path` as a JSON string holds it: each backslash doubled.
std::string json_path(const std::string& path)
{
    std::string escaped;
    for (char c : path) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

TEST_F(CliTest, NamesOfAnyScriptAreOpenedListedAndMade)
{
    for (const char* stem : ANY_SCRIPT_NAMES) {
        SCOPED_TRACE(stem);
        // A folder of its own for each name, below the test's folder.
        std::string root = fixture::join_path(dir, std::to_string(std::strlen(stem)));
        ASSERT_TRUE(fixture::make_dir(root));
        std::string shelf = fixture::join_path(root, stem);
        ASSERT_TRUE(fixture::make_dir(shelf));
        std::string book = std::string(stem) + ".pdf";
        std::string path = fixture::join_path(shelf, book);
        ASSERT_TRUE(fixture::write_file(path, fixture::tarnel_pdf(pages(2))));
        std::string out_dir = fixture::join_path(root, std::string("出力 ") + stem);

        // In the run itself: -r finds the file, -d makes the folder, the
        // files take the names and the JSON line names them in UTF-8.
        CliResult listed = run({"--lang", "en", "-r", "-v", "--list", root});
        EXPECT_EQ(listed.code, EXIT_COMPLETE) << listed.err;
        CliResult json = fixture::run_vexlor_raw({"--json", "-q", "-d", out_dir, path});
        EXPECT_EQ(json.code, EXIT_COMPLETE) << json.err;
        std::string written = std::string(stem) + "-1.jpg";
        EXPECT_EQ(fixture::list_dir(out_dir),
                  (std::vector<std::string>{written, std::string(stem) + "-2.jpg"}));
        EXPECT_NE(json.out.find("\"file\":\"" + json_path(fixture::join_path(shelf, book))), std::string::npos)
            << json.out;

        // The program itself, its arguments as UTF-16.
        std::string second_dir = out_dir + "-2";
        std::string out;
        std::string err;
        EXPECT_EQ(run_program(root, {"--json", "-q", "-d", second_dir, path}, out, err), 0) << err;
        EXPECT_NE(out.find("\"file\":\"" + json_path(fixture::join_path(shelf, book))), std::string::npos)
            << out;
        EXPECT_NE(out.find(written), std::string::npos) << out;
        EXPECT_TRUE(fixture::file_exists(fixture::join_path(second_dir, written)));
        EXPECT_EQ(run_program(root, {"--lang", "en", "-r", "-v", "-d", second_dir + "-r", root}, out,
                              err),
                  0)
            << fixture::system_text_as_utf8(err) << fixture::system_text_as_utf8(out);
        // Messages into a file are in the code page: a name it lacks shows
        // its default characters there, and the run is the same.
        EXPECT_NE(fixture::system_text_as_utf8(out).find("Complete"), std::string::npos) << out;
    }
}

}  // namespace
#endif
