// The general reader's children (general/general_module.cpp,
// general/reader_serve.cpp over reader_main.cpp, or on Windows over
// reader_child_windows.cpp, the suite's own executable started again as
// the child) under hostile input: a child that dies of a stack overflow,
// of its memory or CPU limit, of a signal, or of its system-call filter
// fails its file with GENERAL_READER_STOPPED and a reason that says how,
// the pages handed back before stay written whole, and the run goes on
// with the next file. The limits and the deaths come from the test hooks
// of READER_HOOKS_VARIABLE, so that the tests stay fast (a stack overflow
// too: the reader refuses the deep page trees that overflowed libqpdf's).
#include "extract/run.h"
#include "general/general_reader.h"
#include "general/reader_process.h"
#include "platform/platform.h"
#include "tests/support/cli_run.h"
#include "tests/support/file_changes.h"
#include "tests/support/general_fixtures.h"
#include "tests/support/general_module_testing.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#endif

namespace {

using general_fixture::document;
using general_fixture::stream_body;
using general_fixture::zlib_compress;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// How a child that killed itself at the die-after hook ended: by SIGKILL,
// or on Windows with exit code 9.
// And one that wrote through a null pointer.
#ifdef _WIN32
const char* const KILLED = "exit code 9";
const char* const FAULTED = "access violation";
#else
const char* const KILLED = "signal 9";
const char* const FAULTED = "signal 11";
#endif

// A page tree `levels` deep above its one page.
std::string deep_tree(int levels)
{
    std::vector<fixture::ObjectBody> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    for (int k = 2; k < 2 + levels; ++k)
        objects.push_back({k, "<< /Type /Pages /Kids [" + std::to_string(k + 1) +
                                  " 0 R] /Count 1 >>"});
    objects.push_back({2 + levels, "<< /Type /Page /MediaBox [0 0 10 10] >>"});
    return document(objects);
}

// Stand-ins for JPEG files: the reader copies them as they are stored.
std::string jpeg_bytes(int page)
{
    return "\xFF\xD8\xFF\xE0 picture " + std::to_string(page) + " \xFF\xD9";
}

// A document of `count` pages, each drawing one JPEG image.
std::string jpeg_pages(int count)
{
    std::string kids;
    for (int i = 0; i < count; ++i)
        kids += std::to_string(3 + 3 * i) + " 0 R ";
    std::vector<fixture::ObjectBody> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>"},
    };
    for (int i = 0; i < count; ++i) {
        int page = 3 + 3 * i;
        objects.push_back({page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] "
                                 "/Resources << /XObject << /Im0 " +
                                     std::to_string(page + 2) + " 0 R >> >> /Contents " +
                                     std::to_string(page + 1) + " 0 R >>"});
        objects.push_back({page + 1, stream_body("", "q 72 0 0 72 0 0 cm /Im0 Do Q")});
        objects.push_back(
            {page + 2, stream_body("/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                   "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                                   jpeg_bytes(i + 1))});
    }
    return document(objects);
}

// A page drawing one gray image of `width` x `height` samples whose
// stored data are zeros.
std::string large_gray_page(int width, int height)
{
    std::string zeros(static_cast<std::size_t>(width) * 64, '\0');
    std::string rows;
    for (int y = 0; y < height; y += 64)
        rows += zeros;
    return general_fixture::image_page("/Width " + std::to_string(width) + " /Height " +
                                           std::to_string(height) +
                                           " /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                           "/Filter /FlateDecode",
                                       zlib_compress(rows), 72, 72);
}

class GeneralSandbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fixture::make_scratch_dir("general-sandbox");
        use_hooks("");
    }
    void TearDown() override
    {
        use_hooks("");
        fixture::remove_tree(dir);
    }
    std::string at(const std::string& name) const { return fixture::join_path(dir, name); }
    // The hooks every child started from now on is given; the idle
    // children of earlier hooks end.
    static void use_hooks(const std::string& hooks)
    {
#ifdef _WIN32
        // An empty value removes the variable.
        _putenv_s(READER_HOOKS_VARIABLE, hooks.c_str());
#else
        if (hooks.empty())
            unsetenv(READER_HOOKS_VARIABLE);
        else
            setenv(READER_HOOKS_VARIABLE, hooks.c_str(), 1);
#endif
        general_module_forget();
    }
    fixture::CliResult run(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--lang", "en", "-q", "-a", "--json"});
        return fixture::run_vexlor(args);
    }
    // The JSON line of the failure of `file` (not of a page), or an empty
    // object.
    static nlohmann::json failure_of(const std::string& out, const std::string& file)
    {
        std::size_t from = 0;
        while (from < out.size()) {
            std::size_t end = out.find('\n', from);
            if (end == std::string::npos)
                end = out.size();
            nlohmann::json line = nlohmann::json::parse(out.substr(from, end - from), nullptr,
                                                        false);
            if (line.is_object() && line.value("file", "") == file && line.contains("stage") &&
                line.contains("page") && line["page"].is_null())
                return line;
            from = end + 1;
        }
        return nlohmann::json::object();
    }
    std::string dir;
};

// Each hostile file fails alone with its reason, in the general stage with
// its code. A file that is hostile by itself (a page tree 30,000 levels
// deep, refused before any recursion could overflow a stack) is followed
// by a good file in the same run, which is read whole; the others meet the
// hooks that every child of their run is given, and run alone (the next
// file after a child that died: below).
TEST_F(GeneralSandbox, AChildThatDiesFailsItsFileAndTheNextFileIsRead)
{
    ASSERT_TRUE(fixture::write_file(at("good.pdf"), jpeg_pages(2)));
    ASSERT_TRUE(fixture::write_file(at("deep.pdf"), deep_tree(30000)));
    ASSERT_TRUE(fixture::write_file(at("plain.pdf"), jpeg_pages(1)));
    ASSERT_TRUE(fixture::write_file(at("large.pdf"), large_gray_page(8192, 8192)));
    const std::string stopped = "the general reader stopped: ";
    struct Row {
        const char* what;
        std::string hooks;
        std::string file;
        std::string reason;
        int code;
    } rows[] = {
        {"a page tree 30,000 levels deep", "", "deep.pdf", "the page tree is deeper than 256 levels",
         GENERAL_PAGE_TREE},
        {"a child whose stack overflows", "overflow", "plain.pdf", stopped + "stack overflow",
         GENERAL_READER_STOPPED},
#ifndef VEXLOR_READER_SANITIZED
        // (The sanitizers' runtimes catch the fault and report it first.)
        {"a child that faults", "fault", "plain.pdf", stopped + FAULTED, GENERAL_READER_STOPPED},
#endif
        {"a child over its CPU limit", "spin cpu=1", "plain.pdf", stopped + "time limit",
         GENERAL_READER_STOPPED},
        // Silent but busy past the stall time: waited for, until its CPU
        // limit ends it.
        {"a child that computes past the stall time", "spin cpu=2 stall=1", "plain.pdf",
         stopped + "time limit", GENERAL_READER_STOPPED},
        // Silent and idle: no CPU limit ends it; the program does.
        {"a child that stalls", "sleep stall=1", "plain.pdf", stopped + "it stopped answering",
         GENERAL_READER_STOPPED},
#ifndef VEXLOR_READER_SANITIZED
        // 64 MiB of samples under a limit of 48 MiB: the conversion's block
        // cannot be had. (Sanitizer builds set no address-space limit.) On
        // Windows the job's limit on committed memory refuses it; Wine
        // keeps no such limit, and there the child's own watch of its
        // committed memory ends it, which this row then tests.
        {"a child over its memory limit", "memory=50331648", "large.pdf", stopped + "memory limit",
         GENERAL_READER_STOPPED},
#endif
#if !defined(VEXLOR_READER_SANITIZED) && !defined(_WIN32)
        // Sanitizer builds let a child open files (for their reports);
        // Windows has no filter of calls.
        {"a child that opens a file", "open", "plain.pdf", stopped + "a forbidden system call",
         GENERAL_READER_STOPPED},
#endif
#ifndef _WIN32
        {"a child that makes a socket", "socket", "plain.pdf", stopped + "a forbidden system call",
         GENERAL_READER_STOPPED},
        {"a child that signals another process", "signal", "plain.pdf",
         stopped + "a forbidden system call", GENERAL_READER_STOPPED},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        use_hooks(row.hooks);
        std::string out = at("out");
        fixture::remove_tree(out);
        ASSERT_TRUE(fixture::make_dir(out));
        std::vector<std::string> args = {"-d", out, at(row.file)};
        if (row.hooks.empty())
            args.push_back(at("good.pdf"));
        fixture::CliResult result = run(args);
        EXPECT_EQ(result.code, row.hooks.empty() ? 1 : 2) << result.err;
        EXPECT_TRUE(contains(result.err, at(row.file) + ": cannot be read as a general PDF: " +
                                             row.reason))
            << result.err;
        nlohmann::json failure = failure_of(result.out, at(row.file));
        EXPECT_EQ(failure.value("stage", ""), "general") << result.out;
        EXPECT_EQ(failure.value("code", 0), row.code) << result.out;
        std::vector<std::string> written = fixture::list_dir(out);
        if (row.hooks.empty()) {
            EXPECT_EQ(written, (std::vector<std::string>{"good-1.jpg", "good-2.jpg"}));
            EXPECT_EQ(fixture::read_file(fixture::join_path(out, "good-2.jpg")), jpeg_bytes(2));
        } else {
            EXPECT_TRUE(written.empty());
        }
    }
}

