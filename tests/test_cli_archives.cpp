// The command line over whole archives: options anywhere, several files a
// run, folders walked with -r, listings and JSON lines. Every row checks the
// files on disk as well as the exit code and the text.
#include "cli/cli.h"
#include "cli/json_lines.h"
#include "cli/json_lines_test_hooks.h"

#include "tests/support/cli_run.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using fixture::CliResult;
using fixture::lines;
using fixture::FixturePage;

namespace {

// Puts "--lang en" before the arguments of each run, so the English texts expected below hold
// whatever language the machine is set to. `args` is taken by value, so the rows of a table keep
// their own lists and can be run again.
CliResult run(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--lang", "en"});
    return fixture::run_vexlor(args);
}

// The JPEG start marker FF D8, a text and the end marker FF D9. The number makes each page's bytes
// different, so a test can tell which page a file came from. For a single digit that is 12 bytes
// (2 + 6 + 1 + 3), the length that the JSON test further down writes out.
std::string jpeg(int i)
{
    return "\xFF\xD8 page " + std::to_string(i) + " \xFF\xD9";
}

// A book of `count` JPEG pages; pages listed in `bad` get a layout the
// reader refuses.
std::string book(int count, const std::vector<int>& bad = {})
{
    std::vector<FixturePage> pages;
    for (int i = 0; i < count; ++i) {
        // Widths grow by one from page to page, and the payload carries the zero-based index.
        pages.push_back(fixture::jpeg_page(10 + i, 20, jpeg(i)));
        // `bad` counts from zero while the tool numbers pages from one: book(3, {1}) spoils page
        // 2, so its run leaves pages 1 and 3.
        if (std::find(bad.begin(), bad.end(), i) != bad.end())
            pages.back().rotate = 45;
    }
    return fixture::tarnel_pdf(pages);
}

class CliArchives : public ::testing::Test {
protected:
    // A scratch folder per test. Inside one test the runs share it, so tables either give each row
    // its own output folder or clear the images between rows.
    void SetUp() override { dir = fixture::make_scratch_dir("cli-archives"); }
    void TearDown() override { fixture::remove_tree(dir); }

    // The path of `relative` ('/' between its parts) inside the scratch
    // folder, written with this system's separators.
    std::string at(const std::string& relative)
    {
        // Only builds text and touches no disk, so it also serves for files meant to be missing.
        // "x/book.pdf" is joined in two steps, first "x", then "book.pdf"; a "." part is passed on
        // like any other.
        std::string path = dir;
        std::size_t start = 0;
        // The condition both finds the next slash and tests for it; `start` then moves just past
        // it, which leaves the part after the last slash for the return below.
        for (std::size_t slash; (slash = relative.find('/', start)) != std::string::npos;
             start = slash + 1)
            path = fixture::join_path(path, relative.substr(start, slash - start));
        return fixture::join_path(path, relative.substr(start));
    }

    // Writes `bytes` at `relative`, making its folders.
    std::string put(const std::string& relative, const std::string& bytes)
    {
        std::string path = dir;
        std::size_t start = 0;
        for (std::size_t slash; (slash = relative.find('/', start)) != std::string::npos;
             start = slash + 1) {
            path = fixture::join_path(path, relative.substr(start, slash - start));
            // The result is not checked here, since several files may share a folder that an
            // earlier call made. A folder that really cannot be made shows up when the file is
            // written into it.
            fixture::make_dir(path);
        }
        path = fixture::join_path(path, relative.substr(start));
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function that
        // returns a string does not allow.
        EXPECT_TRUE(fixture::write_file(path, bytes));
        return path;
    }

