// Holds the CODES section of the manual page (docs/vexlor.1, read at test
// time) against the named constants of the stages it lists.
//
// The section is a list of tagged paragraphs (.TP): the tag line names one
// or more stages ("page\-tree", "outline"), the paragraph gives codes as
// "\-N", a range as "\-N to \-M". A paragraph that speaks of the reader's
// "own code" stands for every code of its stages besides those it names.
// The table below says which named constants each stage's JSON lines can
// carry. Every code the page lists must be a constant of (one of) its
// paragraph's stages; every constant of a stage without an "own code"
// paragraph must be listed; and every code constant of the headers behind
// those stages must be in the table, or among the ones it leaves out with
// the reason, so that a new code cannot be added without the page.
#include "cli/messages.h"
#include "extract/bitmap_writer.h"
#include "extract/image_locator.h"
#include "extract/inflate.h"
#include "extract/page_stages.h"
#include "extract/png_writer.h"
#include "extract/run.h"
#include "general/general_reader.h"
#include "pdf/named_destinations.h"
#include "pdf/outlines.h"
#include "pdf/page_boxes.h"
#include "pdf/page_tree.h"
#include "pdf/reader_rules.h"
#include "pdf/tree_nodes.h"
#include "pdf/xref_reader.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One named constant a stage's lines can carry.
struct StageCode {
    // Spelled with a plain hyphen, as in "page-tree", because it is compared as text with the
    // names tag_stages reads from the page after that function has turned "\-" into "-".
    std::string stage;
    // For a plain constant this is its identifier, which the header check looks up. A code held in
    // a struct member gets a dotted path such as "XREF_OLDER.shadowed.offset", which serves only
    // as a label in failure messages, since header_codes never yields a name with a dot.
    std::string name;
    // The compiled value, negative like the codes listed_codes returns, so the two compare
    // directly.
    int value;
};

// Takes the row's name and value from one token, so a row cannot carry the name of one constant
// and the number of another. It works only for a plain identifier; codes kept in struct members go
// through the add_ functions below.
#define CODE(stage, name) StageCode{stage, #name, name}

// Adds four rows for one group of entry codes. `name` is the path of the group so far, and each
// row appends its member to it, so nested groups stay distinguishable in a failure message.
void add_entry_codes(std::vector<StageCode>& codes, const char* stage, const std::string& name,
                     const XrefEntryCodes& entry)
{
    codes.push_back({stage, name + ".offset", entry.offset});
    codes.push_back({stage, name + ".generation", entry.generation});
    codes.push_back({stage, name + ".end", entry.end});
    codes.push_back({stage, name + ".type", entry.type});
}

// Adds 19 rows: seven codes of the merge itself and four for each of the three nested entry groups
// (shadowed, written, appended). The members are copied by hand, so a member added to
// XrefMergeCodes needs a row here before the page can be checked for it.
void add_merge_codes(std::vector<StageCode>& codes, const char* stage, const std::string& name,
                     const XrefMergeCodes& merge)
{
    codes.push_back({stage, name + ".count", merge.count});
    codes.push_back({stage, name + ".block", merge.block});
    codes.push_back({stage, name + ".grow_before", merge.grow_before});
    codes.push_back({stage, name + ".grow_equal", merge.grow_equal});
    // The dotted prefix grows by one level here, giving names such as
    // "XREF_OLDER.shadowed.offset".
    add_entry_codes(codes, stage, name + ".shadowed", merge.shadowed);
    codes.push_back({stage, name + ".grow_write", merge.grow_write});
    add_entry_codes(codes, stage, name + ".written", merge.written);
    codes.push_back({stage, name + ".grow_tail", merge.grow_tail});
    codes.push_back({stage, name + ".grow_append", merge.grow_append});
    add_entry_codes(codes, stage, name + ".appended", merge.appended);
}

// Adds one row per member, with the same dotted naming as the entry codes. header_codes reads only
// `const int` lines, so no test points out a member that is missing here.
void add_dictionary_codes(std::vector<StageCode>& codes, const char* stage,
                          const std::string& name, const DictionaryCodes& dictionary)
{
    codes.push_back({stage, name + ".not_open", dictionary.not_open});
    codes.push_back({stage, name + ".cut_in_open", dictionary.cut_in_open});
    codes.push_back({stage, name + ".second_byte", dictionary.second_byte});
    codes.push_back({stage, name + ".cut_after_open", dictionary.cut_after_open});
    codes.push_back({stage, name + ".no_end", dictionary.no_end});
}

