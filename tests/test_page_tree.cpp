// Tests of the page tree walker: the PageList lines and their inheritance
// fields, the page count, every failure point a document can reach, the
// boxes checked with outline naming and the numbers of a box, the loop
// guard, allocation failures and cut-off documents.
#include "pdf/page_tree.h"

#include "pdf/open_document.h"
#include "pdf/scanner.h"
#include "platform/heap.h"
#include "tests/support/address_space.h"
#include "tests/support/test_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using fixture::with_address_space_headroom;

struct TestObject {
    int number;
    std::string body;
};

// A document and the XrefText that belongs to it.
struct TestDocument {
    std::string bytes;
    std::string xref;
    std::map<int, std::size_t> offsets;
};

// `value` in decimal, zero-padded to `width` digits.
std::string padded(std::size_t value, std::size_t width)
{
    std::string digits = std::to_string(value);
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// Writes a header, the objects ("N 0 obj\n" body "\nendobj\n") and a classic
// cross-reference table with its trailer. With `bare_end` the last object
// ends the file right after its body (no "endobj", no table), so a test can
// cut a value off at the end of the document. The XrefText lists object 0
// as free and every written object, in ascending order.
TestDocument make_document(const std::vector<TestObject>& objects, bool bare_end = false)
{
    TestDocument doc;
    doc.bytes = "%PDF-1.4\n";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        doc.offsets[objects[i].number] = doc.bytes.size();
        doc.bytes += std::to_string(objects[i].number) + " 0 obj\n" + objects[i].body;
        if (!(bare_end && i + 1 == objects.size()))
            doc.bytes += "\nendobj\n";
    }
    doc.xref = "0 0 65535 f\n";
    for (const auto& entry : doc.offsets)
        doc.xref += std::to_string(entry.first) + " " + std::to_string(entry.second) + " 0 n\n";
    if (!bare_end) {
        std::size_t table = doc.bytes.size();
        int size = doc.offsets.empty() ? 1 : doc.offsets.rbegin()->first + 1;
        doc.bytes += "xref\n0 " + std::to_string(size) + "\n";
        for (int n = 0; n < size; ++n) {
            auto found = doc.offsets.find(n);
            if (found == doc.offsets.end())
                doc.bytes += padded(0, 10) + " " + padded(n == 0 ? 65535 : 0, 5) + " f\r\n";
            else
                doc.bytes += padded(found->second, 10) + " 00000 n\r\n";
        }
        doc.bytes += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
                     std::to_string(table) + "\n%%EOF\n";
    }
    return doc;
}

const std::string CATALOG = "<< /Type /Catalog /Pages 2 0 R >>";

std::string node(const std::string& keys)
{
    return "<< /Type /Pages " + keys + " >>";
}

std::string page(const std::string& keys = "")
{
    return "<< /Type /Page /Parent 2 0 R " + keys + " >>";
}

typedef std::array<float, 4> Box;
const Box NO_BOX = {-1.0f, -1.0f, -1.0f, -1.0f};

// What one call of read_page_tree gave.
struct Walk {
    int result = 0;
    int error = 0;
    std::string pages;
    long requests = 0;
};

// Runs read_page_tree over the first `length` bytes of `doc` (copied into a
// block of exactly that size, so the sanitizers see any read beyond it) with
// the full document's XrefText, the way the driver calls it: with outline
// naming on the boxes are checked and the outline reader follows the walk.
// `fail_at` makes that heap request of the calls fail. Frees every
// out-value as the driver does and checks that no block is left.
Walk run_walk(const TestDocument& doc, int root_object, bool outline_naming,
              std::size_t length = std::string::npos, long fail_at = 0)
{
    length = std::min(length, doc.bytes.size());
    Document document;
    fixture::fill_document(document, doc.bytes.substr(0, length), doc.xref, std::string(),
                           root_object);
    document.pages = Block();
    long live = heap_live_blocks();

    Walk walk;
    Block pages;
    int code = 0;
    heap_fail_at(fail_at);
    walk.result = read_page_tree(document, outline_naming, pages, code);
    // With outline naming the outline tree follows the walk, as the driver
    // reads it: its failure leaves the PageList delivered.
    if (outline_naming && walk.result >= 0) {
        document.pages = std::move(pages);
        ReadError outline_error = {STAGE_NONE, 0};
        if (read_document_outlines(document, outline_error) != 0)
            walk.result = -1;
        code = outline_error.code;
        pages = std::move(document.pages);
    }
    walk.error = code;
    walk.requests = heap_requests();
    heap_fail_at(0);

    if (!pages.empty()) {
        walk.pages.assign(reinterpret_cast<const char*>(pages.data), pages.size);
        EXPECT_FALSE(walk.pages.empty());
        EXPECT_EQ(walk.pages.back(), '\n');
        EXPECT_EQ(walk.pages.find('\0'), std::string::npos);
    }
    block_free(pages);
    block_free(document.outlines);
    EXPECT_EQ(heap_live_blocks(), live) << "blocks left after the walk";
    return walk;
}

