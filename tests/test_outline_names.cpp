// Tests of outline_output_name, directory_part and the record of the names
// written by a run.
//
// Each test builds its OutlineTable directly (every title token in a heap
// block of exactly its length) and hangs it into the test's OutlineNaming; names are
// made in a fresh scratch folder. Rows whose answer differs between Windows
// and Linux carry one expectation per system.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "extract/outline_names.h"
#include "extract/output_names.h"
#include "extract/run.h"
#include "platform/heap.h"
#include "platform/platform.h"
#include "tests/support/test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
const bool ON_WINDOWS = true;
#else
const bool ON_WINDOWS = false;
#endif

// Marks an entry without a title.
const char* const NO_TITLE = nullptr;

struct EntryRow {
    const char* title_token;  // NO_TITLE: the entry has none
    int page_index;
};

class OutlineNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        naming_ = OutlineNaming{};
        blocks_before_ = heap_live_blocks();
        folder_ = fixture::make_scratch_dir("outline-names");
        base_ = fixture::join_path(folder_, "book");
        naming_.on = true;
    }

    void TearDown() override
    {
        heap_fail_at(0);
        release_outline_names(naming_);
        release_written_names(names_);
        EXPECT_EQ(heap_live_blocks(), blocks_before_) << "block left behind";
        fixture::remove_tree(folder_);
    }

    // Makes the outline table: the root, then one entry per row.
    void set_outlines(const std::vector<EntryRow>& rows)
    {
        entries_.assign(1, OutlineEntry{});
        entries_[0].page_index = -1;
        for (const EntryRow& row : rows) {
            OutlineEntry entry{};
            entry.depth = 1;
            entry.page_index = row.page_index;
            if (row.title_token != NO_TITLE) {
                std::string token = row.title_token;
                tokens_.emplace_back(token.begin(), token.end());
                entry.title = tokens_.back().data();
                entry.title_length = static_cast<int32_t>(token.size());
            }
            entries_.push_back(entry);
        }
        naming_.outlines = entries_.data();
        naming_.outline_count = static_cast<int>(entries_.size());
    }

    // The name for `page_index`, or "" for no name; checks the result code
    // against the text.
    std::string name_for(int page_index, const std::string& base, const char* extension = ".jpg")
    {
        char name[NAME_BUFFER_SIZE];
        name[0] = 'x';
        int length =
            outline_output_name(naming_, names_, base.c_str(), page_index, extension, name);
        EXPECT_EQ(static_cast<std::size_t>(length), std::string(name).size());
        EXPECT_LE(length, MAX_NAME_LENGTH);
        return std::string(name, static_cast<std::size_t>(length));
    }

    std::string name_for(int page_index) { return name_for(page_index, base_); }

    std::string in_folder(const std::string& file) { return fixture::join_path(folder_, file); }

    OutlineNaming naming_{};
    WrittenNames names_{};
    long blocks_before_ = 0;
    std::string folder_;
    std::string base_;
    std::deque<std::vector<Byte>> tokens_;
    std::vector<OutlineEntry> entries_;
};

TEST_F(OutlineNames, NamesThePageAfterItsEntryInThePdfsFolder)
{
    set_outlines({{"(Intro)", 0}, {"(Chapter 1)", 2}, {"<FEFF0043002D0032>", 3}});
    EXPECT_EQ(name_for(2), in_folder("Chapter 1.jpg"));
    EXPECT_EQ(name_for(2, base_, ".bmp"), in_folder("Chapter 1.bmp"));
    EXPECT_EQ(name_for(0), in_folder("Intro.jpg"));
    EXPECT_EQ(name_for(3), in_folder("C-2.jpg"));
    EXPECT_TRUE(fixture::list_dir(folder_).empty()) << "the test file must be removed";
}

