// Tests of the page image locator.
//
// Each test builds a small document in the layout of the image-to-PDF tool:
// a header line, the page object, the image object with its stream, and the
// page list and cross-reference text that point at them (offsets computed
// by the builder). Cases edit one piece of that layout or cut the document
// short, and check the code that names the first step that fails. Every
// text is handed over in a heap block of exactly its size, so a read past
// any end shows under the address sanitizer.
#include "extract/image_locator.h"

#include "extract/run.h"
#include "platform/heap.h"
#include "tests/support/test_document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

// Ten bytes of stream data holding a line feed, a carriage return and a NUL,
// so a copy that starts or ends one byte off is seen.
const std::string STREAM_DATA("\xFF\xD8\n\r\0ab\r\xFF\xD9", 10);

// The pieces of one page, as text, before they are put into a document.
struct TarnelPage {
    int page_number;
    int image_number;
    std::string page_object;   // from the object number to "endobj\n"
    std::string image_object;  // from the object number to the "stream" line end
    std::string data;
    std::string tail;  // after the data
};

// A page written as the tool writes it: a DCT image in DeviceRGB, 3 by 2,
// 8 bits, the page unrotated. The content stream is image_number + 1.
TarnelPage tarnel_page(int page_number = 3, int image_number = 4)
{
    TarnelPage t;
    t.page_number = page_number;
    t.image_number = image_number;
    t.page_object = std::to_string(page_number) +
                    " 0 obj\n<<\n/Type /Page\n/Parent 2 0 R\n/Resources << /XObject << /Im0 " +
                    std::to_string(image_number) +
                    " 0 R >>\n/ProcSet [ /PDF /ImageC ] >>\n/MediaBox [ 0 0 612 792 ]\n"
                    "/Contents " +
                    std::to_string(image_number + 1) + " 0 R\n>>\nendobj\n";
    t.image_object = std::to_string(image_number) +
                     " 0 obj\n<< /Type /XObject /Subtype /Image /Name /Im0 /Width 3 /Height 2\n"
                     "/BitsPerComponent 8 /Filter /DCTDecode /ColorSpace /DeviceRGB\n/Length " +
                     std::to_string(STREAM_DATA.size()) + " >>\nstream\r\n";
    t.data = STREAM_DATA;
    t.tail = "\r\nendstream\nendobj\n";
    return t;
}

// A document holding one page, with its page list and cross-reference text.
struct Built {
    std::string document;
    std::string xref;
    std::string pages;
    std::size_t data_offset;
};

Built build(const TarnelPage& t)
{
    Built b;
    b.document = "%PDF-1.4\n";
    std::map<int, std::size_t> offsets;
    offsets[1] = b.document.size();
    b.document += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    offsets[2] = b.document.size();
    b.document += "2 0 obj\n<< /Type /Pages /Kids [ " + std::to_string(t.page_number) +
                  " 0 R ] /Count 1 >>\nendobj\n";
    offsets[t.page_number] = b.document.size();
    b.document += t.page_object;
    offsets[t.image_number] = b.document.size();
    b.document += t.image_object;
    b.data_offset = b.document.size();
    b.document += t.data + t.tail;
    b.xref = "0 0 65535 f\n";
    for (const auto& entry : offsets)
        b.xref += std::to_string(entry.first) + " " + std::to_string(entry.second) + " 0 n\n";
    b.pages = std::to_string(t.page_number) + "\n";
    return b;
}

struct Outcome {
    int code;
    bool samples_set;
    std::string copy;
    int32_t length, width, height, bits, gray;
    int filter_kind;
};