struct TreeCase {
    const char* what;
    std::vector<TestObject> objects;
    int result;
    int error;
    std::string pages;
};

// Documents whose tree is read: the lines, their inheritance fields and the
// page count.
TEST(ReadPageTree, ListsPagesInDocumentOrderWithInheritance)
{
    const std::vector<TreeCase> cases = {
        {"flat tree",
         {{1, CATALOG}, {2, node("/Kids [3 0 R 4 0 R 5 0 R] /Count 3")}, {3, page()}, {4, page()},
          {5, page()}},
         3, 0, "3 0\n4 0\n5 0\n"},
        {"a node in the middle of the root's kids",
         {{1, CATALOG}, {2, node("/Kids [3 0 R 4 0 R 7 0 R] /Count 4")}, {3, page()},
          {4, node("/Kids [5 0 R 6 0 R] /Count 2")}, {5, page()}, {6, page()}, {7, page()}},
         4, 0, "3 0\n5 0\n6 0\n7 0\n"},
        {"two nodes deep, both arrays end together",
         {{1, CATALOG}, {2, node("/Kids [4 0 R] /Count 3")}, {4, node("/Kids [5 0 R 3 0 R]")},
          {5, node("/Kids [6 0 R 7 0 R]")}, {3, page()}, {6, page()}, {7, page()}},
         3, 0, "6 0\n7 0\n3 0\n"},
        {"an empty intermediate node",
         {{1, CATALOG}, {2, node("/Kids [4 0 R 3 0 R] /Count 1")}, {4, node("/Kids [ ]")},
          {3, page()}},
         1, 0, "3 0\n"},
        {"the generation comes from the reference",
         {{1, CATALOG}, {2, node("/Kids [3 7 R] /Count 1")}, {3, page()}}, 1, 0, "3 7\n"},
        {"a page listed twice gives two lines",
         {{1, CATALOG}, {2, node("/Kids [3 0 R 3 0 R] /Count 2")}, {3, page()}}, 2, 0,
         "3 0\n3 0\n"},
        {"a comment between two references",
         {{1, CATALOG}, {2, node("/Kids [3 0 R % the next one\n5 0 R] /Count 2")}, {3, page()},
          {5, page()}},
         2, 0, "3 0\n5 0\n"},
        {"a comment inside a reference and before the array",
         {{1, CATALOG}, {2, node("/Kids %a\r[3 0 %b\rR] /Count 1")}, {3, page()}}, 1, 0, "3 0\n"},
        {"references without a space between them",
         {{1, CATALOG}, {2, node("/Kids[3 0 R4 0 R]/Count 2")}, {3, page()}, {4, page()}}, 2, 0,
         "3 0\n4 0\n"},
        {"a page typed with a delimiter right after /Page",
         {{1, CATALOG}, {2, node("/Kids [3 0 R] /Count 1")}, {3, "<</Type/Page/Parent 2 0 R>>"}},
         1, 0, "3 0\n"},
        {"/Count smaller than the pages",
         {{1, CATALOG}, {2, node("/Count 3 /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R]")}, {3, page()},
          {4, page()}, {5, page()}, {6, page()}, {7, page()}},
         3, 0, "3 0\n4 0\n5 0\n6 0\n7 0\n"},
        {"/Count larger than the pages",
         {{1, CATALOG}, {2, node("/Count 5 /Kids [3 0 R 4 0 R 5 0 R]")}, {3, page()}, {4, page()},
          {5, page()}},
         5, 0, "3 0\n4 0\n5 0\n"},
        {"no /Count: the number of lines",
         {{1, CATALOG}, {2, node("/Kids [3 0 R 4 0 R 5 0 R]")}, {3, page()}, {4, page()},
          {5, page()}},
         3, 0, "3 0\n4 0\n5 0\n"},
        {"/Count 0",
         {{1, CATALOG}, {2, node("/Count 0 /Kids [3 0 R]")}, {3, page()}}, 0, 0, "3 0\n"},
        {"the root's array ends at the first non-reference",
         {{1, CATALOG}, {2, node("/Count 2 /Kids [3 0 R /Odd 4 0 R]")}, {3, page()}, {4, page()}},
         2, 0, "3 0\n"},
        {"own /MediaBox under a root with /MediaBox and /Rotate",
         {{1, CATALOG}, {2, node("/MediaBox [0 0 612 792] /Rotate 90 /Count 2 /Kids [3 0 R 4 0 R]")},
          {3, page("/MediaBox [0 0 100 100]")}, {4, page()}},
         2, 0, "3 0 8 2 2 2 2\n4 0 10 2 2 2 2\n"},
        {"a child node's /Rotate ends with the child",
         {{1, CATALOG}, {2, node("/MediaBox [0 0 612 792] /Count 2 /Kids [4 0 R 6 0 R]")},
          {4, node("/Rotate 90 /Kids [5 0 R]")}, {5, page()}, {6, page()}},
         2, 0, "5 0 10 2 2 2 4\n6 0 2 2 2 2 2\n"},
        {"a child node's /Rotate under a root without attributes",
         {{1, CATALOG}, {2, node("/Count 2 /Kids [4 0 R 6 0 R]")},
          {4, node("/Rotate 90 /Kids [5 0 R]")}, {5, page()}, {6, page()}},
         2, 0, "5 0 8 2 2 2 4\n6 0\n"},
        {"the nearest holder wins and the page drops what it carries",
         {{1, CATALOG}, {2, node("/Resources << >> /Count 2 /Kids [4 0 R 3 0 R]")},
          {4, node("/Resources << /XObject << >> >> /CropBox [0 0 9 9] /Kids [5 0 R]")},
          {5, page("/CropBox [0 0 1 1]")}, {3, page("/Resources << >>")}},
         2, 0, "5 0 1 4 2 4 2\n3 0\n"},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Walk walk = run_walk(make_document(c.objects), 1, false);
        EXPECT_EQ(walk.result, c.result);
        EXPECT_EQ(walk.error, c.error);
        EXPECT_EQ(walk.pages, c.pages);
    }
}

