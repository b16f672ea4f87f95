// Names across a whole run of the command line, and what a run leaves in
// its folders: files of several books that share bookmark titles, a
// numbered name that meets an earlier book's file, runs ended by a signal or
// by the file size limit (through the command line as a process of its own),
// and the naming step stopped half way. Every row checks the files on disk.
#include "cli/cli.h"

#include "extract/output_file.h"
#include "extract/output_file_test_hooks.h"
#include "extract/run.h"
#include "tests/support/cli_run.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using fixture::CliResult;
using fixture::lines;
using fixture::FixturePage;

namespace {

CliResult run(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--lang", "en"});
    return fixture::run_vexlor(args);
}

// The bytes of page `page` of the book `book`: every page of every book its
// own.
std::string jpeg(const std::string& book, int page)
{
    return "\xFF\xD8 " + book + " page " + std::to_string(page) + " \xFF\xD9";
}

// A JPEG book of `count` pages whose outline has one item per title, item i
// pointing at page targets[i] (from 0).
std::string titled_book(const std::string& book, int count,
                        const std::vector<std::string>& titles, const std::vector<int>& targets,
                        std::size_t page_size = 0)
{
    std::vector<FixturePage> pages;
    for (int i = 0; i < count; ++i) {
        std::string bytes = jpeg(book, i + 1);
        if (page_size > bytes.size())
            bytes.insert(bytes.size() - 2, std::string(page_size - bytes.size(), 'x'));
        pages.push_back(fixture::jpeg_page(10 + i, 20, bytes));
    }
    fixture::TarnelOptions options;
    if (!titles.empty()) {
        std::size_t n = titles.size();
        options.catalog_extra = "/Outlines {extra:0} 0 R\n";
        options.extra_objects.push_back("<< /Type /Outlines /First {extra:1} 0 R /Last {extra:" +
                                        std::to_string(n) + "} 0 R /Count " + std::to_string(n) +
                                        " >>");
        for (std::size_t i = 0; i < n; ++i) {
            std::string item = "<< /Title (" + titles[i] + ") /Parent {extra:0} 0 R";
            if (i + 1 < n)
                item += " /Next {extra:" + std::to_string(i + 2) + "} 0 R";
            item += " /Dest [{page:" + std::to_string(targets[i]) + "} 0 R /Fit] >>";
            options.extra_objects.push_back(item);
        }
    }
    return fixture::tarnel_pdf(pages, options);
}

class CliNames : public ::testing::Test {
protected:
    void SetUp() override { dir = fixture::make_scratch_dir("cli-names"); }
    void TearDown() override { fixture::remove_tree(dir); }

    std::string at(const std::string& relative) { return fixture::join_path(dir, relative); }
    std::string in(const std::string& folder, const std::string& name)
    {
        return fixture::join_path(at(folder), name);
    }

    std::string put(const std::string& folder, const std::string& name, const std::string& bytes)
    {
        std::string path = folder.empty() ? dir : at(folder);
        fixture::make_dir(path);
        path = fixture::join_path(path, name);
        EXPECT_TRUE(fixture::write_file(path, bytes));
        return path;
    }

