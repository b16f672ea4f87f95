// The command line's own output failing: standard output or standard error
// that refuses its bytes (a full device, a file size limit, a closed
// descriptor, a reader that went away). Each row checks the exit code, the
// reason line, and the images on disk: only whole ones, none of a file the
// run never reached.
#include "cli/cli.h"

#include "tests/support/cli_run.h"
#ifdef VEXLOR_HAVE_GENERAL
#include "tests/support/general_fixtures.h"
#endif
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using fixture::CliResult;
using fixture::lines;
using fixture::FixturePage;

namespace {

const char REASON_PREFIX[] = "vexlor: write error on standard output: ";
const std::string NO_SPACE =
    std::string(REASON_PREFIX) + "no space left on the device\n";

std::string jpeg(const std::string& book, int i)
{
    return "\xFF\xD8 " + book + " page " + std::to_string(i) + " \xFF\xD9";
}

// A book of `count` JPEG pages whose bytes tell the book and the page;
// pages listed in `bad` get a layout the reader refuses.
std::string book(const std::string& name, int count, const std::vector<int>& bad = {})
{
    std::vector<FixturePage> pages;
    for (int i = 0; i < count; ++i) {
        pages.push_back(fixture::jpeg_page(10 + i, 20, jpeg(name, i)));
        if (std::find(bad.begin(), bad.end(), i) != bad.end())
            pages.back().rotate = 45;
    }
    return fixture::tarnel_pdf(pages);
}

// What a stream of an in-process run is.
enum StreamKind {
    STREAM_CAPTURED,   // a file of the scratch folder, read back afterwards
    STREAM_READ_ONLY,  // a file opened for reading only: every write fails
    STREAM_FULL,       // /dev/full: every write fails with ENOSPC (not on Windows)
};

class CliOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fixture::make_scratch_dir("cli-output");
        books = fixture::join_path(dir, "books");
        captures = fixture::join_path(dir, "captures");
        ASSERT_TRUE(fixture::make_dir(books));
        ASSERT_TRUE(fixture::make_dir(captures));
        first = put("first.pdf", book("first", 3));
        second = put("second.pdf", book("second", 2));
        failing = put("failing.pdf", book("failing", 2, {0, 1}));
    }
    void TearDown() override { fixture::remove_tree(dir); }

    std::string put(const std::string& name, const std::string& bytes)
    {
        std::string path = fixture::join_path(books, name);
        EXPECT_TRUE(fixture::write_file(path, bytes));
        return path;
    }

    std::FILE* open_stream(StreamKind kind, const std::string& name)
    {
        std::string path = fixture::join_path(captures, name);
        switch (kind) {
        case STREAM_CAPTURED:
            return std::fopen(path.c_str(), "w+b");
        case STREAM_READ_ONLY:
            if (!fixture::write_file(path, ""))
                return nullptr;
            return std::fopen(path.c_str(), "rb");
        case STREAM_FULL:
            return std::fopen("/dev/full", "wb");
        }
        return nullptr;
    }

    // Runs `vexlor --lang en ARGS...` in-process with its streams as told.
    // What a failing stream got is not read back (it is "").
    CliResult run(std::vector<std::string> args, StreamKind out_kind, StreamKind err_kind)
    {
        args.insert(args.begin(), {"vexlor", "--lang", "en"});
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        std::FILE* out = open_stream(out_kind, "out.txt");
        std::FILE* err = open_stream(err_kind, "err.txt");
        CliResult result = {-1, "", "a stream cannot be opened"};
        if (out != nullptr && err != nullptr) {
            result.code = run_cli(static_cast<int>(args.size()), argv.data(), out, err);
            result.out = out_kind == STREAM_CAPTURED ? fixture::drain(out) : "";
            result.err = err_kind == STREAM_CAPTURED ? fixture::drain(err) : "";
            if (out_kind != STREAM_CAPTURED)
                std::fclose(out);
            if (err_kind != STREAM_CAPTURED)
                std::fclose(err);
        } else {
            if (out != nullptr)
                std::fclose(out);
            if (err != nullptr)
                std::fclose(err);
        }
        return result;
    }

    // The images of the books folder, by name, with their bytes; the PDF
    // files themselves are left out.
    std::map<std::string, std::string> images()
    {
        std::map<std::string, std::string> found;
        for (const std::string& name : fixture::list_dir(books)) {
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0)
                continue;
            found[name] = fixture::read_file(fixture::join_path(books, name));
        }
        return found;
    }

    // Takes away every image, so that the next row starts from the books alone.
    void clear_images()
    {
        for (const auto& image : images())
            std::remove(fixture::join_path(books, image.first).c_str());
    }

    std::string dir;
    std::string books;
    std::string captures;
    std::string first;
    std::string second;
    std::string failing;
};