// Runs the locator on a Document of copies of the three texts (each in a
// block of exactly its size), takes over the copy, and checks that no heap
// block is left behind. `fail_at` makes that heap request of the locator
// fail.
Outcome locate(const std::string& document, const std::string& xref, const std::string& pages,
               int page_index = 0, long fail_at = 0)
{
    Document d;
    fixture::fill_document(d, document, xref, pages);
    Byte sentinel = 0;
    Byte* const untouched = &sentinel;
    Byte* samples = untouched;
    PageImage image = PageImage{};
    image.length = image.width = image.height = image.bits_per_component = image.gray = -77;
    image.filter_kind = -77;
    long live = heap_live_blocks();
    heap_fail_at(fail_at);
    Outcome o{};
    o.code = locate_page_image(d, page_index, image, samples);
    heap_fail_at(0);
    o.length = image.length;
    o.width = image.width;
    o.height = image.height;
    o.bits = image.bits_per_component;
    o.gray = image.gray;
    o.filter_kind = image.filter_kind;
    EXPECT_EQ(image.stream, nullptr) << "a copy leaves the stream's place unwritten";
    o.samples_set = samples != untouched;
    if (o.code == 0) {
        EXPECT_TRUE(o.samples_set);
        EXPECT_NE(samples, nullptr);
        if (samples && o.length >= 0)
            o.copy.assign(reinterpret_cast<const char*>(samples), static_cast<std::size_t>(o.length));
        heap_free(samples);
    } else if (o.samples_set) {
        EXPECT_EQ(samples, nullptr) << "a failed call hands over no block";
    }
    EXPECT_EQ(heap_live_blocks(), live);
    return o;
}

Outcome locate(const Built& b, int page_index = 0, long fail_at = 0)
{
    return locate(b.document, b.xref, b.pages, page_index, fail_at);
}

// Replaces the first `from` in `text` by `to`; the case is broken when
// `from` is not there.
void replace(std::string& text, const std::string& from, const std::string& to)
{
    std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "no \"" << from << "\" to replace";
    text.replace(at, from.size(), to);
}

enum Piece { PAGE_OBJECT, IMAGE_OBJECT, PAGE_LIST, XREF_TEXT, NO_EDIT };

struct Case {
    const char* what;
    Piece piece;
    const char* from;
    const char* to;  // in the cross-reference text "{end}" stands for the document length
    const char* cut_after;  // when not null the document ends right after this text
    int expected;
};

// Builds the standard page with one case's edit and cut applied.
Built build_case(const Case& c)
{
    TarnelPage t = tarnel_page();
    if (c.piece == PAGE_OBJECT)
        replace(t.page_object, c.from, c.to);
    if (c.piece == IMAGE_OBJECT)
        replace(t.image_object, c.from, c.to);
    Built b = build(t);
    if (c.piece == PAGE_LIST)
        replace(b.pages, c.from, c.to);
    if (c.piece == XREF_TEXT) {
        std::string to = c.to;
        std::size_t at = to.find("{end}");
        if (at != std::string::npos)
            to.replace(at, 5, std::to_string(b.document.size()));
        replace(b.xref, c.from, to);
    }
    if (c.cut_after) {
        std::size_t at = b.document.find(c.cut_after);
        EXPECT_NE(at, std::string::npos) << "no \"" << c.cut_after << "\" to cut after";
        if (at != std::string::npos)
            b.document.resize(at + std::strlen(c.cut_after));
    }
    return b;
}