    std::string dir;
};

TEST_F(CliArchives, OptionsMayStandAnywhere)
{
    // Three pages, so that a first page of 2 or 3 leaves a number of files that can be told from a
    // full run.
    std::string path = put("book.pdf", book(3));
    std::string dashed = put("-odd.pdf", book(1));
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::string folder;                 // where the files go
        std::vector<std::string> files;
    };
    // Files keep the page numbers of the PDF: --first=2 gives book-2 and book-3, not book-1 and
    // book-2. In "-qf3" the group ends with an option that takes the rest as its value, so only
    // the third of three pages is left.
    const std::vector<Row> rows = {
        {"after the file", {path, "-d", at("a"), "-q"}, "a",
         {"book-1.jpg", "book-2.jpg", "book-3.jpg"}},
        {"long form with =", {path, "--output-dir=" + at("b"), "--first=2", "-q"}, "b",
         {"book-2.jpg", "book-3.jpg"}},
        {"grouped short options, attached value", {"-qf3", path, "-d" + at("c")}, "c",
         {"book-3.jpg"}},
        {"-- ends the options", {"-q", "-d", at("d"), "--", dashed}, "d", {"-odd-1.jpg"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CliResult result = run(row.args);
        EXPECT_EQ(result.code, EXIT_COMPLETE) << result.err;
        EXPECT_EQ(result.out, "");
        // The expected lists are in byte order, here and in the other tests: '-' sorts before '.',
        // and capitals before small letters. A whole folder is compared, so an extra file fails
        // the row as much as a missing one.
        EXPECT_EQ(fixture::list_dir(at(row.folder)), row.files);
    }
}

TEST_F(CliArchives, SeveralFilesWithMixedOutcomes)
{
    std::string complete = put("complete.pdf", book(2));
    std::string other = put("other.pdf", book(1));
    // Of these inputs only this one is partly good: its second page is refused. "failed.pdf" has
    // both of its pages refused and so yields nothing.
    std::string partly = put("partly.pdf", book(3, {1}));
    std::string failed = put("failed.pdf", book(2, {0, 1}));
    std::string notes = put("notes.pdf", "just some notes");
    std::string missing = at("missing.pdf");
    struct Row {
        const char* what;
        std::vector<std::string> files;
        bool verbose;
        int code;
        std::vector<std::string> summary;  // standard output
        std::vector<std::string> written;  // the folder afterwards, PDFs aside
    };
    // Without -v the text names just the files that were not complete, then the totals and the
    // verdict. The exit code looks at the run as a whole: some pages written beside a failure is
    // "partly", no page written at all is a failure. In "one partly" the 4 pages are 2 from the
    // first file and 2 of 3 from the second.
    const std::vector<Row> rows = {
        {"all complete", {complete, other}, false, EXIT_COMPLETE,
         {"2 file(s): 2 complete, 0 partly, 0 failed; 3 page(s) written", "Complete"},
         {"complete-1.jpg", "complete-2.jpg", "other-1.jpg"}},
        {"every file with -v", {complete, other}, true, EXIT_COMPLETE,
         {complete + ":", "page 1: " + at("complete-1.jpg"), "page 2: " + at("complete-2.jpg"),
          other + ":", "page 1: " + at("other-1.jpg"),
          complete + ": complete, 2 page(s) written", other + ": complete, 1 page(s) written",
          "2 file(s): 2 complete, 0 partly, 0 failed; 3 page(s) written", "Complete"},
         {"complete-1.jpg", "complete-2.jpg", "other-1.jpg"}},
        {"one partly", {complete, partly}, false, EXIT_PARTLY,
         {partly + ": complete but partly, 2 of 3 page(s) written",
          "2 file(s): 1 complete, 1 partly, 0 failed; 4 page(s) written", "Complete / But Partly"},
         {"complete-1.jpg", "complete-2.jpg", "partly-1.jpg", "partly-3.jpg"}},
        {"failures do not stop the others", {failed, notes, complete, missing}, false,
         EXIT_PARTLY,
         {failed + ": failed", notes + ": failed", missing + ": failed",
          "4 file(s): 1 complete, 0 partly, 3 failed; 2 page(s) written", "Complete / But Partly"},
         {"complete-1.jpg", "complete-2.jpg"}},
        {"nothing written", {failed, notes, missing}, false, EXIT_FAILURE_RUN,
         {failed + ": failed", notes + ": failed", missing + ": failed",
          "3 file(s): 0 complete, 0 partly, 3 failed; 0 page(s) written", "Failure"},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // No row uses -d, so images land beside the PDFs in the shared folder, and those of the
        // row before must go first. The size test has to come before substr: for a shorter name
        // the subtraction would wrap round and substr would throw.
        for (const std::string& name : fixture::list_dir(dir))
            if (name.size() > 4 && name.substr(name.size() - 4) == ".jpg")
                std::remove(at(name).c_str());
        std::vector<std::string> args = row.files;
        if (row.verbose)
            args.push_back("-v");
        CliResult result = run(args);
        EXPECT_EQ(result.code, row.code);
        EXPECT_EQ(lines(result.out), row.summary) << result.out;
        std::vector<std::string> written;
        for (const std::string& name : fixture::list_dir(dir))
            if (name.substr(name.size() - 4) == ".jpg")
                written.push_back(name);
        EXPECT_EQ(written, row.written);
    }
    // Each failure said why on standard error, one line each.
    CliResult result = run({failed, notes, missing});
    // A PDF whose pages all fail gets one line, with the first failed page and its code, instead
    // of a line for each page. The order is that of the arguments.
    EXPECT_EQ(lines(result.err),
              (std::vector<std::string>{
                  "vexlor: " + failed +
                      ": no page was written; page 1 failed first: the page's image is not in "
                      "the expected layout (code -14)",
                  "vexlor: " + notes +
                      ": not a PDF file, or cut short (no end-of-file marker or cross-reference "
                      "offset)",
                  "vexlor: " + missing + ": no such file"}));
}

TEST_F(CliArchives, FilesOfTheSameNameNeverShareTheirOutputs)
{
    // Same base name, different page counts: the page count is what tells whose images are in the
    // folder.
    std::string first = put("x/book.pdf", book(1));
    std::string second = put("y/book.pdf", book(2));
    CliResult result = run({"-q", "-d", at("out"), first, second});
    // Skipping a file lowers the result to partly, although the first file came out whole.
    EXPECT_EQ(result.code, EXIT_PARTLY);
    EXPECT_EQ(result.err, "vexlor: " + second + ": skipped: its images would take the names of "
                                                "those of " + first +
                              " (to keep both, give their folders with -r, or run each with a -d "
                              "of its own)\n");
    // The second book has two pages, so a book-2.jpg here would mean that it was extracted after
    // all. The bytes of book-1.jpg could not tell, since page 1 is the same in both books.
    EXPECT_EQ(fixture::list_dir(at("out")), (std::vector<std::string>{"book-1.jpg"}));
    EXPECT_EQ(fixture::read_file(fixture::join_path(at("out"), "book-1.jpg")), jpeg(0));
    // Without -d each goes next to its own PDF.
    EXPECT_EQ(run({"-q", first, second}).code, EXIT_COMPLETE);
    // Both images of the two-page book are there, so the same pair of files that clashed under one
    // -d has no clash without it.
    EXPECT_EQ(fixture::list_dir(at("y")),
              (std::vector<std::string>{"book-1.jpg", "book-2.jpg", "book.pdf"}));

#ifndef _WIN32
    // (Windows cannot hold both names in one folder.)
    // Two names that differ only in the ending's letter case give the same
    // base, so the second would replace the first's images: it is skipped.
    // In sorted order "book.PDF" (two pages) comes first.
    std::string lower = put("z/book.pdf", book(1));
    // Made after the one-page file but walked before it, so the result shows that sorted order,
    // and not the order of creation, decides which file wins.
    std::string upper = put("z/book.PDF", book(2));
    CliResult shelf = run({"-q", "-r", at("z")});
    EXPECT_EQ(shelf.code, EXIT_PARTLY);
    EXPECT_EQ(shelf.err, "vexlor: " + lower + ": skipped: its images would take the names of "
                                              "those of " + upper + "\n");
    // Two images can only come from the two-page "book.PDF".
    EXPECT_EQ(fixture::list_dir(at("z")),
              (std::vector<std::string>{"book-1.jpg", "book-2.jpg", "book.PDF", "book.pdf"}));
#endif
}

TEST_F(CliArchives, RecursiveWalkOfAShelf)
{
    // Two books share a name in different folders, one ending is in capitals, one file has another
    // ending, and "zz.pdf" has the right name but is no PDF. The walk goes by the name, so
    // "zz.pdf" is tried and fails, which makes the run partly complete.
    put("shelf/a/book.pdf", book(1));
    put("shelf/a/deeper/Scan.PDF", book(2));
    put("shelf/b/book.pdf", book(1));
    put("shelf/readme.txt", "not a book");
    put("shelf/zz.pdf", "not a PDF either");
    put("elsewhere/outside.pdf", book(1));
#ifndef _WIN32
    // A link back up the tree, a link to a file outside it and one inside.
    ASSERT_EQ(symlink("..", at("shelf/a/loop").c_str()), 0);
    // A relative link target is resolved from the folder that holds the link, so "../elsewhere"
    // starts at the shelf and leads out of it, while "a/book.pdf" below stays inside.
    ASSERT_EQ(symlink("../elsewhere/outside.pdf", at("shelf/outside.pdf").c_str()), 0);
    ASSERT_EQ(symlink("a/book.pdf", at("shelf/inside.pdf").c_str()), 0);
#endif
    CliResult result = run({"-r", "--json", "-d", at("out"), at("shelf")});
    EXPECT_EQ(result.code, EXIT_PARTLY) << result.err;
    std::vector<std::string> files;
    for (const std::string& line : lines(result.out)) {
        // With the last argument false, parse does not throw on bad text but returns a discarded
        // value, which the next line turns into a failure that shows the line.
        nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(object.is_discarded()) << line;
        files.push_back(object["file"].get<std::string>());
    }
    // An extraction prints one line a page, so the two-page scan stands here twice. "zz.pdf" fails
    // as a whole and has a single line, and the text file has none.
    std::vector<std::string> expected = {
        at("shelf/a/book.pdf"),        at("shelf/a/deeper/Scan.PDF"),
        at("shelf/a/deeper/Scan.PDF"), at("shelf/b/book.pdf"),
#ifndef _WIN32
        at("shelf/inside.pdf"),
#endif
        at("shelf/zz.pdf"),
    };
    EXPECT_EQ(files, expected) << "sorted, links outside and folder links left out";
    // Below -d the images keep the folder argument's name and the path under it. This is why the
    // two books called "book.pdf" do not clash here, unlike files that are given one by one.
    EXPECT_EQ(fixture::list_dir(at("out")), (std::vector<std::string>{"shelf"}));
    EXPECT_EQ(fixture::list_dir(at("out/shelf/a")),
              (std::vector<std::string>{"book-1.jpg", "deeper"}));
    EXPECT_EQ(fixture::list_dir(at("out/shelf/a/deeper")),
              (std::vector<std::string>{"Scan-1.jpg", "Scan-2.jpg"}));
    EXPECT_EQ(fixture::list_dir(at("out/shelf/b")), (std::vector<std::string>{"book-1.jpg"}));
    EXPECT_FALSE(fixture::file_exists(at("out/outside-1.jpg")));
    EXPECT_FALSE(fixture::file_exists(at("out/zz-1.jpg")));

    // A folder without -r, and one with no PDF below it.
    fixture::make_dir(at("empty"));
    // The -r stands last and still holds for the folders named before it.
    CliResult plain = run({at("shelf"), at("empty"), "-r"});
    CliResult without = run({at("shelf")});
    EXPECT_EQ(without.code, EXIT_FAILURE_RUN);
    EXPECT_EQ(without.err, "vexlor: " + at("shelf") +
                               ": is a directory (use -r to extract the PDF files below it)\n");
    // Searched for and not compared whole, because the shelf in the same run has a failure of its
    // own to report on standard error.
    EXPECT_NE(plain.err.find(at("empty") + ": no PDF file below it"), std::string::npos);
}

// Folder arguments of the same layout, the same file given twice, and the
// links a walk leaves out, named with -v.
TEST_F(CliArchives, FolderArgumentsKeepTheirOwnNamesBelowTheOutputFolder)
{
    // The same path below both shelves, with one page and two pages, so that mixed-up outputs
    // would show in the lists and the bytes below.
    put("shelf1/sub/book.pdf", book(1));
    put("shelf2/sub/book.pdf", book(2));
    std::string single = put("single.pdf", book(1));
    struct Row {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string err;                   // standard error, whole
        std::string out;                   // standard output, whole
        std::string folder;                // a folder to list afterwards
        std::vector<std::string> files;    // what it holds
    };
    // A trailing slash does not change the name "shelf2". An argument ending in "." gives no name
    // to use, so "sub" lies directly in the output folder. A file given twice, or also found below
    // a folder argument, is no clash: the run stays complete, and in the last row the images go
    // where the folder puts them, with no book-1.jpg directly in "o5".
    const std::vector<Row> rows = {
        {"two shelves of the same layout", {"-q", "-r", "-d", at("o1"), at("shelf1"), at("shelf2/")},
         EXIT_COMPLETE, "", "", "o1", {"shelf1", "shelf2"}},
        {"each shelf below its own name", {"-q", "-r", "-d", at("o2"), at("shelf1"), at("shelf2")},
         EXIT_COMPLETE, "", "", "o2/shelf2/sub", {"book-1.jpg", "book-2.jpg"}},
        {"a folder argument of . goes straight below", {"-q", "-r", "-d", at("o3"), at("shelf1/.")},
         EXIT_COMPLETE, "", "", "o3", {"sub"}},
        {"the same file twice is extracted once", {single, at("./single.pdf"), "-d", at("o4")},
         EXIT_COMPLETE,
         "vexlor: " + at("./single.pdf") + ": given twice (as " + single + "); extracted once\n",
         "Complete\n", "o4", {"single-1.jpg"}},
        {"a file given and found below a folder", {"-q", "-r", "-d", at("o5"), at("shelf1"),
                                                   at("shelf1/sub/book.pdf")},
         EXIT_COMPLETE, "", "", "o5", {"shelf1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CliResult result = run(row.args);
        EXPECT_EQ(result.code, row.code) << result.err;
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(fixture::list_dir(at(row.folder)), row.files);
    }
    EXPECT_EQ(fixture::read_file(at("o2/shelf1/sub/book-1.jpg")), jpeg(0));
    // The second page exists only in the second shelf's book, so these bytes show that each shelf
    // kept its own outputs.
    EXPECT_EQ(fixture::read_file(at("o2/shelf2/sub/book-2.jpg")), jpeg(1));
    EXPECT_EQ(fixture::list_dir(at("o3/sub")), (std::vector<std::string>{"book-1.jpg"}));

#ifndef _WIN32
    put("linked/in.pdf", book(1));
    put("far/away.pdf", book(1));
    ASSERT_EQ(symlink("../far", at("linked/folder").c_str()), 0);
    ASSERT_EQ(symlink("../far/away.pdf", at("linked/away.pdf").c_str()), 0);
    // Each of the two runs gets an output folder of its own, so the listing at the end can hold
    // only what the -v run wrote.
    CliResult quiet = run({"-r", "-d", at("o6"), at("linked")});
    EXPECT_EQ(quiet.err, "") << "links are named with -v only";
    CliResult verbose = run({"-v", "-r", "-d", at("o7"), at("linked")});
    // Links that are left out do not count as failures: the run is complete, even though two
    // entries were skipped.
    EXPECT_EQ(verbose.code, EXIT_COMPLETE);
    EXPECT_EQ(lines(verbose.err),
              (std::vector<std::string>{
                  "vexlor: " + at("linked/away.pdf") +
                      ": skipped: a link to a file outside the folder argument",
                  "vexlor: " + at("linked/folder") +
                      ": skipped: a link to a folder (links to folders are not followed)"}));
    EXPECT_EQ(fixture::list_dir(at("o7/linked")), (std::vector<std::string>{"in-1.jpg"}));
#endif
}

// Every file that stops before its pages gets one reason line that names
// what was found, and, with --json, a line with a code and stage of its
// own and a reason that does not repeat the file's name.
TEST_F(CliArchives, FileFailuresSayWhatWasFoundWithACodeAndStage)
{
    // `raw` goes into the PDF as it stands, leading space included, so a row can give a literal
    // string, a hex string or a reference that is no string at all.
    auto with_producer = [](const std::string& raw) {
        fixture::TarnelOptions options;
        options.raw_producer = raw;
        return fixture::tarnel_pdf({fixture::jpeg_page(8, 8, jpeg(0))}, options);
    };
    std::string valid = book(1);
    std::string xref_stream = valid;
    // The newest section is a cross-reference stream, as a re-saving tool writes it.
    std::size_t at_offset = xref_stream.rfind("startxref\n") + 10;
    std::string stream_object =
        "99 0 obj\n<< /Type /XRef /Size 100 /W [1 2 1] >>\nstream\nendstream\nendobj\n";
    // The stream object goes in just before the last "startxref", and the offset after that word
    // is then made to point at it. If the word stands at byte 900, its digits start at 910; the
    // object's 72 bytes push them to 982, where they are replaced by "900". `at_offset` has to be
    // moved after the insertion and before the replacement, or the wrong bytes would be
    // overwritten.
    std::size_t object_offset = xref_stream.rfind("startxref");
    xref_stream.insert(object_offset, stream_object);
    at_offset += stream_object.size();
    xref_stream.replace(at_offset, xref_stream.find('\n', at_offset) - at_offset,
                        std::to_string(object_offset));
    // A plain file where two rows below want a folder: once as the output folder itself, once as
    // its parent.
    put("file-in-the-way", "x");
    // Where -a exists, a layout the Tarnel reader refuses says that it reads it.
#ifdef VEXLOR_HAVE_GENERAL
    const std::string hint = " (--any-pdf reads it as a general PDF)";
#else
    const std::string hint;
#endif
    // The file under test must be the last argument, because the loop takes its name from there.
    // `reason` stays empty for the two output rows, whose message names the folder and is checked
    // on its own.
    struct Row {
        const char* what;
        std::vector<std::string> args;  // the file last
        std::string reason;             // standard error less "vexlor: FILE: "
        int code;
        const char* stage;
    };
    // The put calls run while this table is built, so the files exist before the first row starts.
    // FEFF marks the hex string as UTF-16, and the reason shows it decoded. Of the 100 letters in
    // the long producer 80 are kept, followed by three dots.
    const std::vector<Row> rows = {
        {"missing", {at("missing.pdf")}, "no such file", -41, "input"},
        {"a folder without -r", {at("sub")}, "is a directory (use -r to extract the PDF files below it)", -42, "input"},
        {"empty", {put("empty.pdf", "")}, "is empty", -44, "input"},
        {"not a PDF", {put("notes.pdf", "plain text")},
         "not a PDF file, or cut short (no end-of-file marker or cross-reference offset)", -15,
         "xref"},
        {"a cross-reference stream", {put("modern.pdf", xref_stream)},
         "uses a cross-reference stream (PDF 1.5 or later), which this reader does not read" + hint, -85,
         "xref"},
        {"a producer in PDFDoc text", {put("qpdf.pdf", with_producer(" (QPDF 11.3.0)"))},
         "made by QPDF 11.3.0, not by an accepted producer" + hint, -16, "producer"},
        {"a producer in UTF-16", {put("utf16.pdf", with_producer(" <FEFF004C0069006200720065>"))},
         "made by Libre, not by an accepted producer" + hint, -16, "producer"},
        {"a long producer is cut", {put("long.pdf", with_producer(" (" + std::string(100, 'w') + ")"))},
         "made by " + std::string(80, 'w') + "..., not by an accepted producer" + hint, -16, "producer"},
        {"a producer that is no string", {put("ref.pdf", with_producer(" 12 0 R"))},
         "made by a producer that is not accepted" + hint, -16, "producer"},
        {"an output folder below a file", {"-d", at("file-in-the-way/out"), put("ok.pdf", valid)},
         "", -48, "output"},
        {"an output folder that is a file", {"-d", at("file-in-the-way"), put("ok.pdf", valid)},
         "", -49, "output"},
    };
    // Its row only names the path, so making the folder here, before the loop, is early enough.
    fixture::make_dir(at("sub"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Refers to the row's own list and not to the copy, which is changed below: inserting into
        // a vector moves its elements and would leave a reference into it dangling.
        const std::string& file = row.args.back();
        std::vector<std::string> args = row.args;
        CliResult plain = run(args);
        EXPECT_EQ(plain.code, EXIT_FAILURE_RUN);
        args.insert(args.begin(), "--json");
        CliResult json = run(args);
        EXPECT_EQ(json.code, EXIT_FAILURE_RUN);
        std::vector<std::string> rows_out = lines(json.out);
        // ASSERT, because the next line reads the first element. One line a file is also the rule
        // under test: a file that stops before its pages has no page lines, and its "page" is
        // null.
        ASSERT_EQ(rows_out.size(), 1u) << json.out;
        nlohmann::json object = nlohmann::json::parse(rows_out[0], nullptr, false);
        ASSERT_FALSE(object.is_discarded()) << rows_out[0];
        EXPECT_EQ(object["file"], file);
        EXPECT_TRUE(object["page"].is_null());
        EXPECT_EQ(object["outcome"], "failed");
        EXPECT_EQ(object["code"], row.code);
        EXPECT_EQ(object["stage"], row.stage);
        if (row.code == -48) {
            // The folder's own reason, with the system's words for it
            // (Windows words them in the user's language).
            std::string expected = at("file-in-the-way/out") +
                                   ": the output folder cannot be created: ";
#ifndef _WIN32
            expected += "Not a directory";
            EXPECT_EQ(plain.err, "vexlor: " + expected + "\n");
            EXPECT_EQ(object["reason"], expected);
#else
            // rfind with position 0 can only match at the start, so this tests for a prefix.
            EXPECT_EQ(plain.err.rfind("vexlor: " + expected, 0), 0u) << plain.err;
            // The prefix "vexlor: " and the line end add 9 characters to `expected`, so being
            // longer by more than 10 means that at least 2 characters of the system's words
            // follow.
            EXPECT_GT(plain.err.size(), expected.size() + 10) << "the system's words follow";
#endif
        } else if (row.code == -49) {
            // The line names the folder given to -d.
            const std::string expected = at("file-in-the-way") + ": is not a folder";
            EXPECT_EQ(plain.err, "vexlor: " + expected + "\n");
            EXPECT_EQ(object["reason"], expected);
        } else {
            // The plain line carries the program and file names in front; the JSON reason leaves
            // them out, as "file" already holds the name.
            EXPECT_EQ(plain.err, "vexlor: " + file + ": " + row.reason + "\n");
            EXPECT_EQ(object["reason"], row.reason);
        }
    }
    // A skipped file's line carries a code too.
    std::string first = put("x/book.pdf", book(1));
    std::string second = put("y/book.pdf", book(1));
    CliResult skipped = run({"--json", "-q", "-d", at("same"), first, second});
    std::vector<std::string> skipped_lines = lines(skipped.out);
    ASSERT_EQ(skipped_lines.size(), 2u) << skipped.out;
    // The first line belongs to the only page of the first book, so the skipped file is the second
    // line.
    nlohmann::json object = nlohmann::json::parse(skipped_lines[1], nullptr, false);
    EXPECT_EQ(object["file"], second);
    EXPECT_EQ(object["code"], -47);
    EXPECT_EQ(object["stage"], "input");
}

TEST_F(CliArchives, ListingShowsWhatARunWouldWriteAndWritesNothing)
{
    // The braces stand for object numbers that are known only once the file is laid out. Together
    // the objects give the PDF an outline with one entry, "Cover", that leads to the first page.
    fixture::TarnelOptions options;
    options.catalog_extra = "/Outlines {extra:0} 0 R\n";
    options.extra_objects = {
        "<< /Type /Outlines /First {extra:1} 0 R /Last {extra:1} 0 R /Count 1 >>",
        "<< /Title (Cover) /Parent {extra:0} 0 R /Dest [{page:0} 0 R /Fit] >>"};
    std::vector<FixturePage> pages = {fixture::jpeg_page(64, 48, jpeg(0)),
                                      fixture::flate_page(5, 3, 8, true, std::string(15, 'g')),
                                      fixture::jpeg_page(20, 20, jpeg(2))};
    // Page 3 is refused when its image is looked up, so the listing has a row for a failure as
    // well.
    pages[2].rotate = 45;
    std::string path = put("book.pdf", fixture::tarnel_pdf(pages, options));
    CliResult listing = run({"--list", "-b", path});
    // A listing that foresees a failed page answers with the same code as a run that has one,
    // although it writes nothing.
    EXPECT_EQ(listing.code, EXIT_PARTLY);
    // With -b the bookmarked page takes the name "Cover", and a page without a bookmark falls back
    // to the book's name and its number. The length column is 11 wide: the JPEG's 12 bytes need 9
    // spaces before them, and the deflated page's padding is worked out because its size is up to
    // the compressor.
    EXPECT_EQ(lines(listing.out),
              (std::vector<std::string>{
                  "page  object kind   width height color bits     length  name",
                  "   1       4 jpeg      64     48 rgb      8         " +
                      std::to_string(jpeg(0).size()) + "  " + at("Cover.jpg"),
                  "   2       7 flate      5      3 gray     8" +
                      std::string(11 - std::to_string(pages[1].stream.size()).size(), ' ') +
                      std::to_string(pages[1].stream.size()) + "  " + at("book-2.bmp"),
                  "   3      10 -          0      0 -        0          0  page 3: failed: the "
                  "page's image is not in the expected layout (code -14)"}));
    EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"book.pdf"})) << "nothing written";

    // The same as JSON, parsed back.
    CliResult json = run({"--list", "--json", "-b", path});
    std::vector<std::string> rows = lines(json.out);
    ASSERT_EQ(rows.size(), 3u);
    nlohmann::json first = nlohmann::json::parse(rows[0], nullptr, false);
    ASSERT_FALSE(first.is_discarded());
    // A listing says "ok" and "fails" where an extraction says "written" and "failed", so a reader
    // of the lines can tell a forecast from a result.
    EXPECT_EQ(first["outcome"], "ok");
    EXPECT_EQ(first["kind"], "jpeg");
    EXPECT_EQ(first["width"], 64);
    EXPECT_EQ(first["output"], at("Cover.jpg"));
    EXPECT_EQ(first["bookmark"], "Cover");
    nlohmann::json third = nlohmann::json::parse(rows[2], nullptr, false);
    EXPECT_EQ(third["outcome"], "fails");
    EXPECT_EQ(third["code"], -14);
    EXPECT_EQ(third["stage"], "locate");
    EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"book.pdf"}));
}

