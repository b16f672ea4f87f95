// The command line, run in-process: options, exit codes, the final message
// in both languages, one-line reasons, per-page lines and output folders.
#include "cli/cli.h"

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
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using fixture::FixturePage;

namespace {

using fixture::CliResult;

CliResult run(const std::vector<std::string>& args)
{
    return fixture::run_vexlor(args);
}

std::vector<FixturePage> pages(int count)
{
    std::vector<FixturePage> list;
    for (int i = 0; i < count; ++i)
        list.push_back(fixture::jpeg_page(10, 10, "\xFF\xD8 page " + std::to_string(i) + " \xFF\xD9"));
    return list;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { dir = fixture::make_scratch_dir("cli"); }
    void TearDown() override { fixture::remove_tree(dir); }

    std::string put(const std::string& bytes, const std::string& name = "book.pdf")
    {
        std::string path = fixture::join_path(dir, name);
        EXPECT_TRUE(fixture::write_file(path, bytes));
        return path;
    }

    std::string dir;
};

TEST(CliOptions, UsageErrorsAndInformation)
{
    struct Row {
        std::vector<std::string> args;
        int code;
        const char* err_has;
    };
    const std::vector<Row> rows = {
        {{}, EXIT_USAGE, "no PDF file given"},
        {{"--frobnicate", "a.pdf"}, EXIT_USAGE, "unknown option"},
        {{"-f"}, EXIT_USAGE, "page number"},
        {{"-f", "abc", "a.pdf"}, EXIT_USAGE, "page number"},
        {{"-l", "1x", "a.pdf"}, EXIT_USAGE, "page number"},
        {{"-f", "12345678901", "a.pdf"}, EXIT_USAGE, "page number"},
        {{"--lang", "fr", "a.pdf"}, EXIT_USAGE, "en or ja"},
        {{"-d", "", "a.pdf"}, EXIT_USAGE, "folder"},
        {{"--quiet=yes", "a.pdf"}, EXIT_USAGE, "takes no value"},
        {{"a.pdf", "-qx"}, EXIT_USAGE, "unknown option: -x"},
        {{"a.pdf", "-d"}, EXIT_USAGE, "a folder is expected after: -d"},
        {{"-j", "many", "a.pdf"}, EXIT_USAGE, "number of workers"},
        {{"--jobs=-1", "a.pdf"}, EXIT_USAGE, "number of workers"},
        {{"--lang"}, EXIT_USAGE, "en or ja"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.empty() ? "(none)" : row.args[0]);
        CliResult result = run(row.args);
        EXPECT_EQ(result.code, row.code);
        EXPECT_NE(result.err.find(row.err_has), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("--help"), std::string::npos);
        EXPECT_TRUE(result.out.empty());
    }

    CliResult help = run({"--help"});
    EXPECT_EQ(help.code, EXIT_COMPLETE);
    EXPECT_NE(help.out.find("Usage: vexlor [options] FILE.pdf"), std::string::npos);
    CliResult version = run({"--version"});
    EXPECT_EQ(version.code, EXIT_COMPLETE);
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
        {partly, "en", EXIT_PARTLY, "Complete\n\nBut Partly\n", ""},
        {partly, "ja", EXIT_PARTLY, "完了\n\n但し抽出できなかったページがあります\n", ""},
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
    EXPECT_NE(verbose.out.find("page 1: failed"), std::string::npos);
    // -q keeps errors.
    EXPECT_EQ(run({"--lang", "en", "-q", failure}).err, failed_en);
    EXPECT_EQ(run({"-q", partly}).out, "");
    EXPECT_EQ(run({"-q", partly}).code, EXIT_PARTLY);
}

TEST_F(CliTest, RunsThatStopEarlyGiveOneLineReason)
{
    std::string valid = fixture::tarnel_pdf(pages(3));
    std::string encrypted = valid;
    encrypted.insert(encrypted.rfind("/Root"), "/Encrypt 9 0 R ");
    fixture::TarnelOptions other;
    other.producer = "Zorbex";
    std::string valid_path = put(valid, "valid.pdf");
    fixture::TarnelOptions outline;
    outline.catalog_extra = "/Outlines 999 0 R\n";
    std::string broken_outline = fixture::tarnel_pdf(pages(2), outline);
    // Made by the run for -d and taken away again, since nothing went in.
    std::string new_folder = fixture::join_path(fixture::join_path(dir, "new"), "deeper");
#ifndef _WIN32
    std::string fifo = fixture::join_path(dir, "pipe.pdf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#endif

    struct Row {
        const char* what;
        std::vector<std::string> args;
        const char* reason;
    };
    const std::vector<Row> rows = {
        {"missing", {fixture::join_path(dir, "nothing.pdf")}, "no such file"},
        {"directory", {dir}, "is a directory"},
        {"empty", {put("", "empty.pdf")}, "not a PDF file"},
        {"not a PDF", {put("GIF89a....", "picture.pdf")}, "not a PDF file"},
        {"truncated", {put(valid.substr(0, valid.size() - 40), "cut.pdf")}, "not a PDF file"},
        {"encrypted", {put(encrypted, "secret.pdf")}, "encrypted"},
        {"refused producer", {put(fixture::tarnel_pdf(pages(1), other), "other.pdf")},
         "producer that is not accepted"},
        {"out of range", {"-f", "4", valid_path}, "page out of range: the document has 3 page(s)"},
        {"negative page", {"-l", "-1", valid_path}, "page out of range"},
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

TEST_F(CliTest, ARunWhereEveryPageFailedSaysWhy)
{
    // A page whose /Length is negative, a Flate page declaring far more
    // pixels than its data could hold, a 16-bit Flate page.
    std::string negative = fixture::tarnel_pdf(pages(1));
    std::size_t at = negative.find("\n/Length ") + 9;
    negative.replace(at, negative.find(' ', at) - at, "-5");
    std::string vast =
        fixture::tarnel_pdf({fixture::flate_page(23000, 31000, 8, true, std::string(12, 'v'))});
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
    std::string path = put(fixture::tarnel_pdf(pages(12)));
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

TEST_F(CliTest, VerboseTellsEveryPage)
{
    std::vector<FixturePage> list = pages(3);
    list[2].rotate = 45;
    std::string path = put(fixture::tarnel_pdf(list));
    CliResult result = run({"--lang", "en", "-v", "--first=2", path});
    EXPECT_EQ(result.code, EXIT_PARTLY);
    std::string expected = "page 2: " + fixture::join_path(dir, "book-2.jpg") + "\n" +
                           "page 3: failed: the page's image is not in the expected layout (code -14)\n" +
                           "Complete\n\nBut Partly\n";
    EXPECT_EQ(result.out, expected);
    // Output is not a terminal here: no progress line.
    EXPECT_EQ(result.err, "");
}

#ifndef _WIN32
TEST_F(CliTest, DefaultLanguageFollowsTheEnvironment)
{
    std::string path = put(fixture::tarnel_pdf(pages(1)));
    const char* saved = std::getenv("LC_ALL");
    std::string saved_value = saved != nullptr ? saved : "";
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    EXPECT_EQ(run({path}).out, "完了\n");
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(run({path}).out, "Complete\n");
    if (saved != nullptr)
        setenv("LC_ALL", saved_value.c_str(), 1);
    else
        unsetenv("LC_ALL");
}
#endif

}  // namespace

namespace {

TEST_F(CliTest, BundledExampleWithBookmarkNames)
{
    std::string sample = std::string(VEXLOR_SOURCE_DIR) + "/examples/sample-book.pdf";
    CliResult numbered = run({"--lang", "en", "-q", "-d", fixture::join_path(dir, "numbered"), sample});
    EXPECT_EQ(numbered.code, EXIT_COMPLETE);
    std::vector<std::string> files = fixture::list_dir(fixture::join_path(dir, "numbered"));
    ASSERT_EQ(files.size(), 13u);
    EXPECT_EQ(files.front(), "sample-book-01.jpg");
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

TEST_F(CliTest, VerboseGivesTheReasonOfAFailedFlatePage)
{
    std::vector<FixturePage> list = {
        fixture::flate_page(4, 4, 8, true, std::string(16, 'a')),
        fixture::flate_page(4, 4, 3, true, std::string(8, 'a')),
        fixture::flate_page(4, 4, 8, true, std::string(16, 'a')),
    };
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
    EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"book-3.bmp", "book.pdf"}));
}

TEST_F(CliTest, AStreamThatDoesNotEndWhereItsLengthSaysFailsAndKeepsTheOldFile)
{
    // A JPEG page of 106 bytes whose /Length is changed in place (same
    // width, so every offset holds): cut, empty, stretched. The good file of
    // an earlier run stays as it was, and the page says why it failed.
    const std::string jpeg = "\xFF\xD8" + std::string(102, 'j') + "\xFF\xD9";
    ASSERT_EQ(jpeg.size(), 106u);
    const std::string good = fixture::tarnel_pdf({fixture::jpeg_page(10, 10, jpeg)});
    struct Row {
        const char* what;
        const char* length;
        int code;
        const char* en;
        const char* ja;
    };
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
    ASSERT_EQ(run({"-q", path}).code, EXIT_COMPLETE);
    const std::string output = fixture::join_path(dir, "book-1.jpg");
    ASSERT_EQ(fixture::read_file(output), jpeg);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string broken = good;
        std::size_t at = broken.find("/Length 106 >>");
        ASSERT_NE(at, std::string::npos);
        broken.replace(at + 8, 3, r.length);
        ASSERT_EQ(broken.size(), good.size());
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
        CliResult listed = run({"--list", path});
        EXPECT_NE(listed.out.find(r.en), std::string::npos) << listed.out;
        // The earlier file, whole, and nothing else beside the PDF.
        EXPECT_EQ(fixture::read_file(output), jpeg);
        EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"book-1.jpg", "book.pdf"}));
    }
}

}  // namespace

