// The command line program run as a process, as a shell runs it: its exit
// statuses as the numbers a script tests, and the progress line, which it
// writes only when standard error is a terminal (here a pseudo terminal).
#ifndef _WIN32

#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

using fixture::FixturePage;

namespace {

// What one run of the program answered and printed.
struct ProcessRun {
    int status;  // the exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

// Reads `fd` to its end (EIO from a pseudo terminal's master side once
// every slave descriptor is closed) and closes it.
std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(fd);
    return text;
}

// Runs the built vexlor (VEXLOR_PROGRAM) with `args` in `dir`, standard
// input from /dev/null, standard output into a file of `dir`, and standard
// error on a pseudo terminal in raw mode (no line-end translation) when
// `terminal`, else into a file. LC_ALL and LANG are set to C.UTF-8 so that
// only --lang chooses the language.
ProcessRun run_program(const std::string& dir, const std::vector<std::string>& args, bool terminal)
{
    ProcessRun run = {-1, "", ""};
    int master = -1;
    int slave = -1;
    if (terminal) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "no pseudo terminal: errno " << errno;
            return run;
        }
        termios mode;
        tcgetattr(slave, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave, TCSANOW, &mode);
    }
    std::string out_path = fixture::join_path(dir, "stdout.txt");
    std::string err_path = fixture::join_path(dir, "stderr.txt");
    std::vector<std::string> words = args;
    words.insert(words.begin(), VEXLOR_PROGRAM);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = terminal ? slave : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
            _exit(120);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (terminal)
            close(master);
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("LANG", "C.UTF-8", 1);
        execv(argv[0], argv.data());
        _exit(121);
    }
    if (terminal) {
        close(slave);
        if (child > 0)
            run.err = read_all(master);
        else
            close(master);
    }
    if (child < 0) {
        ADD_FAILURE() << "fork failed: errno " << errno;
        return run;
    }
    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wait_status))
        run.status = WEXITSTATUS(wait_status);
    run.out = fixture::read_file(out_path);
    if (!terminal)
        run.err = fixture::read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return run;
}

class CliProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fixture::make_scratch_dir("cli-process");
        std::vector<FixturePage> five;
        for (int i = 0; i < 5; ++i)
            five.push_back(fixture::jpeg_page(10, 10, "\xFF\xD8 page " + std::to_string(i) + " \xFF\xD9"));
        std::vector<FixturePage> three(five.begin(), five.begin() + 3);
        std::vector<FixturePage> partly = three;
        partly[1].rotate = 45;
        std::vector<FixturePage> failed = three;
        for (FixturePage& page : failed)
            page.rotate = 45;
        put("five.pdf", fixture::tarnel_pdf(five));
        put("three.pdf", fixture::tarnel_pdf(three));
        put("partly.pdf", fixture::tarnel_pdf(partly));
        put("failed.pdf", fixture::tarnel_pdf(failed));
    }
    void TearDown() override { fixture::remove_tree(dir); }

    void put(const std::string& name, const std::string& bytes)
    {
        ASSERT_TRUE(fixture::write_file(fixture::join_path(dir, name), bytes));
    }

    // The files of the scratch folder other than the books, which a row
    // then removes.
    std::vector<std::string> take_outputs()
    {
        std::vector<std::string> written;
        for (const std::string& name : fixture::list_dir(dir)) {
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0)
                continue;
            written.push_back(name);
            fixture::remove_tree(fixture::join_path(dir, name));
        }
        return written;
    }

    std::string dir;
};

// The exit statuses are an interface: scripts and the batch recipe test the
// numbers themselves, so they are written out here, not taken from the
// program's constants.
TEST_F(CliProcess, ExitStatusesAreTheDocumentedNumbers)
{
    struct Row {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> written;
    };
    const std::vector<Row> rows = {
        {{"three.pdf"}, 0, {"three-1.jpg", "three-2.jpg", "three-3.jpg"}},
        {{"--help"}, 0, {}},
        {{"partly.pdf"}, 1, {"partly-1.jpg", "partly-3.jpg"}},
        {{"failed.pdf"}, 2, {}},
        {{"missing.pdf"}, 2, {}},
        {{"-f", "9", "three.pdf"}, 2, {}},
        {{}, 64, {}},
        {{"--frobnicate", "three.pdf"}, 64, {}},
        {{"-f", "abc", "three.pdf"}, 64, {}},
        {{"--lang", "fr", "three.pdf"}, 64, {}},
        {{"three.pdf", "-d"}, 64, {}},
        {{"-j", "many", "three.pdf"}, 64, {}},
    };
    for (const Row& row : rows) {
        std::string line;
        for (const std::string& arg : row.args)
            line += " " + arg;
        SCOPED_TRACE("vexlor" + line);
        for (bool terminal : {false, true}) {
            SCOPED_TRACE(terminal ? "standard error on a terminal" : "standard error into a file");
            ProcessRun run = run_program(dir, row.args, terminal);
            EXPECT_EQ(run.status, row.status) << run.err;
            EXPECT_EQ(take_outputs(), row.written);
        }
    }
}