TEST_F(CliArchives, JsonLinesOfAnExtraction)
{
    std::vector<FixturePage> pages = {fixture::jpeg_page(8, 8, jpeg(0)),
                                      fixture::flate_page(4, 4, 8, true, "0123456789abcdef")};
    std::string path = put("book.pdf", fixture::tarnel_pdf(pages));
    std::string notes = put("notes.pdf", "plain text");
    CliResult result = run({"--json", path, notes});
    EXPECT_EQ(result.code, EXIT_PARTLY);
    std::vector<std::string> rows = lines(result.out);
    // Two page lines for the book and one line for the notes, which fail as a file.
    ASSERT_EQ(rows.size(), 3u) << result.out;
    std::vector<nlohmann::json> objects;
    for (const std::string& row : rows) {
        objects.push_back(nlohmann::json::parse(row, nullptr, false));
        ASSERT_FALSE(objects.back().is_discarded()) << row;
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& page = objects[static_cast<std::size_t>(i)];
        EXPECT_EQ(page["file"], path);
        EXPECT_EQ(page["page"], i + 1);
        EXPECT_EQ(page["outcome"], "written");
        std::string output = page["output"].get<std::string>();
        // "bytes" is the size of the file written, not of the data in the PDF: for the second page
        // it counts the whole bitmap.
        EXPECT_EQ(page["bytes"].get<long long>(),
                  static_cast<long long>(fixture::read_file(output).size()));
    }
    EXPECT_EQ(objects[0]["kind"], "jpeg");
    EXPECT_EQ(objects[1]["kind"], "flate");
    EXPECT_EQ(objects[1]["output"], at("book-2.bmp"));
    EXPECT_EQ(objects[2]["file"], notes);
    EXPECT_TRUE(objects[2]["page"].is_null());
    EXPECT_EQ(objects[2]["outcome"], "failed");
    // Standard output holds nothing but the JSON lines; the messages went
    // to standard error.
    EXPECT_NE(result.err.find("2 file(s): 1 complete, 0 partly, 1 failed; 2 page(s) written"),
              std::string::npos);
}