// A child killed after two images: those two pages are on disk whole, no
// other file (no temporary one) is left, the file fails with the signal,
// and the next file is read by a child of its own.
TEST_F(GeneralSandbox, PagesHandedBackBeforeTheChildDiedStayWritten)
{
    ASSERT_TRUE(fixture::write_file(at("four.pdf"), jpeg_pages(4)));
    ASSERT_TRUE(fixture::write_file(at("next.pdf"), jpeg_pages(2)));
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        use_hooks("die-after=2");
        std::string out = at(std::string("out-") + jobs);
        ASSERT_TRUE(fixture::make_dir(out));
        fixture::CliResult result = run({"-j", jobs, "-d", out, at("four.pdf"), at("next.pdf")});
        EXPECT_EQ(result.code, 1) << result.err;
        EXPECT_TRUE(contains(result.err, at("four.pdf") +
                                             ": cannot be read as a general PDF: the general "
                                             "reader stopped: " + KILLED))
            << result.err;
        std::vector<std::string> written = fixture::list_dir(out);
        EXPECT_EQ(written, (std::vector<std::string>{"four-1.jpg", "four-2.jpg", "next-1.jpg",
                                                     "next-2.jpg"}));
        EXPECT_EQ(fixture::read_file(fixture::join_path(out, "four-1.jpg")), jpeg_bytes(1));
        EXPECT_EQ(fixture::read_file(fixture::join_path(out, "four-2.jpg")), jpeg_bytes(2));
        EXPECT_EQ(fixture::read_file(fixture::join_path(out, "next-2.jpg")), jpeg_bytes(2));
    }
}

// The reader's routines answer a stopped child's code and reason, and keep
// answering it for the document; the reader's blocks of what came before
// are whole. (The page's span, which its child answers with the page, is
// the first image it hands back, the fetch the second.)
TEST_F(GeneralSandbox, ADocumentWhoseChildStoppedAnswersItsStop)
{
    std::string pdf = jpeg_pages(3);
    use_hooks("die-after=2");
    GeneralDocument* document = nullptr;
    GeneralError error;
    ASSERT_EQ(general_open_memory(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(),
                                  nullptr, document, error),
              GENERAL_OK)
        << error.reason;
    ASSERT_EQ(general_page_count(*document), 3);
    GeneralPage page;
    ASSERT_EQ(general_read_page(*document, 0, page, error), GENERAL_OK) << error.reason;
    GeneralImageData data;
    ASSERT_EQ(general_fetch_image(*document, page, 0, data, error), GENERAL_OK) << error.reason;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data), data.size), jpeg_bytes(1));
    general_free_image_data(data);
    EXPECT_EQ(general_fetch_image(*document, page, 0, data, error), GENERAL_READER_STOPPED);
    EXPECT_EQ(std::string(error.reason), std::string("the general reader stopped: ") + KILLED);
    EXPECT_EQ(data.data, nullptr);
    general_free_page(page);
    GeneralError again;
    EXPECT_EQ(general_read_page(*document, 1, page, again), GENERAL_READER_STOPPED);
    EXPECT_STREQ(again.reason, error.reason);
    std::size_t offset = 0;
    std::size_t length = 0;
    EXPECT_FALSE(general_image_span(*document, page, 0, offset, length));
    GeneralOutlines outlines;
    EXPECT_EQ(general_read_outlines(*document, outlines, again), GENERAL_READER_STOPPED);
    general_close(document);
}