// The "/Kids" array steps' codes, which every tree walk answers.
void add_kids_codes(std::vector<StageCode>& codes, const char* stage)
{
    // `stage` is a parameter because the same six constants are entered once for "page-tree" and
    // once for "outline"; the lookup goes by stage and value together, so each stage needs rows of
    // its own.
    const StageCode kids[] = {
        CODE(stage, KIDS_CUT_BEFORE_CLOSE), CODE(stage, KIDS_NOT_REFERENCES),
        CODE(stage, KID_NO_GENERATION),     CODE(stage, KID_CUT_BEFORE_R),
        CODE(stage, KID_NO_R),              CODE(stage, KID_NOT_LISTED),
    };
    codes.insert(codes.end(), std::begin(kids), std::end(kids));
}

// The catalog's codes, which the page tree walk and the outline step
// (open_catalog) answer.
void add_catalog_codes(std::vector<StageCode>& codes, const char* stage)
{
    // Entered under two stages like the codes of the array steps above, so the page has to account
    // for these eight under both "page-tree" and "outline".
    const StageCode catalog[] = {
        CODE(stage, CATALOG_NOT_LISTED),     CODE(stage, CATALOG_NOT_OPENED),
        CODE(stage, CATALOG_NO_DICTIONARY),  CODE(stage, CATALOG_UNENDED),
        CODE(stage, CATALOG_NO_TYPE),        CODE(stage, CATALOG_CUT_AFTER_TYPE),
        CODE(stage, CATALOG_WRONG_TYPE),     CODE(stage, CATALOG_BAD_AFTER_TYPE),
    };
    codes.insert(codes.end(), std::begin(catalog), std::end(catalog));
}