// A failed page's line, field by field and in order, for a failure of
// each stage: the layout (locate), the image data (decode) and the file
// (write: a bit depth the bitmap writer refuses, a name taken by a folder).
// Every value is written out here, so a change of any of them shows.
TEST_F(CliArchives, JsonLineOfAFailedPageHoldsEveryField)
{
    using ordered = nlohmann::ordered_json;
    // One page for each way to fail. The last page has 4 pixels of 3 bits a row, 12 bits or 2
    // bytes, so 8 bytes for 4 rows: its data is whole and gets past decoding, and only the bitmap
    // writer refuses it.
    std::vector<FixturePage> pages = {fixture::jpeg_page(10, 10, jpeg(0)),
                                      fixture::jpeg_page(10, 10, jpeg(1)),
                                      fixture::flate_page(4, 4, 8, true, std::string(16, 'a')),
                                      fixture::flate_page(4, 4, 3, true, std::string(8, 'a'))};
    pages[1].rotate = 45;
    // The two header bytes, read as one number, must be divisible by 31. After the usual first
    // byte 0x78 this gives 0x7878, or 30840, which leaves 26.
    pages[2].stream[1] = 'x';  // a zlib header zlib refuses
    std::string path = put("book.pdf", fixture::tarnel_pdf(pages));
    // A folder under the very name that page 1 wants, so creating the file fails while the page
    // itself is good.
    ASSERT_TRUE(fixture::make_dir(at("book-1.jpg")));
    CliResult result = run({"--json", path});
    // Written as a number and not as the named constant, so a change of the constant's value shows
    // here too.
    EXPECT_EQ(result.code, 2);
    std::vector<std::string> rows = lines(result.out);
    ASSERT_EQ(rows.size(), 4u) << result.out;

    // The fields fill up with the stage reached. After "locate" only the object number is known;
    // after "decode" the image is described but "output" is still null; at "write" the intended
    // name is given, although no file exists under it. "bytes" is 0 in all four.
    const ordered expected[] = {
        {{"file", path}, {"page", 1}, {"outcome", "failed"}, {"output", at("book-1.jpg")},
         {"bookmark", nullptr}, {"kind", "jpeg"}, {"object", 4}, {"width", 10}, {"height", 10},
         {"color", "rgb"}, {"bits", 8}, {"length", 12}, {"bytes", 0}, {"code", -20},
         {"stage", "write"},
         // Then the system's words (on Windows in the user's language,
         // checked below for their start only).
         {"reason", "cannot create " + at("book-1.jpg") + ": Is a directory"}},
        {{"file", path}, {"page", 2}, {"outcome", "failed"}, {"output", nullptr},
         {"bookmark", nullptr}, {"kind", nullptr}, {"object", 7}, {"width", 0}, {"height", 0},
         {"color", nullptr}, {"bits", 0}, {"length", 0}, {"bytes", 0}, {"code", -14},
         {"stage", "locate"}, {"reason", "the page's image is not in the expected layout"}},
        {{"file", path}, {"page", 3}, {"outcome", "failed"}, {"output", nullptr},
         {"bookmark", nullptr}, {"kind", "flate"}, {"object", 10}, {"width", 4}, {"height", 4},
         {"color", "gray"}, {"bits", 8}, {"length", 11}, {"bytes", 0}, {"code", -4},
         {"stage", "decode"}, {"reason", "corrupt image data"}},
        {{"file", path}, {"page", 4}, {"outcome", "failed"}, {"output", at("book-4.bmp")},
         {"bookmark", nullptr}, {"kind", "flate"}, {"object", 13}, {"width", 4}, {"height", 4},
         {"color", "gray"}, {"bits", 3}, {"length", 11}, {"bytes", 0}, {"code", -11},
         {"stage", "write"}, {"reason", "unsupported bits per component"}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        // The ordered type keeps the fields as they stand in the text; the plain one would sort
        // them by name, and the check of their order below would mean nothing.
        ordered line = ordered::parse(rows[i], nullptr, false);
        ASSERT_FALSE(line.is_discarded()) << rows[i];
        std::vector<std::string> keys;
        for (auto field = line.begin(); field != line.end(); ++field)
            keys.push_back(field.key());
        // This check also backs the loop below: asking a non-const object for a field it lacks
        // adds a null, which would pass for an expected null.
        EXPECT_EQ(keys, (std::vector<std::string>{"file", "page", "outcome", "output", "bookmark",
                                                  "kind", "object", "width", "height", "color",
                                                  "bits", "length", "bytes", "code", "stage",
                                                  "reason"}));
        for (auto field = expected[i].begin(); field != expected[i].end(); ++field) {
            SCOPED_TRACE(field.key());
#ifdef _WIN32
            if (i == 0 && field.key() == "reason") {
                std::string said = line["reason"].get<std::string>();
                std::string start = "cannot create " + at("book-1.jpg") + ": ";
                EXPECT_EQ(said.rfind(start, 0), 0u) << said;
                EXPECT_GT(said.size(), start.size()) << said;
                continue;
            }
#endif
            EXPECT_EQ(line[field.key()], field.value());
        }
    }
    // Nothing was written: the folder is the one made above.
    EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"book-1.jpg", "book.pdf"}));
    EXPECT_EQ(fixture::list_dir(at("book-1.jpg")), std::vector<std::string>{});
}

