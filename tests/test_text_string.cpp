// Tests of decode_text_string: string tokens and the text they decode to.
//
// Every token is copied into a heap block of exactly its length and decoded
// into a buffer of exactly `capacity` bytes, so the sanitizer build catches
// a read past the token or a write past the buffer. Cases are table rows
// looped under SCOPED_TRACE. UTF-16 rows whose text differs between the two
// systems' narrow character sets sit in one table per system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/scanner.h"
#include "pdf/text_string.h"
#include "platform/heap.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// One table row. A result of 0 or more is the length of the decoded text in bytes, its terminator
// not counted; a negative one is the code of the failure.
struct DecodeCase {
    const char* what;
    std::string token;
    int capacity;  // -1: the caller's usual token length + 2
    int expected_code;
    std::string expected_text;  // checked only for a result of 0 or more
};

// Decodes `token` with exact-size copies of token and buffer.
int decode(const std::string& token, int capacity, std::string& text)
{
    std::vector<Byte> token_copy(token.begin(), token.end());
    std::vector<char> buffer(static_cast<std::size_t>(capacity));
    // The rows with an empty token or a capacity of 0 pass null with a length of 0, so they also
    // hold decode_text_string to answering without touching that pointer.
    int code = decode_text_string(token_copy.empty() ? nullptr : token_copy.data(),
                                  static_cast<int>(token_copy.size()),
                                  buffer.empty() ? nullptr : buffer.data(), capacity);
    // Cleared before the result is looked at, so a failed decode cannot leave the text of an
    // earlier call in the caller's string.
    text.clear();
    if (code >= 0) {
        EXPECT_LT(code, capacity);
        // EXPECT_LT records a failure but does not stop, so this test keeps a wrong code from
        // indexing past the buffer.
        if (code < capacity) {
            EXPECT_EQ(buffer[static_cast<std::size_t>(code)], '\0') << "terminator";
            // Copied by length, not up to the first zero: "(\400)" decodes to a single zero byte,
            // which must arrive as a text of length 1.
            text.assign(buffer.data(), static_cast<std::size_t>(code));
        }
    }
    return code;
}

void run_cases(const std::vector<DecodeCase>& cases)
{
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Just a negative capacity asks for the usual one; 0 is a real case, a buffer with no
        // room. "(Chapter 1)" has 11 bytes and so gets 13, enough for its 9 bytes of text and the
        // terminator.
        int capacity = c.capacity >= 0 ? c.capacity : static_cast<int>(c.token.size()) + 2;
        long blocks_before = heap_live_blocks();
        std::string text;
        int code = decode(c.token, capacity, text);
        EXPECT_EQ(code, c.expected_code);
        if (c.expected_code >= 0) {
            EXPECT_EQ(text, c.expected_text);
        }
        // Compared after failing rows too, so an error return that keeps its block shows up under
        // the name of the row.
        EXPECT_EQ(heap_live_blocks(), blocks_before) << "temporary block not freed";
    }
}

// Builds a string with zero bytes inside. Without the length the conversion from a literal would
// stop at the first zero and cut the four bytes FF FE 00 41 down to two.
std::string bytes(const char* text, std::size_t length)
{
    return std::string(text, length);
}

TEST(DecodeTextString, LiteralStringsAndTheirEscapes)
{
    // Octal escapes keep the low 8 bits: \777 is 511, giving FF, and \400 is 256, giving 0. The
    // UTF-16 mark is looked for in the decoded bytes, so \376\377 counts as FE FF. Expected texts
    // such as "\x01" "8" are split because a C++ hex escape would otherwise swallow the digit
    // after it.
    run_cases({
        {"empty literal", "()", -1, 0, ""},
        {"plain text", "(Chapter 1)", -1, 9, "Chapter 1"},
        {"named escapes", "(\\n\\r\\t\\b\\f)", -1, 5, "\x0A\x0D\x09\x08\x0C"},
        {"escaped parentheses and backslash", "(\\(\\)\\\\)", -1, 3, "()\\"},
        {"other escaped byte keeps the byte", "(\\q\\%)", -1, 2, "q%"},
        {"backslash before a line feed keeps the line feed", "(\\\nA)", -1, 2, "\nA"},
        {"backslash before CR LF keeps both", "(a\\\r\nb)", -1, 4, "a\r\nb"},
        {"unescaped line ends are not normalised", "(a\r\nb\rc)", -1, 6, "a\r\nb\rc"},
        {"nested parentheses are copied", "(a(b(c))d)", -1, 8, "a(b(c))d"},
        {"backslash before the closing parenthesis", "(ab\\)", -1, 3, "ab)"},
        {"octal of one digit", "(\\7x)", -1, 2, "\x07x"},
        {"octal of two digits", "(\\12x)", -1, 2, "\x0Ax"},
        {"octal of three digits", "(\\101)", -1, 1, "A"},
        {"octal takes at most three digits", "(\\1014)", -1, 2, "A4"},
        {"digit 8 is no octal digit", "(\\8)", -1, 1, "8"},
        {"octal stops at 8", "(\\18)", -1, 2, "\x01" "8"},
        {"three sevens give FF", "(\\777)", -1, 1, "\xFF"},
        {"octal value modulo 256", "(\\400)", -1, 1, bytes("\0", 1)},
        {"octal before the closing parenthesis", "(A\\12)", -1, 2, "A\x0A"},
        {"UTF-16 mark and units as octal escapes", "(\\376\\377\\000\\101\\000\\102)", -1, 2,
         "AB"},
        {"FF FE is no mark", "(\\377\\376A)", -1, 3, "\xFF\xFE" "A"},
        {"one byte FE alone is text", "(\\376)", -1, 1, "\xFE"},
    });
}

