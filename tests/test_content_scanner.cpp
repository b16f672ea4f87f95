// The general reader's content scanner: what it tells of a content, and
// what it skips whole (strings with escapes and nested brackets, hex
// strings, arrays, dictionaries, comments, operands that are not numbers),
// inline images ended by their size, their end mark or the EI that stands
// as an operator, the operator limit.
#include "general/content_scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The events of `content` as text: "q", "Q", "cm A B C D E F", "Do /NAME",
// "BI DICT|DATA", "budget"; one space between two.
std::string events_of(const std::string& content, long long limit = 1000)
{
    // The range is half open and its length comes from size(), not from an end mark. Read as
    // unsigned, a byte such as \xFF in the rows is 255 and not a negative char.
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(content.data());
    ContentScan scan;
    content_start(scan, begin, begin + content.size(), 0, limit);
    std::string told;
    // The guard bounds a scan that would never answer CONTENT_END: after 1000 events the loop
    // gives up, and the row fails on its text instead of hanging the test.
    for (int guard = 0; guard < 1000; ++guard) {
        int event = content_next(scan);
        // The end itself adds no text, so a content that tells nothing gives "", which is what the
        // row of operands that are not numbers expects.
        if (event == CONTENT_END)
            break;
        std::string one;
        char text[256];
        switch (event) {
        case CONTENT_SAVE: one = "q"; break;
        case CONTENT_RESTORE: one = "Q"; break;
        case CONTENT_MATRIX:
            // %g drops trailing zeros and supplies a leading one, so the operands "2 0 0 3.5 -1
            // +.5" are told as "2 0 0 3.5 -1 0.5". With seven numbers before cm the last six
            // count: "1 2 3 4 5 6 7 cm" gives 2 to 7.
            std::snprintf(text, sizeof text, "cm %g %g %g %g %g %g", scan.matrix[0],
                          scan.matrix[1], scan.matrix[2], scan.matrix[3], scan.matrix[4],
                          scan.matrix[5]);
            one = text;
            break;
        case CONTENT_DRAW:
            // The text comes back with its slash and with # escapes decoded: /A#20B#2fC becomes
            // "/A B/C".
            content_name_text(scan.name, text, sizeof text);
            one = std::string("Do ") + text;
            break;
        case CONTENT_STATE:
            content_name_text(scan.name, text, sizeof text);
            one = std::string("gs ") + text;
            break;
        case CONTENT_INLINE:
            // The dictionary's bytes from its first key on.
            while (scan.inline_dict.begin < scan.inline_dict.end && *scan.inline_dict.begin == ' ')
                ++scan.inline_dict.begin;
            // Both ranges are half open and copied by length, since image data may hold any byte.
            // Only leading spaces were dropped from the dictionary: a space before ID stays and
            // shows before the "|". The one white space after ID belongs to neither part.
            one = "BI " +
                  std::string(reinterpret_cast<const char*>(scan.inline_dict.begin),
                              static_cast<size_t>(scan.inline_dict.end - scan.inline_dict.begin)) +
                  "|" +
                  std::string(reinterpret_cast<const char*>(scan.inline_data.begin),
                              static_cast<size_t>(scan.inline_data.end - scan.inline_data.begin));
            break;
        case CONTENT_BUDGET: one = "budget"; break;
        // No row expects "?", so an event this switch does not know shows up as a mismatch.
        default: one = "?"; break;
        }
        // The separator comes on top of any space the data ends with. In the row ended by its
        // size, 4 x 1 pixels of 8 bits are 4 bytes, " EI ", so two spaces stand before the Q.
        told += (told.empty() ? "" : " ") + one;
        // The budget event is told and then ends the text. With limit 3, "q n n Q q" gives "q
        // budget": the second n is the third operator, and the Q after it is never told.
        if (event == CONTENT_BUDGET)
            break;
    }
    return told;
}