#ifdef _WIN32
// The id of a running process whose parent is `parent` and whose program
// file is named `name` (0: none now). The name tells the reader's child
// from the console host the system may start beside a console program.
DWORD child_of(DWORD parent, const wchar_t* name)
{
    DWORD found = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == parent && entry.th32ProcessID != parent &&
            _wcsicmp(entry.szExeFile, name) == 0)
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

// A child ends with its program: vexlor.exe ended from outside while its
// child spins at its open request (no CPU limit near, no stall) leaves no
// child behind, the job it was in closed with the program.
TEST_F(GeneralSandbox, AChildEndsWithItsProgram)
{
    ASSERT_TRUE(fixture::write_file(at("plain.pdf"), jpeg_pages(1)));
    std::string out = at("out");
    ASSERT_TRUE(fixture::make_dir(out));
    use_hooks("spin cpu=120 stall=120");
    // The build tree's Linux path seen through Wine's drive Z:.
    std::string program = std::string("Z:") + VEXLOR_PROGRAM;
    std::replace(program.begin(), program.end(), '/', '\\');
    std::string line = "\"" + program + "\" -a -q -d \"" + out + "\" \"" + at("plain.pdf") + "\"";
    std::wstring command(line.size() + 1, L'\0');
    int units = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, &command[0],
                                    static_cast<int>(command.size()));
    ASSERT_GT(units, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION started{};
    // No console: nothing it starts can hold the suite's own output open.
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, DETACHED_PROCESS,
                               nullptr, nullptr, &start, &started));
    use_hooks("");
    DWORD child = 0;
    for (int turn = 0; turn < 200 && child == 0; ++turn) {
        Sleep(50);
        child = child_of(started.dwProcessId, L"vexlor.exe");
    }
    HANDLE child_process = child != 0 ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, child) : nullptr;
    TerminateProcess(started.hProcess, 1);
    WaitForSingleObject(started.hProcess, 10000);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    ASSERT_NE(child_process, nullptr) << "no child of the program was seen";
    EXPECT_EQ(WaitForSingleObject(child_process, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    // A child left behind is not left running.
    TerminateProcess(child_process, 1);
    CloseHandle(child_process);
}
#endif

#ifndef _WIN32
using file_changes::ChangeAfterFirstPage;
using file_changes::change_after_first_page;

// The file is read once, also where the document's child maps the file's
// own pages: a book rewritten in place by one whose objects lie elsewhere,
// cut short, or replaced after its first page is written still gives, page
// for page, what the untouched book gives (the child is ended before the
// file may change, and a new one goes on from the program's bytes), with
// one worker and with several.
TEST_F(GeneralSandbox, AFileChangedWhileItsChildMapsItGivesTheUntouchedFilesPages)
{
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer holds the lease-break signal back, so the book read as
    // a snapshot meets the writer only when the kernel gives up the lease.
    GTEST_SKIP() << "the lease-break signal is held back under ThreadSanitizer";
#endif
    struct Row {
        const char* what;
        const char* command;  // %1: the book, %2: another book
    };
    const Row rows[] = {
        {"rewritten in place", "cp %2 %1"},
        {"cut short", "dd if=/dev/null of=%1 bs=1 seek=2000 2>/dev/null"},
        {"replaced by another file", "mv -f %2 %1"},
    };
    const std::size_t size = std::size_t(1) << 20;
    ASSERT_GE(6 * size, PLATFORM_SNAPSHOT_THRESHOLD);
    const std::string book = at("book.pdf");
    const std::string other = at("other.pdf");
    auto outputs = [&] {
        std::vector<std::string> names;
        for (const std::string& name : fixture::list_dir(dir))
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0)
                names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    };
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        RunSettings settings{};
        settings.reader = READ_GENERAL;
        settings.jobs = jobs;
        RunRequest request;
        request.input_path = book.c_str();
        request.output_base = book.c_str();
        auto run = [&](ChangeAfterFirstPage* change) {
            for (const std::string& name : outputs())
                std::remove(at(name).c_str());
            EXPECT_TRUE(fixture::write_file(book, file_changes::marked_book('a', size, false)));
            // Other offsets for every object: a child that read the changed
            // file would find none where its cross-reference data says.
            EXPECT_TRUE(
                fixture::write_file(other, file_changes::marked_book('b', size + 4099, false)));
            request.observer = change != nullptr ? change_after_first_page : nullptr;
            request.observer_context = change;
            WrittenNames names{};
            RunReport report;
            int result = extract_file(request, settings, names, report);
            release_written_names(names);
            std::vector<std::pair<std::string, std::string>> files;
            for (const std::string& name : outputs())
                files.emplace_back(name, fixture::read_file(at(name)));
            return std::make_pair(result, files);
        };
        const auto untouched = run(nullptr);
        ASSERT_EQ(untouched.first, 0);
        ASSERT_EQ(untouched.second.size(), 6u);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            ChangeAfterFirstPage change;
            change.command = file_changes::change_command(row.command, book, other);
            const auto changed = run(&change);
            EXPECT_TRUE(change.done);
            EXPECT_EQ(changed.first, untouched.first);
            EXPECT_EQ(changed.second, untouched.second);
        }
    }
}
#endif