// Every stage the JSON lines name, with the constants its code may be.
std::vector<StageCode> stage_codes()
{
    // A row states that this stage may carry this constant, so one constant may have several rows:
    // PAGE_GENERAL_DATA stands under both "locate" and "decode". The order of rows has no effect,
    // because the tests search the whole table. A code entered under the wrong stage makes the
    // tests demand it in the wrong paragraph and reject it in the right one.
    std::vector<StageCode> codes = {
        // The command line's own checks (cli/messages.h).
        CODE("input", FILE_NO_SUCH_FILE),
        CODE("input", FILE_IS_DIRECTORY),
        CODE("input", FILE_NOT_REGULAR),
        CODE("input", FILE_IS_EMPTY),
        CODE("input", FILE_NO_PDF_BELOW),
        CODE("input", FILE_CANNOT_LIST),
        CODE("input", FILE_SAME_OUTPUT),
        CODE("output", FILE_CANNOT_MAKE_FOLDER),
        CODE("output", FILE_NOT_A_FOLDER),
        // The run's codes (extract/run.h) where the line carries them.
        CODE("load", RUN_CANNOT_OPEN),
        CODE("load", RUN_CANNOT_LOAD),
        CODE("producer", RUN_INFO_NOT_LISTED),
        CODE("producer", RUN_INFO_NOT_OPENED),
        CODE("producer", RUN_PRODUCER_REFUSED),
        CODE("range", RUN_PAGE_OUT_OF_RANGE),
        // The cross-reference reader (pdf/xref_reader.h).
        CODE("xref", XREF_NO_EOF_MARKER),
        CODE("xref", XREF_NO_STARTXREF),
        CODE("xref", XREF_NO_START_OFFSET),
        CODE("xref", XREF_NO_SECTION),
        CODE("xref", XREF_BAD_FIRST_HEADER),
        CODE("xref", XREF_NO_WORK_BLOCK),
        CODE("xref", XREF_NOTHING_AFTER),
        CODE("xref", XREF_NO_TRAILER),
        CODE("xref", XREF_BAD_AFTER_TRAILER),
        CODE("xref", XREF_CUT_AFTER_TRAILER),
        CODE("xref", XREF_NO_TRAILER_DICTIONARY),
        CODE("xref", XREF_IS_STREAM),
        CODE("xref", XREF_TOO_FRAGMENTED),
        CODE("xref", XREF_TRAILER_UNENDED),
        CODE("xref", XREF_PREV_LOOP),
        CODE("xref", XREF_BAD_PREV),
        CODE("xref", XREF_NO_FINAL_BLOCK),
        CODE("xref", ENCRYPTED_DOCUMENT),
        CODE("xref", XREF_FIRST_GROW),
        // The page tree walk (pdf/page_tree.h, pdf/page_boxes.h).
        CODE("page-tree", ROOT_NO_NUMBER),
        CODE("page-tree", ROOT_NO_GENERATION),
        CODE("page-tree", ROOT_CUT_BEFORE_R),
        CODE("page-tree", ROOT_NO_R),
        CODE("page-tree", ROOT_NOT_LISTED),
        CODE("page-tree", ROOT_NOT_OPENED),
        CODE("page-tree", ROOT_NO_DICTIONARY),
        CODE("page-tree", ROOT_UNENDED),
        CODE("page-tree", ROOT_NO_TYPE),
        CODE("page-tree", ROOT_CUT_AFTER_TYPE),
        CODE("page-tree", ROOT_WRONG_TYPE),
        CODE("page-tree", ROOT_BAD_COUNT),
        CODE("page-tree", ROOT_NO_KIDS),
        CODE("page-tree", ROOT_CUT_AFTER_KIDS),
        CODE("page-tree", ROOT_KIDS_NOT_ARRAY),
        CODE("page-tree", WALK_STACK_SHORT),
        CODE("page-tree", WALK_STACK_NO_RESUME),
        CODE("page-tree", WALK_STACK_BAD_STATE),
        CODE("page-tree", PAGE_TREE_BAD_KID),
        CODE("page-tree", PAGE_TREE_NO_WALK_BLOCKS),
        CODE("page-tree", PAGE_TREE_NODE_AGAIN),
        CODE("page-tree", PAGE_LIST_NO_BLOCK),
        CODE("page-tree", PAGE_LIST_CANNOT_GROW),
        CODE("page-tree", PAGE_TREE_NO_PAGES),
        CODE("page-tree", PAGE_LIST_NO_EXACT_BLOCK),
        CODE("page-tree", BOX_CUT_IN_SPACE),
        CODE("page-tree", BOX_CUT_IN_COMMENT),
        // The outline reader and its destination tables (pdf/outlines.h,
        // pdf/named_destinations.h, pdf/reader_rules.h).
        CODE("outline", OUTLINE_NO_PAGE_MAP),
        CODE("outline", OUTLINE_TITLE_CUT),
        CODE("outline", OUTLINE_NO_BLOCK),
        CODE("outline", OUTLINE_CANNOT_GROW),
        CODE("outline", OUTLINE_COLOR_CUT),
        CODE("outline", OUTLINE_BAD_FLAGS),
        CODE("outline", OUTLINE_BAD_COUNT),
        CODE("outline", OUTLINE_COLOR_CUT_AFTER_OPEN),
        CODE("outline", OUTLINE_ITEM_REVISITED),
        CODE("outline", OUTLINE_TOO_COSTLY),
        CODE("outline", REFERENCE_CUT_IN_SPACE),
        CODE("outline", REFERENCE_CUT_IN_COMMENT),
        CODE("outline", REFERENCE_NO_R),
        CODE("outline", REFERENCE_NOT_OPENED),
        CODE("outline", DESTINATION_KEY_CUT),
        CODE("outline", DESTINATION_STACK_SHORT),
        CODE("outline", DESTINATION_STACK_NO_RESUME),
        CODE("outline", DESTINATION_CUT_IN_NAMES),
        CODE("outline", DESTINATION_BAD_KID),
        CODE("outline", DESTINATION_NO_WALK_BLOCKS),
        CODE("outline", DESTINATION_NODE_AGAIN),
        CODE("outline", DESTINATION_NO_TABLE),
        CODE("outline", DESTINATION_TABLE_CANNOT_GROW),
        CODE("outline", DESTINATION_NO_EXACT_TABLE),
        CODE("outline", DESTINATION_NOT_ARRAY),
        CODE("outline", DESTINATION_KEY_NOT_STRING),
        CODE("outline", DESTINATION_UNENDED),
        CODE("outline", DESTINATION_NO_NAMES),
        CODE("outline", DESTINATION_NO_D),
        CODE("outline", DESTINATION_CUT_IN_SPACE),
        CODE("outline", DESTINATION_CUT_IN_COMMENT),
        CODE("outline", DESTINATION_KIDS_NOT_ARRAY),
        CODE("outline", DESTINATION_BAD_KEY),
        CODE("outline", DESTS_NO_GENERATION),
        CODE("outline", DESTS_BAD_AFTER_KEY),
        CODE("outline", DESTS_CUT_BEFORE_R),
        CODE("outline", DESTS_CUT_IN_COMMENT),
        CODE("outline", DESTS_NO_R),
        CODE("outline", DESTINATION_VALUE_CUT),
        CODE("outline", DESTINATION_VALUE_BROKEN),
        CODE("outline", DESTINATION_NOT_OPENED),
        CODE("outline", DESTINATION_VALUE_UNKNOWN),
        // The general reader's refusal of a file (general/general_reader.h).
        CODE("general", GENERAL_FILE_UNREADABLE),
        CODE("general", GENERAL_NOT_A_PDF),
        CODE("general", GENERAL_DAMAGED),
        CODE("general", GENERAL_PASSWORD_NEEDED),
        CODE("general", GENERAL_WRONG_PASSWORD),
        CODE("general", GENERAL_UNSUPPORTED),
        CODE("general", GENERAL_PAGE_TREE),
        CODE("general", GENERAL_NO_SUCH_PAGE),
        CODE("general", GENERAL_PAGE_CONTENT),
        CODE("general", GENERAL_IMAGE_UNSUPPORTED),
        CODE("general", GENERAL_IMAGE_DATA),
        CODE("general", GENERAL_IMAGE_TOO_LARGE),
        CODE("general", GENERAL_OUTLINES),
        CODE("general", GENERAL_NO_MEMORY),
        CODE("general", GENERAL_INTERNAL),
        CODE("general", GENERAL_IMAGE_PARTIAL),
        CODE("general", GENERAL_CONTENT_BUDGET),
        CODE("general", GENERAL_READER_STOPPED),
        // A page: the locator (extract/image_locator.h).
        CODE("locate", LOCATE_NO_PAGE_LINE),
        CODE("locate", LOCATE_PAGE_NOT_LISTED),
        CODE("locate", LOCATE_PAGE_OUTSIDE),
        CODE("locate", LOCATE_PAGE_HEAD_DIFFERS),
        CODE("locate", LOCATE_NO_ROOM_FOR_RESOURCES),
        CODE("locate", LOCATE_RESOURCES_DIFFER),
        CODE("locate", LOCATE_NO_ROOM_FOR_PROCSET),
        CODE("locate", LOCATE_PROCSET_DIFFERS),
        CODE("locate", LOCATE_MEDIA_BOX_CUT),
        CODE("locate", LOCATE_NO_ROOM_FOR_CONTENTS),
        CODE("locate", LOCATE_CONTENTS_DIFFER),
        CODE("locate", LOCATE_CONTENTS_NOT_NEXT),
        CODE("locate", LOCATE_NO_ROOM_FOR_ENDING),
        CODE("locate", LOCATE_NO_ENDING_MATCHES),
        CODE("locate", LOCATE_IMAGE_NOT_LISTED),
        CODE("locate", LOCATE_IMAGE_OUTSIDE),
        CODE("locate", LOCATE_IMAGE_HEAD_DIFFERS),
        CODE("locate", LOCATE_NO_ROOM_FOR_HEIGHT),
        CODE("locate", LOCATE_HEIGHT_DIFFERS),
        CODE("locate", LOCATE_NO_ROOM_FOR_BITS),
        CODE("locate", LOCATE_BITS_DIFFER),
        CODE("locate", LOCATE_NO_ROOM_FOR_FILTER),
        CODE("locate", LOCATE_FILTER_UNKNOWN),
        CODE("locate", LOCATE_COLOUR_SPACE_UNKNOWN),
        CODE("locate", LOCATE_NO_LENGTH),
        CODE("locate", LOCATE_NO_ROOM_FOR_STREAM),
        CODE("locate", LOCATE_STREAM_DIFFERS),
        CODE("locate", LOCATE_DATA_PAST_END),
        CODE("locate", LOCATE_NO_MEMORY),
        CODE("locate", LOCATE_NEGATIVE_LENGTH),
        CODE("locate", LOCATE_EMPTY_STREAM),
        CODE("locate", LOCATE_LENGTH_NOT_AT_END),
        // The general reader's pages (extract/page_stages.h): listing them
        // locates, converting them decodes.
        CODE("locate", PAGE_GENERAL_NO_IMAGE),
        CODE("locate", PAGE_GENERAL_CONTENT),
        CODE("locate", PAGE_GENERAL_UNSUPPORTED),
        CODE("locate", PAGE_GENERAL_DATA),
        CODE("locate", PAGE_GENERAL_TOO_LARGE),
        CODE("locate", PAGE_GENERAL_NO_MEMORY),
        CODE("locate", PAGE_GENERAL_INTERNAL),
        CODE("locate", PAGE_GENERAL_FORMS_TOO_DEEP),
        CODE("locate", PAGE_GENERAL_CONTENT_BUDGET),
        CODE("decode", PAGE_GENERAL_CONTENT),
        CODE("decode", PAGE_GENERAL_UNSUPPORTED),
        CODE("decode", PAGE_GENERAL_DATA),
        CODE("decode", PAGE_GENERAL_TOO_LARGE),
        CODE("decode", PAGE_GENERAL_NO_MEMORY),
        CODE("decode", PAGE_GENERAL_INTERNAL),
        CODE("decode", PAGE_GENERAL_PARTIAL),
        // The Flate decoder (extract/inflate.h) and the decode schedule.
        CODE("decode", INFLATE_NO_STATE),
        CODE("decode", INFLATE_NO_INPUT_CHUNK),
        CODE("decode", INFLATE_NO_OUTPUT_CHUNK),
        CODE("decode", INFLATE_FEED_FAILED),
        CODE("decode", INFLATE_CUT_SHORT),
        CODE("decode", PAGE_NO_DECODE_BUFFER),
        CODE("decode", PAGE_DATA_FAR_TOO_SHORT),
        // The image writers (extract/bitmap_writer.h) and the driver's own.
        CODE("write", BMP_NO_MEMORY_GRAY_1),
        CODE("write", BMP_NO_MEMORY_GRAY_2),
        CODE("write", BMP_NO_MEMORY_GRAY_4),
        CODE("write", BMP_NO_MEMORY_GRAY_8),
        CODE("write", BMP_NO_MEMORY_RGB_1),
        CODE("write", BMP_NO_MEMORY_RGB_2),
        CODE("write", BMP_NO_MEMORY_RGB_4),
        CODE("write", BMP_NO_MEMORY_RGB_8),
        CODE("write", BMP_CANNOT_CREATE),
        CODE("write", BMP_CANNOT_WRITE),
        CODE("write", BMP_UNSUPPORTED_DEPTH),
        CODE("write", BMP_BAD_SIZE),
        CODE("write", BMP_TOO_LARGE),
        CODE("write", PAGE_JPEG_CANNOT_CREATE),
        CODE("write", PAGE_JPEG_CANNOT_WRITE),
        CODE("write", PAGE_NAME_TOO_LONG),
        CODE("write", PAGE_NAME_TAKEN),
        CODE("write", PAGE_NAME_EXISTS),
    };
    // Codes that come in structs or are shared between stages are appended after the list, since
    // the list itself takes only single named constants.
    add_entry_codes(codes, "xref", "XREF_FIRST_ENTRY", XREF_FIRST_ENTRY);
    add_merge_codes(codes, "xref", "XREF_NEWEST_LATER", XREF_NEWEST_LATER);
    add_merge_codes(codes, "xref", "XREF_OLDER", XREF_OLDER);
    add_catalog_codes(codes, "page-tree");
    add_kids_codes(codes, "page-tree");
    // The second entry of the catalog and array codes is needed even though "page-tree" already
    // has them: stage_has would otherwise not find them for an "outline" paragraph.
    add_catalog_codes(codes, "outline");
    add_kids_codes(codes, "outline");
    add_dictionary_codes(codes, "outline", "VALUE_DICTIONARY_CODES", VALUE_DICTIONARY_CODES);
    return codes;
}

