// write_output_file: a file appears under its name whole or not at all, and
// whatever stood at the name before stays as it was until then.
#include "extract/output_file.h"
#include "extract/output_file_test_hooks.h"

#include "extract/output_names.h"
#include "extract/run.h"
#include "platform/platform.h"
#include "platform/platform_test_hooks.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Exercises the writing of output files in a scratch folder that each test gets new and that is
// deleted afterwards. The tests put something at the final name, write either in one call with
// write_output_file or in two steps with output_file_write and then commit or abandon, and compare
// the return code, the folder's listing and the contents. Tests that change
// use_unnamed_output_files set it back to true at their end, because that setting lives outside
// the fixture. The fixture shares its name with the tested type, which is therefore written
// ::OutputFile.
class OutputFile : public ::testing::Test {
protected:
    void SetUp() override { dir = fixture::make_scratch_dir("output-file"); }
    // GoogleTest runs this even when an ASSERT has ended the test body early, so the folder does
    // not outlive a failed test.
    void TearDown() override { fixture::remove_tree(dir); }
    std::string in_dir(const std::string& name) { return fixture::join_path(dir, name); }
    std::string dir;
};

TEST_F(OutputFile, WholeFilesTakeTheirNameAndNothingElseIsLeft)
{
    // What stands at page.jpg before the write.
    enum Standing { NOTHING, OLD_FILE, FOLDER, LINK_OUTSIDE };
    struct Row {
        const char* what;
        Standing standing;
        int code;
        // Compared as a whole vector, so an extra entry or another order fails the row. In the
        // folder row, page.jpg is the folder itself, still in place.
        std::vector<std::string> files;  // the folder afterwards
    };
    const std::vector<Row> rows = {
        {"a new file", NOTHING, 0, {"page.jpg", "victim.txt"}},
        {"an existing file is replaced", OLD_FILE, 0, {"page.jpg", "victim.txt"}},
        {"a folder at the name", FOLDER, OUTPUT_CANNOT_CREATE, {"page.jpg", "victim.txt"}},
#ifndef _WIN32
        {"a link is replaced, its target kept", LINK_OUTSIDE, 0, {"page.jpg", "victim.txt"}},
#endif
    };
    const std::string bytes(70000, 'j');
    const std::string name = in_dir("page.jpg");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Without a new folder, the page.jpg of one row would be standing at the name in the next.
        fixture::remove_tree(dir);
        ASSERT_TRUE(fixture::make_dir(dir));
        ASSERT_TRUE(fixture::write_file(in_dir("victim.txt"), "keep me"));
        switch (row.standing) {
        case NOTHING: break;
        case OLD_FILE: ASSERT_TRUE(fixture::write_file(name, "old")); break;
        case FOLDER: ASSERT_TRUE(fixture::make_dir(name)); break;
#ifndef _WIN32
        // The relative target is resolved from the link's own folder, so it means the victim.txt
        // beside it. A write that followed the link would change that file, and the "keep me"
        // check below would notice.
        case LINK_OUTSIDE: ASSERT_EQ(symlink("victim.txt", name.c_str()), 0); break;
#else
        // Gives LINK_OUTSIDE a branch here, where no row uses it.
        default: break;
#endif
        }
        EXPECT_EQ(write_output_file(name.c_str(), bytes.data(), bytes.size()), row.code);
        EXPECT_EQ(fixture::list_dir(dir), row.files) << "no temporary file is left";
        EXPECT_EQ(fixture::read_file(in_dir("victim.txt")), "keep me");
        if (row.code == 0) {
            EXPECT_EQ(platform_path_kind(name.c_str()), PATH_REGULAR);
            EXPECT_EQ(fixture::read_file(name), bytes);
        }
    }
    // A folder that does not exist.
    EXPECT_EQ(write_output_file(fixture::join_path(in_dir("missing"), "a.jpg").c_str(), "x", 1),
              OUTPUT_CANNOT_CREATE);
}

