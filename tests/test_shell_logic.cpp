// The Windows program's window-free decisions, and the text catalogue they
// pick from (here in its UTF-8 form, as the command line uses it).
#include "shell/shell_logic.h"
#include "texts/reason_texts.h"
#include "texts/text_catalog.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

// The identifier must match as a whole value. 0x0811 shares the primary language bits 0x11 with
// 0x0411, and 0x10411 shares its low sixteen bits, yet both must give English, so neither masking
// nor cutting the value to 16 bits would pass.
TEST(ShellLanguage, DefaultLanguageIdentifier)
{
    EXPECT_EQ(language_from_language_id(0x0411), LANGUAGE_JAPANESE);
    // Other Japanese-looking or neighbouring identifiers are not Japanese in
    // Japan: the primary language alone, and 0x0811, 0x0410, 0x0412.
    for (unsigned id : {0x0000u, 0x0011u, 0x0409u, 0x0410u, 0x0412u, 0x0811u, 0x10411u}) {
        // The trace prints the identifier in decimal, so a failure for 0x0409 is reported as 1033.
        SCOPED_TRACE(id);
        EXPECT_EQ(language_from_language_id(id), LANGUAGE_ENGLISH);
    }
}

// The first three bytes alone decide: a slash and two letters in either case. Anything else,
// including a line shorter than three bytes, hands back the default. Rows expecting a recognised
// switch use the opposite language as default, so that returning the default by mistake cannot
// pass.
TEST(ShellLanguage, SwitchAtTheStartOfTheCommandLine)
{
    struct Row {
        const char* line;
        int default_language;
        int expected;
    };
    const int EN = LANGUAGE_ENGLISH;
    const int JA = LANGUAGE_JAPANESE;
    const Row rows[] = {
        {"", JA, JA},
        {"", EN, EN},
        {"/us", JA, EN},
        {"/US", JA, EN},
        {"/Us", JA, EN},
        {"/uS", JA, EN},
        {"/jp", EN, JA},
        {"/JP", EN, JA},
        {"/jP", EN, JA},
        {"/usa", JA, EN},               // only three bytes are looked at
        {"/jpn", EN, JA},
        {"/us /jp", JA, EN},            // a second switch counts for nothing
        {"/jp /us", EN, JA},
        {"/jp C:\\scans\\book.pdf", EN, JA},
        {"/u", JA, JA},                 // too short
        {"/", JA, JA},
        {"/j", EN, EN},
        {"-jp", EN, EN},                // a hyphen is no switch
        {"-us", JA, JA},
        {" /us", JA, JA},               // not at the very start
        {"book.pdf /jp", EN, EN},
        {"/ja", EN, EN},
        {"/up", JA, JA},
        {"//us", JA, JA},
        {"\\us", JA, JA},
    };
    for (const Row& row : rows) {
        // The quotes make an empty line or a leading space visible in a failure report.
        SCOPED_TRACE(std::string("\"") + row.line + "\"");
        EXPECT_EQ(language_from_command_line(row.line, row.default_language), row.expected);
    }
    // A null line counts as no switch, just like an empty one. Both defaults are tried so that a
    // fixed answer would fail.
    EXPECT_EQ(language_from_command_line(nullptr, JA), JA);
    EXPECT_EQ(language_from_command_line(nullptr, EN), EN);
}

// Japanese only where the code page shows its texts: "/jp" or a Japanese
// user on any other code page gets English.
TEST(ShellLanguage, JapaneseOnlyOnCodePage932)
{
    const int JA = LANGUAGE_JAPANESE;
    const int EN = LANGUAGE_ENGLISH;
    struct Row {
        int language;
        unsigned code_page;
        int expected;
    };
    // Japanese survives for the pair of Japanese and 932 alone. The row {EN, 932, EN} shows that
    // the code page can take Japanese away but never brings it in, and 65001 (UTF-8) is turned
    // down although it could encode the characters.
    const Row rows[] = {{JA, 932, JA}, {JA, 1252, EN}, {JA, 65001, EN}, {JA, 936, EN},
                        {EN, 932, EN}, {EN, 1252, EN}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code_page);
        EXPECT_EQ(language_for_code_page(row.language, row.code_page), row.expected);
    }
}

