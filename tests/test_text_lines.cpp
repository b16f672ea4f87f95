// Tests of the line reader over the XrefText and the PageList: the Nth
// line, the line count and the line of an object, with the boundary rows
// (empty text, last line without a line feed, index one past the end); and
// the indexes, whose answers are held to the scans' on hostile texts and on
// the texts the reader makes of fixture books, the sample book, the broken
// files and the fuzz corpus.
#include "pdf/text_lines.h"

#include "extract/image_locator.h"
#include "extract/run.h"
#include "pdf/outlines.h"
#include "pdf/open_document.h"
#include "pdf/page_tree.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"
#include "tests/support/line_index.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_document.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using fixture::count_lines;
using fixture::find_indexed_line;
using fixture::index_lines;
using fixture::LineIndex;
using fixture::scan_line_count;

std::vector<Byte> bytes_of(const std::string& text)
{
    return std::vector<Byte>(text.begin(), text.end());
}

TEST(TextLines, FindLineAndCount)
{
    struct Row {
        const char* what;
        std::string text;
        int index;
        const char* line;   // null: no such line
        int count;
    };
    const Row rows[] = {
        {"empty text", "", 0, nullptr, 0},
        {"negative index", "3 0\n", -1, nullptr, 1},
        {"first line", "3 0\n7 0\n", 0, "3 0", 2},
        {"last line", "3 0\n7 0\n", 1, "7 0", 2},
        {"one past the last line", "3 0\n7 0\n", 2, nullptr, 2},
        {"last line without a line feed", "3 0\n7 0", 1, "7 0", 2},
        {"empty line", "3 0\n\n7 0\n", 1, "", 3},
        {"lone line feed", "\n", 0, "", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<Byte> block = bytes_of(row.text);
        const Byte* begin = block.data();
        const Byte* end = begin + block.size();
        const Byte* line_begin = nullptr;
        const Byte* line_end = nullptr;
        bool found = find_line(begin, end, row.index, line_begin, line_end);
        EXPECT_EQ(found, row.line != nullptr);
        if (found && row.line != nullptr) {
            EXPECT_EQ(std::string(line_begin, line_end), row.line);
        }
        EXPECT_EQ(count_lines(begin, end), row.count);
    }
}

TEST(TextLines, FindObjectLine)
{
    const std::string text = "0 0 65535 f\n1 15 0 n\n12 712 0 n\n";
    struct Row {
        const char* what;
        std::string text;
        int number;
        int code;
        const char* line;
    };
    const Row rows[] = {
        {"first line", text, 0, 0, "0 0 65535 f"},
        {"last line", text, 12, 0, "12 712 0 n"},
        {"absent between lines", text, 5, OBJECT_LINE_NOT_FOUND, nullptr},
        {"a prefix is not the number", text, 1234, OBJECT_LINE_NOT_FOUND, nullptr},
        {"negative number", text, -1, OBJECT_LINE_NOT_FOUND, nullptr},
        {"empty text", "", 0, OBJECT_LINE_NOT_FOUND, nullptr},
        {"matching last line without a line feed", "1 10 0 n\n5 100 0 n", 5, 0, "5 100 0 n"},
        {"unended line before the number", "1 10 0 n", 5, OBJECT_LINE_UNENDED, nullptr},
        {"first matching line wins", "3 1 0 n\n3 2 0 n\n", 3, 0, "3 1 0 n"},
        {"line without a number first", "x 1 0 n\n5 100 0 n\n", 5, OBJECT_LINE_NOT_FOUND,
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<Byte> block = bytes_of(row.text);
        const Byte* begin = block.data();
        const Byte* line_begin = nullptr;
        const Byte* line_end = nullptr;
        int code = find_object_line(begin, begin + block.size(), row.number, line_begin, line_end);
        EXPECT_EQ(code, row.code);
        if (code == 0 && row.line != nullptr) {
            EXPECT_EQ(std::string(line_begin, line_end), row.line);
        }
    }
}

TEST(TextLines, FindLastLine)
{
    struct Row {
        const char* what;
        std::string text;
        const char* line;   // null: none
    };
    const Row rows[] = {
        {"empty text", "", nullptr},
        {"one line", "3 0\n", "3 0"},
        {"two lines", "3 0\n7 0\n", "7 0"},
        {"last line without a line feed", "3 0\n7 0", "7 0"},
        {"empty last line", "3 0\n\n", ""},
        {"lone line feed", "\n", ""},
        {"no line feed at all", "7", "7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<Byte> block = bytes_of(row.text);
        const Byte* begin = block.data();
        const Byte* end = begin + block.size();
        const Byte* line_begin = nullptr;
        const Byte* line_end = nullptr;
        bool found = find_last_line(begin, end, line_begin, line_end);
        ASSERT_EQ(found, row.line != nullptr);
        if (found) {
            EXPECT_EQ(std::string(line_begin, line_end), row.line);
            // The line next_line gives last.
            const Byte* p = begin;
            const Byte* b = nullptr;
            const Byte* e = nullptr;
            const Byte* last_b = nullptr;
            const Byte* last_e = nullptr;
            while (next_line(p, end, b, e)) {
                last_b = b;
                last_e = e;
            }
            EXPECT_EQ(line_begin, last_b);
            EXPECT_EQ(line_end, last_e);
        }
    }
}

// ---- Indexes against the scans ---------------------------------------------------------

// What one look-up of an object answers: the code and the line as offsets
// from the text's start (-1 when not delivered); and what
// lookup_object_offset answers.
struct ObjectAnswer {
    int code;
    long line_begin;
    long line_end;
    int offset;
};

bool operator==(const ObjectAnswer& a, const ObjectAnswer& b)
{
    return a.code == b.code && a.line_begin == b.line_begin && a.line_end == b.line_end &&
           a.offset == b.offset;
}

std::ostream& operator<<(std::ostream& out, const ObjectAnswer& a)
{
    return out << "{code " << a.code << ", line " << a.line_begin << ".." << a.line_end
               << ", offset " << a.offset << "}";
}

long offset_in(const Byte* begin, const Byte* at)
{
    return at == nullptr ? -1 : static_cast<long>(at - begin);
}

// find_object_line's answer (through `index` when given), or with `scan`
// the scan's.
ObjectAnswer object_answer(const Byte* begin, const Byte* end, int number, bool scan,
                           const ObjectLineIndex* index = nullptr)
{
    ObjectAnswer answer = {};
    const Byte* line_begin = nullptr;
    const Byte* line_end = nullptr;
    answer.code = scan ? scan_for_object_line(begin, end, number, line_begin, line_end)
                       : find_object_line(begin, end, number, line_begin, line_end, index);
    answer.line_begin = offset_in(begin, line_begin);
    answer.line_end = offset_in(begin, line_end);
    answer.offset = lookup_object_offset(begin, end, number, scan ? nullptr : index);
    return answer;
}

// The object numbers worth asking a text about: every number a line starts
// with and its neighbours, and the numbers at the ends of the range.
std::vector<int> numbers_to_ask(const Byte* begin, const Byte* end)
{
    std::set<long long> numbers = {0, 1, 2, -1, INT_MIN, INT_MAX, INT_MAX - 1};
    const Byte* p = begin;
    const Byte* line_begin = nullptr;
    const Byte* line_end = nullptr;
    while (next_line(p, end, line_begin, line_end)) {
        long long value = 0;
        for (const Byte* d = line_begin; d < line_end && *d >= '0' && *d <= '9' && value <= INT_MAX;
             ++d)
            value = value * 10 + (*d - '0');
        for (long long near = value - 1; near <= value + 1; ++near)
            if (near >= INT_MIN && near <= INT_MAX)
                numbers.insert(near);
    }
    return std::vector<int>(numbers.begin(), numbers.end());
}

// Indexes the text [begin, end) for object look-ups into `index` and holds
// every answer through it to the scans' (those given before the index
// existed, and those of the scan routine beside it). Answers whether an
// index was built.
bool compare_object_lines(const Byte* begin, const Byte* end, ObjectLineIndex& index)
{
    std::vector<int> numbers = numbers_to_ask(begin, end);
    std::vector<ObjectAnswer> before;
    for (int number : numbers)
        before.push_back(object_answer(begin, end, number, true));
    for (std::size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(object_answer(begin, end, numbers[i], false), before[i])
            << "object " << numbers[i] << " without an index";
    LineIndexAnswer indexed = index_object_lines(begin, end, index);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(object_answer(begin, end, numbers[i], false, &index), before[i])
            << "object " << numbers[i];
        EXPECT_EQ(object_answer(begin, end, numbers[i], true), before[i])
            << "object " << numbers[i] << ", the scan beside the index";
    }
    return indexed == LINE_INDEX_BUILT;
}

// What find_indexed_line and count_lines answer for line `index` through
// `lines` (when given), or with `scan` what find_line and scan_line_count
// answer, as text.
std::string line_answer(const Byte* begin, const Byte* end, int index, bool scan,
                        const LineIndex* lines = nullptr)
{
    const Byte* line_begin = nullptr;
    const Byte* line_end = nullptr;
    bool found = scan ? find_line(begin, end, index, line_begin, line_end)
                      : find_indexed_line(begin, end, index, line_begin, line_end, lines);
    int count = scan ? scan_line_count(begin, end) : count_lines(begin, end, lines);
    if (!found)
        return "none, " + std::to_string(count) + " lines";
    return std::to_string(offset_in(begin, line_begin)) + ".." +
           std::to_string(offset_in(begin, line_end)) + ", " + std::to_string(count) + " lines";
}

// Indexes the text [begin, end) for line look-ups into `lines` and holds
// every answer through it (every line, one before the first and two past
// the last, the ends of the range) to the scans'. Answers whether an index
// was built.
bool compare_lines(const Byte* begin, const Byte* end, LineIndex& lines)
{
    std::vector<int> indexes = {INT_MIN, -2, -1, INT_MAX};
    int count = scan_line_count(begin, end);
    for (int i = 0; i <= count + 1; ++i)
        indexes.push_back(i);
    std::vector<std::string> before;
    for (int index : indexes)
        before.push_back(line_answer(begin, end, index, true));
    LineIndexAnswer indexed = index_lines(begin, end, lines);
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        EXPECT_EQ(line_answer(begin, end, indexes[i], false, &lines), before[i])
            << "line " << indexes[i];
        EXPECT_EQ(line_answer(begin, end, indexes[i], true), before[i])
            << "line " << indexes[i] << ", the scan beside the index";
    }
    return indexed == LINE_INDEX_BUILT;
}

// A heap block holding `text`, freed with the value.
struct HeapText {
    explicit HeapText(const std::string& text)
        : begin(static_cast<Byte*>(heap_alloc(text.size()))), end(begin + text.size())
    {
        if (!text.empty())
            std::memcpy(begin, text.data(), text.size());
    }
    ~HeapText() { heap_free(begin); }
    HeapText(const HeapText&) = delete;
    HeapText& operator=(const HeapText&) = delete;
    Byte* begin;
    Byte* end;
};

// Texts no reader makes, but a look-up must answer as the scan does: no
// number, a number the scan reads across a line end, lines out of order,
// numbers too large, an unended last line.
TEST(LineIndexes, AnswerAsTheScansOnHostileTexts)
{
    struct Row {
        const char* what;
        std::string text;
        bool object_index;   // the object index is built (the numbers ascend)
    };
    const Row rows[] = {
        {"empty text", "", true},
        {"one line", "0 0 65535 f\n", true},
        {"last line without a line feed", "0 0 65535 f\n3 15 0 n", true},
        {"lone number without a line feed", "7", true},
        {"a line without a number", "1 10 0 n\nx 20 0 n\n5 30 0 n\n", true},
        {"the first line without a number", "x\n5 30 0 n\n", true},
        {"empty lines: the scan reads across them", "1 10 0 n\n\n\n4 40 0 n\n", true},
        {"a comment line", "1 10 0 n\n% note\n4 40 0 n\n", true},
        {"a number ending at the text's end", "1 10 0 n\n12", true},
        {"a line of white space only at the end", "1 10 0 n\n   ", true},
        {"a number too large", "1 10 0 n\n99999999999 2 0 n\n3 30 0 n\n", true},
        {"the largest number", "1 10 0 n\n2147483647 20 0 n\n", true},
        {"a line without its offset", "1 10 0 n\n2\n3 30 0 n\n", true},
        {"a line without its generation", "1 10 0 n\n2 20\n3 30 0 n\n", true},
        {"the same number twice", "3 1 0 n\n3 2 0 n\n4 1 0 n\n", true},
        {"numbers descending", "5 50 0 n\n3 30 0 n\n", false},
        {"lone line feeds", "\n\n", true},
        {"a number followed by a letter", "1 10 0 n\n2x 20 0 n\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HeapText text(row.text);
        long live = heap_live_blocks();
        {
            ObjectLineIndex objects;
            LineIndex lines;
            EXPECT_EQ(compare_object_lines(text.begin, text.end, objects), row.object_index);
            EXPECT_TRUE(compare_lines(text.begin, text.end, lines));
        }
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

// An index is consulted only for the span it was built for, and an index
// that holds one text takes no other; two texts keep two indexes side by
// side (two documents open at once); without the optional memory nothing
// is built and the scans answer.
TEST(LineIndexes, ServeOnlyTheirOwnSpanAndAreOptional)
{
    HeapText first("1 10 0 n\n2 20 0 n\n");
    HeapText second("1 11 0 n\n2 21 0 n\n");
    long live = heap_live_blocks();
    {
        ObjectLineIndex objects;
        EXPECT_EQ(index_object_lines(first.begin, first.end, objects), LINE_INDEX_BUILT);
        EXPECT_EQ(index_object_lines(first.begin, first.end, objects), LINE_INDEX_PRESENT);
        EXPECT_EQ(index_object_lines(second.begin, second.end, objects), LINE_INDEX_NONE);
        EXPECT_EQ(lookup_object_offset(second.begin, second.end, 2, &objects), 21);
        EXPECT_EQ(lookup_object_offset(first.begin, first.end - 1, 2, &objects), 20);
        EXPECT_EQ(lookup_object_offset(first.begin, first.end, 2, &objects), 20);
        LineIndex lines;
        EXPECT_EQ(index_lines(first.begin, first.end, lines), LINE_INDEX_BUILT);
        EXPECT_EQ(index_lines(first.begin, first.end, lines), LINE_INDEX_PRESENT);
        EXPECT_EQ(index_lines(second.begin, second.end, lines), LINE_INDEX_NONE);
        EXPECT_EQ(count_lines(second.begin + 9, second.end, &lines), 1);
        EXPECT_EQ(count_lines(first.begin, first.end, &lines), 2);

        ObjectLineIndex other_objects;
        LineIndex other_lines;
        EXPECT_EQ(index_object_lines(second.begin, second.end, other_objects), LINE_INDEX_BUILT);
        EXPECT_EQ(index_lines(second.begin, second.end, other_lines), LINE_INDEX_BUILT);
        EXPECT_EQ(lookup_object_offset(first.begin, first.end, 2, &objects), 20);
        EXPECT_EQ(lookup_object_offset(second.begin, second.end, 2, &other_objects), 21);
        const Byte* line_begin = nullptr;
        const Byte* line_end = nullptr;
        ASSERT_TRUE(
            find_indexed_line(second.begin, second.end, 1, line_begin, line_end, &other_lines));
        EXPECT_EQ(line_begin, second.begin + 9);
        ASSERT_TRUE(find_indexed_line(first.begin, first.end, 1, line_begin, line_end, &lines));
        EXPECT_EQ(line_begin, first.begin + 9);
    }
    EXPECT_EQ(heap_live_blocks(), live);

    heap_reset_counts();
    heap_refuse_optional(true);
    {
        ObjectLineIndex objects;
        LineIndex lines;
        EXPECT_EQ(index_object_lines(first.begin, first.end, objects), LINE_INDEX_NONE);
        EXPECT_EQ(index_lines(first.begin, first.end, lines), LINE_INDEX_NONE);
        heap_refuse_optional(false);
        EXPECT_EQ(lookup_object_offset(first.begin, first.end, 2, &objects), 20);
    }
    EXPECT_EQ(heap_live_blocks(), live);
    // Index blocks are not among the counted requests of the failure sweeps.
    {
        ObjectLineIndex objects;
        EXPECT_EQ(index_object_lines(first.begin, first.end, objects), LINE_INDEX_BUILT);
        EXPECT_EQ(heap_requests(), 0);
    }
}

// What the page tree walk and the outline reader deliver over `document`,
// as text: the result, the code, the PageList and every outline entry. The
// PageList is left in `pages`.
std::string walk_answer(Document& document, Block& pages)
{
    block_free(pages);
    block_free(document.outlines);
    document.outline_count = 0;
    int code = 0;
    int result = read_page_tree(document, true, pages, code);
    // Then the outline tree, as the driver reads it after the walk.
    if (result >= 0) {
        document.pages = std::move(pages);
        ReadError outline_error = {STAGE_NONE, 0};
        if (read_document_outlines(document, outline_error) != 0)
            result = -1;
        code = outline_error.code;
        pages = std::move(document.pages);
    }
    const OutlineEntry* outlines = reinterpret_cast<const OutlineEntry*>(document.outlines.data);
    const int outline_count = document.outline_count;
    std::string answer = std::to_string(result) + " " + std::to_string(code) + "\n";
    if (!pages.empty())
        answer.append(reinterpret_cast<const char*>(pages.data), pages.size);
    for (int i = 0; outlines != nullptr && i < outline_count; ++i) {
        const OutlineEntry& e = outlines[i];
        answer += std::to_string(e.depth) + " " + std::to_string(e.page_index) + " " +
                  std::to_string(offset_in(document.begin(), e.title)) + " " +
                  std::to_string(e.title_length) + " " +
                  std::to_string(offset_in(document.begin(), e.view)) + " " +
                  std::to_string(e.view_length) + " " + std::to_string(e.child_count) + "\n";
    }
    block_free(document.outlines);
    return answer;
}

// What the locator answers for page `index` of `document`, as text.
std::string locator_answer(const Document& document, int index)
{
    Byte* samples = nullptr;
    PageImage image = PageImage{};
    image.filter_kind = -1;
    int code = locate_page_image(document, index, image, samples);
    std::string answer = std::to_string(code) + " " + std::to_string(image.length) + " " +
                         std::to_string(image.width) + " " + std::to_string(image.height) + " " +
                         std::to_string(image.bits_per_component) + " " +
                         std::to_string(image.gray) + " " + std::to_string(image.image_object) +
                         " " + std::to_string(image.filter_kind);
    if (code == 0 && samples != nullptr)
        answer += " " + std::string(reinterpret_cast<const char*>(samples),
                                    static_cast<std::size_t>(image.length));
    heap_free(samples);
    return answer;
}

// Reads `bytes` through the calls the driver makes (read_xref, then
// read_page_tree with outline naming, then the locator for every page) and
// holds the indexed answers to the scans': every object of the XrefText
// and every line of the PageList, the walk, the outline table and each
// page's image. Answers how many indexes were built (0 to 2).
int compare_on_document(const std::string& bytes)
{
    Document document;
    document.file = fixture::text_copy(bytes);
    Byte* xref_begin = nullptr;
    Byte* xref_end = nullptr;
    TrailerReferences references;
    if (read_xref(document.begin(), document.end(), xref_begin, xref_end, references) != 0)
        return 0;
    document.xref = Block(xref_begin, static_cast<std::size_t>(xref_end - xref_begin));
    document.root_object = references.root_object;
    int built = 0;

    // The walk with nothing indexed, and no index of its own either.
    heap_refuse_optional(true);
    Block pages;
    std::string walk_before = walk_answer(document, pages);
    heap_refuse_optional(false);

    {
        LineIndex lines;
        if (compare_object_lines(document.xref_begin(), document.xref_end(),
                                 document.xref_index))
            ++built;
        EXPECT_EQ(walk_answer(document, pages), walk_before);
        if (!pages.empty()) {
            document.pages = std::move(pages);
            // The locator without the index, then through it.
            ObjectLineIndex objects = std::move(document.xref_index);
            document.xref_index = ObjectLineIndex();
            std::vector<std::string> before;
            int count = scan_line_count(document.pages_begin(), document.pages_end());
            for (int i = -1; i <= count; ++i)
                before.push_back(locator_answer(document, i));
            document.xref_index = std::move(objects);
            if (compare_lines(document.pages_begin(), document.pages_end(), lines))
                ++built;
            for (int i = -1; i <= count; ++i)
                EXPECT_EQ(locator_answer(document, i), before[static_cast<std::size_t>(i + 1)])
                    << "page index " << i;
        }
    }
    return built;
}

using fixture::source_path;

std::vector<fixture::FixturePage> small_pages(int count)
{
    std::vector<fixture::FixturePage> pages;
    for (int i = 0; i < count; ++i)
        pages.push_back(fixture::jpeg_page(10 + i, 20, std::string(30, static_cast<char>(i))));
    return pages;
}

// A book in the tool's layout with an update: a new page object for page
// 0, a section listing it and a subsection far beyond the book's objects,
// and free entries between.
std::string updated_book()
{
    fixture::TarnelLayout layout;
    fixture::PdfWriter w = fixture::tarnel_writer(small_pages(3), {}, layout);
    fixture::pdf_object(w, 5000, "<< /Type /Pages /Kids [] >>");
    long xref = fixture::pdf_xref(w, {fixture::xref_from_offsets(w, layout.image_objects[1], 3),
                                      fixture::xref_from_offsets(w, 4998, 4)});
    fixture::pdf_trailer(w,
                         "/Size 5002 /Root 1 0 R /Prev " + std::to_string(layout.xref_offset),
                         xref);
    return w.bytes;
}

// A book whose pages are named by an outline, with nested items and
// named destinations in the catalog's "/Dests".
std::string outline_book()
{
    fixture::TarnelOptions options;
    options.catalog_extra = "/Outlines {extra:0} 0 R\n/Dests {extra:4} 0 R\n";
    options.extra_objects = {
        "<< /Type /Outlines /First {extra:1} 0 R >>",
        "<< /Title (One) /Dest [{page:0} 0 R /Fit] /Next {extra:2} 0 R /First {extra:3} 0 R >>",
        "<< /Title (Two) /Dest /second >>",
        "<< /Title (One a) /A << /S /GoTo /D [{page:2} 0 R /XYZ 0 0 0] >> >>",
        "<< /second [{page:1} 0 R /Fit] >>",
    };
    return fixture::tarnel_pdf(small_pages(4), options);
}

// The texts of fixture books of several shapes: flat, nested nodes, an
// update, an outline with destinations, and a large flat book.
TEST(LineIndexes, AnswerAsTheScansOnFixtureBooks)
{
    fixture::TarnelOptions nested;
    nested.pages_per_node = 2;
    fixture::TarnelOptions no_info;
    no_info.with_info = false;
    struct Row {
        const char* what;
        std::string pdf;
    };
    const std::vector<Row> rows = {
        {"one page", fixture::tarnel_pdf(small_pages(1))},
        {"flat book", fixture::tarnel_pdf(small_pages(7))},
        {"nested nodes", fixture::tarnel_pdf(small_pages(7), nested)},
        {"no information dictionary", fixture::tarnel_pdf(small_pages(2), no_info)},
        {"an update far beyond the objects", updated_book()},
        {"outline and destinations", outline_book()},
        {"1500 pages", fixture::tarnel_pdf(small_pages(1500), nested)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        long live = heap_live_blocks();
        EXPECT_EQ(compare_on_document(row.pdf), 2);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

// The sample book, every broken file and every input of the fuzz corpus.
TEST(LineIndexes, AnswerAsTheScansOnStoredFiles)
{
    std::vector<std::string> paths = {source_path({"examples", "sample-book.pdf"})};
    std::string bad = source_path({"tests", "fixtures", "bad"});
    for (const std::string& name : fixture::list_dir(bad))
        paths.push_back(fixture::join_path(bad, name));
    std::string corpus = source_path({"fuzz", "corpus"});
    for (const std::string& target : fixture::list_dir(corpus))
        for (const std::string& name : fixture::list_dir(fixture::join_path(corpus, target)))
            paths.push_back(fixture::join_path(fixture::join_path(corpus, target), name));
    int indexed = 0;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        bool ok = false;
        std::string bytes = fixture::read_file(path, &ok);
        ASSERT_TRUE(ok);
        long live = heap_live_blocks();
        indexed += compare_on_document(bytes);
        EXPECT_EQ(heap_live_blocks(), live);
    }
    EXPECT_GT(indexed, 40) << "too few texts were indexed to show anything";
}

}  // namespace