struct FailureCase {
    const char* what;
    std::vector<TestObject> objects;
    int root;
    int error;
    bool outline_naming = false;
    bool bare_end = false;
};

// Every failure point a document can reach answers -1 with its own code and
// delivers no PageList.
TEST(ReadPageTree, FailsWithTheCodeOfTheFailurePoint)
{
    const std::string kids = "/Count 1 /Kids [3 0 R]";
    const std::vector<FailureCase> cases = {
        {"catalog not in the cross-reference text", {{1, CATALOG}}, 9, -111},
        {"catalog not a dictionary", {{1, "[ /Type /Catalog ]"}}, 1, -113},
        {"catalog dictionary without end",
         {{1, "<< /Type /Catalog /Pages 2 0 R"}, {2, node(kids)}, {3, page()}}, 1, -114},
        {"catalog without /Type", {{1, "<< /Pages 2 0 R >>"}}, 1, -115},
        {"catalog of another type", {{1, "<< /Type /Pages /Pages 2 0 R >>"}}, 1, -117},
        {"a longer name than /Catalog", {{1, "<< /Type /Catalogue /Pages 2 0 R >>"}}, 1, -118},
        {"catalog without /Pages", {{1, "<< /Type /Catalog >>"}}, 1, -119},
        {"/Pages not a number", {{1, "<< /Type /Catalog /Pages /Two >>"}}, 1, -120},
        {"/Pages without generation", {{1, "<< /Type /Catalog /Pages 2 X >>"}}, 1, -121},
        {"/Pages reference without R", {{1, "<< /Type /Catalog /Pages 2 0 Q >>"}}, 1, -123},
        {"root node not listed", {{1, CATALOG}}, 1, -124},
        {"root node not a dictionary", {{1, CATALOG}, {2, "[ 3 0 R ]"}}, 1, -126},
        {"root node dictionary without end",
         {{1, CATALOG}, {2, "<< /Type /Pages /Count 1 /Kids [3 0 R]"}, {3, page()}}, 1, -127},
        {"root node without /Type", {{1, CATALOG}, {2, "<< /Kids [3 0 R] >>"}, {3, page()}}, 1,
         -128},
        {"root node typed /Page", {{1, CATALOG}, {2, "<< /Type /Page /Kids [3 0 R] >>"}}, 1, -130},
        {"root node typed /Pagesx", {{1, CATALOG}, {2, "<< /Type /Pagesx /Kids [3 0 R] >>"}}, 1,
         -130},
        {"/Count not a number", {{1, CATALOG}, {2, node("/Count /Many /Kids [3 0 R]")}, {3, page()}},
         1, -131},
        {"root node without /Kids", {{1, CATALOG}, {2, node("/Count 1")}}, 1, -132},
        {"root /Kids not an array", {{1, CATALOG}, {2, node("/Count 1 /Kids 7 0 R")}}, 1, -134},
        {"a node's kids hold a name",
         {{1, CATALOG}, {2, node("/Kids [4 0 R]")}, {4, node("/Kids [3 0 R /Odd]")}, {3, page()}},
         1, -136},
        {"kid without generation", {{1, CATALOG}, {2, node("/Kids [3 /X]")}, {3, page()}}, 1, -140},
        {"kid reference without R", {{1, CATALOG}, {2, node("/Kids [3 0 obj]")}, {3, page()}}, 1,
         -142},
        {"kid not listed", {{1, CATALOG}, {2, node("/Kids [9 0 R]")}}, 1, -143},
        {"intermediate node without /Kids",
         {{1, CATALOG}, {2, node("/Kids [4 0 R]")}, {4, node("/Count 0")}}, 1, -144},
        {"intermediate node's /Kids not an array",
         {{1, CATALOG}, {2, node("/Kids [4 0 R]")}, {4, node("/Kids 5 0 R")}}, 1, -144},
        {"kid typed /Catalog", {{1, CATALOG}, {2, node("/Kids [1 0 R]")}}, 1, -144},
        {"page without /Type", {{1, CATALOG}, {2, node("/Kids [3 0 R]")}, {3, "<< /Parent 2 0 R >>"}},
         1, -144},
        {"page typed /PageX",
         {{1, CATALOG}, {2, node("/Kids [3 0 R]")}, {3, "<< /Type /PageX >>"}}, 1, -144},
        {"kid not a dictionary", {{1, CATALOG}, {2, node("/Kids [3 0 R]")}, {3, "42"}}, 1, -144},
        {"kid is the free object 0", {{1, CATALOG}, {2, node("/Kids [0 0 R]")}}, 1, -144},
        {"root's kids empty", {{1, CATALOG}, {2, node("/Count 0 /Kids [ ]")}}, 1, -149},
        {"only an empty node below the root",
         {{1, CATALOG}, {2, node("/Kids [4 0 R]")}, {4, node("/Kids []")}}, 1, -149},
        {"kid leads back to the root",
         {{1, CATALOG}, {2, node("/Kids [3 0 R 2 0 R]")}, {3, page()}}, 1, -146},
        {"kid leads back to an ancestor",
         {{1, CATALOG}, {2, node("/Kids [4 0 R]")}, {4, node("/Kids [3 0 R 5 0 R]")},
          {5, node("/Kids [4 0 R]")}, {3, page()}},
         1, -146},
        {"node lists itself", {{1, CATALOG}, {2, node("/Kids [4 0 R]")}, {4, node("/Kids [4 0 R]")}},
         1, -146},
        {"subtree listed twice",
         {{1, CATALOG}, {2, node("/Kids [4 0 R 4 0 R]")}, {4, node("/Kids [3 0 R]")}, {3, page()}},
         1, -146},
        {"root /MediaBox cut off among white space",
         {{1, CATALOG}, {3, page()}, {2, node("/Kids [3 0 R] /MediaBox [ >>")}}, 1, -154, true,
         true},
        {"root /MediaBox cut off in a comment",
         {{1, CATALOG}, {3, page()}, {2, node("/Kids [3 0 R] /MediaBox [ >> 1 2 %x")}}, 1, -155,
         true, true},
        {"page /MediaBox cut off",
         {{1, CATALOG}, {2, node(kids)}, {3, "<< /Type /Page /MediaBox [ >> >>"}}, 1, -144, true,
         true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        Walk walk = run_walk(make_document(c.objects, c.bare_end), c.root, c.outline_naming);
        EXPECT_EQ(walk.result, -1);
        EXPECT_EQ(walk.error, c.error);
        EXPECT_EQ(walk.pages, "");
    }
}

// A cut-off "/MediaBox" only matters when the boxes are read.
TEST(ReadPageTree, ReadsNoBoxWithOutlineNamingOff)
{
    TestDocument doc =
        make_document({{1, CATALOG}, {2, node("/Count 1 /Kids [3 0 R]")},
                       {3, "<< /Type /Page /MediaBox [ >> >>"}},
                      true);
    Walk walk = run_walk(doc, 1, false);
    EXPECT_EQ(walk.error, 0);
    EXPECT_EQ(walk.result, 1);
    EXPECT_EQ(walk.pages, "3 0\n");
}

// With outline naming on every "/MediaBox" is checked: arrays of every
// number form, boxes given by reference and trees without one are read.
TEST(ReadPageTree, ChecksTheBoxesWithOutlineNamingOn)
{
    const std::vector<TreeCase> cases = {
        {"inherited from the root, own, and given by reference",
         {{1, CATALOG},
          {2, node("/MediaBox [0 0 595.28 841.89] /Count 3 /Kids [3 0 R 4 0 R 5 0 R]")},
          {3, page()}, {4, page("/MediaBox [0 0 100 200]")}, {5, page("/MediaBox 9 0 R")}},
         3, 0, "3 0 2 2 2 2 2\n4 0\n5 0\n"},
        {"from a node, then the root's again after it",
         {{1, CATALOG}, {2, node("/MediaBox [0 0 612 792] /Count 2 /Kids [4 0 R 6 0 R]")},
          {4, node("/MediaBox [ -1.5 +2e1 .5 1E2 ] /Kids [5 0 R]")}, {5, page()}, {6, page()}},
         2, 0, "5 0 2 2 4 2 2\n6 0 2 2 2 2 2\n"},
        {"no node supplies one",
         {{1, CATALOG}, {2, node("/Count 2 /Kids [4 0 R 3 0 R]")}, {4, node("/Kids [5 0 R]")},
          {5, page()}, {3, page()}},
         2, 0, "5 0\n3 0\n"},
        {"the holder's box is given by reference",
         {{1, CATALOG}, {2, node("/MediaBox 8 0 R /Count 1 /Kids [3 0 R]")}, {3, page()}},
         1, 0, "3 0 2 2 2 2 2\n"},
        {"comments, line ends and exponents between the numbers",
         {{1, CATALOG}, {2, node("/Count 1 /Kids [3 0 R]")},
          {3, page("/MediaBox[0%x\n0\n612.5e0 792.]")}},
         1, 0, "3 0\n"},
        {"long, tiny, huge and missing numbers",
         {{1, CATALOG}, {2, node("/Count 2 /Kids [3 0 R 4 0 R]")},
          {3, page("/MediaBox [-0.25 1e-2 123456789012345678901234 3.4e39]")},
          {4, page("/MediaBox [00012 +.5e+1 5.e /X]")}},
         2, 0, "3 0\n4 0\n"},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Walk walk = run_walk(make_document(c.objects), 1, true);
        EXPECT_EQ(walk.result, c.result);
        EXPECT_EQ(walk.error, c.error);
        EXPECT_EQ(walk.pages, c.pages);
    }
}

// The numbers of a "/MediaBox" array as the check reads them, in every
// form the writers use; a value that is not a direct array is no box.
TEST(ReadMediaBox, ReadsEveryNumberForm)
{
    struct BoxRow {
        const char* what;
        std::string value;  // after "/MediaBox"
        int result;
        Box box;
    };
    const std::vector<BoxRow> rows = {
        {"plain", " [0 0 595.28 841.89]", 1, {0.0f, 0.0f, 595.28f, 841.89f}},
        {"signs, exponents, bare fractions", " [ -1.5 +2e1 .5 1E2 ]", 1,
         {-1.5f, 20.0f, 0.5f, 100.0f}},
        {"comments and line ends", "[0%x\n0\n612.5e0 792.]", 1, {0.0f, 0.0f, 612.5f, 792.0f}},
        {"long, tiny and huge", " [-0.25 1e-2 123456789012345678901234 3.4e39]", 1,
         {-0.25f, 0.01f, 1.23456789e23f, std::numeric_limits<float>::infinity()}},
        {"leading zeros and missing numbers", " [00012 +.5e+1 5.e /X]", 1,
         {12.0f, 5.0f, 5.0f, 0.0f}},
        {"by reference", " 9 0 R >>", 0, NO_BOX},
    };
    for (const BoxRow& row : rows) {
        SCOPED_TRACE(row.what);
        std::string text = "/MediaBox" + row.value;
        const Byte* key = reinterpret_cast<const Byte*>(text.data());
        Box box = NO_BOX;
        EXPECT_EQ(read_media_box(key, key + text.size(), box.data()), row.result);
        EXPECT_EQ(box, row.box);
        EXPECT_EQ(check_media_box(key, key + text.size()), row.result);
    }
}

// A small tree that uses every block of the walk: a node before the first
// page (stack and visited bits first), media boxes on the root and a node.
TestDocument small_tree()
{
    return make_document({{1, CATALOG},
                          {2, node("/MediaBox [0 0 612 792] /Rotate 0 /Count 3 "
                                   "/Kids [4 0 R 3 0 R]")},
                          {4, node("/MediaBox [0 0 100 100] /Kids [5 0 R 6 0 R]")},
                          {5, page()},
                          {6, page("/MediaBox [1 2 3 4] /Resources << >>")},
                          {3, page()}});
}

// Each heap request of a walk, made to fail in turn, gives -1 with the code
// of that block, and no block is left behind.
TEST(ReadPageTree, AnswersEachAllocationFailureWithItsCode)
{
    struct AllocationCase {
        const char* what;
        TestDocument doc;
        bool outline_naming;
        std::vector<int> codes;   // the code for failing request 1, 2, ...
    };
    std::string flat_kids;
    std::vector<TestObject> flat = {{1, CATALOG}};
    for (int n = 3; n < 2503; ++n) {
        flat_kids += std::to_string(n) + " 0 R ";
        flat.push_back({n, page()});
    }
    flat.push_back({2, node("/Kids [" + flat_kids + "]")});
    // A chain of 900 nodes each carrying /Rotate: the stack outgrows its
    // first block on the way down and is read back on the way up.
    std::vector<TestObject> chain = {{1, CATALOG}, {2, node("/Kids [4 0 R 3 0 R]")}, {3, page()}};
    for (int n = 4; n < 1204; ++n)
        chain.push_back(
            {n, node("/Rotate 90 /Kids [" + std::to_string(n == 1203 ? 3 : n + 1) + " 0 R]")});

    const std::vector<AllocationCase> cases = {
        {"small tree, outline naming off", small_tree(), false, {-145, -145, -147, -150}},
        {"small tree, outline naming on", small_tree(), true, {-145, -145, -147, -150}},
        {"PageList outgrows its first block", make_document(flat), false, {-147, -148, -150}},
        {"walk stack outgrows its first block", make_document(chain), false,
         {-145, -145, -146, -147, -150}},
    };
    for (const AllocationCase& c : cases) {
        SCOPED_TRACE(c.what);
        Walk whole = run_walk(c.doc, 1, c.outline_naming);
        ASSERT_GE(whole.result, 0);
        ASSERT_EQ(whole.requests, static_cast<long>(c.codes.size()));
        for (long k = 1; k <= whole.requests; ++k) {
            SCOPED_TRACE("failing request " + std::to_string(k));
            Walk walk = run_walk(c.doc, 1, c.outline_naming, std::string::npos, k);
            EXPECT_EQ(walk.result, -1);
            EXPECT_EQ(walk.error, c.codes[static_cast<std::size_t>(k - 1)]);
        }
    }
}

// A code shared by the walk and the outline reader is read with its stage:
// the walk's failures deliver no PageList, the outline reader's deliver it.
TEST(ReadPageTree, TellsTheStageOfASharedCode)
{
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R >>";
    const TestDocument doc = make_document({{1, catalog},
                                            {2, node("/Kids [3 0 R] /Count 1")},
                                            {3, page()},
                                            {9, "<< /Type /Outlines >>"}});
    Walk whole = run_walk(doc, 1, true);
    ASSERT_EQ(whole.result, 1);
    struct Row {
        const char* what;
        long fail_at;
        int error;
        bool pages_delivered;
    };
    // Requests: the walk stack and its visited bits (not needed by this
    // flat tree, so none), the PageList, its exact copy, then the outline
    // reader's visited set, page map and table.
    const Row rows[] = {
        {"PageList block", 1, -147, false},
        {"outline reader's set of items", 3, -147, true},
        {"outline table block", 5, -147, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Walk walk = run_walk(doc, 1, true, std::string::npos, row.fail_at);
        EXPECT_EQ(walk.result, -1);
        EXPECT_EQ(walk.error, row.error);
        EXPECT_EQ(!walk.pages.empty(), row.pages_delivered);
    }
}

// The large trees of the allocation test, read whole.
TEST(ReadPageTree, ReadsWideAndDeepTrees)
{
    std::string kids;
    std::string expected;
    std::vector<TestObject> flat = {{1, CATALOG}};
    for (int n = 3; n < 2503; ++n) {
        kids += std::to_string(n) + " 0 R ";
        expected += std::to_string(n) + " 0\n";
        flat.push_back({n, page()});
    }
    flat.push_back({2, node("/Kids [" + kids + "]")});
    Walk wide = run_walk(make_document(flat), 1, false);
    EXPECT_EQ(wide.result, 2500);
    EXPECT_EQ(wide.pages, expected);

    std::vector<TestObject> chain = {
        {1, CATALOG}, {2, node("/MediaBox [0 0 5 5] /Kids [4 0 R 3 0 R]")}, {3, page()}};
    for (int n = 4; n < 1204; ++n)
        chain.push_back(
            {n, node("/Rotate 90 /Kids [" + std::to_string(n == 1203 ? 3 : n + 1) + " 0 R]")});
    Walk deep = run_walk(make_document(chain), 1, true);
    EXPECT_EQ(deep.result, 2);
    EXPECT_EQ(deep.pages, "3 0 10 2 2 2 1203\n3 0 2 2 2 2 2\n");
}

// Object numbers and a "/Count" near the largest number the reader takes:
// no block is sized by them (64 MB of address space is plenty for these
// small documents).
TEST(ReadPageTree, HugeNumbersNeedNoHugeBlocks)
{
    const int BIG = 2147483000;
    const std::string big = std::to_string(BIG);
    struct HugeCase {
        const char* what;
        std::vector<TestObject> objects;
        bool outline_naming;
        int result;
        int error;
        std::string pages;
    };
    // The last object ends the file, so no cross-reference table of two
    // thousand million entries is written; it is never read.
    const TestObject filler = {99, "null"};
    const std::vector<HugeCase> cases = {
        {"an intermediate node with a huge object number",
         {{1, CATALOG}, {2, node("/Count 1 /Kids [" + big + " 0 R]")},
          {BIG, node("/Kids [3 0 R]")}, {3, page()}, filler},
         false, 1, 0, "3 0\n"},
        {"a root node and a page with huge object numbers",
         {{1, "<< /Type /Catalog /Pages " + big + " 0 R >>"},
          {BIG, node("/Kids [4 0 R " + std::to_string(BIG + 1) + " 0 R]")},
          {4, node("/Kids [3 0 R]")}, {3, page()}, {BIG + 1, page()}, filler},
         true, 2, 0, "3 0\n" + std::to_string(BIG + 1) + " 0\n"},
        {"the largest /Count with the boxes checked",
         {{1, CATALOG}, {2, node("/Count 2147483647 /MediaBox [0 0 1 1] /Kids [3 0 R]")},
          {3, page()}, filler},
         true, 2147483647, 0, "3 0 2 2 2 2 2\n"},
        {"a /Count beyond the largest number",
         {{1, CATALOG}, {2, node("/Count 2147483648 /Kids [3 0 R]")}, {3, page()}, filler},
         true, -1, -131, ""},
    };
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Walk walk;
        with_address_space_headroom(64u << 20, [&] {
            walk = run_walk(make_document(c.objects, true), 1, c.outline_naming);
        });
        EXPECT_EQ(walk.result, c.result);
        EXPECT_EQ(walk.error, c.error);
        EXPECT_EQ(walk.pages, c.pages);
    }
}

// Every prefix of a valid document is read without a fault or a leak; the
// whole document gives the full list.
TEST(ReadPageTree, SurvivesEveryTruncation)
{
    TestDocument doc = small_tree();
    for (bool outline_naming : {false, true}) {
        SCOPED_TRACE(outline_naming ? "outline naming on" : "outline naming off");
        for (std::size_t length = 0; length <= doc.bytes.size(); ++length) {
            Walk walk = run_walk(doc, 1, outline_naming, length);
            if (walk.result < 0) {
                EXPECT_LT(walk.error, 0) << "length " << length;
            }
        }
        Walk whole = run_walk(doc, 1, outline_naming);
        EXPECT_EQ(whole.result, 3);
        EXPECT_EQ(whole.pages, "5 0 10 2 4 2 2\n6 0 8 2 4 2 2\n3 0 10 2 2 2 2\n");
    }
}

// find_kids_array tells a node from a leaf and finds the array's inside.
TEST(FindKidsArray, FindsTheArrayOrAnswersACode)
{
    struct KidsCase {
        const char* what;
        std::string body;
        int number_asked;   // 0: the object's own number
        int expected;       // 1: the offset after "[" of "/Kids"
        bool bare_end;
    };
    const std::vector<KidsCase> cases = {
        {"intermediate node", "<< /Type /Pages /Kids [3 0 R] >>", 0, 1, false},
        {"comment before the array", "<< /Kids %c\n[ ] >>", 0, 1, false},
        {"key in a nested dictionary", "<< /Limits << /Kids [ ] >> >>", 0, 1, false},
        {"leaf", "<< /Type /Page /Names [(a) 3 0 R] >>", 0, 0, false},
        {"a longer name is not the key", "<< /KidsX [ ] >>", 0, 0, false},
        {"not the object asked for", "<< /Kids [ ] >>", 8, -102, false},
        {"not a dictionary", "[ /Kids [ ] ]", 0, -103, false},
        {"dictionary without end", "<< /Kids [ ]", 0, -104, true},
        {"/Kids not an array", "<< /Kids 5 0 R >>", 0, -109, false},
    };
    for (const KidsCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestDocument doc = make_document({{1, CATALOG}, {7, c.body}}, c.bare_end);
        Document document;
        fixture::fill_document(document, doc.bytes, doc.xref);
        int offset = static_cast<int>(doc.offsets[7]);
        int result = find_kids_array(document, offset, c.number_asked == 0 ? 7 : c.number_asked);
        if (c.expected == 1) {
            std::size_t bracket = doc.bytes.find('[', doc.bytes.find("/Kids", doc.offsets[7]));
            EXPECT_EQ(result, static_cast<int>(bracket + 1));
        } else {
            EXPECT_EQ(result, c.expected);
        }
    }
}

}  // namespace