// The return code tells accepted (0) from refused (-1), and the page comes back through the
// pointer. An empty field is accepted as 0, while a typed "0" is refused; "00" gets through as 0,
// because the refusal concerns the exact one-character text and not the value. Numbers beyond the
// int range are held at INT_MAX instead of wrapping.
TEST(ShellPageField, DigitsOnlyAndNotExactlyZero)
{
    struct Row {
        const char* what;
        const char* text;
        // The code is 0 for accepted and -1 for refused. For refused rows the expected page is
        // just a filler that the check below does not read.
        int expected_code;
        int expected_page;  // when accepted
    };
    const Row rows[] = {
        {"empty: first or last page", "", 0, 0},
        {"exactly zero", "0", -1, 0},
        {"two zeros read as 0", "00", 0, 0},
        {"leading zeros", "007", 0, 7},
        {"one digit", "3", 0, 3},
        {"several digits", "120", 0, 120},
        {"space before", " 3", -1, 0},
        {"space after", "3 ", -1, 0},
        {"plus sign", "+3", -1, 0},
        {"minus sign", "-3", -1, 0},
        {"full-width three, Shift-JIS", "\x82\x52", -1, 0},
        {"full-width three, UTF-8", "\xEF\xBC\x93", -1, 0},
        {"digit then letter", "12a", -1, 0},
        {"tab", "\t", -1, 0},
        {"largest int", "2147483647", 0, INT_MAX},
        {"one over the int range", "2147483648", 0, INT_MAX},
        {"twenty digits", "99999999999999999999", 0, INT_MAX},
        {"many leading zeros", "0000000000000000000005", 0, 5},
        {"byte above the digits", ":", -1, 0},
        {"byte below the digits", "/", -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // No row yields -77, so finding it afterwards proves that a refused field leaves the
        // caller's variable untouched.
        int page = -77;
        EXPECT_EQ(read_page_field(row.text, &page), row.expected_code);
        EXPECT_EQ(page, row.expected_code == 0 ? row.expected_page : -77);
    }
}

// Length must not matter to the digit loop. 259 nines have to stop at INT_MAX without overflowing
// on the way, and 258 zeros followed by a 4 must still read as 4, so a limit on the count of
// digits would be wrong.
TEST(ShellPageField, LongestFieldOfDigits)
{
    std::string digits(SHELL_TEXT_MAX, '9');
    int page = 0;
    EXPECT_EQ(read_page_field(digits.c_str(), &page), 0);
    EXPECT_EQ(page, INT_MAX);
    std::string zeros(SHELL_TEXT_MAX - 1, '0');
    zeros += "4";
    EXPECT_EQ(read_page_field(zeros.c_str(), &page), 0);
    EXPECT_EQ(page, 4);
}

// A name passes when it has at least five bytes and its last four are ".pdf" in any mix of ASCII
// case. The comparison runs on the end of the name, so "book.pdf.txt" and a trailing space both
// fail, and "book..pdf" passes.
TEST(ShellDropName, PdfNamesInAnyLetterCase)
{
    struct Row {
        const char* name;
        bool expected;
    };
    const Row rows[] = {
        {"C:\\scans\\book.pdf", true},
        {"a.PdF", true},                   // five bytes, the shortest accepted
        {"a.PDF", true},
        {".pdf", false},                   // four bytes
        {"pdf", false},
        {"", false},
        {"C:\\scans\\book.pdx", false},
        {"C:\\scans\\book.pd", false},
        {"C:\\scans\\bookpdf", false},
        {"C:\\scans\\book.pdf ", false},
        {"C:\\scans\\book.pdf.txt", false},
        {"C:\\scans\\book_pdf", false},
        {"C:\\scans\\book..pdf", true},
        {"C:\\\x95\x5C\\\x95\x5C.pdf", true},   // Shift-JIS names with 0x5C second bytes
        {"C:\\\x83\x5C.pdf", true},
        {"C:\\\x82\xD0\x82\xE7.\x82\x6F\x82\x84", false},  // full-width letters
    };
    for (const Row& row : rows) {
        // Names are traced in quotes so that the row with a trailing space can be told from the
        // plain one.
        SCOPED_TRACE(std::string("\"") + row.name + "\"");
        EXPECT_EQ(is_pdf_drop_name(row.name), row.expected);
    }
}

// Zero means complete whatever the flag says. For any other result, positive ones included, the
// flag picks between partly complete and failure: -13 gives either message depending on it.
TEST(ShellResultMessage, CompletePartlyOrFailure)
{
    struct Row {
        int result;
        bool any_page_written;
        TextId expected;
    };
    const Row rows[] = {
        {0, true, TEXT_MSG_COMPLETE},
        {0, false, TEXT_MSG_COMPLETE},   // the code decides, not the flag
        {-13, true, TEXT_MSG_COMPLETE_PARTLY},
        {-13, false, TEXT_MSG_FAILURE},
        {-1, false, TEXT_MSG_FAILURE},
        {-12, false, TEXT_MSG_FAILURE},
        {1, true, TEXT_MSG_COMPLETE_PARTLY},
        {INT_MIN, false, TEXT_MSG_FAILURE},
    };
    for (const Row& row : rows) {
        // Both inputs go into the trace, since the result alone would not tell the two rows for 0
        // or for -13 apart.
        SCOPED_TRACE(::testing::Message() << row.result << " " << row.any_page_written);
        EXPECT_EQ(extraction_message(row.result, row.any_page_written), row.expected);
    }
}

// Only a failed run of the Tarnel reader alone whose layout it refused
// asks, and only where the general reader can be used.
TEST(ShellMessage, AsksForTheGeneralReaderOnlyForARefusedLayout)
{
    struct Row {
        const char* what;
        int result;
        bool any_page_written;
        bool layout_refused;
        bool tarnel_only;
        bool general_ready;
        bool asks;
    };
    // The question needs five things at once: a nonzero result, no page written, a refused layout,
    // the Tarnel reader alone, and a usable general reader. Each row that expects no question
    // breaks just one of them, so dropping a condition from the function makes a row fail. The
    // result's exact value does not matter: -8 asks in the first row and not in the fourth, where
    // the layout was not refused.
    const Row rows[] = {
        {"a cross-reference stream", -8, false, true, true, true, true},
        {"a refused producer", -16, false, true, true, true, true},
        {"no general reader in this build", -16, false, true, true, false, false},
        {"not a PDF at all", -8, false, false, true, true, false},
        {"a range beyond the pages", -12, false, false, true, true, false},
        {"already read by the general reader", -18, false, true, false, true, false},
        {"complete", 0, false, true, true, true, false},
        {"partly complete", -13, true, true, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(asks_general_reader(row.result, row.any_page_written, row.layout_refused,
                                      row.tarnel_only, row.general_ready),
                  row.asks);
    }
}

// The function fills the array in the order in which the documents are to be tried and returns how
// many entries it set. English falls back to the shared document as its second try; Japanese has
// that one only.
TEST(ShellHelp, EnglishTriesItsOwnDocumentFirst)
{
    // TEXT_COUNT is no valid text, so it marks entries that the call left alone. The Japanese case
    // relies on this to show that the second entry stays unwritten.
    TextId names[HELP_ATTEMPT_MAX] = {TEXT_COUNT, TEXT_COUNT};
    ASSERT_EQ(help_attempts(LANGUAGE_ENGLISH, names), 2);
    EXPECT_EQ(names[0], TEXT_HELP_FILE_ENGLISH);
    EXPECT_EQ(names[1], TEXT_HELP_FILE);

    TextId japanese[HELP_ATTEMPT_MAX] = {TEXT_COUNT, TEXT_COUNT};
    ASSERT_EQ(help_attempts(LANGUAGE_JAPANESE, japanese), 1);
    EXPECT_EQ(japanese[0], TEXT_HELP_FILE);
    EXPECT_EQ(japanese[1], TEXT_COUNT);
}

// The catalogue names begin with their own backslash, so the path is the directory and the name
// joined with nothing in between. A path that does not fit gives -1 and an empty string, never a
// shortened path.
TEST(ShellHelp, PathIsStartupDirectoryAndDocumentName)
{
    const char* name = catalog_text(TEXT_HELP_FILE, LANGUAGE_JAPANESE);
    const char* english = catalog_text(TEXT_HELP_FILE_ENGLISH, LANGUAGE_ENGLISH);
    // The lengths used further down depend on these exact names: 11 bytes for the shared document
    // and 12 for the English one. A mismatch therefore ends the test here.
    ASSERT_STREQ(name, "\\Vexlor.htm");
    ASSERT_STREQ(english, "\\VexlorE.htm");
    char path[SHELL_TEXT_SIZE];

    EXPECT_EQ(make_help_path("C:\\Program Files\\Vexlor", name, path), 0);
    EXPECT_STREQ(path, "C:\\Program Files\\Vexlor\\Vexlor.htm");
    // No directory: the root of the current drive.
    EXPECT_EQ(make_help_path("", english, path), 0);
    EXPECT_STREQ(path, "\\VexlorE.htm");

    // Exactly 259 bytes fit; one more does not, and that document is not
    // tried.
    std::string fits(SHELL_TEXT_MAX - std::strlen(name), 'd');
    // The directory is 259 - 11 = 248 bytes long, which makes the joined path exactly 259 bytes
    // before its NUL.
    EXPECT_EQ(make_help_path(fits.c_str(), name, path), 0);
    EXPECT_EQ(std::strlen(path), static_cast<size_t>(SHELL_TEXT_MAX));
    EXPECT_EQ(std::string(path), fits + name);
    std::string over = fits + "d";
    EXPECT_EQ(make_help_path(over.c_str(), name, path), -1);
    EXPECT_STREQ(path, "");
    // The English name is one byte longer: the same directory fails for it
    // and still works for the other document.
    EXPECT_EQ(make_help_path(fits.c_str(), english, path), -1);
    // A directory of the greatest length that can be kept, 258 bytes, is still too long once 11
    // bytes of name follow it, so being kept at startup does not guarantee a help path.
    std::string longest(STARTUP_DIRECTORY_MAX, 'd');
    EXPECT_EQ(make_help_path(longest.c_str(), name, path), -1);
}

// The directory is kept whole or not at all, and the return value is the kept length. Zero
// therefore covers three cases alike: too long, empty and null. In each of them the buffer must
// still end up as an empty string.
TEST(ShellStartupDirectory, KeptUpTo258Bytes)
{
    char kept[SHELL_TEXT_SIZE];
    std::string at_limit(STARTUP_DIRECTORY_MAX, 'x');
    EXPECT_EQ(take_startup_directory(at_limit.c_str(), kept), STARTUP_DIRECTORY_MAX);
    EXPECT_EQ(std::string(kept), at_limit);

    std::string over(STARTUP_DIRECTORY_MAX + 1, 'x');
    // Filling the buffer with 'z' removes the text and the NUL left by the previous call, so the
    // empty string checked next must have been written by this one.
    std::memset(kept, 'z', sizeof kept);
    EXPECT_EQ(take_startup_directory(over.c_str(), kept), 0);
    EXPECT_STREQ(kept, "");
    // 4000 bytes is far beyond the buffer, so the length has to be known before anything is copied
    // into it.
    std::string far_over(4000, 'x');
    EXPECT_EQ(take_startup_directory(far_over.c_str(), kept), 0);
    EXPECT_STREQ(kept, "");

    EXPECT_EQ(take_startup_directory("C:\\", kept), 3);
    EXPECT_STREQ(kept, "C:\\");
    EXPECT_EQ(take_startup_directory("", kept), 0);
    EXPECT_STREQ(kept, "");
    // The buffer is dirtied again because the call before left it empty, which would hide a null
    // input that writes nothing.
    std::memset(kept, 'z', sizeof kept);
    EXPECT_EQ(take_startup_directory(nullptr, kept), 0);
    EXPECT_STREQ(kept, "");
}

// Values are inserted as plain bytes in a single pass, and the result is the length without the
// NUL. Here 14 bytes of wording plus the 8 of the name make 22. Since inserted text is not scanned
// again, a dropped file's name cannot pull in further values.
TEST(ShellMessage, ValuesAreFilledInAndNeverReadAsFormats)
{
    char out[64];
    EXPECT_EQ(format_message(out, sizeof out, "Not PDF File\n\n%s", "C:\\a.txt", nullptr), 22);
    EXPECT_STREQ(out, "Not PDF File\n\nC:\\a.txt");
    // A name holding "%s" or "%" stays as it is.
    EXPECT_EQ(format_message(out, sizeof out, "[%s]", "100%s %d", nullptr), 10);
    EXPECT_STREQ(out, "[100%s %d]");
    EXPECT_EQ(format_message(out, sizeof out, "%s %s", "Vexlor", "Ver 0.85"), 15);
    EXPECT_STREQ(out, "Vexlor Ver 0.85");
    // Missing values are empty; "%%" is one percent sign; a lone '%' stays.
    EXPECT_EQ(format_message(out, sizeof out, "%s|%s|%s", "a", nullptr), 3);
    EXPECT_STREQ(out, "a||");
    // "%d" is not a placeholder here and is copied through: "50%% %d%" becomes the seven bytes
    // "50% %d%".
    EXPECT_EQ(format_message(out, sizeof out, "50%% %d%", nullptr, nullptr), 7);
    EXPECT_STREQ(out, "50% %d%");
}

// A message that does not fit gives -1, yet the buffer keeps the part that fitted, always ended by
// a NUL. This differs from the help path, which is emptied on failure.
TEST(ShellMessage, ExactFitAndOneOver)
{
    char out[8];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(format_message(out, 8, "ab%s", "cdefg", nullptr), 7);  // 7 bytes and the NUL
    EXPECT_STREQ(out, "abcdefg");
    // This text needs 8 bytes and a NUL, one more than the buffer has.
    EXPECT_EQ(format_message(out, 8, "ab%s", "cdefgh", nullptr), -1);
    EXPECT_STREQ(out, "abcdefg");
    // A one-byte buffer has room for the NUL alone, so any text at all fails while the empty text
    // succeeds with length 0.
    EXPECT_EQ(format_message(out, 1, "x", nullptr, nullptr), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(format_message(out, 1, "", nullptr, nullptr), 0);
}

// With a name of 259 bytes and the NUL, the 512-byte buffer leaves 252 bytes for the wording and
// its two newlines. A longer translation would make the call return -1 and fail here.
TEST(ShellMessage, NotPdfTextHoldsTheLongestNameInBothLanguages)
{
    // The window code fills this message into a 512-byte buffer.
    std::string name(SHELL_TEXT_MAX, 'n');
    for (int language : {LANGUAGE_ENGLISH, LANGUAGE_JAPANESE}) {
        SCOPED_TRACE(language);
        char out[512];
        int length = format_message(out, sizeof out, catalog_text(TEXT_MSG_NOT_PDF, language),
                                    name.c_str(), nullptr);
        ASSERT_GT(length, 0);
        std::string text(out);
        // Without this stop, a shorter text would wrap the unsigned subtraction below and make
        // substr throw.
        ASSERT_GE(text.size(), name.size() + 2);
        EXPECT_EQ(text.substr(text.size() - name.size() - 2), "\n\n" + name);
    }
}

// The caption is the program name, " - ", and the two numbers around " / ". The largest case takes
// 9 + 10 + 3 + 10 = 32 bytes, so the 64-byte buffer has room to spare.
TEST(ShellMessage, ProgressCaptions)
{
    struct Row {
        int done;
        int total;
        const char* caption;
    };
    const Row rows[] = {
        {1, 120, "Vexlor - 1 / 120"},
        {37, 120, "Vexlor - 37 / 120"},
        {120, 120, "Vexlor - 120 / 120"},
        {2147483647, 2147483647, "Vexlor - 2147483647 / 2147483647"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        char out[64];
        EXPECT_EQ(progress_caption(out, sizeof out, "Vexlor", row.done, row.total),
                  static_cast<int>(std::strlen(row.caption)));
        EXPECT_STREQ(out, row.caption);
    }
    char small[8];
    // "Vexlor - 3 / 9" needs 14 bytes and a NUL. The call reports -1 and keeps the first seven
    // bytes, as format_message does.
    EXPECT_EQ(progress_caption(small, sizeof small, "Vexlor", 3, 9), -1);
    EXPECT_STREQ(small, "Vexlor ");
}

// One pair of values, name and version, goes into a different format for each language. The
// English one adds two spaces and a parenthesised part, whose wording is left open here: only its
// brackets and a first character other than a space are checked.
TEST(ShellCatalog, AboutTexts)
{
    char out[128];
    const char* app = catalog_text(TEXT_APP_NAME, LANGUAGE_JAPANESE);
    const char* version = catalog_text(TEXT_VERSION, LANGUAGE_JAPANESE);
    format_message(out, sizeof out, catalog_text(TEXT_MSG_ABOUT, LANGUAGE_JAPANESE), app, version);
    EXPECT_STREQ(out, "Vexlor Ver 0.85");
    format_message(out, sizeof out, catalog_text(TEXT_MSG_ABOUT, LANGUAGE_ENGLISH),
                   catalog_text(TEXT_APP_NAME, LANGUAGE_ENGLISH),
                   catalog_text(TEXT_VERSION, LANGUAGE_ENGLISH));
    std::string english(out);
    // At least 20 characters are required, so that index 18 exists and something stands between
    // the opening bracket at index 17 and the closing one.
    ASSERT_GT(english.size(), 19u);
    EXPECT_EQ(english.substr(0, 18), "Vexlor Ver 0.85  (");
    EXPECT_NE(english[18], ' ');
    EXPECT_EQ(english.back(), ')');
}

TEST(ShellCatalog, EveryTextInBothLanguagesAndEnglishIsAscii)
{
    // The loop runs up to TEXT_COUNT, so a text added to the enumeration before it is covered
    // without touching this test.
    for (int id = 0; id < TEXT_COUNT; ++id) {
        SCOPED_TRACE(id);
        const char* japanese = catalog_text(static_cast<TextId>(id), LANGUAGE_JAPANESE);
        const char* english = catalog_text(static_cast<TextId>(id), LANGUAGE_ENGLISH);
        ASSERT_NE(japanese, nullptr);
        // The dialog title is the one text with no English form. Callers have to expect null for
        // it, and the loop must skip the checks below, which would read through that pointer.
        if (id == TEXT_DIALOG_TITLE) {
            EXPECT_EQ(english, nullptr);
            continue;
        }
        ASSERT_NE(english, nullptr);
        for (const char* at = english; *at != '\0'; ++at)
            EXPECT_LT(static_cast<unsigned char>(*at), 0x80u);
        EXPECT_LE(std::strlen(japanese), static_cast<size_t>(SHELL_TEXT_MAX));
    }
    // Any language value other than Japanese reads as English.
    EXPECT_STREQ(catalog_text(TEXT_BUTTON_END, 7), "End");
    EXPECT_STREQ(catalog_text(TEXT_BUTTON_END, LANGUAGE_JAPANESE), "終了");
    // The filter is two NUL-ended texts.
    const char* filter = catalog_text(TEXT_DIALOG_FILTER, LANGUAGE_ENGLISH);
    EXPECT_STREQ(filter, "pdf(*.pdf)");
    // strlen stops at the first NUL, so the second text starts one byte after it. Code that copies
    // the filter as an ordinary string would lose the pattern.
    EXPECT_STREQ(filter + std::strlen(filter) + 1, "*.pdf");
}

// How the general reader's child stopped, as the failure box words it: the
// reader's own words in English, Japanese for those the table holds (a
// number kept after its words), and unknown words as they came.
TEST(ShellReasons, GeneralReaderStopWords)
{
    // In English the words must come back unchanged for every row. In Japanese a fixed phrase is
    // replaced whole, while "exit code", "exception" and "signal" are translated as prefixes with
    // the rest carried over, as in "signal 11" to "シグナル 11".
    struct Row {
        const char* how;
        const char* japanese;
    } rows[] = {
        {"stack overflow", "スタックがあふれました"},
        {"memory limit", "メモリーの上限に達しました"},
        {"time limit", "CPU 時間の上限に達しました"},
        {"it stopped answering", "応答しなくなりました"},
        {"access violation", "不正なメモリーアクセスをしました"},
        {"exit code 9", "終了コード 9"},
        {"exception 0xC0000094", "例外 0xC0000094"},
        {"signal 11", "シグナル 11"},
        {"words of a later build", "words of a later build"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        char buffer[64];
        // The returned pointer is what counts, not the buffer's content. It is read while the
        // buffer is still in scope, in case the text was put together there.
        EXPECT_STREQ(general_stop_words(row.how, LANGUAGE_ENGLISH, buffer, sizeof buffer), row.how);
        EXPECT_STREQ(general_stop_words(row.how, LANGUAGE_JAPANESE, buffer, sizeof buffer),
                     row.japanese);
    }
    char line[256];
    // The reason text serves as a printf format with two "%s", the document name first and the
    // stop words second. A change to their number or order in the table has to be matched wherever
    // the text is filled in.
    std::snprintf(line, sizeof line, reason_text(REASON_GENERAL_STOPPED, LANGUAGE_ENGLISH), "a.pdf",
                  "stack overflow");
    EXPECT_STREQ(line, "a.pdf: cannot be read as a general PDF: the general reader stopped: "
                       "stack overflow");
}
