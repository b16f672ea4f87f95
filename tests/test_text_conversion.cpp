// Tests of the narrow-text rules of the platform layer: UTF-16 conversion,
// the cut of a too long name, titles that would leave their folder, and name
// comparison. Rows whose answer differs between Windows and Linux carry one
// expectation per system; Shift-JIS rows run only on a Japanese Windows
// system (under Wine: LANG=ja_JP.UTF-8).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "platform/text_conversion.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// Feeds the narrow-text functions with literal UTF-16 units and bytes and compares codes, lengths
// and resulting bytes. The conversion tests go through run_conversions, which calls convert for
// each row and also checks that no heap block stays behind. Tables valid on both systems pick
// their expected column by this constant at run time. Tests that make sense on one system only are
// left out of the other build by the preprocessor, and the Shift-JIS ones also skip themselves
// unless the ANSI code page is 932.
const bool ON_WINDOWS = true;
#else
const bool ON_WINDOWS = false;
#endif

// Converts `units` with an output buffer of exactly `capacity` bytes.
int convert(const std::vector<uint16_t>& units, int capacity, std::string& text)
{
    std::vector<uint16_t> copy(units);
    // The buffer has exactly the capacity that is passed on, so a write beyond it lands outside
    // the allocation. With capacity 0 the function gets a null output pointer.
    std::vector<char> out(static_cast<std::size_t>(capacity));
    int code = narrow_from_utf16(copy.empty() ? nullptr : copy.data(), static_cast<int>(copy.size()),
                                 out.empty() ? nullptr : out.data(), capacity);
    text.clear();
    // A code is a length without the terminator, so it must be below the capacity. Checking that
    // first keeps the index in range even if the function returns a wrong code. On -1 the text
    // stays empty.
    if (code >= 0 && code < capacity) {
        EXPECT_EQ(out[static_cast<std::size_t>(code)], '\0');
        text.assign(out.data(), static_cast<std::size_t>(code));
    }
    return code;
}

struct ConversionCase {
    const char* what;
    std::vector<uint16_t> units;
    int capacity;
    int expected_code;
    std::string expected_text;
};

void run_conversions(const std::vector<ConversionCase>& cases)
{
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The count is taken before and after each row, so a block that is not released is
        // reported for the row that caused it, including rows that fail.
        long blocks_before = heap_live_blocks();
        std::string text;
        int code = convert(c.units, c.capacity, text);
        EXPECT_EQ(code, c.expected_code);
        // After a refusal only the code counts, since there is no text to compare.
        if (c.expected_code >= 0) {
            EXPECT_EQ(text, c.expected_text);
        }
        EXPECT_EQ(heap_live_blocks(), blocks_before);
    }
}

TEST(NarrowFromUtf16, ResultsAndCapacity)
{
    // The capacity includes the terminator: "AB" needs 3 bytes and fails with 2. Even an empty
    // result needs one byte, so capacity 0 gives -1. Units after the first zero are not converted,
    // which is why 'A', 0, 'B' fits into 2 bytes.
    run_conversions({
        {"no units", {}, 1, 0, ""},
        {"no units and no room for the terminator", {}, 0, -1, ""},
        {"ASCII exact fit", {'A', 'B'}, 3, 2, "AB"},
        {"ASCII one short", {'A', 'B'}, 2, -1, ""},
        {"ends at the first zero unit", {'A', 0, 'B'}, 2, 1, "A"},
        {"leading zero unit", {0, 'A'}, 1, 0, ""},
    });
}