    std::string dir;
};

// Which book and page a file of the folder must hold.
struct Held {
    std::string file;
    std::string book;
    int page;
};

TEST_F(CliNames, BooksSharingTitlesKeepEveryPage)
{
    // a.pdf: "Cover" on page 1. b.pdf: "Cover" on page 1 and "a-2" on page
    // 2, the names a.pdf's pages took. b.pdf's pages take their numbered
    // names instead, and every page's file holds its own bytes.
    const std::string a = titled_book("a", 2, {"Cover"}, {0});
    const std::string b = titled_book("b", 2, {"Cover", "a-2"}, {0, 1});
    const std::vector<Held> held = {
        {"Cover.jpg", "a", 1}, {"a-2.jpg", "a", 2}, {"b-1.jpg", "b", 1}, {"b-2.jpg", "b", 2}};
    struct Row {
        const char* what;
        std::string folder;       // where the books are put
        std::vector<std::string> args;
        std::string written;      // the folder the images go to
    };
    const std::vector<Row> rows = {
        {"two files", "plain", {"-b", in("plain", "a.pdf"), in("plain", "b.pdf")}, "plain"},
        {"a shelf with -r", "shelf", {"-b", "-r", at("shelf")}, "shelf"},
        {"into one folder with -d", "src", {"-b", "-d", at("out"), in("src", "a.pdf"),
                                            in("src", "b.pdf")}, "out"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        put(row.folder, "a.pdf", a);
        put(row.folder, "b.pdf", b);
        std::vector<std::string> args = row.args;
        args.push_back("-v");
        CliResult result = run(args);
        EXPECT_EQ(result.code, EXIT_COMPLETE) << result.out << result.err;
        std::vector<std::string> expected;
        for (const Held& h : held)
            expected.push_back(h.file);
        if (row.written == row.folder) {
            expected.push_back("a.pdf");
            expected.push_back("b.pdf");
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(fixture::list_dir(at(row.written)), expected);
        for (const Held& h : held)
            EXPECT_EQ(fixture::read_file(fixture::join_path(at(row.written), h.file)),
                      jpeg(h.book, h.page))
                << h.file;
        EXPECT_NE(result.out.find("page 1: " + fixture::join_path(at(row.written), "b-1.jpg") +
                                  "\n"),
                  std::string::npos)
            << result.out;
    }
}

TEST_F(CliNames, ANumberedNameMeetingAnEarlierFilesNameFailsThatPage)
{
    // c.pdf's bookmark "d-1" is no numbered name of c.pdf, so it is used;
    // d.pdf's first page would then replace it under its numbered name.
    put("", "c.pdf", titled_book("c", 1, {"d-1"}, {0}));
    put("", "d.pdf", titled_book("d", 2, {}, {}));
    struct Row {
        const char* what;
        std::vector<std::string> options;
        int code;
        std::vector<std::string> out;
    };
    const std::string taken = "page 1: failed: " + at("d-1.jpg") +
                              " was already written by this run (code -33)";
    const std::vector<Row> rows = {
        {"with -v", {"-v"}, EXIT_PARTLY,
         {at("c.pdf") + ":", "page 1: " + at("d-1.jpg") + " (bookmark \"d-1\")",
          at("d.pdf") + ":", taken, "page 2: " + at("d-2.jpg"),
          at("c.pdf") + ": complete, 1 page(s) written",
          at("d.pdf") + ": complete but partly, 1 of 2 page(s) written",
          "2 file(s): 1 complete, 1 partly, 0 failed; 2 page(s) written",
          "Complete / But Partly"}},
        {"a listing says the same and writes nothing", {"--list"}, EXIT_PARTLY, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const char* name : {"d-1.jpg", "d-2.jpg"})
            std::remove(at(name).c_str());
        std::vector<std::string> args = row.options;
        for (const std::string& arg : {std::string("-b"), at("c.pdf"), at("d.pdf")})
            args.push_back(arg);
        CliResult result = run(args);
        EXPECT_EQ(result.code, row.code);
        if (!row.out.empty()) {
            EXPECT_EQ(lines(result.out), row.out);
            EXPECT_EQ(fixture::list_dir(dir),
                      (std::vector<std::string>{"c.pdf", "d-1.jpg", "d-2.jpg", "d.pdf"}));
            EXPECT_EQ(fixture::read_file(at("d-1.jpg")), jpeg("c", 1));
            EXPECT_EQ(fixture::read_file(at("d-2.jpg")), jpeg("d", 2));
        } else {
            EXPECT_NE(result.out.find(taken), std::string::npos) << result.out;
            EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"c.pdf", "d.pdf"}));
        }
    }
}