const Case CASES[] = {
    // The page's object number from the page list.
    {"page list empty", PAGE_LIST, "3\n", "", nullptr, -1},
    {"page list line reads 0", PAGE_LIST, "3\n", "0\n", nullptr, -1},
    {"page list line holds no digits", PAGE_LIST, "3\n", "x3\n", nullptr, -1},
    {"page list line without line feed", PAGE_LIST, "3\n", "3", nullptr, 0},
    {"page list line after white space", PAGE_LIST, "3\n", " \t3\n", nullptr, 0},
    // The page object's offset from the cross-reference text.
    {"page object has no line", XREF_TEXT, "\n3 ", "\n31 ", nullptr, -2},
    {"page object line without offset", XREF_TEXT, "\n3 ", "\n3\n31 ", nullptr, -2},
    {"page object line ends after the space", XREF_TEXT, "\n3 ", "\n3 \n31 ", nullptr, -2},
    {"first matching line wins", XREF_TEXT, "\n3 ", "\n3 9999999 0 n\n3 ", nullptr, -3},
    {"page offset at the document end", XREF_TEXT, "\n3 ", "\n3 {end} 0 n\n31 ", nullptr, -3},
    {"page offset negative", XREF_TEXT, "\n3 ", "\n3 -1 0 n\n31 ", nullptr, -3},
    // The page object.
    {"page head fits with no byte after", NO_EDIT, nullptr, nullptr, "/Type /Page\n/Parent ", -3},
    {"page generation not 0", PAGE_OBJECT, "3 0 obj", "3 1 obj", nullptr, -4},
    {"page type differs", PAGE_OBJECT, "/Type /Page\n", "/Type /Pages\n", nullptr, -4},
    {"cut in the parent number", NO_EDIT, nullptr, nullptr, "/Parent 2", -5},
    {"resources fit with no byte after", NO_EDIT, nullptr, nullptr, "/Im0 ", -5},
    {"image named otherwise", PAGE_OBJECT, "/Im0", "/Im1", nullptr, -6},
    {"parent generation not 0", PAGE_OBJECT, "2 0 R", "2 1 R", nullptr, -6},
    {"cut after the image number", NO_EDIT, nullptr, nullptr, "/Im0 4", -7},
    {"procedure set differs", PAGE_OBJECT, "/ImageC", "/ImageB", nullptr, -8},
    {"media box not from 0 0", PAGE_OBJECT, "[ 0 0 612", "[ 1 0 612", nullptr, -8},
    {"cut after the media box width", NO_EDIT, nullptr, nullptr, "0 0 612", -9},
    {"cut after the space after the width", NO_EDIT, nullptr, nullptr, "0 0 612 ", -9},
    {"cut in the media box height", NO_EDIT, nullptr, nullptr, "612 7", -10},
    {"contents on the same line", PAGE_OBJECT, " ]\n/Contents", " ] /Contents", nullptr, -11},
    {"extra key before the contents", PAGE_OBJECT, "]\n/Contents", "]\n/Foo 1\n/Contents",
     nullptr, -11},
    {"contents not the image number + 1", PAGE_OBJECT, "/Contents 5", "/Contents 6", nullptr,
     -12},
    {"contents the image number", PAGE_OBJECT, "/Contents 5", "/Contents 4", nullptr, -12},
    {"cut after the contents number", NO_EDIT, nullptr, nullptr, "/Contents 5", -13},
    {"page object last in the file", NO_EDIT, nullptr, nullptr, "5 0 R\n>>\nendobj\n", -13},
    {"page object and one byte after", NO_EDIT, nullptr, nullptr, "5 0 R\n>>\nendobj\n4", -16},
    {"extra key at the end", PAGE_OBJECT, "5 0 R\n>>", "5 0 R\n/Foo 1\n>>", nullptr, -14},
    {"rotation 45", PAGE_OBJECT, "5 0 R\n>>", "5 0 R\n/Rotate 45\n>>", nullptr, -14},
    {"rotation 90 and an extra key", PAGE_OBJECT, "5 0 R\n>>", "5 0 R\n/Rotate 90\n/Foo 1\n>>",
     nullptr, -14},
    {"rotation 0", PAGE_OBJECT, "5 0 R\n>>", "5 0 R\n/Rotate 0\n>>", nullptr, 0},
    {"rotation 90", PAGE_OBJECT, "5 0 R\n>>", "5 0 R\n/Rotate 90\n>>", nullptr, 0},
    {"rotation 180", PAGE_OBJECT, "5 0 R\n>>", "5 0 R\n/Rotate 180\n>>", nullptr, 0},
    {"rotation 270", PAGE_OBJECT, "5 0 R\n>>", "5 0 R\n/Rotate 270\n>>", nullptr, 0},
    {"fractional media box", PAGE_OBJECT, "612 792", "612.5 791.25", nullptr, 0},
    // The image object's offset.
    {"image object has no line", XREF_TEXT, "\n4 ", "\n41 ", nullptr, -15},
    {"image object line without offset", XREF_TEXT, "\n4 ", "\n4\n41 ", nullptr, -15},
    {"image offset at the document end", XREF_TEXT, "\n4 ", "\n4 {end} 0 n\n41 ", nullptr, -16},
    {"image offset negative", XREF_TEXT, "\n4 ", "\n4 -5 0 n\n41 ", nullptr, -16},
    // The image object.
    {"image head fits with no byte after", NO_EDIT, nullptr, nullptr, "/Width ", -16},
    {"image named otherwise in its object", IMAGE_OBJECT, "/Name /Im0", "/Name /Im1", nullptr,
     -17},
    {"cut after the width", NO_EDIT, nullptr, nullptr, "/Width 3", -18},
    {"height key misspelt", IMAGE_OBJECT, "/Height", "/height", nullptr, -19},
    {"two spaces before the height", IMAGE_OBJECT, "3 /Height", "3  /Height", nullptr, -19},
    {"cut after the height", NO_EDIT, nullptr, nullptr, "/Height 2", -20},
    {"bits key misspelt", IMAGE_OBJECT, "/BitsPerComponent", "/BitsPerComponents", nullptr,
     -21},
    {"cut after the bits", NO_EDIT, nullptr, nullptr, "/BitsPerComponent 8", -22},
    {"filter room exactly 45 bytes", NO_EDIT, nullptr, nullptr, "RGB\n/L", -22},
    {"filter room 46 bytes", NO_EDIT, nullptr, nullptr, "RGB\n/Le", -25},
    {"another filter", IMAGE_OBJECT, "/DCTDecode", "/LZWDecode", nullptr, -23},
    {"filter in an array", IMAGE_OBJECT, "/Filter /DCTDecode", "/Filter [ /DCTDecode ]", nullptr,
     -23},
    {"another colour space", IMAGE_OBJECT, "/DeviceRGB", "/DeviceCMYK", nullptr, -24},
    {"length on the same line", IMAGE_OBJECT, "RGB\n/Length", "RGB /Length", nullptr, -25},
    {"extra key before the length", IMAGE_OBJECT, "RGB\n/Length", "RGB\n/Interpolate true\n/Length",
     nullptr, -25},
    {"cut after the length", NO_EDIT, nullptr, nullptr, "/Length 10", -26},
    {"cut after stream and CR", NO_EDIT, nullptr, nullptr, "stream\r", -26},
    {"cut after stream and CR LF", NO_EDIT, nullptr, nullptr, "stream\r\n", -26},
    {"cut one data byte in", NO_EDIT, nullptr, nullptr, "stream\r\n\xFF", -28},
    {"space before the dictionary end", IMAGE_OBJECT, " >>\nstream", " >> \nstream", nullptr,
     -27},
    {"CR LF before stream", IMAGE_OBJECT, " >>\nstream", " >>\r\nstream", nullptr, -27},
    {"length beyond 32 bits", IMAGE_OBJECT, "/Length 10", "/Length 99999999999", nullptr, -28},
    {"length reaching the document end", IMAGE_OBJECT, "/Length 10", "/Length 29",
     nullptr, -28},
    {"data ends at the last byte", NO_EDIT, nullptr, nullptr, "\r\xFF\xD9", -28},
    {"data and one byte after", NO_EDIT, nullptr, nullptr, "\r\xFF\xD9\r", -32},
    {"length negative", IMAGE_OBJECT, "/Length 10", "/Length -1", nullptr, -30},
    // The data ends where "endstream" begins, after an optional end of line.
    {"length 0", IMAGE_OBJECT, "/Length 10", "/Length 0", nullptr, -31},
    {"length one short", IMAGE_OBJECT, "/Length 10", "/Length 9", nullptr, -32},
    {"length half the data", IMAGE_OBJECT, "/Length 10", "/Length 5", nullptr, -32},
    {"length 1", IMAGE_OBJECT, "/Length 10", "/Length 1", nullptr, -32},
    {"length into endstream", IMAGE_OBJECT, "/Length 10", "/Length 13", nullptr, -32},
    {"length past endobj", IMAGE_OBJECT, "/Length 10", "/Length 18", nullptr, -32},
    {"cut after the line end", NO_EDIT, nullptr, nullptr, "\xFF\xD9\r\n", -32},
    {"cut inside endstream", NO_EDIT, nullptr, nullptr, "\r\nendstrea", -32},
    {"cut right after endstream", NO_EDIT, nullptr, nullptr, "\r\nendstream", 0},
    // Accepted variations.
    {"extra text after the height", IMAGE_OBJECT, "/Height 2\n", "/Height 2 /Interpolate true\n",
     nullptr, 0},
    {"carriage return ends the first line", IMAGE_OBJECT, "/Height 2\n", "/Height 2\r\n", nullptr,
     0},
    {"stream line ends in a line feed", IMAGE_OBJECT, "stream\r\n", "stream\n", nullptr, 0},
    {"stream line ends in two other bytes", IMAGE_OBJECT, "stream\r\n", "stream  ", nullptr, 0},
    {"stream line ends in CR and a space", IMAGE_OBJECT, "stream\r\n", "stream\r ", nullptr, 0},
};