TEST_F(OutputFile, TemporaryNamesAreMarkedAndKeepToTheLengthRule)
{
    // Every temporary name is "~vx" + letters + ".tmp" beside its final
    // name, short names too, so that a user can tell it from a file of
    // theirs; a folder near the length limit leaves fewer letters.
    struct Row {
        std::string path;
        // The whole entry is 7 fixed characters, "~vx" and ".tmp", plus these letters.
        std::size_t letters;  // how many varying letters
    };
    std::size_t longest = static_cast<std::size_t>(MAX_NAME_LENGTH);
    // The folder part is longest - 10 characters and a slash, so longest - 9. Of the 9 bytes left,
    // 7 are fixed, which leaves 2 letters.
    std::string deep = std::string(longest - 10, 'f') + "/";  // 9 bytes left
    const std::vector<Row> rows = {
        {in_dir("a.jpg"), 6},
        {in_dir("ab-1.jpg"), 6},
        {in_dir("a-much-longer-name-001.bmp"), 6},
        {"a.jpg", 6},
        {deep + "a.jpg", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        std::vector<char> temporary(NAME_BUFFER_SIZE);
        ASSERT_TRUE(temporary_name_beside(row.path.c_str(), 7, temporary.data()));
        std::string made(temporary.data());
        // Has to count the closing slash, since the rest of the made name is expected to start
        // with "~vx". For the bare "a.jpg" it has to be 0.
        std::size_t folder = static_cast<std::size_t>(directory_part(row.path.c_str()));
        EXPECT_EQ(made.substr(0, folder), row.path.substr(0, folder));
        std::string entry = made.substr(folder);
        EXPECT_EQ(entry.substr(0, 3), "~vx");
        EXPECT_EQ(entry.size(), 7 + row.letters);
        EXPECT_EQ(entry.substr(entry.size() - 4), ".tmp");
        EXPECT_LE(made.size(), longest);
        // Only the attempt number changes, from 7 to 8, and the names must differ even where just
        // 2 letters can vary.
        temporary_name_beside(row.path.c_str(), 8, temporary.data());
        EXPECT_NE(std::string(temporary.data()), made) << "another attempt, another name";
    }
    std::vector<char> temporary(NAME_BUFFER_SIZE);
    // The folder part takes longest - 4 characters. The 4 bytes left cannot hold even the 7 fixed
    // ones, so no name can be made.
    std::string no_room = std::string(longest - 5, 'f') + "/a.jpg";
    EXPECT_FALSE(temporary_name_beside(no_room.c_str(), 7, temporary.data()));
}

#ifndef _WIN32
TEST_F(OutputFile, AFailedWriteKeepsTheOldFileAndLeavesNoPartialOne)
{
    const std::string name = in_dir("page.bmp");
    ASSERT_TRUE(fixture::write_file(name, "the user's own file"));
    const std::string bytes(200000, 'b');
    // Starts at the success value, so the check below also fails if the lambda never ran.
    int code = 0;
    // The limit is half of the 200000 bytes, so the output cannot be completed.
    ASSERT_TRUE(fixture::with_file_size_limit(
        100000, [&] { code = write_output_file(name.c_str(), bytes.data(), bytes.size()); }));
    EXPECT_EQ(code, OUTPUT_CANNOT_WRITE);
    EXPECT_EQ(fixture::read_file(name), "the user's own file");
    EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"page.bmp"}));
}
#endif

TEST_F(OutputFile, TheTwoStepsWriteThenName)
{
    // Each way of writing (without a name where the system has such files,
    // and under a temporary name) and each end of the waiting file: what
    // the folder holds afterwards.
    enum End { COMMIT, REFUSED_THEN_COMMIT, ABANDON };
    struct Row {
        const char* what;
        End end;
        bool old_file;  // a file of the user's stands at the name
        std::vector<std::string> files;
    };
    const std::vector<Row> rows = {
        {"named", COMMIT, false, {"page.jpg"}},
        {"named over an old file", COMMIT, true, {"page.jpg"}},
        {"a refused name, then another", REFUSED_THEN_COMMIT, false, {"page.jpg"}},
        {"abandoned", ABANDON, false, {}},
        {"abandoned beside an old file", ABANDON, true, {"page.jpg"}},
    };
    const std::string bytes(50000, 'p');
    const std::string name = in_dir("page.jpg");
    for (bool unnamed : {true, false}) {
        use_unnamed_output_files(unnamed);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (unnamed ? ", unnamed" : ", temporary name"));
            fixture::remove_tree(dir);
            ASSERT_TRUE(fixture::make_dir(dir));
            if (row.old_file) {
                ASSERT_TRUE(fixture::write_file(name, "old"));
            }
            ::OutputFile file;
            // Success here only means that the bytes are stored. The file keeps waiting until a
            // commit names it or it is abandoned, and the commit may be given a different name.
            ASSERT_EQ(output_file_write(file, name.c_str(), bytes.data(), bytes.size()), 0);
            EXPECT_TRUE(file.waiting);
            if (row.end == REFUSED_THEN_COMMIT) {
                // A folder part the folder does not have: the name itself
                // is refused, and the same file waits for another.
                std::string refused = fixture::join_path(in_dir("no-such-folder"), "page.jpg");
                EXPECT_EQ(output_file_commit(file, refused.c_str()), OUTPUT_NAME_REFUSED);
                // A refusal must not use up the file: the commit below names the same one without
                // writing its bytes again.
                EXPECT_TRUE(file.waiting);
            }
            if (row.end == ABANDON) {
                output_file_abandon(file);
                // The second call meets a file that no longer waits and must change nothing,
                // neither the listing nor an old file at the name.
                output_file_abandon(file);
            } else {
                EXPECT_EQ(output_file_commit(file, name.c_str()), 0);
            }
            EXPECT_FALSE(file.waiting);
            EXPECT_EQ(fixture::list_dir(dir), row.files);
            if (row.end != ABANDON) {
                EXPECT_EQ(fixture::read_file(name), bytes);
            } else if (row.old_file) {
                EXPECT_EQ(fixture::read_file(name), "old");
            }
        }
    }
    // Later tests in the same process expect the unnamed way to be on.
    use_unnamed_output_files(true);
}