TEST_F(CliNames, TheJapaneseReasonOfATakenName)
{
    put("", "c.pdf", titled_book("c", 1, {"d-1"}, {0}));
    put("", "d.pdf", titled_book("d", 1, {}, {}));
    CliResult result = fixture::run_vexlor({"--lang", "ja", "-b", "-q", at("c.pdf"), at("d.pdf")});
    EXPECT_EQ(result.code, EXIT_PARTLY);
    EXPECT_NE(result.err.find(at("d-1.jpg") + " はこの実行ですでに書き込まれています (コード -33)"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(fixture::read_file(at("d-1.jpg")), jpeg("c", 1));
}

TEST_F(CliNames, NoClobberKeepsEveryFileTheRunDidNotWrite)
{
    // e.pdf: three pages, the second one titled "Cover". With -n a name
    // where a file stands fails its page with code -34 (a bookmark name
    // included: it does not fall back to the numbered name, which would
    // replace nothing but is not the name asked for), the other pages are
    // written and the run is partly complete. Without -n the file is
    // replaced, as always.
    put("", "e.pdf", titled_book("e", 3, {"Cover"}, {1}));
    struct Row {
        const char* what;
        std::vector<std::string> options;
        const char* existing;        // the name a file stands at before the run
        bool link;                   // a dangling symbolic link stands there instead
        int code;
        std::vector<std::string> files;   // the folder afterwards, PDF aside
        const char* failure;         // in the output: the failed page's line, or ""
    };
    const std::string kept = " already exists and is kept (--no-clobber) (code -34)";
    const std::vector<Row> rows = {
        {"a numbered name", {"-n", "-v"}, "e-1.jpg", false, EXIT_PARTLY,
         {"e-1.jpg", "e-2.jpg", "e-3.jpg"}, "page 1: failed: "},
        {"a bookmark name", {"-n", "-v", "-b"}, "Cover.jpg", false, EXIT_PARTLY,
         {"Cover.jpg", "e-1.jpg", "e-3.jpg"}, "page 2: failed: "},
        {"the long form", {"--no-clobber", "-v"}, "e-3.jpg", false, EXIT_PARTLY,
         {"e-1.jpg", "e-2.jpg", "e-3.jpg"}, "page 3: failed: "},
        {"a listing tells the same and writes nothing", {"-n", "--list"}, "e-1.jpg", false,
         EXIT_PARTLY, {"e-1.jpg"}, ""},
        {"without -n the file is replaced", {"-v"}, "e-1.jpg", false, EXIT_COMPLETE,
         {"e-1.jpg", "e-2.jpg", "e-3.jpg"}, ""},
#ifndef _WIN32
        {"a dangling link is kept too", {"-n", "-v"}, "e-2.jpg", true, EXIT_PARTLY,
         {"e-1.jpg", "e-2.jpg", "e-3.jpg"}, "page 2: failed: "},
#endif
    };
    const std::string old_bytes = "not a page of this run";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string& name : fixture::list_dir(dir))
            if (name != "e.pdf")
                std::remove(at(name).c_str());
#ifndef _WIN32
        if (row.link)
            ASSERT_EQ(symlink("nowhere", at(row.existing).c_str()), 0);
        else
#endif
            ASSERT_TRUE(fixture::write_file(at(row.existing), old_bytes));
        std::vector<std::string> args = row.options;
        args.push_back(at("e.pdf"));
        CliResult result = run(args);
        EXPECT_EQ(result.code, row.code) << result.out << result.err;
        std::vector<std::string> files;
        for (const std::string& name : fixture::list_dir(dir))
            if (name != "e.pdf")
                files.push_back(name);
        EXPECT_EQ(files, row.files);
        bool kept_file = row.code == EXIT_PARTLY;
        if (!row.link) {
            EXPECT_EQ(fixture::read_file(at(row.existing)) == old_bytes, kept_file);
        }
        if (row.failure[0] != '\0') {
            std::string line = std::string(row.failure) + at(row.existing) + kept;
            EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
            EXPECT_NE(result.out.find("Complete / But Partly"), std::string::npos);
        }
        for (const std::string& name : row.files)
            if (name != row.existing) {
                SCOPED_TRACE(name);
                EXPECT_EQ(fixture::read_file(at(name)).compare(0, 2, "\xFF\xD8"), 0);
            }
    }
}

TEST_F(CliNames, NoClobberSaysItsReasonInJapaneseAndInJson)
{
    put("", "e.pdf", titled_book("e", 2, {}, {}));
    ASSERT_TRUE(fixture::write_file(at("e-1.jpg"), "old"));
    CliResult japanese = fixture::run_vexlor({"--lang", "ja", "-n", "-v", at("e.pdf")});
    EXPECT_EQ(japanese.code, EXIT_PARTLY);
    EXPECT_NE(japanese.out.find(at("e-1.jpg") +
                                " はすでにあるため置き換えません (--no-clobber) (コード -34)"),
              std::string::npos)
        << japanese.out;
    std::remove(at("e-2.jpg").c_str());
    CliResult json = run({"--json", "-n", at("e.pdf")});
    EXPECT_EQ(json.code, EXIT_PARTLY);
    EXPECT_NE(json.out.find("\"code\":-34,\"stage\":\"write\""), std::string::npos) << json.out;
    EXPECT_EQ(fixture::read_file(at("e-1.jpg")), "old");
}

#ifndef _WIN32
// The name the test's file system refuses, and the error number it refuses
// it with (see set_output_naming_failure).
std::string refused_name;
int refused_error = 0;

int refuse_one_name(const char* path)
{
    return refused_name == path ? refused_error : 0;
}