#undef CODE

// The code constants of the headers behind the stages whose every code the
// page lists, that no line of the command line carries: the table leaves
// them out, for the reason given.
const std::map<std::string, std::string>& left_out()
{
    // The key has to be the exact identifier in the header. The reason is for the reader only; no
    // test looks at it. A name that is in none of CODE_HEADERS fails the last test, so an entry
    // must go when its constant goes.
    static const std::map<std::string, std::string> names = {
        {"RUN_BROKEN_XREF", "the line carries the cross-reference reader's own code"},
        {"RUN_BROKEN_PAGE_TREE", "the line carries the page tree or outline reader's own code"},
        {"RUN_PAGES_FAILED", "each failed page has a line of its own, with its code"},
        {"RUN_STOPPED", "only the Windows program stops a run; the command line never does"},
        {"RUN_GENERAL_REFUSED", "the line carries the general reader's own code"},
        {"GENERAL_STAGE_PASSWORD_NEEDED", "extract/'s name of GENERAL_PASSWORD_NEEDED, listed"},
        {"GENERAL_STAGE_WRONG_PASSWORD", "extract/'s name of GENERAL_WRONG_PASSWORD, listed"},
        {"INFLATE_TOO_SMALL", "decode_flate_page answers PAGE_NO_DECODE_BUFFER for it"},
        {"PNG_UNAVAILABLE", "the command line refuses --png where there is no PNG writer"},
    };
    // The map is a function static, so it is built once and the reference stays valid through the
    // many calls the header check makes.
    return names;
}