#ifndef _WIN32
TEST(NarrowFromUtf16, Utf8InNormalisationFormC)
{
    // A surrogate without its partner becomes U+FFFD, 3 bytes, and the unit after it is still read
    // on its own. Two high surrogates and a low one thus give 3 + 4 = 7 bytes. The room is
    // measured on the composed text: e with acute takes 2 bytes and the NUL, so capacity 3 is
    // enough. One literal is split before "A" because the letter would otherwise be read as part
    // of the hex escape.
    run_conversions({
        {"Japanese", {0x65E5, 0x672C, 0x8A9E}, 10, 9, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"Japanese one short", {0x65E5, 0x672C, 0x8A9E}, 9, -1, ""},
        {"half-width katakana", {0xFF71}, 4, 3, "\xEF\xBD\xB1"},
        {"surrogate pair", {0xD83D, 0xDE00}, 5, 4, "\xF0\x9F\x98\x80"},
        {"pair at the end after text", {'x', 0xD840, 0xDC0B}, 6, 5, "x\xF0\xA0\x80\x8B"},
        {"high surrogate before a letter", {0xD83D, 'A'}, 8, 4, "\xEF\xBF\xBD" "A"},
        {"high surrogate at the end", {'A', 0xD83D}, 8, 4, "A\xEF\xBF\xBD"},
        {"two high surrogates", {0xD83D, 0xD83D, 0xDE00}, 8, 7,
         "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"low surrogate alone", {0xDE00}, 4, 3, "\xEF\xBF\xBD"},
        {"e and combining acute", {'e', 0x0301}, 8, 2, "\xC3\xA9"},
        // Decomposed, the text would need 4 bytes with its terminator.
        {"composed text exact fit", {'e', 0x0301}, 3, 2, "\xC3\xA9"},
        {"composed text one short", {'e', 0x0301}, 2, -1, ""},
        {"precomposed stays", {0x00E9}, 3, 2, "\xC3\xA9"},
        // Marks are put in canonical order before composing: a, dot above,
        // dot below is a-with-dot-below followed by dot above.
        {"marks reordered, then composed", {'a', 0x0307, 0x0323}, 8, 5, "\xE1\xBA\xA1\xCC\x87"},
        {"Hangul jamo compose", {0x1100, 0x1161}, 4, 3, "\xEA\xB0\x80"},
        {"composition exclusion stays decomposed", {0x0958}, 8, 6, "\xE0\xA4\x95\xE0\xA4\xBC"},
        {"katakana with a voiced mark composes", {0x30AB, 0x3099}, 4, 3, "\xE3\x82\xAC"},
        {"noncharacter passes", {0xFFFF}, 4, 3, "\xEF\xBF\xBF"},
    });
}

// Ordering a run of combining marks costs the square of its length; runs
// longer than 30 are refused (the title then gives no name), so a title of
// a hundred thousand marks is answered at once.
TEST(NarrowFromUtf16, LongRunsOfCombiningMarksAreRefused)
{
    // One base letter and 30 marks, the longest run accepted. The first mark composes with the e
    // into a 2-byte character and the other 29 take 2 bytes each, 60 in all.
    std::vector<uint16_t> thirty(31, 0x0301);
    thirty[0] = 'e';
    std::vector<char> out(200);
    EXPECT_EQ(narrow_from_utf16(thirty.data(), static_cast<int>(thirty.size()), out.data(), 200),
              2 + 29 * 2);
    std::vector<uint16_t> marks(100000, 0x0F73);  // decomposes into two marks each
    marks[0] = 'a';
    // The full text would need 1 + 99999 * 2 * 3 = 599995 bytes, which fits. The -1 therefore
    // comes from the length of the run and not from the buffer.
    std::vector<char> big(700000);
    EXPECT_EQ(narrow_from_utf16(marks.data(), static_cast<int>(marks.size()), big.data(), 700000), -1);
    // 31 marks, one too many. The 62 bytes would fit into the buffer of 200, so again only the run
    // can be the reason.
    std::vector<uint16_t> thirty_one(32, 0x0301);
    thirty_one[0] = 'e';
    EXPECT_EQ(narrow_from_utf16(thirty_one.data(), static_cast<int>(thirty_one.size()), out.data(), 200),
              -1);
}

TEST(NarrowFromUtf16, WorkBlockFailures)
{
    for (long k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        long blocks_before = heap_live_blocks();
        std::string text;
        heap_fail_at(k);
        EXPECT_EQ(convert({'e', 0x0301}, 8, text), -1);
        heap_fail_at(0);
        EXPECT_EQ(heap_live_blocks(), blocks_before);
    }
}
#else
// UTF-8 of the text brought through the code page: what Shift-JIS holds
// comes out whole, what it lacks as '?', which no name takes.
TEST(NarrowFromUtf16, Utf8ThroughShiftJisOnAJapaneseSystem)
{
    if (GetACP() != 932)
        GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 932";
    run_conversions({
        {"Japanese", {0x65E5, 0x672C, 0x8A9E}, 10, 9, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"Japanese one short", {0x65E5, 0x672C, 0x8A9E}, 9, -1, ""},
        {"second bytes 5C in Shift-JIS", {0x8868, 0x30BD}, 7, 6, "\xE8\xA1\xA8\xE3\x82\xBD"},
        {"half-width katakana", {0xFF71}, 4, 3, "\xEF\xBD\xB1"},
        {"katakana with a voiced mark composes", {0x30AB, 0x3099}, 4, 3, "\xE3\x82\xAC"},
        {"circled one", {0x2460}, 4, 3, "\xE2\x91\xA0"},
        // Each unit of the pair becomes a default character.
        {"outside the code page", {0xD842, 0xDFB7, 'x'}, 8, 3, "??x"},
    });
}
#endif

#ifndef _WIN32
TEST(NarrowCutLength, CutsAtTheLimitOrBeforeASplitCharacter)
{
    struct Case {
        const char* what;
        std::string text;
        int limit;
        int linux_keep;
        int windows_keep;
    };
    const std::string e_acute = "\xC3\xA9";            // 2 bytes
    const std::string nichi = "\xE6\x97\xA5";          // 3 bytes
    const std::string grin = "\xF0\x9F\x98\x80";       // 4 bytes
    const std::string sjis_nichi = "\x93\xFA";         // 2 bytes in Shift-JIS
    const std::vector<Case> cases = {
        {"shorter than the limit", "abc", 5, 3, 3},
        {"exactly the limit", "abcde", 5, 5, 5},
        {"ASCII cut", "abcdef", 5, 5, 5},
        {"limit 0", "abc", 0, 0, 0},
        {"negative limit", "abc", -4, 0, 0},
        {"cut inside a 2-byte character", "a" + e_acute + e_acute, 4, 3, 4},
        {"cut after a 2-byte character", "a" + e_acute + e_acute, 3, 3, 3},
        {"cut inside a 3-byte character, 1 byte in", nichi + nichi, 4, 3, 4},
        {"cut inside a 3-byte character, 2 bytes in", nichi + nichi, 5, 3, 5},
        {"cut inside a 4-byte character, 3 bytes in", "a" + grin, 4, 1, 4},
        {"first character split leaves nothing", grin, 2, 0, 2},
        {"not UTF-8: at most 3 bytes back", "a\x80\x80\x80\x80\x80", 5, 2, 5},
    };
    (void)sjis_nichi;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int keep = narrow_cut_length(c.text.data(), static_cast<int>(c.text.size()), c.limit);
        EXPECT_EQ(keep, c.linux_keep);
        EXPECT_EQ(narrow_measure(c.text.data(), static_cast<int>(c.text.size())),
                  static_cast<int>(c.text.size()));
    }
}
#else
// Windows measures a name by the larger of its bytes in the ANSI code page
// (as names were measured when they were made in it) and its UTF-16 units,
// and cuts it after a whole UTF-8 character.
TEST(NarrowCutLength, MeasuresByTheCodePageAndCutsWholeCharacters)
{
    struct Case {
        const char* what;
        std::string text;
        int measure;   // under code page 932 (1252: the same but where noted)
        int limit;
        int keep;
    };
    const std::string nichi_hon = "\xE6\x97\xA5\xE6\x9C\xAC";   // 日本: 2 + 2 in Shift-JIS
    const std::string kana = "\xEF\xBD\xB1\xEF\xBD\xB2";        // ｱｲ: 1 + 1
    const std::string grin = "\xF0\x9F\x98\x80";                  // two units, in no code page
    const UINT code_page = GetACP();
    if (code_page != 932 && code_page != 1252)
        GTEST_SKIP() << "code page " << code_page;
    bool japanese = code_page == 932;
    const std::vector<Case> cases = {
        {"ASCII", "abcdef", 6, 5, 5},
        {"limit 0", "abc", 3, 0, 0},
        {"fits", "abc", 3, 5, 3},
        {"Japanese by its Shift-JIS bytes", nichi_hon, japanese ? 4 : 2, 3, japanese ? 3 : 6},
        {"Japanese, one character kept", nichi_hon, japanese ? 4 : 2, 2, japanese ? 3 : 6},
        {"half-width katakana count one each", kana, 2, 1, 3},
        {"a pair of units counts two", "a" + grin, 3, 2, 1},
        {"a pair of units, whole", "a" + grin, 3, 3, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int length = static_cast<int>(c.text.size());
        EXPECT_EQ(narrow_measure(c.text.data(), length), c.measure);
        EXPECT_EQ(narrow_cut_length(c.text.data(), length, c.limit), c.keep);
    }
}
#endif

TEST(NarrowNameLeavesFolder, SeparatorsColonsAndDevices)
{
    struct Case {
        const char* what;
        std::string text;
        bool on_linux;
        bool on_windows;
    };
    const std::vector<Case> cases = {
        {"plain title", "Chapter 1", false, false},
        {"empty", "", false, false},
        {"slash", "a/b", true, true},
        {"leading slash", "/etc", true, true},
        {"dot dot and slash", "../up", true, true},
        {"backslash", "a\\b", false, true},
        {"drive colon", "C:x", false, true},
        {"colon later", "Book 1: Start", false, true},
        {"dot dot alone stays in the folder", "..", false, false},
        {"device CON", "CON", false, true},
        {"device in lower case", "nul", false, true},
        {"device before a dot", "aux.txt", false, true},
        {"device before spaces", "PRN  ", false, true},
        {"port device", "COM1", false, true},
        {"port device LPT9", "lpt9.x", false, true},
        {"device name inside a longer word", "CONTENTS", false, false},
        {"port without digit", "COMX", false, false},
        {"device word after a space", "A CON", false, false},
        {"slash after UTF-8 text", "\xE6\x97\xA5/x", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(narrow_name_leaves_folder(c.text.data(), static_cast<int>(c.text.size())),
                  ON_WINDOWS ? c.on_windows : c.on_linux);
    }
    // Only the given length counts.
    EXPECT_FALSE(narrow_name_leaves_folder("ab/", 2));
}

#ifdef _WIN32
TEST(NarrowNameLeavesFolder, CharactersWithShiftJisSecondBytes5CAreNoSeparators)
{
    // 表紙 and ソ, whose Shift-JIS forms hold 0x5C bytes, are UTF-8 here.
    EXPECT_FALSE(narrow_name_leaves_folder("\xE8\xA1\xA8\xE7\xB4\x99", 6));
    EXPECT_FALSE(narrow_name_leaves_folder("\xE3\x82\xBD", 3));
    EXPECT_TRUE(narrow_name_leaves_folder("\xE8\xA1\xA8\\x", 5));   // a real one after it
    // The superscript two names a port as a digit does.
    EXPECT_TRUE(narrow_name_leaves_folder("COM\xC2\xB2", 5));
}
#endif

TEST(NarrowSameName, LetterCaseCountsOnlyOnLinux)
{
    EXPECT_TRUE(narrow_same_name("/d/Chapter.jpg", "/d/Chapter.jpg"));
    EXPECT_FALSE(narrow_same_name("/d/Chapter.jpg", "/d/Chapter.bmp"));
    EXPECT_FALSE(narrow_same_name("/d/Chapter.jpg", "/d/Chapter 2.jpg"));
    EXPECT_EQ(narrow_same_name("/d/Chapter.jpg", "/d/CHAPTER.JPG"), ON_WINDOWS);
    // Letters outside ASCII: e acute against E acute in UTF-8 never match
    // on Linux.
    if (!ON_WINDOWS) {
        EXPECT_FALSE(narrow_same_name("\xC3\xA9.jpg", "\xC3\x89.jpg"));
    }
}

#ifndef _WIN32
TEST(NarrowFoldCase, NamesAFolderWithoutCaseTakesAsOneFoldAlike)
{
    // Each row: two names, and whether their folded forms are the same
    // bytes. Unicode's full folding (sharp s as "ss"), normalisation form C
    // (a decomposed e acute as the composed one), and ASCII folding alone
    // for text that is not UTF-8.
    struct Row {
        const char* a;
        const char* b;
        bool same;
    };
    const Row rows[] = {
        {"Cover.jpg", "COVER.JPG", true},
        {"Cover.jpg", "cover.jpg", true},
        {"Cover.jpg", "Cover2.jpg", false},
        {"\xC3\x9C" "ber.jpg", "\xC3\xBC" "BER.jpg", true},       // Über, üBER
        {"Stra\xC3\x9F" "e.jpg", "STRASSE.jpg", true},          // Straße
        {"\xCE\xA3\xCE\xA9.jpg", "\xCF\x83\xCF\x89.jpg", true},  // ΣΩ, σω
        {"e\xCC\x81.jpg", "\xC3\x89.jpg", true},               // e + acute, É
        {"\xC3\xA9.jpg", "e.jpg", false},
        {"\xFF" "ABC.jpg", "\xFF" "abc.jpg", true},                // not UTF-8
        {"\xFF" "ABC.jpg", "\xFE" "abc.jpg", false},
        {"\xE6\x97\xA5\xE6\x9C\xAC.jpg", "\xE6\x97\xA5\xE6\x9C\xAC.jpg", true},  // 日本
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " / " + row.b);
        char a[256];
        char b[256];
        int length_a = narrow_fold_case(row.a, a, sizeof a);
        int length_b = narrow_fold_case(row.b, b, sizeof b);
        ASSERT_GE(length_a, 0);
        ASSERT_GE(length_b, 0);
        EXPECT_EQ(static_cast<std::size_t>(length_a), std::strlen(a));
        EXPECT_EQ(std::string(a) == std::string(b), row.same);
    }
    char small[6];
    EXPECT_EQ(narrow_fold_case("Cover", small, sizeof small), 5);
    EXPECT_STREQ(small, "cover");
    EXPECT_EQ(narrow_fold_case("Covers", small, sizeof small), -1) << "no room for the NUL";
    EXPECT_EQ(narrow_fold_case("Stra\xC3\x9F", small, sizeof small), -1) << "strasse is longer";
}
#endif

#ifdef _WIN32
TEST(NarrowSameName, FullWidthLettersFoldOnWindows)
{
    // Full-width a and A in UTF-8, on any code page.
    EXPECT_TRUE(narrow_same_name("\xEF\xBD\x81.jpg", "\xEF\xBC\xA1.jpg"));
    EXPECT_FALSE(narrow_same_name("\xE6\x97\xA5.jpg", "\xE6\x9C\xAC.jpg"));
}

// Text for files and pipes goes out in the code page; PDF's byte strings
// come in through it, and text a UTF-16 title was decoded into stays.
TEST(NarrowToSystem, FilesAndPipesGetTheCodePage)
{
    const UINT code_page = GetACP();
    if (code_page != 932 && code_page != 1252)
        GTEST_SKIP() << "code page " << code_page;
    char out[32];
    const char* cafe = "Caf\xC3\xA9";
    EXPECT_EQ(narrow_to_system(cafe, 5, out, sizeof out), code_page == 1252 ? 4 : 4);
    if (code_page == 1252) {
        EXPECT_STREQ(out, "Caf\xE9");
        EXPECT_EQ(narrow_from_document_text("Caf\xE9", 4, out, sizeof out), 5);
        EXPECT_STREQ(out, cafe);
    } else {
        EXPECT_EQ(narrow_to_system("\xE8\xA1\xA8", 3, out, sizeof out), 2);
        EXPECT_STREQ(out, "\x95\x5C");
        EXPECT_EQ(narrow_from_document_text("\x95\x5C", 2, out, sizeof out), 3);
        EXPECT_STREQ(out, "\xE8\xA1\xA8");
    }
    EXPECT_EQ(narrow_from_document_text("\xE8\xA1\xA8", 3, out, sizeof out), 3);
    EXPECT_EQ(narrow_to_system("ab", 2, out, 2), 2) << "no room for the NUL: nothing written";
}
#endif

}  // namespace