TEST(ContentScanner, TellsWhatTheWalkNeedsAndSkipsTheRestWhole)
{
    struct Row {
        const char* what;
        std::string content;
        // Compared as a whole, so an event that is missing, extra or out of order fails the row.
        std::string events;
        long long limit;
    };
    // Three rows show how the end of inline data is found. A mask 9 pixels wide needs 9 bits, so 2
    // bytes: \xFF and the space, after which the first EI closes the image and the second is an
    // operator that tells nothing. /L 5 takes "a EIb" whole. In filtered data, "xEI" and "EI\x80"
    // do not end it, as a byte other than white space touches the letters; the newline before the
    // real EI is left out of the data.
    const Row rows[] = {
        {"the operators told", "q 2 0 0 3.5 -1 +.5 cm /Im0 Do Q", "q cm 2 0 0 3.5 -1 0.5 Do /Im0 Q",
         1000},
        {"a name's escapes decoded, delimiters end it", "/A#20B#2fC Do/D(x)Tj /E[1]Do /F Do",
         "Do /A B/C Do /F", 1000},
        {"strings with escapes and nested brackets",
         "(a \\) Do (b) /X Do) Tj (\\\\) Tj /Y Do", "Do /Y", 1000},
        {"hex strings, arrays, dictionaries",
         "<2F58> Do [(x) /X Do [/Y Do]] TJ /P << /A << /B /X >> /C [/X Do] >> BDC /Z Do",
         "Do /Z", 1000},
        {"a comment to the line end", "% q /X Do\r/Y Do % Q\n Q", "Do /Y Q", 1000},
        {"cm needs six numbers: fewer, or a name among them, is no matrix",
         "1 0 0 1 cm 1 0 0 1 /N 0 cm 1 2 3 4 5 6 7 cm", "cm 2 3 4 5 6 7", 1000},
        {"not numbers: true, false, null, a lone sign, two points, a run too long",
         "1 2 3 4 5 true cm 1 2 3 4 5 - cm 1 2 3 4 5 1.2.3 cm 1 2 3 4 5 " +
             std::string(70, '1') + " cm",
         "", 1000},
        {"a word made of operator letters is another operator", "qQ Qq cmm DoX /Im0 Do",
         "Do /Im0", 1000},
        {"Do takes the name just before it", "/Im0 1 Do /Im1 Do", "Do /Im1", 1000},
        {"gs with a name is told, without one it is not", "/G0 gs 1 gs /G#31 gs",
         "gs /G0 gs /G1", 1000},
        {"an inline image ended by its size, EI inside its data",
         "BI /W 4 /H 1 /BPC 8 /CS /G ID  EI  EI Q", "BI /W 4 /H 1 /BPC 8 /CS /G | EI  Q", 1000},
        {"an inline image ended by /L",
         "BI /W 1 /H 1 /F /Fl /L 5 ID a EIb EI Q", "BI /W 1 /H 1 /F /Fl /L 5 |a EIb Q", 1000},
        {"ASCIIHex and ASCII85 data ended by their end marks",
         "BI /F /AHx ID 45 49>\nEI BI /F /A85 ID a EI b~> EI",
         "BI /F /AHx |45 49> BI /F /A85 |a EI b~>", 1000},
        {"a filtered inline image ended at the EI that stands as an operator",
         "BI /F /Fl /W 9 ID xEI \x01 EI\x80\x81 \nEI Q",
         "BI /F /Fl /W 9 |xEI \x01 EI\x80\x81  Q", 1000},
        {"a filtered inline image right before another whose binary data follows its ID",
         "BI /F /Fl ID \x01\x02 EI BI /F /Fl ID \xFE\xFF EI Q",
         "BI /F /Fl |\x01\x02 BI /F /Fl |\xFE\xFF Q", 1000},
        {"an inline image's dictionary with arrays, strings and dictionaries",
         "BI /CS [/I /RGB 1 <00FF00 (x)>] /DP << /K -1 >> /D [1 0] /W 2 /H 1 /BPC 8 ID ab EI",
         "BI /CS [/I /RGB 1 <00FF00 (x)>] /DP << /K -1 >> /D [1 0] /W 2 /H 1 /BPC 8 |ab", 1000},
        {"an image mask's size: two bytes a row of 9", "BI /IM true /W 9 /H 1 ID \xFF EI EI",
         "BI /IM true /W 9 /H 1 |\xFF ", 1000},
        {"an inline image that never ends ends the scan", "q BI /W 1 /H 1 ID xxxx",
         "q", 1000},
        {"the limit: the operator that reaches it is not read", "q n n Q q", "q budget", 3},
        {"unbalanced closes and braces are skipped", "] >> } { ) /Im0 Do", "Do /Im0", 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(events_of(row.content, row.limit), row.events);
    }
}

}  // namespace