TEST(DecodeTextString, HexStrings)
{
    // A missing second digit counts as 0, so "<414>" ends in 40, which is "@". A '>' in second
    // place does the same inside the token: "<4>41>" gives 40, then 41.
    run_cases({
        {"empty hex", "<>", -1, 0, ""},
        {"two bytes", "<4142>", -1, 2, "AB"},
        {"lower and upper case digits", "<6a6B>", -1, 2, "jk"},
        {"white space anywhere, also inside a byte", bytes("< 4\t1\n4\f2\r \0>", 13), -1, 2, "AB"},
        {"odd last digit is a high half", "<414>", -1, 2, "A@"},
        {"odd last digit before white space", "<41 4 >", -1, 2, "A@"},
        {"white space only", "<  \n>", -1, 0, ""},
        {"a '>' in place of a second digit, decoding goes on", "<4>41>", -1, 2, "@A"},
        {"UTF-16 in hex", "<FEFF00410042>", -1, 2, "AB"},
        {"UTF-16 with white space", "<FE FF 00 41>", -1, 1, "A"},
        {"UTF-16 mark alone", "<FEFF>", -1, 0, ""},
        {"UTF-16 odd byte after the units is ignored", "<FEFF004100>", -1, 1, "A"},
        {"UTF-16 odd byte right after the mark", "<FEFF41>", -1, 0, ""},
        {"UTF-16 text ends at a zero unit", "<FEFF004100000042>", -1, 1, "A"},
        {"FF FE is no mark, bytes kept", "<FFFE0041>", -1, 4, bytes("\xFF\xFE\0A", 4)},
    });
}

TEST(DecodeTextString, MalformedTokens)
{
    // The code tells the cause: -1 for a token opening with neither bracket, -2 for a literal not
    // closed by ")", -4 for a hex string not closed by ">", -5 for a wrong byte where a digit is
    // due. A dictionary token opens and closes like a hex string and fails at its second "<".
    run_cases({
        {"empty token", "", 8, -1, ""},
        {"neither ( nor <", "[1 2]", -1, -1, ""},
        {"name token", "/Title", -1, -1, ""},
        {"lone (", "(", -1, -2, ""},
        {"literal without its )", "(abc", -1, -2, ""},
        {"literal ending in >", "(abc>", -1, -2, ""},
        {"lone <", "<", -1, -4, ""},
        {"hex without its >", "<4142", -1, -4, ""},
        {"hex ending in )", "<41)", -1, -4, ""},
        {"bad first digit", "<4G>", -1, -5, ""},
        {"bad second digit after white space", "<4 G>", -1, -5, ""},
        {"bad digit first", "<G1>", -1, -5, ""},
        {"a '>' where a first digit is due", "<41>42>", -1, -5, ""},
        {"dictionary token", "<</A 1>>", -1, -5, ""},
    });
}

TEST(DecodeTextString, CapacityEdges)
{
    // Two limits apply: the decoded bytes must fit the capacity, and so must the final text with
    // its terminator. "<FEFF0041>" decodes to four bytes, mark included, so a capacity of 3 fails
    // although "A" needs just 2.
    run_cases({
        {"single-byte text with its terminator: exact fit", "(ABC)", 4, 3, "ABC"},
        {"single-byte text of exactly capacity bytes", "(ABC)", 3, -3, ""},
        {"decoded bytes one over capacity", "(ABC)", 2, -3, ""},
        {"empty text needs one byte", "()", 1, 0, ""},
        {"empty text with no room", "()", 0, -3, ""},
        {"hex text exact fit", "<414243>", 4, 3, "ABC"},
        {"hex text without room for its terminator", "<414243>", 3, -3, ""},
        {"UTF-16 decoded bytes one over capacity", "<FEFF0041>", 3, -3, ""},
        {"UTF-16 decoded bytes exact fit, text fits", "<FEFF0041>", 4, 1, "A"},
        {"escapes count decoded bytes, not token bytes", "(\\101\\102)", 3, 2, "AB"},
    });
}