// The headers whose code constants the table must hold (or leave out).
const char* const CODE_HEADERS[] = {
    "cli/messages.h",         "extract/run.h",           "extract/page_stages.h",
    "extract/image_locator.h", "extract/inflate.h",      "extract/bitmap_writer.h",
    "extract/png_writer.h",
};

// One tagged paragraph of the CODES section.
struct Paragraph {
    // Kept unparsed so that a failure can be traced to the paragraph as it stands in the page.
    std::string tag;                  // the tag line as written
    // Empty when the tag could not be read; codes_section then also reports a problem.
    std::vector<std::string> stages;  // the stages it names
    // Negative values in the order they are written. They are filled in when the paragraph ends,
    // not when its tag is read, and may stay empty only if `own_code` is set.
    std::vector<int> codes;           // every code it lists, ranges expanded
    // Exempts the stages from having every constant listed. The codes the paragraph does name must
    // still be constants of those stages.
    bool own_code;                    // it stands for its stages' other codes too
};

// Strips spaces and tabs only. For " outline " the first kept index is 1 and the last is 7, so
// seven characters are returned.
std::string trimmed(const std::string& text)
{
    std::size_t first = text.find_first_not_of(" \t");
    // Text that is empty or all blanks has to leave here, because substr throws when its start is
    // npos.
    if (first == std::string::npos)
        return std::string();
    std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The stages of a tag line: ".BR page\-tree ", " outline :" names
// "page-tree" and "outline". Empty when the line is no such tag.
std::vector<std::string> tag_stages(const std::string& line)
{
    std::string text;
    // compare() cuts its count to the length of the line, so a line shorter than the macro name
    // just compares unequal.
    if (line.compare(0, 4, ".BR ") == 0)
        text = line.substr(4);
    else if (line.compare(0, 3, ".B ") == 0)
        text = line.substr(3);
    else
        return {};
    // Quotes only group macro arguments, so dropping them leaves `page\-tree ,  outline :` from
    // the example above, with the comma as the separator.
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    // The search resumes at the hyphen just written. Each pass shortens the text by one character,
    // so the loop ends.
    for (std::size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at))
        text.replace(at, 2, "-");
    text = trimmed(text);
    // The closing colon is what marks a line as a stage tag. The test for empty text comes first
    // because back() needs at least one character.
    if (text.empty() || text.back() != ':')
        return {};
    // With the colon gone, `page-tree ,  outline ` splits at the comma, and trimming each piece
    // removes the blanks that were around the quotes. A tag of nothing but a colon gives no piece
    // at all, and so an empty list.
    text.pop_back();
    std::vector<std::string> stages;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ','))
        stages.push_back(trimmed(part));
    return stages;
}