// A run of four or more pages, neither quiet nor verbose, counts its pages
// on standard error when that is a terminal, each count overwriting the
// last ("\r"), and ends the line; standard output keeps only the outcome.
TEST_F(CliProcess, ProgressLineOnATerminal)
{
    const std::string five_en = "\r1/5 pages\r2/5 pages\r3/5 pages\r4/5 pages\r5/5 pages\n";
    struct Row {
        const char* what;
        std::vector<std::string> args;
        bool terminal;
        std::string out;
        std::string err;
        std::size_t written;
    };
    const std::vector<Row> rows = {
        {"five pages", {"--lang", "en", "five.pdf"}, true, "Complete\n", five_en, 5},
        {"five pages, one worker", {"--lang", "en", "-j", "1", "five.pdf"}, true, "Complete\n",
         five_en, 5},
        {"five pages in Japanese", {"--lang", "ja", "five.pdf"}, true, "完了\n",
         "\r1/5 ページ\r2/5 ページ\r3/5 ページ\r4/5 ページ\r5/5 ページ\n", 5},
        {"pages 2 to 5", {"--lang", "en", "-f", "2", "five.pdf"}, true, "Complete\n",
         "\r1/4 pages\r2/4 pages\r3/4 pages\r4/4 pages\n", 4},
        {"three pages are too few", {"--lang", "en", "three.pdf"}, true, "Complete\n", "", 3},
        {"quiet", {"--lang", "en", "-q", "five.pdf"}, true, "", "", 5},
        {"verbose", {"--lang", "en", "-v", "-l", "1", "five.pdf"}, true,
         "page 1: five-1.jpg\nComplete\n", "", 1},
        {"not a terminal", {"--lang", "en", "five.pdf"}, false, "Complete\n", "", 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ProcessRun run = run_program(dir, row.args, row.terminal);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(take_outputs().size(), row.written);
    }
}

// In a run of several files the progress line names the file it counts,
// shortened from its start to the terminal's width (80 columns where the
// terminal tells none); a failed page's line ends the progress line first.
TEST_F(CliProcess, ProgressLineOfSeveralFilesNamesTheFile)
{
    std::vector<FixturePage> five;
    for (int i = 0; i < 5; ++i)
        five.push_back(fixture::jpeg_page(10, 10, "\xFF\xD8 other " + std::to_string(i) + " \xFF\xD9"));
    std::vector<FixturePage> second_fails = five;
    second_fails[1].rotate = 45;
    const std::string long_name = std::string(90, 'n') + ".pdf";
    put("other.pdf", fixture::tarnel_pdf(five));
    put("bad2.pdf", fixture::tarnel_pdf(second_fails));
    put(long_name, fixture::tarnel_pdf(five));
    auto counts = [](const std::string& name) {
        std::string text;
        for (int i = 1; i <= 5; ++i)
            text += "\r" + name + ": " + std::to_string(i) + "/5 pages";
        return text + "\n";
    };
    // 80 columns less one, less "5/5", ": " and room for the word: 64.
    const std::string shortened = "..." + long_name.substr(long_name.size() - 61);
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Row> rows = {
        {"two files", {"--lang", "en", "five.pdf", "other.pdf"}, counts("five.pdf") + counts("other.pdf")},
        {"a long name", {"--lang", "en", "other.pdf", long_name}, counts("other.pdf") + counts(shortened)},
        {"a failed page", {"--lang", "en", "-q", "other.pdf"}, ""},
        {"a failed page ends the line first", {"--lang", "en", "other.pdf", "bad2.pdf"},
         counts("other.pdf") + "\rbad2.pdf: 1/5 pages\nvexlor: bad2.pdf: page 2: the page's image is "
                               "not in the expected layout (code -14)\n\rbad2.pdf: 2/5 pages"
                               "\rbad2.pdf: 3/5 pages\rbad2.pdf: 4/5 pages\rbad2.pdf: 5/5 pages\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ProcessRun run = run_program(dir, row.args, true);
        EXPECT_EQ(run.err, row.err);
        take_outputs();
    }
}

}  // namespace

#endif