TEST_F(CliNames, ANameRefusedWithEpermOrEaccesTakesTheNumberedName)
{
    // A file system may refuse a name with EPERM or EACCES (a user-space
    // vfat answers EPERM for a '?'): a bookmark name so refused gives the
    // page its numbered name, as an invalid name does; a numbered name so
    // refused fails the page as a file that cannot be created, with the
    // system's words. On both kinds of file: unnamed and temporary.
    put("", "e.pdf", titled_book("e", 2, {"Why"}, {0}));
    struct Row {
        const char* what;
        int error;
        const char* refused;
        int code;
        std::vector<std::string> files;
        const char* line;
    };
    const std::vector<Row> rows = {
        {"EPERM on a bookmark name", EPERM, "Why.jpg", EXIT_COMPLETE, {"e-1.jpg", "e-2.jpg"},
         "page 1: "},
        {"EACCES on a bookmark name", EACCES, "Why.jpg", EXIT_COMPLETE, {"e-1.jpg", "e-2.jpg"},
         "page 1: "},
        {"an invalid name, as before", EINVAL, "Why.jpg", EXIT_COMPLETE, {"e-1.jpg", "e-2.jpg"},
         "page 1: "},
        {"EACCES on a numbered name", EACCES, "e-2.jpg", EXIT_PARTLY, {"Why.jpg"},
         "page 2: failed: cannot create "},
        {"EPERM on a numbered name", EPERM, "e-2.jpg", EXIT_PARTLY, {"Why.jpg"},
         "page 2: failed: cannot create "},
    };
    for (bool unnamed : {true, false}) {
        use_unnamed_output_files(unnamed);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (unnamed ? ", unnamed" : ", temporary"));
            for (const std::string& name : fixture::list_dir(dir))
                if (name != "e.pdf")
                    std::remove(at(name).c_str());
            refused_name = at(row.refused);
            refused_error = row.error;
            set_output_naming_failure(refuse_one_name);
            CliResult result = run({"-b", "-v", at("e.pdf")});
            set_output_naming_failure(nullptr);
            EXPECT_EQ(result.code, row.code) << result.out << result.err;
            std::vector<std::string> files;
            for (const std::string& name : fixture::list_dir(dir))
                if (name != "e.pdf")
                    files.push_back(name);
            EXPECT_EQ(files, row.files);
            std::string line = std::string(row.line) + at(row.code == EXIT_COMPLETE ? "e-1.jpg"
                                                                                    : "e-2.jpg");
            EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
            if (row.code == EXIT_COMPLETE) {
                EXPECT_EQ(fixture::read_file(at("e-1.jpg")), jpeg("e", 1));
            } else {
                EXPECT_NE(result.out.find(std::strerror(row.error)), std::string::npos)
                    << "the system's words: " << result.out;
            }
        }
    }
    use_unnamed_output_files(true);
}
#endif

// What the naming step saw of the folder when it was stopped: the final
// name's bytes ("" when nothing had that name) and the folder's entries.
struct Stopped {
    std::string folder;
    std::vector<std::string> final_bytes;
    std::vector<std::vector<std::string>> entries;
};
Stopped* stopped = nullptr;

void look_at_the_folder(const char* path)
{
    bool ok = false;
    std::string bytes = fixture::read_file(path, &ok);
    stopped->final_bytes.push_back(ok ? bytes : std::string());
    stopped->entries.push_back(fixture::list_dir(stopped->folder));
}

TEST_F(CliNames, NothingStandsUnderTheFinalNameBeforeTheFileIsWhole)
{
    // The page's bookmark name, a new one, and its numbered name over an
    // old file of the user's: stopped right before the naming, the folder
    // holds nothing under the new name and the old bytes under the other,
    // and at most the page's temporary file, marked "~vx" ... ".tmp".
    put("", "book.pdf", titled_book("book", 2, {"Cover"}, {0}));
    ASSERT_TRUE(fixture::write_file(at("book-2.jpg"), "the user's"));
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "a file without a name" : "a temporary name");
        ASSERT_TRUE(fixture::write_file(at("book-2.jpg"), "the user's"));
        std::remove(at("Cover.jpg").c_str());
        Stopped seen;
        seen.folder = dir;
        stopped = &seen;
        use_unnamed_output_files(unnamed);
        set_output_commit_hook(look_at_the_folder);
        CliResult result = run({"-q", "-b", "-j", "1", at("book.pdf")});
        set_output_commit_hook(nullptr);
        use_unnamed_output_files(true);
        stopped = nullptr;
        EXPECT_EQ(result.code, EXIT_COMPLETE);
        ASSERT_EQ(seen.final_bytes.size(), 2u);
        EXPECT_EQ(seen.final_bytes[0], "");
        EXPECT_EQ(seen.final_bytes[1], "the user's");
        for (std::size_t page = 0; page < 2; ++page) {
            std::vector<std::string> others;
            for (const std::string& entry : seen.entries[page]) {
                if (entry == "book.pdf" || entry == "book-2.jpg" ||
                    (page == 1 && entry == "Cover.jpg"))
                    continue;
                others.push_back(entry);
            }
#ifndef _WIN32
            if (unnamed) {
                EXPECT_TRUE(others.empty()) << "page " << page + 1 << ": " << others.size();
                continue;
            }
#endif
            ASSERT_EQ(others.size(), 1u) << "page " << page + 1;
            EXPECT_EQ(others[0].substr(0, 3), "~vx");
            EXPECT_EQ(others[0].substr(others[0].size() - 4), ".tmp");
        }
        EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{
                                              "Cover.jpg", "book-2.jpg", "book.pdf"}));
        EXPECT_EQ(fixture::read_file(at("Cover.jpg")), jpeg("book", 1));
        EXPECT_EQ(fixture::read_file(at("book-2.jpg")), jpeg("book", 2));
    }
}