#ifndef _WIN32
// File names on Linux are UTF-8 in normalisation form C.
TEST(DecodeTextString, Utf16BecomesUtf8)
{
    // D83D DE00 combines to 1F600, four bytes of UTF-8. A lone surrogate becomes U+FFFD and the
    // unit after it is kept, hence 3 + 1 bytes for D83D 0041. Text that outgrows the buffer during
    // conversion answers -1, not the -3 of decoded bytes that do not fit.
    run_cases({
        {"Japanese title", "<FEFF65E5672C8A9E>", -1, 9, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"Japanese title as octal escapes", "(\\376\\377e\\345g,\\212\\236)", -1, 9,
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"e and a combining acute compose", "<FEFF00650301>", -1, 2, "\xC3\xA9"},
        {"surrogate pair", "<FEFFD83DDE00>", -1, 4, "\xF0\x9F\x98\x80"},
        {"unpaired high surrogate", "<FEFFD83D0041>", -1, 4, "\xEF\xBF\xBD" "A"},
        {"unpaired low surrogate", "<FEFFDE00>", -1, 3, "\xEF\xBF\xBD"},
        // 9 bytes of UTF-8 and the terminator, from 8 decoded bytes.
        {"converted text one over capacity", "<FEFF65E5672C8A9E>", 9, -1, ""},
        {"converted text exact fit", "<FEFF65E5672C8A9E>", 10, 9,
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
    });
}
#else
// File names on Windows are UTF-8 of the text brought through the ANSI code
// page: a Japanese system holds the Japanese rows (under Wine:
// LANG=ja_JP.UTF-8); a character the code page lacks becomes '?'.
TEST(DecodeTextString, Utf16BecomesUtf8ThroughTheCodePage)
{
    // The expected bytes hold for code page 932 alone; under another one the same units may turn
    // into "?", so the test is skipped instead of failed.
    if (GetACP() != 932)
        GTEST_SKIP() << "ANSI code page is " << GetACP() << ", not 932";
    // D842 DFB7 is one character in two units, and the expected text has a "?" for each unit.
    run_cases({
        {"Japanese title", "<FEFF65E5672C8A9E>", -1, 9, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"title whose second bytes are 5C in Shift-JIS", "<FEFF886830BD>", -1, 6,
         "\xE8\xA1\xA8\xE3\x82\xBD"},
        {"half-width katakana", "<FEFFFF71>", -1, 3, "\xEF\xBD\xB1"},
        {"a character outside the code page", "<FEFFD842DFB7>", -1, 2, "??"},
        {"converted text one over capacity", "<FEFF65E5672C8A9E>", 9, -1, ""},
        {"converted text exact fit", "<FEFF65E5672C8A9E>", 10, 9,
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
    });
}
#endif

TEST(DecodeTextString, TemporaryBlockOnlyForUtf16)
{
    std::string text;
    heap_fail_at(0);
    heap_reset_counts();
    // FE followed by 41 begins like the UTF-16 mark but is not one, so this token must take the
    // single-byte path.
    EXPECT_EQ(decode("(\\376A)", 9, text), 2);
    EXPECT_EQ(heap_requests(), 0) << "single-byte text needs no block";

    long blocks_before = heap_live_blocks();
    // Refuses the first request, the temporary block for the UTF-16 bytes. Its code -7 differs
    // from the -1 of a failed conversion.
    heap_fail_at(1);
    EXPECT_EQ(decode("<FEFF0041>", 8, text), -7);
    heap_fail_at(0);
    EXPECT_EQ(heap_live_blocks(), blocks_before);
}

#ifndef _WIN32
TEST(DecodeTextString, ConversionBlockFailuresFailTheConversion)
{
    // The conversion's own two blocks come after the temporary one.
    for (long k = 2; k <= 3; ++k) {
        SCOPED_TRACE(k);
        // With k = 3 two blocks are already held when the request fails, and both must be given
        // back.
        long blocks_before = heap_live_blocks();
        std::string text;
        heap_fail_at(k);
        // The result needs 3 bytes of the 16, so -1 can come from the refused block but not from a
        // short buffer.
        EXPECT_EQ(decode("<FEFF00650301>", 16, text), -1);
        // Disarmed at once, so the refusal cannot carry over into the next round or a later test.
        heap_fail_at(0);
        EXPECT_EQ(heap_live_blocks(), blocks_before);
    }
}
#endif

}  // namespace