// The codes of a paragraph's text: each "\-N", and for "\-N to \-M" every
// code from N to M. `problem` receives what cannot be read.
std::vector<int> listed_codes(const std::string& text, std::string& problem)
{
    // The backslash is part of the pattern, so a number after a bare hyphen is not taken for a
    // code. Only the digits are captured; the sign is put back when the value is formed.
    static const std::regex code("\\\\-([0-9]+)");
    std::vector<int> codes;
    // npos means that no code has been read yet, which also keeps codes.back() below from being
    // called on an empty vector.
    std::size_t previous_end = std::string::npos;
    for (std::sregex_iterator it(text.begin(), text.end(), code), end; it != end; ++it) {
        const std::smatch& match = *it;
        int value = -std::atoi(match[1].str().c_str());
        std::size_t begin = static_cast<std::size_t>(match.position(0));
        // Only the exact text " to " between two neighbouring codes makes a range; a comma or any
        // other word leaves them as two single codes. A range broken across lines still matches,
        // because codes_section joins lines with one space.
        if (previous_end != std::string::npos &&
            text.compare(previous_end, begin - previous_end, " to ") == 0) {
            // The start of the range was stored on the previous pass, so only the rest is added.
            // For "\-11 to \-14", `from` is -11 and `value` is -14, and the loop appends -12, -13
            // and -14.
            int from = codes.back();
            // Codes are negative, so a proper range goes to a smaller number. For one written the
            // other way, such as "\-14 to \-11", the problem is noted and the loop below adds
            // nothing, since -15 is already below -11.
            if (value >= from)
                problem += "a range that does not run down: " + match.str() + "; ";
            for (int v = from - 1; v >= value; --v)
                codes.push_back(v);
        } else {
            codes.push_back(value);
        }
        // Marks where the text between this code and the next one begins.
        previous_end = begin + static_cast<std::size_t>(match.length(0));
    }
    return codes;
}