#ifndef _WIN32
// Runs `command` through the shell; its exit status, or -1.
int shell_status(const std::string& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text) {
        if (c == '\'')
            result += "'\\''";
        else
            result += c;
    }
    return result + "'";
}

TEST_F(CliNames, ASignalMidRunLeavesNoTemporaryFile)
{
    // Six pages on four workers; the signal comes when the third page's
    // file is whole and about to be named. The pages before it are written,
    // its own file is gone, and the shell sees the signal's status.
    put("", "book.pdf", titled_book("book", 6, {}, {}, 30000));
    struct Row {
        const char* what;
        int signal_number;
        bool named;
    };
    const std::vector<Row> rows = {
        {"SIGINT", SIGINT, false},  {"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false},
        {"SIGINT, temporary names", SIGINT, true},
        {"SIGTERM, temporary names", SIGTERM, true},
        {"SIGHUP, temporary names", SIGHUP, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string& name : fixture::list_dir(dir))
            if (name != "book.pdf")
                std::remove(at(name).c_str());
        std::string command = shell_quoted(VEXLOR_PROBE_PATH) + (row.named ? " --named" : "") +
                              " --stop " + std::to_string(row.signal_number) + " 3 -- -q -j 4 " +
                              shell_quoted(at("book.pdf")) + " >/dev/null 2>&1; exit $?";
        EXPECT_EQ(shell_status(command), 128 + row.signal_number);
        EXPECT_EQ(fixture::list_dir(dir),
                  (std::vector<std::string>{"book-1.jpg", "book-2.jpg", "book.pdf"}));
        EXPECT_EQ(fixture::read_file(at("book-2.jpg")).size(), 30000u);
    }
}

TEST_F(CliNames, TheFileSizeLimitFailsThePageAndLeavesNothing)
{
    // Page 2 is over the limit of 16 blocks of 512 bytes; it fails with its
    // reason as on a full disk, and the user's file of its name stays.
    std::vector<FixturePage> pages = {fixture::jpeg_page(8, 8, jpeg("book", 1)),
                                      fixture::jpeg_page(8, 8, std::string(40000, 'j')),
                                      fixture::jpeg_page(8, 8, jpeg("book", 3))};
    put("", "book.pdf", fixture::tarnel_pdf(pages));
    struct Row {
        const char* what;
        std::string program;
    };
    const std::vector<Row> rows = {
        {"the program", shell_quoted(VEXLOR_PROGRAM_PATH)},
        {"temporary names", shell_quoted(VEXLOR_PROBE_PATH) + " --named --"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string& name : fixture::list_dir(dir))
            if (name != "book.pdf")
                std::remove(at(name).c_str());
        ASSERT_TRUE(fixture::write_file(at("book-2.jpg"), "the user's"));
        std::string out = at("out.txt");
        std::string command = "ulimit -f 16; " + row.program + " --lang en -v " +
                              shell_quoted(at("book.pdf")) + " >" + shell_quoted(out) + " 2>&1; exit $?";
        EXPECT_EQ(shell_status(command), EXIT_PARTLY);
        std::string text = fixture::read_file(out);
        std::remove(out.c_str());
        EXPECT_NE(text.find("page 2: failed: cannot write " + at("book-2.jpg") +
                            ": File too large (code -21)"),
                  std::string::npos)
            << text;
        EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"book-1.jpg", "book-2.jpg",
                                                                    "book-3.jpg", "book.pdf"}));
        EXPECT_EQ(fixture::read_file(at("book-2.jpg")), "the user's");
        EXPECT_EQ(fixture::read_file(at("book-3.jpg")), jpeg("book", 3));
    }
}
#endif

}  // namespace