TEST(ImageLocator, EachStepFailsWithItsCode)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        Built b = build_case(c);
        Outcome o = locate(b);
        EXPECT_EQ(o.code, c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(o.copy, STREAM_DATA);
            EXPECT_EQ(o.length, 10);
        }
        // Only a failure of the allocation itself touches `samples`.
        if (c.expected != 0 && c.expected != -29 && c.expected != -30) {
            EXPECT_FALSE(o.samples_set);
        }
    }
}

TEST(ImageLocator, DeliversTheImageParameters)
{
    struct Row {
        const char* what;
        const char* from;
        const char* to;
        int32_t width, height, bits, gray;
        int filter_kind;
    };
    const Row rows[] = {
        {"DCT in RGB", "", "", 3, 2, 8, 0, FILTER_DCT},
        {"Flate in gray", "/DCTDecode /ColorSpace /DeviceRGB",
         "/FlateDecode /ColorSpace /DeviceGray", 3, 2, 8, 1, FILTER_FLATE},
        {"Flate in RGB", "/DCTDecode", "/FlateDecode", 3, 2, 8, 0, FILTER_FLATE},
        {"DCT in gray", "/DeviceRGB", "/DeviceGray", 3, 2, 8, 1, FILTER_DCT},
        {"one bit", "/BitsPerComponent 8", "/BitsPerComponent 1", 3, 2, 1, 0, FILTER_DCT},
        {"large sizes", "/Width 3 /Height 2", "/Width 2480 /Height 3508", 2480, 3508, 8, 0,
         FILTER_DCT},
        {"signs", "/Width 3 /Height 2", "/Width +7 /Height -2", 7, -2, 8, 0, FILTER_DCT},
        {"no digits", "/Width 3", "/Width x", 0, 2, 8, 0, FILTER_DCT},
        {"white space before the height", "/Height 2", "/Height \t2", 3, 2, 8, 0, FILTER_DCT},
        {"width INT32_MAX", "/Width 3", "/Width 2147483647", INT32_MAX, 2, 8, 0, FILTER_DCT},
        {"width one over", "/Width 3", "/Width 2147483648", INT32_MAX, 2, 8, 0, FILTER_DCT},
        {"width of 25 digits", "/Width 3", "/Width 9999999999999999999999999", INT32_MAX, 2, 8, 0,
         FILTER_DCT},
        {"width INT32_MIN", "/Width 3", "/Width -2147483648", INT32_MIN, 2, 8, 0, FILTER_DCT},
        {"width one under", "/Width 3", "/Width -2147483649", INT32_MIN, 2, 8, 0, FILTER_DCT},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TarnelPage t = tarnel_page();
        if (*r.from)
            replace(t.image_object, r.from, r.to);
        Outcome o = locate(build(t));
        ASSERT_EQ(o.code, 0);
        EXPECT_EQ(o.width, r.width);
        EXPECT_EQ(o.height, r.height);
        EXPECT_EQ(o.bits, r.bits);
        EXPECT_EQ(o.gray, r.gray);
        EXPECT_EQ(o.filter_kind, r.filter_kind);
        EXPECT_EQ(o.copy, STREAM_DATA);
    }
}

