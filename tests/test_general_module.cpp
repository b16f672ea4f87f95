// The general reader as the program has it: a program of its own,
// vexlor-reader, started as a child on the first call and for each
// document (general/general_module.cpp). Where the reader's program is
// found (the environment, beside the program, the installed folder
// relative to it, through a link to the program), what every routine
// answers when it cannot be started and why, that the blocks handed back
// are the program's own counted blocks, that several threads may make the
// first call at once, and that the program itself maps none of the
// reader's libraries.
#include "general/general_reader.h"

#include "platform/heap.h"
#include "tests/support/general_fixtures.h"
#include "tests/support/general_module_testing.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using general_fixture::image_page;
using general_fixture::picture_bytes;

// A page of one 3 x 2 gray image, and its samples.
const std::string GRAY6("\x00\x80\xFF\x10\x20\x30", 6);

std::string gray_page()
{
    return image_page("/Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", GRAY6,
                      3, 2);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Keeps the loader's setting of the environment as the suite found it, and
// the loader's answer forgotten before and after each test.
class GeneralModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* value = std::getenv("VEXLOR_GENERAL_MODULE");
        had_value = value != nullptr;
        if (had_value)
            saved = value;
        dir = fixture::make_scratch_dir("general-module");
        general_module_forget();
    }
    void TearDown() override
    {
        if (had_value)
            setenv("VEXLOR_GENERAL_MODULE", saved.c_str(), 1);
        else
            unsetenv("VEXLOR_GENERAL_MODULE");
        general_module_forget();
        fixture::remove_tree(dir);
    }
    std::string at(const std::string& name) const { return fixture::join_path(dir, name); }
    // Points the loader at `path` (null: no setting) for the next search.
    static void use_module(const char* path)
    {
        if (path != nullptr)
            setenv("VEXLOR_GENERAL_MODULE", path, 1);
        else
            unsetenv("VEXLOR_GENERAL_MODULE");
        general_module_forget();
    }
    bool had_value = false;
    std::string saved;
    std::string dir;
};

// ---- The module of the build tree -------------------------------------------------------

TEST_F(GeneralModule, TheBuiltModuleReadsAPage)
{
    char reason[GENERAL_REASON_CAPACITY] = "untouched";
    EXPECT_EQ(general_module_ready(reason, sizeof reason), GENERAL_OK) << reason;
    EXPECT_STREQ(reason, "");
    GeneralPicture picture;
    general_fixture::Through result = general_fixture::through(gray_page(), picture);
    ASSERT_EQ(result.code, GENERAL_OK) << result.stage << ": " << result.error.reason;
    EXPECT_EQ(picture.form, GENERAL_PICTURE_SAMPLES);
    EXPECT_EQ(picture_bytes(picture), GRAY6);
    general_free_picture(picture);
}

// Each block the reader hands back is one of the program's heap: counted,
// failed by the program's switch, and freed by the program's
// general_free_* routines, with nothing left after any failure.
TEST_F(GeneralModule, TheModulesBlocksAreTheProgramsCountedBlocks)
{
    std::string pdf = gray_page();
    long failed = 0;
    bool whole = false;
    for (long k = 1; k < 40 && !whole; ++k) {
        SCOPED_TRACE("request " + std::to_string(k));
        long live = heap_live_blocks();
        heap_fail_at(k);
        GeneralPicture picture;
        general_fixture::Through result = general_fixture::through(pdf, picture);
        long requests = heap_requests();
        heap_fail_at(0);
        if (result.code == GENERAL_OK) {
            EXPECT_EQ(picture_bytes(picture), GRAY6);
            EXPECT_GT(heap_live_blocks(), live);
            general_free_picture(picture);
            EXPECT_LT(requests, k);
            whole = true;
        } else {
            EXPECT_EQ(result.code, GENERAL_NO_MEMORY)
                << result.stage << ": " << result.error.reason;
            ++failed;
        }
        EXPECT_EQ(heap_live_blocks(), live);
    }
    EXPECT_TRUE(whole);
    // The page list, the stored bytes and the samples at least.
    EXPECT_GE(failed, 3);
}