TEST_F(CliArchives, EveryWorkerCountPrintsAndWritesTheSame)
{
    // This book comes from the source tree, so the test needs that folder in place when it runs,
    // not only when it is built.
    std::string sample = std::string(VEXLOR_SOURCE_DIR) + "/examples/sample-book.pdf";
    // Pages 2 and 4 fail between good ones, so messages that came out in the order in which
    // workers finish could differ from the single-worker run.
    std::string broken = put("broken.pdf", book(5, {1, 3}));
    std::vector<std::string> outputs;
    std::vector<std::string> texts;
    for (const char* jobs : {"1", "3", "8"}) {
        SCOPED_TRACE(jobs);
        std::string out = at(std::string("out-") + jobs);
        CliResult result = run({"-v", "-b", "-j", jobs, "-d", out, sample, broken});
        std::string text = result.out + result.err + std::to_string(result.code);
        std::size_t at_out;
        // The output folder's name contains the worker count and appears in the messages. It is
        // replaced by the same word for each run, or the texts could never be equal. The loop ends
        // because the replacement does not contain the path.
        while ((at_out = text.find(out)) != std::string::npos)
            text.replace(at_out, out.size(), "OUT");
        texts.push_back(text);
        std::string files;
        // Names and contents in one string, so a missing file, an extra one or a changed byte
        // makes the runs differ.
        for (const std::string& name : fixture::list_dir(out))
            files += name + "=" + fixture::read_file(fixture::join_path(out, name)) + "\n";
        outputs.push_back(files);
    }
    EXPECT_EQ(texts[1], texts[0]);
    EXPECT_EQ(texts[2], texts[0]);
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);
    // Without this, three runs that wrote nothing would count as the same.
    EXPECT_NE(outputs[0].find("broken-1.jpg="), std::string::npos);
}

