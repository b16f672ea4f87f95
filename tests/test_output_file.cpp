// write_output_file: a file appears under its name whole or not at all, and
// whatever stood at the name before stays as it was until then.
#include "extract/output_file.h"

#include "extract/output_names.h"
#include "extract/run.h"
#include "platform/platform.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

class OutputFile : public ::testing::Test {
protected:
    void SetUp() override { dir = fixture::make_scratch_dir("output-file"); }
    void TearDown() override { fixture::remove_tree(dir); }
    std::string in_dir(const std::string& name) { return fixture::join_path(dir, name); }
    std::string dir;
};

TEST_F(OutputFile, WholeFilesTakeTheirNameAndNothingElseIsLeft)
{
    enum Standing { NOTHING, OLD_FILE, FOLDER, LINK_OUTSIDE };
    struct Row {
        const char* what;
        Standing standing;
        int code;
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
        fixture::remove_tree(dir);
        ASSERT_TRUE(fixture::make_dir(dir));
        ASSERT_TRUE(fixture::write_file(in_dir("victim.txt"), "keep me"));
        switch (row.standing) {
        case NOTHING: break;
        case OLD_FILE: ASSERT_TRUE(fixture::write_file(name, "old")); break;
        case FOLDER: ASSERT_TRUE(fixture::make_dir(name)); break;
#ifndef _WIN32
        case LINK_OUTSIDE: ASSERT_EQ(symlink("victim.txt", name.c_str()), 0); break;
#else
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
        std::size_t letters;  // how many varying letters
    };
    std::size_t longest = static_cast<std::size_t>(MAX_NAME_LENGTH);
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
        std::size_t folder = static_cast<std::size_t>(directory_part(row.path.c_str()));
        EXPECT_EQ(made.substr(0, folder), row.path.substr(0, folder));
        std::string entry = made.substr(folder);
        EXPECT_EQ(entry.substr(0, 3), "~vx");
        EXPECT_EQ(entry.size(), 7 + row.letters);
        EXPECT_EQ(entry.substr(entry.size() - 4), ".tmp");
        EXPECT_LE(made.size(), longest);
        temporary_name_beside(row.path.c_str(), 8, temporary.data());
        EXPECT_NE(std::string(temporary.data()), made) << "another attempt, another name";
    }
    std::vector<char> temporary(NAME_BUFFER_SIZE);
    std::string no_room = std::string(longest - 5, 'f') + "/a.jpg";
    EXPECT_FALSE(temporary_name_beside(no_room.c_str(), 7, temporary.data()));
}

#ifndef _WIN32
TEST_F(OutputFile, AFailedWriteKeepsTheOldFileAndLeavesNoPartialOne)
{
    const std::string name = in_dir("page.bmp");
    ASSERT_TRUE(fixture::write_file(name, "the user's own file"));
    const std::string bytes(200000, 'b');
    int code = 0;
    ASSERT_TRUE(fixture::with_file_size_limit(
        100000, [&] { code = write_output_file(name.c_str(), bytes.data(), bytes.size()); }));
    EXPECT_EQ(code, OUTPUT_CANNOT_WRITE);
    EXPECT_EQ(fixture::read_file(name), "the user's own file");
    EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"page.bmp"}));
}
#endif

}  // namespace