// The tagged paragraphs of the CODES section of the page `page`.
std::vector<Paragraph> codes_section(const std::string& page, std::string& problem)
{
    // A single pass over the lines with three flags: `inside` is set from the CODES heading on,
    // `tag_next` holds for the one line after a .TP, and `in_paragraph` means that `text` is being
    // gathered for the last element of `paragraphs`.
    std::vector<Paragraph> paragraphs;
    std::istringstream lines(page);
    std::string line;
    bool inside = false;
    bool in_paragraph = false;
    bool tag_next = false;
    std::string text;
    // Closes the open paragraph, if there is one, and resets the gathered text. Calling it with
    // none open does no harm, so it can run at each .TP and .PP and once more after the loop.
    auto finish = [&]() {
        if (in_paragraph) {
            paragraphs.back().codes = listed_codes(text, problem);
            // The phrase is found even when the page breaks the line between its two words,
            // because the gathered lines are joined with a space.
            paragraphs.back().own_code = text.find("own code") != std::string::npos;
        }
        in_paragraph = false;
        text.clear();
    };
    while (std::getline(lines, line)) {
        // getline leaves the carriage return of a CRLF line end in place, and the exact
        // comparisons with ".TP" and ".SH CODES" would then fail.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 4, ".SH ") == 0) {
            // The heading after CODES ends the search. `inside` is left true on this way out,
            // which the check after the loop relies on.
            if (inside)
                break;
            inside = line == ".SH CODES";
            continue;
        }
        if (!inside)
            continue;
        // Comes before the macro tests because the line after .TP is the tag whatever it holds. It
        // is not added to `text`, so a number in a tag is not read as a code.
        if (tag_next) {
            tag_next = false;
            Paragraph paragraph{line, tag_stages(line), {}, false};
            // A paragraph with an unreadable tag is still added. Its text is then kept apart from
            // the paragraph before it, while the noted problem makes SetUp report the line.
            if (paragraph.stages.empty())
                problem += "a tag line that names no stage: " + line + "; ";
            paragraphs.push_back(paragraph);
            in_paragraph = true;
            continue;
        }
        // A .PP ends the tagged paragraph without starting another, so plain prose after the list
        // is skipped and its numbers are not credited to the last stage.
        if (line == ".TP" || line == ".PP") {
            finish();
            tag_next = line == ".TP";
            continue;
        }
        // Lines with other macros are taken in as they stand, so codes on a font macro's line are
        // read as well.
        if (in_paragraph)
            text += line + " ";
    }
    // The last paragraph has no .TP or .PP after it; without this call its codes would stay empty.
    finish();
    // Once the section has been found `inside` is never cleared, so this speaks only when no line
    // was exactly ".SH CODES".
    if (!inside && paragraphs.empty())
        problem += "no CODES section; ";
    return paragraphs;
}

// The negative `const int` constants of the header at `path` below the
// source tree, by name.
std::map<std::string, int> header_codes(const std::string& path)
{
    // Matches only a definition that starts its line and gives a literal negative number. Zero,
    // positive, indented and computed constants are passed over, so a code written in one of those
    // forms is not seen by the header check.
    static const std::regex constant("^const int ([A-Z0-9_]+) = (-[0-9]+);");
    std::map<std::string, int> codes;
    bool ok = false;
    std::string text = fixture::read_file(fixture::source_path({path}), &ok);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns a map.
    EXPECT_TRUE(ok) << path << " cannot be read";
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_search(line, match, constant))
            codes[match[1].str()] = std::atoi(match[2].str().c_str());
    }
    return codes;
}

// Sets the two sides of the comparison next to each other for each test: `paragraphs_`, parsed
// from the page, and `table_`, built from the compiled constants. The tests only read them, and
// each test gets a fresh pair.
class CodeList : public ::testing::Test {
protected:
    void SetUp() override
    {
        bool ok = false;
        std::string page = fixture::read_file(VEXLOR_MANUAL_PAGE, &ok);
        // A fatal failure in SetUp keeps the test body from running, so an unreadable page gives
        // this one message and not a failure for every code.
        ASSERT_TRUE(ok) << VEXLOR_MANUAL_PAGE << " cannot be read";
        std::string problem;
        paragraphs_ = codes_section(page, problem);
        // Not fatal, so the paragraphs that could be read are still checked and their faults show
        // in the same run.
        EXPECT_EQ(problem, "");
        // Fatal because the tests that loop over the paragraphs would have nothing to check with
        // an empty list.
        ASSERT_FALSE(paragraphs_.empty()) << "the CODES section has no tagged paragraph";
        table_ = stage_codes();
    }

    // Whether stage `stage` has a constant of value `value`.
    bool stage_has(const std::string& stage, int value) const
    {
        // Compares by number and not by name, since the page gives only numbers; constants of one
        // stage that share a value are all satisfied by one mention.
        for (const StageCode& code : table_)
            if (code.stage == stage && code.value == value)
                return true;
        return false;
    }

    std::set<std::string> table_stages() const
    {
        // The set folds the many rows of a stage into one name, so count() answers 0 or 1.
        std::set<std::string> stages;
        for (const StageCode& code : table_)
            stages.insert(code.stage);
        return stages;
    }

    std::vector<Paragraph> paragraphs_;
    std::vector<StageCode> table_;
};