TEST_F(OutlineNames, NoNameAndTheNumberedNameInstead)
{
    struct Case {
        const char* what;
        std::vector<EntryRow> entries;
        int page_index;
        const char* linux_file;    // nullptr: no name
        const char* windows_file;  // nullptr: no name
    };
    const std::vector<Case> cases = {
        {"no entry targets the page", {{"(A)", 0}, {"(B)", 2}}, 1, nullptr, nullptr},
        {"entry without a title", {{NO_TITLE, 1}}, 1, nullptr, nullptr},
        {"empty literal title", {{"()", 1}}, 1, nullptr, nullptr},
        {"empty UTF-16 title", {{"<FEFF>", 1}}, 1, nullptr, nullptr},
        {"title that cannot be decoded", {{"(abc", 1}}, 1, nullptr, nullptr},
        {"hex title with a bad digit", {{"<4G>", 1}}, 1, nullptr, nullptr},
        {"the first entry decides even when it fails", {{"()", 1}, {"(Good)", 1}}, 1, nullptr,
         nullptr},
        {"the first entry decides", {{"(First)", 1}, {"(Second)", 1}}, 1, "First.jpg",
         "First.jpg"},
        {"title with a slash", {{"(a/b)", 1}}, 1, nullptr, nullptr},
        {"title climbing out", {{"(../../x)", 1}}, 1, nullptr, nullptr},
        {"UTF-16 title with a slash", {{"<FEFF0061002F0062>", 1}}, 1, nullptr, nullptr},
        {"title with a backslash", {{"(a\\\\b)", 1}}, 1, "a\\b.jpg", nullptr},
        {"title with a drive colon", {{"(C:x)", 1}}, 1, "C:x.jpg", nullptr},
        // Windows never takes these characters in a name: no name there.
        {"title with a question mark", {{"(What?)", 1}}, 1, "What?.jpg", nullptr},
        {"title with a quotation mark", {{"(\"Q\")", 1}}, 1, "\"Q\".jpg", nullptr},
        {"title naming a device", {{"(CON)", 1}}, 1, "CON.jpg", nullptr},
        {"title holding a NUL", {{"(a\\000b)", 1}}, 1, nullptr, nullptr},
        {"UTF-16 title cut at a zero unit", {{"<FEFF004100000042>", 1}}, 1, "A.jpg", "A.jpg"},
        {"title of dot dot stays in the folder", {{"(..)", 1}}, 1, "...jpg", "...jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_outlines(c.entries);
        const char* file = ON_WINDOWS ? c.windows_file : c.linux_file;
        EXPECT_EQ(name_for(c.page_index), file == nullptr ? std::string() : in_folder(file));
        EXPECT_TRUE(fixture::list_dir(folder_).empty());
    }
}

TEST_F(OutlineNames, NoNameWithoutOutlineNamingOrTable)
{
    set_outlines({{"(A)", 0}});
    naming_.on = false;
    EXPECT_EQ(name_for(0), "");
    naming_.on = true;

    naming_.outlines = nullptr;
    EXPECT_EQ(name_for(0), "");

    naming_.outline_count = 0;
    EXPECT_EQ(name_for(0), "");

    // Entry 0 stands for the outline root and is never looked at.
    set_outlines({});
    static const Byte root_title[] = {'(', 'R', ')'};
    entries_[0].title = root_title;
    entries_[0].title_length = 3;
    entries_[0].page_index = 0;
    EXPECT_EQ(name_for(0), "");

    set_outlines({{"(A)", -1}});
    EXPECT_EQ(name_for(-1), "") << "-1 is no page";
}

TEST_F(OutlineNames, ANameIsMadeWithoutCreatingAnything)
{
    // Whether the folder takes the name shows only when the page's whole
    // file is given it; a missing folder fails the page's write then.
    set_outlines({{"(Chapter 1)", 0}});
    std::string missing = in_folder("missing");
    EXPECT_EQ(name_for(0, fixture::join_path(missing, "book")),
              fixture::join_path(missing, "Chapter 1.jpg"));
    EXPECT_FALSE(platform_name_exists(missing.c_str()));
    EXPECT_TRUE(fixture::list_dir(folder_).empty());
}

TEST_F(OutlineNames, TestingANameNeverTouchesWhatIsThere)
{
    // What stands at the name before the test, and whether the name is
    // given; whatever stood there is unchanged afterwards.
    enum Standing { NOTHING, FILE_, FOLDER, LINK_TO_OUTSIDE, DANGLING_LINK };
    struct Row {
        const char* what;
        Standing standing;
        bool named;
    };
    const std::vector<Row> rows = {
        {"a new name is given and nothing is made", NOTHING, true},
        {"an existing file proves the name and keeps its bytes", FILE_, true},
        {"a folder of that name gives no name", FOLDER, false},
#ifndef _WIN32
        {"a link is never followed: its target keeps its bytes", LINK_TO_OUTSIDE, true},
        {"a dangling link is not followed either", DANGLING_LINK, true},
#endif
    };
    std::string outside = fixture::join_path(folder_, "victim.txt");
    std::string sub = in_folder("sub");
    ASSERT_EQ(platform_make_directory(sub.c_str()), 0);
    std::string base = fixture::join_path(sub, "book");
    std::string target = fixture::join_path(sub, "Chapter 1.jpg");
    set_outlines({{"(Chapter 1)", 0}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fixture::remove_tree(sub);
        ASSERT_EQ(platform_make_directory(sub.c_str()), 0);
        ASSERT_TRUE(fixture::write_file(outside, "keep me"));
        switch (row.standing) {
        case NOTHING: break;
        case FILE_: ASSERT_TRUE(fixture::write_file(target, "old")); break;
        case FOLDER: ASSERT_EQ(platform_make_directory(target.c_str()), 0); break;
#ifndef _WIN32
        case LINK_TO_OUTSIDE: ASSERT_EQ(symlink("../victim.txt", target.c_str()), 0); break;
        case DANGLING_LINK: ASSERT_EQ(symlink("../nowhere", target.c_str()), 0); break;
#else
        default: break;
#endif
        }
        EXPECT_EQ(name_for(0, base), row.named ? target : std::string());
        EXPECT_EQ(fixture::read_file(outside), "keep me");
        switch (row.standing) {
        case NOTHING: EXPECT_FALSE(platform_name_exists(target.c_str())); break;
        case FILE_: EXPECT_EQ(fixture::read_file(target), "old"); break;
        case FOLDER: EXPECT_TRUE(platform_is_directory(target.c_str())); break;
        default: EXPECT_TRUE(platform_name_exists(target.c_str())); break;
        }
        EXPECT_EQ(fixture::list_dir(sub).size(), row.standing == NOTHING ? 0u : 1u)
            << "no other file made";
    }
}

TEST_F(OutlineNames, TitlesThatCannotStandAsAName)
{
    // Control characters and blank titles give no name, on every system.
    const std::vector<std::string> tokens = {
        "(line\nbreak)", "(tab\there)", "(bell\007)", "(del\177)", "(   )",
        "( )",           "<FEFF00A0>",    "<FEFF3000 0020>",
    };
    for (const std::string& token : tokens) {
        SCOPED_TRACE(token);
        set_outlines({{token.c_str(), 0}});
        EXPECT_EQ(name_for(0), "");
    }
    set_outlines({{"(  a  )", 0}});
    EXPECT_EQ(name_for(0), in_folder("  a  .jpg")) << "spaces around a title are kept";
}

#ifndef _WIN32
TEST_F(OutlineNames, SingleByteTitlesBecomeUtf8OnLinux)
{
    struct Row {
        const char* token;
        std::string file;
    };
    const std::vector<Row> rows = {
        {"(caf\351)", "caf\xC3\xA9.jpg"},                  // PDF's single-byte e-acute
        {"(\200 \240 \223)", "\xE2\x80\xA2 \xE2\x82\xAC \xEF\xAC\x81.jpg"},  // bullet, euro, fi
        {"(\237x)", "\xEF\xBF\xBDx.jpg"},                  // undefined: U+FFFD
        {"(caf\303\251)", "caf\xC3\xA9.jpg"},             // already UTF-8: kept
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.token);
        set_outlines({{row.token, 0}});
        EXPECT_EQ(name_for(0), in_folder(row.file));
    }
}
#endif

TEST_F(OutlineNames, BaseWithoutFolderNamesAFileInTheCurrentFolder)
{
    set_outlines({{"(vexlor-outline-names-current-folder)", 0}});
    EXPECT_EQ(name_for(0, "book"), "vexlor-outline-names-current-folder.jpg");
    EXPECT_FALSE(fixture::file_exists("vexlor-outline-names-current-folder.jpg"));
}

// The folder part of every name here is exactly 200 bytes.
class OutlineNameLength : public OutlineNames {
protected:
    void SetUp() override
    {
        OutlineNames::SetUp();
        int sub_length = 198 - static_cast<int>(folder_.size());
        ASSERT_GT(sub_length, 0);
        long_folder_ = fixture::join_path(folder_, std::string(static_cast<std::size_t>(sub_length), 'd'));
        ASSERT_EQ(long_folder_.size() + 1, 200u);
        ASSERT_EQ(platform_make_directory(long_folder_.c_str()), 0);
        long_base_ = fixture::join_path(long_folder_, "book");
    }

    std::string long_folder_;
    std::string long_base_;
};

// Windows: the whole name has at most 259 bytes, so a 200-byte folder leaves
// 55 for the title. Linux: the file name has at most 255 bytes, so the title
// keeps 251 before ".jpg", whatever the folder.
#ifdef _WIN32
const std::size_t TITLE_ROOM = 55;
#else
const std::size_t TITLE_ROOM = 251;
#endif

TEST_F(OutlineNameLength, TitlesAreCutToTheSystemsLimit)
{
    struct Case {
        const char* what;
        std::string title;
        std::size_t kept;
    };
    const std::vector<Case> cases = {
        {"a much longer title", std::string(TITLE_ROOM + 245, 'T'), TITLE_ROOM},
        {"title that just fits", std::string(TITLE_ROOM, 'T'), TITLE_ROOM},
        {"title one byte over", std::string(TITLE_ROOM + 1, 'T'), TITLE_ROOM},
        {"shorter title", std::string(TITLE_ROOM - 1, 'T'), TITLE_ROOM - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string token = "(" + c.title + ")";
        set_outlines({{token.c_str(), 0}});
        std::string name = name_for(0, long_base_);
        EXPECT_EQ(name, fixture::join_path(long_folder_, c.title.substr(0, c.kept) + ".jpg"));
        EXPECT_EQ(name.size(), 200 + c.kept + 4);
    }
}

#ifndef _WIN32
TEST_F(OutlineNameLength, CutOnLinuxKeepsWholeUtf8Characters)
{
    // 130 e-acute from UTF-16: 260 bytes of UTF-8; 251 would split the 126th.
    std::string token = "<FEFF";
    for (int i = 0; i < 130; ++i)
        token += "00E9";
    token += ">";
    set_outlines({{token.c_str(), 0}});
    std::string kept;
    for (int i = 0; i < 125; ++i)
        kept += "\xC3\xA9";
    std::string name = name_for(0, long_base_);
    EXPECT_EQ(name, fixture::join_path(long_folder_, kept + ".jpg"));
    EXPECT_EQ(name.size(), 200u + 250u + 4u);
}
#endif

TEST_F(OutlineNames, FolderPartLeavingNoRoomForATitle)
{
    set_outlines({{"(Chapter 1)", 0}});
    std::size_t longest = static_cast<std::size_t>(MAX_NAME_LENGTH);
    for (std::size_t folder_length : {longest - 4, longest - 3, longest + 41}) {
        SCOPED_TRACE(folder_length);
        std::string base = "/" + std::string(folder_length - 2, 'f') + "/book";
        EXPECT_EQ(name_for(0, base), "");
    }
}

TEST_F(OutlineNames, NoNameWrittenTwiceInOneRun)
{
    set_outlines({{"(Same)", 0}, {"(Same)", 1}, {"(SAME)", 2}, {"(Other)", 3}});
    std::string first = name_for(0);
    ASSERT_EQ(first, in_folder("Same.jpg"));
    EXPECT_EQ(name_for(1), first) << "nothing written under it yet";

    // The driver writes page 0 and records its name.
    ASSERT_TRUE(fixture::write_file(first, "page 0"));
    ASSERT_EQ(remember_written_name(names_, first.c_str(), nullptr), 0);
    EXPECT_EQ(name_for(1), "");
    EXPECT_EQ(fixture::read_file(first), "page 0") << "the earlier file must stay untouched";
    EXPECT_EQ(name_for(2), ON_WINDOWS ? std::string() : in_folder("SAME.jpg"));
    EXPECT_EQ(name_for(1, base_, ".bmp"), in_folder("Same.bmp")) << "another file";
    EXPECT_EQ(name_for(3), in_folder("Other.jpg"));

    // A new record knows none of them.
    release_written_names(names_);
    EXPECT_EQ(name_for(1), first);
}

TEST_F(OutlineNames, AFolderIsAskedOnceAndItsAnswerKept)
{
    // The scratch folder minds letter case (on Linux; Windows folders do
    // not): its probe answers so, leaves nothing behind, and is not made
    // again for another name of that folder. A folder that cannot be asked
    // is not kept.
    ASSERT_TRUE(fixture::write_file(in_folder("Probe"), "x"));
    bool caseless = fixture::file_exists(in_folder("PROBE"));
    std::remove(in_folder("Probe").c_str());
    learn_folder_case(names_, base_.c_str());
    ASSERT_EQ(names_.folder_count, 1u);
    EXPECT_EQ(folder_ignores_case(names_, in_folder("Any.jpg").c_str()), caseless);
    EXPECT_EQ(fixture::list_dir(folder_), std::vector<std::string>{}) << "no probe is left";
    learn_folder_case(names_, in_folder("Other.jpg").c_str());
    EXPECT_EQ(names_.folder_count, 1u);
    learn_folder_case(names_, in_folder("missing/book.pdf").c_str());
    EXPECT_EQ(names_.folder_count, 1u);
}

#ifndef _WIN32
TEST_F(OutlineNames, NamesOfAFolderWithoutCaseCompareFolded)
{
    // The record as learn_folder_case leaves it for a folder that ignores
    // letter case: names there compare case folded, names of every other
    // folder byte for byte, as before.
    learn_folder_case(names_, base_.c_str());
    ASSERT_EQ(names_.folder_count, 1u);
    names_.folders[0].ignores_case = true;
    set_outlines({{"(COVER)", 0}, {"(Stra\xC3\x9F" "e)", 1}, {"(BOOK-2)", 2}, {"(Back)", 3}});
    naming_.page_count = 4;
    naming_.range_first = 0;
    naming_.range_last = 3;
    naming_.digit_count = 1;
    ASSERT_EQ(remember_written_name(names_, in_folder("Cover.jpg").c_str(), nullptr), 0);
    ASSERT_EQ(remember_written_name(names_, in_folder("STRASSE.jpg").c_str(), nullptr), 0);
    std::string elsewhere = fixture::join_path(folder_ + "-other", "Cover.jpg");
    ASSERT_EQ(remember_written_name(names_, elsewhere.c_str(), nullptr), 0);
    struct Row {
        const char* name;
        bool written;
    };
    const Row rows[] = {
        {"Cover.jpg", true},
        {"COVER.jpg", true},
        {"cover.JPG", true},
        {"strasse.jpg", true},
        {"Stra\xC3\x9F" "e.jpg", true},
        {"Cover.bmp", false},
        {"Back.jpg", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(name_written_before(names_, in_folder(row.name).c_str()), row.written);
        EXPECT_EQ(name_already_written(names_, in_folder(row.name).c_str()), row.written);
    }
    EXPECT_FALSE(name_written_before(names_, fixture::join_path(folder_ + "-other",
                                                                "COVER.jpg").c_str()))
        << "that folder minds letter case";
    EXPECT_EQ(name_for(0), "") << "Cover.jpg was written";
    EXPECT_EQ(name_for(1), "") << "STRASSE.jpg was written";
    EXPECT_EQ(name_for(2), "") << "the numbered name book-2 of the range";
    EXPECT_EQ(name_for(3), in_folder("Back.jpg"));
}
#endif

#ifndef _WIN32
TEST_F(OutlineNames, ANameThatOpensToAFileWrittenIsTaken)
{
    // A folder that takes two names as one file (letter case, normalisation)
    // is stood in for by a hard link: "Other.jpg" opens to the file written
    // as "Same.jpg", so the title "Other" must not replace it. A symbolic
    // link is looked through too.
    set_outlines({{"(Other)", 0}, {"(Linked)", 1}, {"(Fresh)", 2}});
    std::string written = in_folder("Same.jpg");
    ASSERT_TRUE(fixture::write_file(written, "page 0"));
    PlatformFileId id{};
    ASSERT_TRUE(platform_name_file_id(written.c_str(), id));
    ASSERT_EQ(remember_written_name(names_, written.c_str(), &id), 0);
    ASSERT_EQ(link(written.c_str(), in_folder("Other.jpg").c_str()), 0);
    ASSERT_EQ(symlink("Same.jpg", in_folder("Linked.jpg").c_str()), 0);
    ASSERT_TRUE(fixture::write_file(in_folder("Fresh.jpg"), "the user's"));
    struct Row {
        int page_index;
        std::string name;
    };
    const std::vector<Row> rows = {
        {0, ""},
        {1, ""},
        {2, in_folder("Fresh.jpg")},  // another file: replaced once whole
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page_index);
        EXPECT_EQ(name_for(row.page_index), row.name);
    }
    EXPECT_TRUE(name_already_written(names_, in_folder("Other.jpg").c_str()));
    EXPECT_FALSE(name_already_written(names_, in_folder("Fresh.jpg").c_str()));
    EXPECT_EQ(fixture::read_file(written), "page 0");
}
#endif

TEST_F(OutlineNames, AFileIsKnownByItsDeviceAndInodeTogether)
{
    // Two file systems number their files each from its own start: a file
    // written on one does not make the file of that number on another count
    // as written.
    const PlatformFileId written = {0x801, 5000};
    ASSERT_EQ(remember_written_name(names_, in_folder("Written.jpg").c_str(), &written), 0);
    struct Row {
        const char* what;
        PlatformFileId id;
        bool wrote;
    };
    const std::vector<Row> rows = {
        {"the file written", {0x801, 5000}, true},
        {"its inode on another device", {0x802, 5000}, false},
        {"its inode on device 0", {0, 5000}, false},
        {"another inode on its device", {0x801, 5001}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(run_wrote_file(&names_, row.id), row.wrote);
    }
}

TEST_F(OutlineNames, ManyNamesInTheRecord)
{
    // Enough names to make the record grow more than once.
    std::vector<std::string> titles;
    for (int i = 0; i < 300; ++i)
        titles.push_back("(Section " + std::to_string(i) + " " + std::string(60, 's') + ")");
    std::vector<EntryRow> rows;
    for (int i = 0; i < 300; ++i)
        rows.push_back({titles[static_cast<std::size_t>(i)].c_str(), i});
    rows.push_back({titles[150].c_str(), 300});
    set_outlines(rows);
    for (int i = 0; i < 300; ++i) {
        std::string name = name_for(i);
        ASSERT_FALSE(name.empty()) << i;
        ASSERT_EQ(remember_written_name(names_, name.c_str(), nullptr), 0);
    }
    EXPECT_EQ(name_for(300), "");
}

TEST_F(OutlineNames, AnIncompleteRecordGivesNoNamesUntilReleased)
{
    set_outlines({{"(A)", 0}, {"(B)", 1}});
    heap_fail_at(1);
    EXPECT_EQ(remember_written_name(names_, in_folder("A.jpg").c_str(), nullptr), -1);
    heap_fail_at(0);
    EXPECT_EQ(name_for(1), "");
    release_written_names(names_);
    EXPECT_EQ(name_for(1), in_folder("B.jpg"));
}

TEST_F(OutlineNames, NoNameWithoutATitleBuffer)
{
    set_outlines({{"(A)", 0}});
    heap_fail_at(1);
    EXPECT_EQ(name_for(0), "");
    heap_fail_at(0);
    EXPECT_EQ(name_for(0), in_folder("A.jpg"));
}

TEST_F(OutlineNames, JapaneseTitle)
{
    // U+8868 U+7D19 U+7B2C U+0031 U+7AE0
    set_outlines({{"<FEFF88687D197B2C00317AE0>", 0}});
#ifdef _WIN32
    // Windows: the code page must hold the title (in Shift-JIS the second
    // byte of the first character is 0x5C); the name is UTF-8 as on Linux.
    if (GetACP() != 932)
        GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 932";
#endif
    EXPECT_EQ(name_for(0),
              in_folder("\xE8\xA1\xA8\xE7\xB4\x99\xE7\xAC\xAC" "1\xE7\xAB\xA0.jpg"));
    EXPECT_TRUE(fixture::list_dir(folder_).empty());
}

TEST_F(OutlineNames, JapaneseTitleAsALiteralOfRawUtf16Bytes)
{
    // The mark and U+7B2C U+4E8C U+7AE0 U+306F U+3058 U+3081 U+306B as raw
    // bytes: 18 bytes of token. In UTF-8 the seven characters take 21 bytes,
    // more than the token itself.
    set_outlines({{"(\xFE\xFF\x7B\x2C\x4E\x8C\x7A\xE0\x30\x6F\x30\x58\x30\x81\x30\x6B)", 0}});
#ifdef _WIN32
    if (GetACP() != 932)
        GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 932";
#endif
    EXPECT_EQ(name_for(0), in_folder("\xE7\xAC\xAC\xE4\xBA\x8C\xE7\xAB\xA0\xE3\x81\xAF"
                                     "\xE3\x81\x98\xE3\x82\x81\xE3\x81\xAB.jpg"));
}

#ifndef _WIN32
TEST_F(OutlineNames, TitleThatGrowsThreefoldInUtf8)
{
    // Two raw U+0F73 units: 8 bytes of token; normalisation form C writes
    // each as U+0F71 U+0F72 and orders the four marks by their classes:
    // twelve bytes of UTF-8.
    set_outlines({{"(\xFE\xFF\x0F\x73\x0F\x73)", 0}});
    EXPECT_EQ(name_for(0), in_folder("\xE0\xBD\xB1\xE0\xBD\xB1\xE0\xBD\xB2\xE0\xBD\xB2.jpg"));
}
#endif

TEST(DirectoryPart, FolderPartOfAPath)
{
    // Narrow names are UTF-8 on both systems: every byte is looked at, and
    // Windows counts the backslash as a separator too, whatever its code
    // page (the suite runs under 932 and 1252).
    struct Case {
        const char* what;
        std::string path;
        int on_linux;
        int on_windows;
    };
    const std::vector<Case> cases = {
        {"empty", "", 0, 0},
        {"no folder", "book", 0, 0},
        {"slash folders", "/scans/book", 7, 7},
        {"last slash counts", "a/b/c", 4, 4},
        {"ends in a separator", "a/b/", 4, 4},
        {"backslash folders", "C:\\scans\\book", 0, 9},
        {"mixed separators", "C:\\scans/sub\\book", 9, 13},
        {"drive without separator", "C:book", 0, 0},
        {"UTF-8 folder", "/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF/book", 11, 11},
        {"half-width katakana before a separator", "\xEF\xBD\xB6\xEF\xBE\x85\\book", 0, 7},
        {"e-acute before a separator", "Caf\xC3\xA9\\book", 0, 6},
        {"UTF-8 character before a slash", "\xC3\xA9/book", 3, 3},
        // 表 is 0x95 0x5C in Shift-JIS; in UTF-8 no byte of it is a separator.
        {"a character whose Shift-JIS second byte is 5C", "\xE8\xA1\xA8" "book", 0, 0},
        {"the same character, then a separator", "\xE8\xA1\xA8\\book", 0, 4},
        {"a control byte is a byte like any", "a\x01/b", 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact-size copy, so a step past the terminator is caught.
        std::vector<char> copy(c.path.begin(), c.path.end());
        copy.push_back('\0');
        EXPECT_EQ(directory_part(copy.data()), ON_WINDOWS ? c.on_windows : c.on_linux);
    }
}

}  // namespace