namespace {

TEST_F(CliTest, DumpShowsWhatTheReaderMakesOfAFileAndWritesNothing)
{
    std::vector<FixturePage> list = pages(2);
    list[1].rotate = 45;
    std::string path = put(fixture::tarnel_pdf(list));
    CliResult result = run({"--dump", path});
    EXPECT_EQ(result.code, EXIT_COMPLETE);
    EXPECT_NE(result.out.find("trailer: root 1 0"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("cross-reference text:\n  0 0 65535 f\n"), std::string::npos);
    EXPECT_NE(result.out.find("page count: 2\npage list:\n  3 0\n  6 0\n"), std::string::npos);
    EXPECT_NE(result.out.find("page 1: DCT RGB, 10 x 10, 8 bits"), std::string::npos);
    EXPECT_NE(result.out.find("page 2: not in the expected layout, code -14"), std::string::npos);
    EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"book.pdf"}));

    CliResult broken = run({"--dump", put("not a pdf", "x.pdf")});
    EXPECT_EQ(broken.code, EXIT_FAILURE_RUN);
    EXPECT_NE(broken.out.find("cross-reference: failed, code -15"), std::string::npos);
}

}  // namespace

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The output folder and the PDF's file name are split at the real
// separators: in Shift-JIS the second byte of 表 is a backslash.
TEST_F(CliTest, OutputFolderAndFileNamesWithDoubleByteCharacters)
{
#ifdef _WIN32
    if (GetACP() != 932)
        GTEST_SKIP() << "needs the Japanese code page";
    const std::string front = "\x95\x5C";    // 表
    const std::string cover = "\x95\x5C\x8E\x86";  // 表紙
#else
    const std::string front = "表";
    const std::string cover = "表紙";
#endif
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
        letters = "Caf\xE9";
    else if (GetACP() == 932)
        letters = "\xB6\xC5";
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
        std::string bytes;
        for (int i = 0; i < count; ++i)
            bytes += static_cast<char>((i * step) ^ 0x9C);
        return bytes;
    };
    const std::string jpeg = "\xFF\xD8 a photograph \xFF\xD9";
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
    EXPECT_EQ(refused.code, EXIT_USAGE);
    EXPECT_NE(refused.err.find("--png is not available in this build"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(fixture::file_exists(png_dir));
    EXPECT_NE(run({"--help"}).out.find("--png            write Flate pages as PNG: not available"),
              std::string::npos);
#else
    EXPECT_NE(run({"--help"}).out.find("--png            write Flate pages as PNG (NAME-002.png)"),
              std::string::npos);
    EXPECT_EQ(run({"--png=yes", path}).code, EXIT_USAGE);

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
        EXPECT_TRUE(png.rgb == bmp.rgb);
    }
#endif
}

}  // namespace