#if !defined(_WIN32) && !defined(VEXLOR_READER_SANITIZED)
// The running processes whose parent is this one and whose third argument
// is `argument` (their command lines from /proc).
std::vector<int> children_with_argument(const std::string& argument)
{
    std::vector<int> found;
    for (const std::string& name : fixture::list_dir("/proc")) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = fixture::read_file("/proc/" + name + "/stat");
        // pid (comm) state ppid ...: the name may hold spaces, not ")".
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        if (parent != getpid() || state == "Z")
            continue;
        std::string line = fixture::read_file("/proc/" + name + "/cmdline");
        std::vector<std::string> arguments;
        std::size_t from = 0;
        while (from < line.size()) {
            std::size_t end = line.find('\0', from);
            if (end == std::string::npos)
                end = line.size();
            arguments.push_back(line.substr(from, end - from));
            from = end + 1;
        }
        if (arguments.size() > 2 && arguments[2] == argument)
            found.push_back(std::stoi(name));
    }
    return found;
}

// Children come from one spawner, a child of the program's; once it has
// ended (killed here) the children are started as before, and documents
// open and hand their images back as they did.
TEST_F(GeneralSandbox, ChildrenOutliveTheirSpawner)
{
    const std::string pdf = jpeg_pages(2);
    auto second_image = [&] {
        GeneralDocument* document = nullptr;
        GeneralError error;
        int opened = general_open_memory(reinterpret_cast<const unsigned char*>(pdf.data()),
                                         pdf.size(), nullptr, document, error);
        EXPECT_EQ(opened, GENERAL_OK) << error.reason;
        if (opened != GENERAL_OK)
            return std::string();
        GeneralPage page;
        GeneralImageData data;
        EXPECT_EQ(general_read_page(*document, 1, page, error), GENERAL_OK) << error.reason;
        EXPECT_EQ(general_fetch_image(*document, page, 0, data, error), GENERAL_OK)
            << error.reason;
        std::string bytes = data.data != nullptr
                                ? std::string(reinterpret_cast<const char*>(data.data), data.size)
                                : std::string();
        general_free_image_data(data);
        general_free_page(page);
        general_close(document);
        return bytes;
    };
    EXPECT_EQ(second_image(), jpeg_bytes(2));
    // The spawner's copies carry its command line too: the closed
    // document's child, killed and waited for later, is waited out first.
    std::vector<int> spawners = children_with_argument(READER_SPAWNER_ARGUMENT);
    for (int turn = 0; turn < 500 && spawners.size() > 1; ++turn) {
        usleep(2000);
        spawners = children_with_argument(READER_SPAWNER_ARGUMENT);
    }
    ASSERT_EQ(spawners.size(), 1u);
    ASSERT_EQ(kill(spawners[0], SIGKILL), 0);
    // Ended before the next child is asked for.
    for (int turn = 0; turn < 500 && !children_with_argument(READER_SPAWNER_ARGUMENT).empty();
         ++turn)
        usleep(2000);
    EXPECT_EQ(second_image(), jpeg_bytes(2));
    EXPECT_EQ(second_image(), jpeg_bytes(2));
    EXPECT_TRUE(children_with_argument(READER_SPAWNER_ARGUMENT).empty());
}
#endif

}  // namespace