#ifndef _WIN32
TEST_F(OutputFile, FilesGetTheModeOfANewFileUnderTheUmask)
{
    // The same permissions whichever way the file is written, as a file
    // made with open(O_CREAT, 0666) gets under the umask.
    const std::string reference = in_dir("reference");
    // Applied to 0666, these masks give 0644, 0600 and 0664.
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        mode_t saved = umask(mask);
        // O_EXCL makes the open fail if the file already exists, so the mode measured is that of a
        // newly created file. This is why the reference is unlinked in each round.
        int fd = open(reference.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(fd, 0);
        close(fd);
        struct stat expected;
        ASSERT_EQ(stat(reference.c_str(), &expected), 0);
        unlink(reference.c_str());
        for (bool unnamed : {true, false}) {
            // The mask is printed in decimal: 022 shows as 18 and 077 as 63.
            SCOPED_TRACE(std::to_string(mask) + (unnamed ? " unnamed" : " temporary name"));
            use_unnamed_output_files(unnamed);
            std::string name = in_dir("page.jpg");
            ASSERT_EQ(write_output_file(name.c_str(), "x", 1), 0);
            struct stat got;
            ASSERT_EQ(stat(name.c_str(), &got), 0);
            // 07777 drops the file type and keeps the permission, set-id and sticky bits.
            EXPECT_EQ(got.st_mode & 07777, expected.st_mode & 07777);
            // Frees the name, so that the other way of writing also creates its file where none
            // stands.
            unlink(name.c_str());
        }
        // The umask belongs to the whole process, so it is put back before the next mask and for
        // later tests.
        umask(saved);
    }
    use_unnamed_output_files(true);
}

TEST_F(OutputFile, ALinkAtTheNameIsReplacedWhicheverWayTheFileIsWritten)
{
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "temporary name");
        use_unnamed_output_files(unnamed);
        fixture::remove_tree(dir);
        ASSERT_TRUE(fixture::make_dir(dir));
        ASSERT_TRUE(fixture::write_file(in_dir("victim.txt"), "keep me"));
        std::string name = in_dir("page.jpg");
        ASSERT_EQ(symlink("victim.txt", name.c_str()), 0);
        ASSERT_EQ(write_output_file(name.c_str(), "new", 3), 0);
        EXPECT_EQ(platform_path_kind(name.c_str()), PATH_REGULAR);
        struct stat info;
        // lstat describes the entry itself. stat would follow a link left at the name and report
        // victim.txt as a regular file.
        ASSERT_EQ(lstat(name.c_str(), &info), 0);
        EXPECT_FALSE(S_ISLNK(info.st_mode));
        EXPECT_EQ(fixture::read_file(name), "new");
        EXPECT_EQ(fixture::read_file(in_dir("victim.txt")), "keep me");
        EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"page.jpg", "victim.txt"}));
    }
    use_unnamed_output_files(true);
}
#endif

}  // namespace

#ifndef _WIN32
namespace {

TEST(OutputNaming, TheSystemsErrorNumbersOfNaming)
{
    // What a failed link or rename tells the caller: a name that is taken,
    // a name the file system will not give (so that a bookmark title falls
    // back to the numbered name), or any other failure of the file.
    struct Row {
        int error;
        int answer;
    };
    const Row rows[] = {
        {EEXIST, PLATFORM_NAME_TAKEN},     {EINVAL, PLATFORM_NAME_REFUSED},
        {ENAMETOOLONG, PLATFORM_NAME_REFUSED}, {EILSEQ, PLATFORM_NAME_REFUSED},
        {ENOENT, PLATFORM_NAME_REFUSED},   {EPERM, PLATFORM_NAME_REFUSED},
        {EACCES, PLATFORM_NAME_REFUSED},   {ENOSPC, -1},
        {EIO, -1},                         {EDQUOT, -1},
        {EROFS, -1},                       {0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        EXPECT_EQ(platform_naming_answer(row.error), row.answer);
    }
}

}  // namespace
#endif