// The images of the first `pages` pages of each book (all of them when
// 0), as a run that can print writes them: `count` pages make numbers of
// as many digits as `count` has.
std::map<std::string, std::string> whole(const std::vector<std::pair<std::string, int>>& books,
                                         int pages = 0)
{
    std::map<std::string, std::string> expected;
    for (const auto& book : books) {
        int digits = static_cast<int>(std::to_string(book.second).size());
        for (int i = 0; i < book.second && (pages == 0 || i < pages); ++i) {
            std::string number = std::to_string(i + 1);
            number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
            expected[book.first + "-" + number + ".jpg"] = jpeg(book.first, i);
        }
    }
    return expected;
}

// A reason line of a failed standard output, in either language, as the
// rows write it: the exact text on Linux, where the refusing stream is
// /dev/full; on Windows, a stream opened for reading, whose error number the
// C runtime tells in its own way, so any reason line stands for it.
#ifdef _WIN32
const StreamKind REFUSING = STREAM_READ_ONLY;
const std::string WRITE_ERROR_EN = "<write error>\n";
const std::string WRITE_ERROR_JA = "<write error>\n";
#else
const StreamKind REFUSING = STREAM_FULL;
const std::string WRITE_ERROR_EN = NO_SPACE;
const std::string WRITE_ERROR_JA =
    "vexlor: 標準出力に書き込めません: デバイスに空き領域がありません\n";
#endif

// `text` with every reason line of a failed standard output as the rows
// write it (see above).
std::string as_rows_write(const std::string& text)
{
#ifdef _WIN32
    std::string result;
    for (const std::string& line : lines(text)) {
        bool reason = line.rfind(REASON_PREFIX, 0) == 0 ||
                      line.rfind("vexlor: 標準出力に書き込めません: ", 0) == 0;
        result += reason ? std::string("<write error>") : line;
        result += '\n';
    }
    return result;
#else
    return text;
#endif
}