TEST_F(GeneralModule, FirstCallsFromSeveralThreadsLoadItOnce)
{
    std::string pdf = gray_page();
    std::vector<std::string> got(6);
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < got.size(); ++w) {
        workers.emplace_back([&, w] {
            GeneralPicture picture;
            if (general_fixture::through(pdf, picture).code == GENERAL_OK)
                got[w] = picture_bytes(picture);
            general_free_picture(picture);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (const std::string& bytes : got)
        EXPECT_EQ(bytes, GRAY6);
}

// ---- A reader that cannot be used ------------------------------------------------------

// Every routine that needs the reader answers GENERAL_MODULE_MISSING with
// the reason general_module_ready gives, one line naming what is missing;
// the routines that only free records still work.
TEST_F(GeneralModule, AReaderThatCannotBeStartedIsNamedByEveryCall)
{
    ASSERT_TRUE(fixture::write_file(at("text"), "not a program\n"));
    ASSERT_EQ(chmod(at("text").c_str(), 0755), 0);
    ASSERT_TRUE(fixture::write_file(at("book.pdf"), gray_page()));
    std::string needs = VEXLOR_STAND_IN_NEEDS_LIBRARY;
    struct Row {
        const char* what;
        std::string path;
        std::vector<std::string> named;  // parts the reason holds
    } rows[] = {
        {"no such file", at("none"), {at("none"), "cannot be started"}},
        {"not a program", at("text"), {at("text"), "cannot be started"}},
        {"a program that says nothing", VEXLOR_STAND_IN, {VEXLOR_STAND_IN, "not the general reader"}},
        {"a reader of another build", VEXLOR_STAND_IN_ENTRY,
         {VEXLOR_STAND_IN_ENTRY, "another build"}},
        {"a library it needs is missing", needs, {VEXLOR_STAND_IN_LIBRARY_NAME, needs}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        use_module(row.path.c_str());
        char reason[GENERAL_REASON_CAPACITY] = {};
        EXPECT_EQ(general_module_ready(reason, sizeof reason), GENERAL_MODULE_MISSING);
        for (const std::string& part : row.named)
            EXPECT_TRUE(contains(reason, part)) << reason << " lacks " << part;
        EXPECT_EQ(std::strchr(reason, '\n'), nullptr) << reason;
        // The same answer again, cut to a small buffer, and none in none.
        char small[8];
        std::memset(small, 'x', sizeof small);
        EXPECT_EQ(general_module_ready(small, sizeof small), GENERAL_MODULE_MISSING);
        EXPECT_EQ(std::string(small), std::string(reason, sizeof small - 1));
        char untouched = 'u';
        EXPECT_EQ(general_module_ready(&untouched, 0), GENERAL_MODULE_MISSING);
        EXPECT_EQ(untouched, 'u');

        long live = heap_live_blocks();
        GeneralDocument* document = reinterpret_cast<GeneralDocument*>(&untouched);
        GeneralError error;
        EXPECT_EQ(general_open(at("book.pdf").c_str(), nullptr, document, error),
                  GENERAL_MODULE_MISSING);
        EXPECT_EQ(document, nullptr);
        EXPECT_EQ(error.code, GENERAL_MODULE_MISSING);
        EXPECT_STREQ(error.reason, reason);
        std::string pdf = gray_page();
        error = GeneralError();
        EXPECT_EQ(general_open_memory(reinterpret_cast<const unsigned char*>(pdf.data()),
                                      pdf.size(), nullptr, document, error),
                  GENERAL_MODULE_MISSING);
        EXPECT_EQ(document, nullptr);
        EXPECT_STREQ(error.reason, reason);
        GeneralImageData data;
        data.facts.kind = GENERAL_KIND_SAMPLES;
        GeneralPicture picture;
        error = GeneralError();
        EXPECT_EQ(general_convert_image(data, picture, error), GENERAL_MODULE_MISSING);
        EXPECT_EQ(picture.bytes, nullptr);
        EXPECT_STREQ(error.reason, reason);
        general_close(nullptr);
        // A record of the program's blocks goes back without the module.
        GeneralOutlines outlines;
        outlines.entries = static_cast<GeneralOutline*>(heap_alloc_zeroed(sizeof(GeneralOutline)));
        ASSERT_NE(outlines.entries, nullptr);
        outlines.count = 1;
        outlines.entries[0].title = static_cast<unsigned char*>(heap_alloc(2));
        ASSERT_NE(outlines.entries[0].title, nullptr);
        general_free_outlines(outlines);
        EXPECT_EQ(outlines.entries, nullptr);
        EXPECT_EQ(heap_live_blocks(), live);
    }
    // Found again, the built reader answers again.
    use_module(VEXLOR_GENERAL_MODULE_BUILT);
    char reason[GENERAL_REASON_CAPACITY];
    EXPECT_EQ(general_module_ready(reason, sizeof reason), GENERAL_OK) << reason;
}

// Without the setting the reader is looked for by the program's own file:
// a test program lies in a folder of its own, where there is none.
TEST_F(GeneralModule, WithoutTheSettingItIsLookedForByTheProgramsFile)
{
    char self[PATH_MAX];
    ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
    std::string folder(self);
    folder.erase(folder.rfind('/'));
    std::string parent = folder.substr(0, folder.rfind('/'));
    use_module(nullptr);
    char reason[GENERAL_REASON_CAPACITY];
    EXPECT_EQ(general_module_ready(reason, sizeof reason), GENERAL_MODULE_MISSING);
    EXPECT_TRUE(contains(reason, parent + "/lib/vexlor/vexlor-reader")) << reason;
    EXPECT_TRUE(contains(reason, "beside the program")) << reason;
    // An empty setting is no setting.
    use_module("");
    char again[GENERAL_REASON_CAPACITY];
    EXPECT_EQ(general_module_ready(again, sizeof again), GENERAL_MODULE_MISSING);
    EXPECT_STREQ(again, reason);
}

// ---- The program -------------------------------------------------------------------------

std::string shell_quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

struct ShellRun {
    int code = -1;
    std::string err;
};

// Runs `command` through the shell, standard error into `err_path`.
ShellRun run_shell(const std::string& command, const std::string& err_path)
{
    ShellRun run;
    int status = std::system((command + " </dev/null >/dev/null 2>" + shell_quoted(err_path)).c_str());
    if (status != -1 && WIFEXITED(status))
        run.code = WEXITSTATUS(status);
    run.err = fixture::read_file(err_path);
    return run;
}

bool copy_file(const std::string& from, const std::string& to)
{
    bool ok = false;
    std::string bytes = fixture::read_file(from, &ok);
    return ok && fixture::write_file(to, bytes) && chmod(to.c_str(), 0755) == 0;
}

// A copy of the program finds the reader beside itself or in the installed
// folder relative to its own, also when started through a link; without the
// reader, the -a run fails naming the file it looked for. The runs have no
// VEXLOR_GENERAL_MODULE.
TEST_F(GeneralModule, TheProgramFindsItBesideItselfOrInstalledBelowItsFolder)
{
    ASSERT_TRUE(fixture::write_file(at("book.pdf"), gray_page()));
    for (const char* folder : {"beside", "beside/bin", "usr", "usr/bin", "usr/lib", "usr/lib/vexlor",
                               "elsewhere", "bare", "bare/bin"})
        ASSERT_TRUE(fixture::make_dir(at(folder))) << folder;
    ASSERT_TRUE(copy_file(VEXLOR_PROGRAM, at("beside/bin/vexlor")));
    ASSERT_TRUE(copy_file(VEXLOR_GENERAL_MODULE_BUILT, at("beside/bin/vexlor-reader")));
    ASSERT_TRUE(copy_file(VEXLOR_PROGRAM, at("usr/bin/vexlor")));
    ASSERT_TRUE(copy_file(VEXLOR_GENERAL_MODULE_BUILT, at("usr/lib/vexlor/vexlor-reader")));
    ASSERT_EQ(symlink(at("usr/bin/vexlor").c_str(), at("elsewhere/vexlor").c_str()), 0);
    ASSERT_TRUE(copy_file(VEXLOR_PROGRAM, at("bare/bin/vexlor")));
    struct Row {
        const char* program;
        bool found;
    } rows[] = {
        {"beside/bin/vexlor", true},
        {"usr/bin/vexlor", true},
        {"elsewhere/vexlor", true},
        {"bare/bin/vexlor", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        std::string out = at("out");
        fixture::remove_tree(out);
        ASSERT_TRUE(fixture::make_dir(out));
        ShellRun run = run_shell("env -u VEXLOR_GENERAL_MODULE " + shell_quoted(at(row.program)) +
                                " --lang en -q -a -d " + shell_quoted(out) + " " + shell_quoted(at("book.pdf")),
                            at("err.txt"));
        if (row.found) {
            EXPECT_EQ(run.code, 0) << run.err;
            EXPECT_EQ(fixture::list_dir(out).size(), 1u) << run.err;
        } else {
            EXPECT_NE(run.code, 0);
            EXPECT_TRUE(contains(run.err, at("bare/lib/vexlor/vexlor-reader"))) << run.err;
            EXPECT_TRUE(fixture::list_dir(out).empty());
        }
    }
}

// The loader's own account (LD_DEBUG=libs) of the libraries the program
// maps: none of the general reader's, also for a file the general reader
// reads (its children map them; their loader's words never reach the
// program's standard error).
TEST_F(GeneralModule, TheProgramMapsNoneOfTheReadersLibraries)
{
    ASSERT_TRUE(fixture::write_file(at("book.pdf"), gray_page()));
    ASSERT_TRUE(fixture::make_dir(at("out")));
    const char* libraries[] = {"libqpdf.so", "libtiff.so", "libjbig2dec.so", "vexlor-reader"};
    struct Row {
        const char* what;
        std::string arguments;
        bool writes;
    } rows[] = {
        {"--version", "--version", false},
        {"a file the Tarnel reader refuses, without -a", shell_quoted(at("book.pdf")), false},
        {"the same with -a", "-a -d " + shell_quoted(at("out")) + " " + shell_quoted(at("book.pdf")), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ShellRun run = run_shell("LD_DEBUG=libs " + shell_quoted(VEXLOR_PROGRAM) + " --lang en -q " +
                                row.arguments,
                            at("err.txt"));
        if (!contains(run.err, "calling init"))
            GTEST_SKIP() << "the loader tells nothing under LD_DEBUG: " << run.err.substr(0, 200);
        for (const char* library : libraries)
            EXPECT_FALSE(contains(run.err, library)) << library;
        if (row.writes) {
            EXPECT_EQ(run.code, 0);
            EXPECT_EQ(fixture::list_dir(at("out")).size(), 1u);
        }
    }
}

}  // namespace