TEST(ImageLocator, FindsThePageOfItsIndex)
{
    // Three pages share one document; the page list names them out of
    // object order, and object numbers have several digits.
    TarnelPage first = tarnel_page(12, 130);
    TarnelPage second = tarnel_page(7, 8);
    TarnelPage third = tarnel_page(20, 21);
    second.data = "second";
    replace(second.image_object, "/Length 10", "/Length 6");
    replace(second.image_object, "/Width 3", "/Width 11");
    third.data = "3rd";
    replace(third.image_object, "/Length 10", "/Length 3");
    replace(third.image_object, "stream\r\n", "stream\n");

    std::string document = "%PDF-1.4\n";
    std::map<int, std::size_t> offsets;
    for (const TarnelPage* t : {&first, &second, &third}) {
        offsets[t->page_number] = document.size();
        document += t->page_object;
        offsets[t->image_number] = document.size();
        document += t->image_object + t->data + t->tail;
    }
    std::string xref = "0 0 65535 f\n";
    for (const auto& entry : offsets)
        xref += std::to_string(entry.first) + " " + std::to_string(entry.second) + " 0 n\n";
    const std::string pages = "12\n7\n20\n";

    struct Row {
        int index;
        int expected;
        const char* copy;
        int32_t width;
    };
    const Row rows[] = {
        {0, 0, nullptr, 3}, {1, 0, "second", 11}, {2, 0, "3rd", 3}, {3, -1, nullptr, 0},
        {-1, -1, nullptr, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        Outcome o = locate(document, xref, pages, r.index);
        EXPECT_EQ(o.code, r.expected);
        if (r.expected == 0) {
            EXPECT_EQ(o.copy, r.copy ? std::string(r.copy) : STREAM_DATA);
            EXPECT_EQ(o.width, r.width);
        }
    }
}

TEST(ImageLocator, TheDataEndsAtEndstreamAfterAnOptionalLineEnd)
{
    // The bytes between the data and "endstream": one end of line of any
    // of the three kinds, or none; anything else fails the page.
    struct Row {
        const char* what;
        std::string tail;
        int expected;
    };
    const Row rows[] = {
        {"CR LF", "\r\nendstream\nendobj\n", 0},
        {"LF", "\nendstream\nendobj\n", 0},
        {"CR", "\rendstream\nendobj\n", 0},
        {"no line end", "endstream\nendobj\n", 0},
        {"LF CR", "\n\rendstream\nendobj\n", -32},
        {"two line ends", "\r\n\r\nendstream\nendobj\n", -32},
        {"a space", " endstream\nendobj\n", -32},
        {"CR LF and a space", "\r\n endstream\nendobj\n", -32},
        {"endobj without endstream", "\r\nendobj\n", -32},
        {"more data", "more\r\nendstream\nendobj\n", -32},
        {"keyword misspelt", "\r\nEndstream\nendobj\n", -32},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TarnelPage t = tarnel_page();
        t.tail = r.tail;
        Outcome o = locate(build(t));
        EXPECT_EQ(o.code, r.expected);
        if (r.expected == 0)
            EXPECT_EQ(o.copy, STREAM_DATA);
        else
            EXPECT_FALSE(o.samples_set);
    }

    // The line end is optional, so a /Length that takes it in (or part of
    // it) still ends where "endstream" begins: those bytes are then data.
    struct Length {
        int length;
        int expected;
        std::string copy;
    };
    const Length lengths[] = {
        {9, -32, ""},
        {10, 0, STREAM_DATA},
        {11, 0, STREAM_DATA + "\r"},
        {12, 0, STREAM_DATA + "\r\n"},
        {13, -32, ""},
    };
    for (const Length& l : lengths) {
        SCOPED_TRACE("/Length " + std::to_string(l.length));
        TarnelPage t = tarnel_page();
        replace(t.image_object, "/Length 10", "/Length " + std::to_string(l.length));
        Outcome o = locate(build(t));
        EXPECT_EQ(o.code, l.expected);
        EXPECT_EQ(o.copy, l.copy);
    }
}

TEST(ImageLocator, ZeroLengthFailsWithItsCode)
{
    TarnelPage t = tarnel_page();
    replace(t.image_object, "/Length 10", "/Length 0");
    Built b = build(t);
    Document d;
    fixture::fill_document(d, b.document, b.xref, b.pages);
    Byte* samples = nullptr;
    PageImage image = PageImage{};
    image.length = -1;
    image.filter_kind = -1;
    long live = heap_live_blocks();
    EXPECT_EQ(locate_page_image(d, 0, image, samples), LOCATE_EMPTY_STREAM);
    EXPECT_EQ(image.length, 0);
    EXPECT_EQ(samples, nullptr);
    EXPECT_EQ(heap_live_blocks(), live);
    // So it does with the stream where it stands, and with "endstream"
    // right after the stream line.
    t.data = "";
    t.tail = "endstream\nendobj\n";
    Built empty = build(t);
    Document e;
    fixture::fill_document(e, empty.document, empty.xref, b.pages);
    live = heap_live_blocks();
    const Byte* page_line = e.pages_begin();
    EXPECT_EQ(locate_document_page(e, page_line, image), LOCATE_EMPTY_STREAM);
    EXPECT_EQ(image.stream, nullptr);
    EXPECT_EQ(heap_live_blocks(), live);
}

TEST(ImageLocator, FailedAllocationGivesMinus29)
{
    Built b = build(tarnel_page());
    Outcome o = locate(b, 0, 1);
    EXPECT_EQ(o.code, -29);
    EXPECT_TRUE(o.samples_set);  // set to null
    EXPECT_EQ(o.length, 10);
    EXPECT_EQ(o.filter_kind, FILTER_DCT);
}

TEST(ImageLocator, EveryTruncationFailsCleanly)
{
    // Cut short anywhere before the end of "endstream", the document fails
    // (without a read past its end, and holding nothing); from there on it
    // gives the whole copy.
    Built b = build(tarnel_page());
    const std::size_t data_end = b.data_offset + STREAM_DATA.size();
    const std::size_t endstream_end = data_end + std::strlen("\r\nendstream");
    for (std::size_t n = 0; n <= b.document.size(); ++n) {
        SCOPED_TRACE(n);
        Outcome o = locate(b.document.substr(0, n), b.xref, b.pages);
        if (n < endstream_end) {
            EXPECT_LT(o.code, 0);
        } else {
            EXPECT_EQ(o.code, 0);
            EXPECT_EQ(o.copy, STREAM_DATA);
        }
    }
    // Cut-short index texts: the image's line loses digits of its offset
    // until the whole of it is there; the last line needs no line feed.
    for (std::size_t n = 0; n <= b.xref.size(); ++n) {
        SCOPED_TRACE("xref " + std::to_string(n));
        Outcome o = locate(b.document, b.xref.substr(0, n), b.pages);
        EXPECT_EQ(o.code == 0, n >= b.xref.size() - std::strlen(" 0 n\n"));
    }
    for (std::size_t n = 0; n <= b.pages.size(); ++n) {
        SCOPED_TRACE("pages " + std::to_string(n));
        EXPECT_EQ(locate(b.document, b.xref, b.pages.substr(0, n)).code, n == 0 ? -1 : 0);
    }
}

}  // namespace