TEST_F(CliOutput, AnOutputThatFailsEndsTheRunWithItsReason)
{
    const std::map<std::string, std::string> none;
    const std::map<std::string, std::string> first_only = whole({{"first", 3}});
    const std::map<std::string, std::string> both = whole({{"first", 3}, {"second", 2}});
    const std::string R = WRITE_ERROR_EN;
    struct Row {
        const char* what;
        std::vector<std::string> args;
        StreamKind out;
        StreamKind err;
        int code;
        std::string err_text;   // exactly, when standard error is captured
        int out_lines;          // when standard output is captured
        std::map<std::string, std::string> images;
    };
    const std::vector<Row> rows = {
        // The reference: both streams take everything.
        {"normal -v run", {"-v", first, second}, STREAM_CAPTURED, STREAM_CAPTURED, EXIT_COMPLETE,
         "", 1 + 3 + 1 + 2 + 2 + 1 + 1, both},
        {"normal --json run", {"--json", first, second}, STREAM_CAPTURED, STREAM_CAPTURED,
         EXIT_COMPLETE, "2 file(s): 2 complete, 0 partly, 0 failed; 5 page(s) written\n"
         "Complete\n", 5, both},
        {"plain run", {first}, REFUSING, STREAM_CAPTURED, EXIT_FAILURE_RUN, R, 0, first_only},
        {"-v", {"-v", first}, REFUSING, STREAM_CAPTURED, EXIT_FAILURE_RUN, R, 0, first_only},
        // JSON sends its final message to standard error: it says failure.
        {"--json", {"--json", first}, REFUSING, STREAM_CAPTURED, EXIT_FAILURE_RUN,
         R + "Failure\n", 0, first_only},
        {"--json -q", {"--json", "-q", first}, REFUSING, STREAM_CAPTURED, EXIT_FAILURE_RUN, R, 0,
         first_only},
        {"--list", {"--list", first}, REFUSING, STREAM_CAPTURED, EXIT_FAILURE_RUN, R, 0, none},
        {"--dump", {"--dump", first}, REFUSING, STREAM_CAPTURED, EXIT_FAILURE_RUN, R, 0, none},
        {"--help", {"--help"}, REFUSING, STREAM_CAPTURED, EXIT_FAILURE_RUN, R, 0, none},
        {"--version", {"--version"}, REFUSING, STREAM_CAPTURED, EXIT_FAILURE_RUN, R, 0, none},
        // Several files: the run stops before the second, and no summary
        // counts files that never ran.
        {"--json, two files", {"--json", first, second}, REFUSING, STREAM_CAPTURED,
         EXIT_FAILURE_RUN, R + "Failure\n", 0, first_only},
        {"-v, two files", {"-v", first, second}, REFUSING, STREAM_CAPTURED, EXIT_FAILURE_RUN, R,
         0, first_only},
        {"--list, two files", {"--list", first, second}, REFUSING, STREAM_CAPTURED,
         EXIT_FAILURE_RUN, R, 0, none},
        {"--dump, two files", {"--dump", first, second}, REFUSING, STREAM_CAPTURED,
         EXIT_FAILURE_RUN, R, 0, none},
        {"--json in Japanese", {"--lang", "ja", "--json", first}, REFUSING, STREAM_CAPTURED,
         EXIT_FAILURE_RUN, WRITE_ERROR_JA + "ファイル抽出に失敗しました\n", 0, first_only},
        // A file that stopped early: its JSON object is lost, its reason is not.
        {"--json, missing file", {"--json", "missing.pdf"}, REFUSING, STREAM_CAPTURED,
         EXIT_FAILURE_RUN, "vexlor: missing.pdf: no such file\n" + R, 0, none},
        // Standard error failing: nowhere to say why, but the code says it.
        {"first-failure reason lost", {failing}, STREAM_CAPTURED, REFUSING, EXIT_FAILURE_RUN, "",
         1, none},
        {"usage error lost", {"--frobnicate", first}, STREAM_CAPTURED, REFUSING,
         EXIT_FAILURE_RUN, "", 0, none},
        // Every JSON line was written, but the summary on standard error
        // was not: still not complete.
        {"--json summary lost", {"--json", first, second}, STREAM_CAPTURED, REFUSING,
         EXIT_FAILURE_RUN, "", 5, both},
        // Nothing printed on standard error: nothing failed.
        {"quiet run, standard error unused", {"-q", first}, STREAM_CAPTURED, REFUSING,
         EXIT_COMPLETE, "", 0, first_only},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        clear_images();
        CliResult result = run(row.args, row.out, row.err);
        EXPECT_EQ(result.code, row.code);
        if (row.err == STREAM_CAPTURED) {
            EXPECT_EQ(as_rows_write(fixture::as_utf8(result.err)), row.err_text);
        }
        if (row.out == STREAM_CAPTURED) {
            EXPECT_EQ(static_cast<int>(lines(result.out).size()), row.out_lines) << result.out;
        }
        // Only whole images, and none of a file the run stopped before.
        EXPECT_EQ(images(), row.images);
        EXPECT_TRUE(fixture::file_exists(first));
    }
}