TEST_F(CodeList, ThePageTellsEveryStageOfTheTableAndNoOther)
{
    // Gathered in the first loop so that the second can check the other direction: the first finds
    // stages that only the page has, the second those that only the table has.
    std::set<std::string> on_page;
    for (const Paragraph& paragraph : paragraphs_) {
        SCOPED_TRACE(paragraph.tag);
        for (const std::string& stage : paragraph.stages) {
            EXPECT_EQ(table_stages().count(stage), 1u) << "a stage the table does not know: "
                                                       << stage;
            // An unknown stage is added too, which does not matter below, where only the table's
            // stages are looked up.
            on_page.insert(stage);
        }
    }
    for (const std::string& stage : table_stages()) {
        SCOPED_TRACE(stage);
        EXPECT_EQ(on_page.count(stage), 1u) << "a stage the page does not tell";
    }
}

TEST_F(CodeList, EveryCodeThePageListsIsANamedConstantOfItsStage)
{
    for (const Paragraph& paragraph : paragraphs_) {
        SCOPED_TRACE(paragraph.tag);
        // A paragraph without any number is accepted only if it refers to the reader's "own code";
        // otherwise its codes were probably written in a form listed_codes does not read.
        EXPECT_FALSE(paragraph.codes.empty() && !paragraph.own_code)
            << "a paragraph that lists no code";
        for (int code : paragraph.codes) {
            bool found = false;
            // One stage of the tag is enough. Under a tag of "page-tree" and "outline", a code
            // that only the outline can carry still passes.
            for (const std::string& stage : paragraph.stages)
                found = found || stage_has(stage, code);
            EXPECT_TRUE(found) << code << " is no named constant of the paragraph's stages";
        }
    }
}

TEST_F(CodeList, EveryConstantOfAStageThePageListsWhollyIsListed)
{
    // Both collections are completed over all paragraphs before any constant is checked, because a
    // stage may have several paragraphs and its "own code" one may come last.
    std::set<std::string> own_code;
    std::map<std::string, std::set<int>> listed;
    for (const Paragraph& paragraph : paragraphs_)
        for (const std::string& stage : paragraph.stages) {
            if (paragraph.own_code)
                own_code.insert(stage);
            // A code counts for every stage in the tag, and the lists of several paragraphs about
            // one stage add up.
            listed[stage].insert(paragraph.codes.begin(), paragraph.codes.end());
        }
    int checked = 0;
    for (const StageCode& code : table_) {
        // One "own code" paragraph exempts the whole stage, including the constants its other
        // paragraphs would be expected to list.
        if (own_code.count(code.stage) != 0)
            continue;
        SCOPED_TRACE(code.stage + ": " + code.name);
        // A stage without a paragraph gets an empty set from operator[], so its constants are
        // reported as not listed.
        EXPECT_EQ(listed[code.stage].count(code.value), 1u)
            << code.value << " is not listed for its stage";
        ++checked;
    }
    // Guards against a pass that checked nothing: if every stage were exempt, the loop above would
    // skip all its rows.
    EXPECT_GT(checked, 0) << "every stage has an \"own code\" paragraph";
}

TEST_F(CodeList, TheHeadersHoldNoCodeTheTableMisses)
{
    // Records which exemptions were actually met in a header, for the check after the loop.
    std::set<std::string> seen_left_out;
    for (const char* header : CODE_HEADERS) {
        SCOPED_TRACE(header);
        std::map<std::string, int> codes = header_codes(header);
        // An empty map would let the loop below pass without a single comparison, for example
        // after the headers changed the form of their definitions.
        EXPECT_FALSE(codes.empty()) << "no code constant read";
        for (const auto& entry : codes) {
            SCOPED_TRACE(entry.first);
            // Exemptions are looked up first, so a name in left_out() is not compared with the
            // table even if it has a row there.
            if (left_out().count(entry.first) != 0) {
                seen_left_out.insert(entry.first);
                continue;
            }
            bool found = false;
            // Runs through the whole table without stopping at the first hit, because a constant
            // may have a row under more than one stage and each is compared.
            for (const StageCode& code : table_) {
                if (code.name != entry.first)
                    continue;
                found = true;
                // Sets the value the compiler saw against the number parsed from the header's
                // text, so it also shows when the header read from the source tree is not the one
                // compiled in.
                EXPECT_EQ(code.value, entry.second) << "the header's number differs";
            }
            EXPECT_TRUE(found) << "a code of no stage of the table (nor left out)";
        }
    }
    // The reverse check: an exemption whose constant was renamed or removed fails here and does
    // not linger unnoticed.
    for (const auto& entry : left_out()) {
        SCOPED_TRACE(entry.first);
        EXPECT_EQ(seen_left_out.count(entry.first), 1u) << "left out, but in no header read";
    }
}

}  // namespace