#ifndef _WIN32
TEST_F(CliArchives, JsonStaysValidForNamesThatAreNotUtf8)
{
    // E9 followed by a full stop is not valid UTF-8, and JSON text must be UTF-8, so the name
    // cannot go into the line as it is.
    std::string path = put("caf\xE9.pdf", book(1));
    CliResult result = run({"--json", path});
    EXPECT_EQ(result.code, EXIT_COMPLETE);
    nlohmann::json object = nlohmann::json::parse(lines(result.out).at(0), nullptr, false);
    ASSERT_FALSE(object.is_discarded()) << result.out;
    // After parsing, the byte has become four plain characters: a backslash, "x", "E" and "9". On
    // disk, as the next check shows, the image keeps the raw byte.
    EXPECT_EQ(object["file"], at("caf\\xE9.pdf"));
    EXPECT_TRUE(fixture::file_exists(at("caf\xE9-1.jpg")));
}
#endif

// A JSON line whose memory cannot be had ends nothing but the run's output:
// the stream fails as a full disk would, the run stops before its next
// file and says why, and the files the first run wrote stay whole.
TEST_F(CliArchives, JsonLineWithoutMemoryFailsTheRunNotTheProcess)
{
    std::string first = put("first.pdf", book(2));
    std::string second = put("second.pdf", book(1));
    std::string missing = at("missing.pdf");
    struct Row {
        const char* what;
        std::vector<std::string> files;
        int through;                       // lines written before one fails
        std::vector<std::string> written;  // the folder afterwards, PDFs aside
        std::size_t lines;                 // JSON lines on standard output
    };
    // In the first two rows the failing line belongs to the first file: both of its images are
    // written all the same, and the second file is not started. In the last row the failing line
    // comes from a missing file, so the good file after it is never reached and the folder stays
    // empty.
    const std::vector<Row> rows = {
        {"a page's line", {first, second}, 0, {"first-1.jpg", "first-2.jpg"}, 0},
        {"a later page's line", {first, second}, 1, {"first-1.jpg", "first-2.jpg"}, 1},
        {"a file's failure line", {missing, first}, 0, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Removes whatever is not a PDF, not only the images, and the list further down is built
        // in the same way, so a leftover under any other ending would show there. The length test
        // must come first, as the position would wrap round for a shorter name.
        for (const std::string& name : fixture::list_dir(dir))
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0)
                std::remove(fixture::join_path(dir, name).c_str());
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), row.files.begin(), row.files.end());
        fail_json_line_after(row.through);
        CliResult result = run(args);
        // Switched off before the first check, so that neither the next row nor a later test
        // inherits the failure.
        fail_json_line_after(-1);
        // A lost output line outweighs the pages: the run counts as a failure even where images
        // were written.
        EXPECT_EQ(result.code, EXIT_FAILURE_RUN);
        EXPECT_EQ(lines(result.out).size(), row.lines);
        EXPECT_NE(result.err.find("vexlor: write error on standard output: not enough memory"),
                  std::string::npos)
            << result.err;
        std::vector<std::string> written;
        for (const std::string& name : fixture::list_dir(dir))
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0)
                written.push_back(name);
        EXPECT_EQ(written, row.written);
        // Page 2 carries index 1 and the first page index 0, so this shows each image to be whole
        // and under its own name.
        for (const std::string& name : row.written)
            EXPECT_EQ(fixture::read_file(at(name)), jpeg(name == "first-2.jpg" ? 1 : 0));
    }
}

}  // namespace