// A pipe whose reader went away before the run, given in-process as its
// standard output (with SIGPIPE ignored, as a parent may leave it): the run
// stops before its next file with the failure's code and no reason line;
// on Windows, which has no SIGPIPE, this is what every such run does.
TEST_F(CliOutput, AReaderThatWentAwayEndsTheRunWithoutAReason)
{
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::string err_text;
    };
    const std::vector<Row> rows = {
        {"-v", {"-v", first, second}, ""},
        // The final message, on standard error, says failure.
        {"--json", {"--json", first, second}, "Failure\n"},
        {"--list", {"--list", first, second}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        clear_images();
        int fds[2] = {-1, -1};
#ifdef _WIN32
        ASSERT_EQ(_pipe(fds, 4096, _O_BINARY), 0);
        _close(fds[0]);
        std::FILE* out = _fdopen(fds[1], "wb");
#else
        ASSERT_EQ(pipe(fds), 0);
        close(fds[0]);
        std::FILE* out = fdopen(fds[1], "wb");
        void (*old_handler)(int) = std::signal(SIGPIPE, SIG_IGN);
#endif
        ASSERT_NE(out, nullptr);
        std::string err_path = fixture::join_path(captures, "err.txt");
        std::FILE* err = std::fopen(err_path.c_str(), "w+b");
        ASSERT_NE(err, nullptr);
        std::vector<std::string> args = {"vexlor", "--lang", "en"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        int code = run_cli(static_cast<int>(args.size()), argv.data(), out, err);
        std::fclose(out);
#ifndef _WIN32
        std::signal(SIGPIPE, old_handler);
#endif
        EXPECT_EQ(code, EXIT_FAILURE_RUN);
        EXPECT_EQ(fixture::drain(err), row.err_text);
        std::map<std::string, std::string> expected;
        if (row.args[0] != "--list")
            expected = whole({{"first", 3}});
        EXPECT_EQ(images(), expected);
    }
}

#ifndef _WIN32
// A manifest on a disk that fills up part way: the lines before it are
// there, the run says failure and stops before the next file.
TEST_F(CliOutput, AManifestCutShortByTheFileSizeLimitIsAFailure)
{
    std::string long_book = put("long.pdf", book("long", 100));
    std::string out_path = fixture::join_path(captures, "manifest.jsonl");
    std::string err_path = fixture::join_path(captures, "err.txt");
    const long long LIMIT = 4000;
    int code = -1;
    ASSERT_TRUE(fixture::with_file_size_limit(LIMIT, [&] {
        std::FILE* out = std::fopen(out_path.c_str(), "wb");
        std::FILE* err = std::fopen(err_path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_NE(err, nullptr);
        std::vector<std::string> args = {"vexlor", "--lang", "en", "--json", "-q", long_book,
                                         second};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        code = run_cli(static_cast<int>(args.size()), argv.data(), out, err);
        std::fclose(out);
        std::fclose(err);
    }));
    EXPECT_EQ(code, EXIT_FAILURE_RUN);
    EXPECT_EQ(fixture::read_file(err_path),
              std::string(REASON_PREFIX) + "the file size limit was reached\n");
    std::string manifest = fixture::read_file(out_path);
    EXPECT_EQ(static_cast<long long>(manifest.size()), LIMIT);
    std::vector<std::string> got = lines(manifest);
    ASSERT_GT(got.size(), 2u);
    EXPECT_LT(got.size(), 100u);
    EXPECT_NE(got[0].find("\"page\":1,"), std::string::npos) << got[0];
    // The pages of the long book are whole (each far below the limit);
    // the second book was never begun.
    std::map<std::string, std::string> found = images();
    EXPECT_EQ(found, whole({{"long", 100}}));
}

// The program itself, started with its standard streams as a shell gives
// them: closed, a pipe whose reader is gone, /dev/full.
enum SpawnOut {
    SPAWN_TO_FILE,
    SPAWN_CLOSED,
    SPAWN_READER_GONE,
    SPAWN_FULL,
};

struct Spawned {
    bool exited;     // false: ended by a signal
    int code;        // the exit code, or the signal
    std::string out; // what a file got (SPAWN_TO_FILE)
    std::string err; // what standard error got (empty when it was closed)
};

// Runs the vexlor program with `args` (after --lang en). Everything the
// child needs is opened before it is made, so that it only moves numbers
// and starts the program.
Spawned spawn_vexlor(const std::vector<std::string>& args, SpawnOut out_kind, bool err_closed,
                     bool ignore_sigpipe, const std::string& scratch)
{
    std::vector<std::string> all = {VEXLOR_PROGRAM, "--lang", "en"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    std::string out_path = fixture::join_path(scratch, "spawn-out.txt");
    std::string err_path = fixture::join_path(scratch, "spawn-err.txt");
    int out_fd = -1;
    int pipe_fds[2] = {-1, -1};
    if (out_kind == SPAWN_TO_FILE)
        out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else if (out_kind == SPAWN_FULL)
        out_fd = open("/dev/full", O_WRONLY);
    else if (out_kind == SPAWN_READER_GONE && pipe(pipe_fds) == 0) {
        close(pipe_fds[0]);
        out_fd = pipe_fds[1];
    }
    int err_fd = err_closed ? -1 : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Spawned result = {false, -1, "", ""};
    // The parent's own SIGPIPE stays as it is; the child's is set apart.
    pid_t child = fork();
    if (child == 0) {
        if (out_fd >= 0)
            dup2(out_fd, 1);
        else
            close(1);
        if (err_fd >= 0)
            dup2(err_fd, 2);
        else
            close(2);
        if (out_fd > 2)
            close(out_fd);
        if (err_fd > 2)
            close(err_fd);
        signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (out_fd >= 0)
        close(out_fd);
    if (err_fd >= 0)
        close(err_fd);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child) {
        result.exited = WIFEXITED(status);
        result.code = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    }
    if (out_kind == SPAWN_TO_FILE)
        result.out = fixture::read_file(out_path);
    if (!err_closed)
        result.err = fixture::read_file(err_path);
    return result;
}

TEST_F(CliOutput, TheProgramWithItsStreamsClosedFullOrUnread)
{
    const std::map<std::string, std::string> none;
    const std::map<std::string, std::string> first_only = whole({{"first", 3}});
    const std::map<std::string, std::string> both = whole({{"first", 3}, {"second", 2}});
    // Killed at the first page's line: the pages before it are whole.
    const std::map<std::string, std::string> first_page = whole({{"first", 3}}, 1);
    const std::string CLOSED =
        std::string(REASON_PREFIX) + "it is closed or not open for writing\n";
    struct Row {
        const char* what;
        std::vector<std::string> args;
        SpawnOut out;
        bool err_closed;
        bool ignore_sigpipe;
        bool exited;
        int code;             // the exit code, or the signal that ended it
        std::string err_text;
        int out_lines;        // with SPAWN_TO_FILE
        std::map<std::string, std::string> images;
    };
    const std::vector<Row> rows = {
        {"normal --json run", {"--json", "-q", first, second}, SPAWN_TO_FILE, false, false, true,
         EXIT_COMPLETE, "", 5, both},
        {"normal -v run", {"-v", first}, SPAWN_TO_FILE, false, false, true, EXIT_COMPLETE, "",
         3 + 1, first_only},
        // A closed standard output: no image takes its number, so no JSON
        // line lands in an image, and the run stops before the next file.
        {"--json, standard output closed", {"--json", first, second}, SPAWN_CLOSED, false, false,
         true, EXIT_FAILURE_RUN, CLOSED + "Failure\n", 0, first_only},
        {"plain run, standard output closed", {first}, SPAWN_CLOSED, false, false, true,
         EXIT_FAILURE_RUN, CLOSED, 0, first_only},
        {"--help, standard output closed", {"--help"}, SPAWN_CLOSED, false, false, true,
         EXIT_FAILURE_RUN, CLOSED, 0, none},
        {"-v into /dev/full", {"-v", first, second}, SPAWN_FULL, false, false, true,
         EXIT_FAILURE_RUN, NO_SPACE, 0, first_only},
        {"--version into /dev/full", {"--version"}, SPAWN_FULL, false, false, true,
         EXIT_FAILURE_RUN, NO_SPACE, 0, none},
        // A reader that went away: SIGPIPE ends the program quietly, as it
        // always did; where SIGPIPE is ignored the run ends as quietly,
        // with the failure's code, before its next file.
        {"-v, reader gone", {"-v", first}, SPAWN_READER_GONE, false, false, false, SIGPIPE, "",
         0, first_page},
        {"--json, reader gone", {"--json", first}, SPAWN_READER_GONE, false, false, false,
         SIGPIPE, "", 0, first_page},
        {"plain run, reader gone", {first}, SPAWN_READER_GONE, false, false, false, SIGPIPE, "",
         0, first_only},
        {"-v, reader gone, SIGPIPE ignored", {"-v", first, second}, SPAWN_READER_GONE, false,
         true, true, EXIT_FAILURE_RUN, "", 0, first_only},
        // A closed standard error: nowhere to say why, but the code says it.
        {"first-failure reason, standard error closed", {failing}, SPAWN_TO_FILE, true, false,
         true, EXIT_FAILURE_RUN, "", 1, none},
        {"usage error, standard error closed", {"--frobnicate"}, SPAWN_TO_FILE, true, false,
         true, EXIT_FAILURE_RUN, "", 0, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        clear_images();
        Spawned result =
            spawn_vexlor(row.args, row.out, row.err_closed, row.ignore_sigpipe, captures);
        EXPECT_EQ(result.exited, row.exited);
        EXPECT_EQ(result.code, row.code);
        EXPECT_EQ(result.err, row.err_text);
        if (row.out == SPAWN_TO_FILE) {
            EXPECT_EQ(static_cast<int>(lines(result.out).size()), row.out_lines) << result.out;
        }
        EXPECT_EQ(images(), row.images);
    }
}

#ifdef VEXLOR_HAVE_GENERAL
// Two pages of another layout, each an 8 x 8 gray Flate image, which the
// general reader decodes on the workers.
std::string general_book()
{
    using general_fixture::stream_body;
    const std::string image = stream_body(
        "/Type /XObject /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8 "
        "/ColorSpace /DeviceGray /Filter /FlateDecode",
        general_fixture::zlib_compress(std::string(64, '\x5a')));
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Resources "
                             "<< /XObject << /Im1 10 0 R >> >> /Contents 6 0 R >>";
    return general_fixture::document({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
        {3, page},
        {4, page},
        {6, stream_body("", "q 8 0 0 8 0 0 cm /Im1 Do Q")},
        {10, image},
    });
}

// The general reader's runs fail a full standard output as every other run
// does, with the same reason (a worker's decoding must not flush the
// output out of the command line's sight).
TEST_F(CliOutput, TheGeneralReadersRunsIntoAFullOutputSayWhy)
{
    const std::string book = put("general.pdf", general_book());
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::string err_text;
    };
    const Row rows[] = {
        {"-a --list", {"-a", "--list", book}, NO_SPACE},
        {"-a --json", {"-a", "--json", "-d", captures, book}, NO_SPACE + "Failure\n"},
        {"-a -v", {"-a", "-v", "-d", captures, book}, NO_SPACE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Spawned result = spawn_vexlor(row.args, SPAWN_FULL, false, false, captures);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.code, EXIT_FAILURE_RUN);
        EXPECT_EQ(result.err, row.err_text);
    }
}
#endif
#endif

}  // namespace
