// Tests of the outline reader: the order, depth and child counts of the
// entries, every field of an entry, every kind of destination with its
// resolution to a page index, the named-destination tables built only when
// needed, the loop guard, failures, allocation failures and cut-off
// documents, and the hand-over from the page tree walk.
#include "pdf/outlines.h"
#include "pdf/open_document.h"

#include "pdf/page_tree.h"
#include "pdf/scanner.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"
#include "tests/support/address_space.h"
#include "tests/support/document_support.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using fixture::with_address_space_headroom;

using TestObject = fixture::ObjectBody;
using TestDocument = fixture::ObjectDocument;

// Object 1 is the catalog.
TestDocument make_document(const std::vector<TestObject>& objects)
{
    return fixture::object_document(objects);
}

// A Document of the first `keep` bytes of the document (in a block of
// exactly that size), the XrefText and a PageList, and the catalog's
// dictionary span in it.
struct ReaderView {
    // Owns the bytes that the two catalog pointers below point into, so they are usable for as
    // long as this view lives. Table entries read through it are turned into strings before it
    // goes out of scope.
    Document document;
    // First byte after the opening "<<" of the catalog, not the "<<" itself; read_outlines takes
    // the span in this form. Stays null when make_view gives up early.
    const Byte* catalog_start = nullptr;
    const Byte* catalog_end = nullptr;

    const Byte* begin() const { return document.begin(); }
    const Byte* end() const { return document.end(); }
};

// Pages 0, 1, 2 are objects 3, 4 and 7 (page 2 inherits, so its line is long).
const char* const PAGE_LIST = "3 0\n4 0\n7 0 2 2 2 2 2\n";

// Fills `view` from a prefix of the document and returns false when that prefix doesn't hold a
// usable catalog. The xref is passed on whole even for a short prefix, so its offsets may lie
// beyond the kept bytes, which is what the cut-off test relies on.
bool make_view(const TestDocument& doc, ReaderView& view, std::size_t keep = std::string::npos,
               const std::string& pages = PAGE_LIST)
{
    // The default npos becomes the full length here; the bounds check below compares against this
    // clamped value.
    keep = std::min(keep, doc.bytes.size());
    fixture::fill_document(view.document, doc.bytes.substr(0, keep), doc.xref, pages);
    // Eight bytes, the object line that stands before the catalog's body. If the catalog were
    // written under another number or layout, the "<<" test below would fail.
    const std::size_t header = std::strlen("1 0 obj\n");
    // The sign is tested before the cast, since a negative offset would turn into a huge unsigned
    // value. With offset 9 the sum is 9 + 8 + 2 = 19, so at least 20 bytes must be kept: both '<'
    // characters and the byte at catalog_start are then readable.
    if (doc.catalog_offset < 0 || static_cast<std::size_t>(doc.catalog_offset) + header + 2 >= keep)
        return false;
    const Byte* body = view.begin() + doc.catalog_offset + header;
    if (body[0] != '<' || body[1] != '<')
        return false;
    // Set before the closing ">>" is looked for, so catalog_start can be non-null although the
    // function returns false. Callers have to go by the return value.
    view.catalog_start = body + 2;
    view.catalog_end = find_dict_end(view.catalog_start, view.end(), ">>", "<<");
    return view.catalog_end != nullptr;
}

// Copies by length because the spans lie in the middle of the document and have no terminating
// zero.
std::string text(const Byte* p, int length)
{
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
}

// One line per entry with every field; a null span must have length 0 (an
// empty span that is not null is shown as "[]").
std::vector<std::string> describe(const OutlineEntry* table, int count)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        const OutlineEntry& e = table[i];
        // A title span includes its delimiters, "(A)" or "<41>", so even an empty string has
        // length 2, and length 0 can stand for "no title" alone. View and colour spans leave out
        // their brackets, so the next two checks allow an empty span that isn't null.
        EXPECT_EQ(e.title == nullptr, e.title_length == 0) << i;
        EXPECT_TRUE(e.view != nullptr || e.view_length == 0) << i;
        EXPECT_TRUE(e.color != nullptr || e.color_length == 0) << i;
        // Depth, page index and child count are printed in any case; absent spans and zero numbers
        // are left out. An entry "d1 t(b) p1 v[/Fit] k0" thus also says that open count, colour
        // and flags are unset. The brackets of v[...] and c[...] are added here, the title's are
        // its own.
        std::string line = "d" + std::to_string(e.depth);
        if (e.title != nullptr)
            line += " t" + text(e.title, e.title_length);
        line += " p" + std::to_string(e.page_index);
        if (e.view != nullptr)
            line += " v[" + text(e.view, e.view_length) + "]";
        line += " k" + std::to_string(e.child_count);
        if (e.open_count != 0)
            line += " o" + std::to_string(e.open_count);
        if (e.color != nullptr)
            line += " c[" + text(e.color, e.color_length) + "]";
        if (e.flags != 0)
            line += " f" + std::to_string(e.flags);
        lines.push_back(line);
    }
    return lines;
}

// What one read gave, with the entries already turned into strings, so it can outlive both the
// table and the document.
struct Outcome {
    int result;
    int code;
    // Tells "no outline" from a failure together with `code`: a catalog without /Outlines gives
    // code 0 and no table.
    bool delivered;
    std::vector<std::string> entries;
};

// Runs the reader once and checks the contract that holds for each test here: on delivery one heap
// block, the table, passes to the caller; otherwise both output arguments keep their values and no
// block is left.
Outcome run_reader(const ReaderView& view)
{
    // An address that is compared but not dereferenced. Null wouldn't do as the marker, because a
    // reader that wrote null on failure would then look as if it had left the argument alone.
    OutlineEntry* const UNTOUCHED = reinterpret_cast<OutlineEntry*>(8);
    OutlineEntry* table = UNTOUCHED;
    // Not a possible count, so a write on a path without delivery shows up below.
    int count = -7;
    // Taken after the view was built, so the document's own blocks are part of the baseline and
    // don't disturb the difference.
    long live = heap_live_blocks();
    Outcome outcome;
    outcome.code = read_outlines(view.document, view.catalog_start, view.catalog_end, table, count);
    outcome.result = outcome.code == 0 ? 0 : -1;
    outcome.delivered = table != UNTOUCHED;
    if (outcome.delivered) {
        EXPECT_EQ(outcome.result, 0);
        // The root gets an entry of its own, so even an outline without items has a count of 1.
        EXPECT_GE(count, 1);
        outcome.entries = describe(table, count);
        // Exactly one more block than before: titles, views and colours aren't separate
        // allocations, and the working blocks of the read must be gone by now.
        EXPECT_EQ(heap_live_blocks(), live + 1);
        // After describe has copied the text; the table isn't needed past this point.
        heap_free(table);
    } else {
        EXPECT_EQ(count, -7);
        EXPECT_EQ(heap_live_blocks(), live);
    }
    return outcome;
}

// Builds document and view for a single read. Both end with this call, which is fine because the
// Outcome holds copies.
Outcome run_reader(const std::vector<TestObject>& objects, const std::string& pages = PAGE_LIST)
{
    TestDocument doc = make_document(objects);
    ReaderView view;
    EXPECT_TRUE(make_view(doc, view, std::string::npos, pages));
    return run_reader(view);
}

struct OutlineCase {
    const char* what;
    std::vector<TestObject> objects;
    int code;   // 0 for success, else the code expected
    // Lines as describe writes them, root first. Left empty for failing cases, where check_cases
    // doesn't compare them.
    std::vector<std::string> entries;
};

// The trace puts the case's name on a failure, and the EXPECT checks let the remaining cases run
// after one has failed.
void check_cases(const std::vector<OutlineCase>& cases)
{
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome = run_reader(c.objects);
        if (c.code == 0) {
            EXPECT_EQ(outcome.result, 0);
            EXPECT_EQ(outcome.code, 0);
            EXPECT_TRUE(outcome.delivered);
            EXPECT_EQ(outcome.entries, c.entries);
        } else {
            EXPECT_EQ(outcome.result, -1);
            EXPECT_EQ(outcome.code, c.code);
            EXPECT_FALSE(outcome.delivered);
        }
    }
}

const char* const CATALOG = "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>";

// The catalog, the outline root 10 with `root` as body and more objects.
std::vector<TestObject> outline(const std::string& root, std::vector<TestObject> more = {},
                                const std::string& catalog = CATALOG)
{
    // The catalog is at index 0, the root at 1, and the objects in `more` follow from 2 in the
    // order given. The cut-off test replaces bodies by these indexes, so a change of order here
    // would alter the wrong objects.
    std::vector<TestObject> objects = {{1, catalog}, {10, root}};
    objects.insert(objects.end(), more.begin(), more.end());
    return objects;
}

// An item with title `title` and further keys.
std::string item(const std::string& title, const std::string& keys = "")
{
    // The title goes in as raw PDF text, so parentheses in it must balance or be escaped. Items at
    // deeper levels also name object 10 as their /Parent, and the expected depths come out right
    // all the same: depth follows from /First and /Next.
    return "<< /Title (" + title + ") /Parent 10 0 R " + keys + " >>";
}

// Being without an outline is a success and not an error, but the output arguments must stay
// untouched, which run_reader checks.
TEST(Outlines, NoOutlinesDeliversNothing)
{
    Outcome outcome = run_reader({{1, "<< /Type /Catalog /Pages 2 0 R >>"}});
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_FALSE(outcome.delivered);
}

// The table is in pre-order: an item, then the tree under its /First, then its /Next. In the
// second case that gives A, A1, A2, B. The k number counts direct children found by the walk, so
// the root has k2 (A and B), while o4 is the /Count value as written in the document.
TEST(Outlines, OrderDepthAndChildCounts)
{
    check_cases({
        {"an outline without items", outline("<< /Type /Outlines /Count 0 >>"), 0,
         {"d0 p-1 k0"}},
        {"items A (A1, A2) and B",
         outline("<< /Type /Outlines /First 11 0 R /Last 14 0 R /Count 4 >>",
                 {{11, item("A", "/First 12 0 R /Last 13 0 R /Next 14 0 R /Count 2")},
                  {12, item("A1", "/Next 13 0 R")},
                  {13, item("A2", "/Prev 12 0 R")},
                  {14, item("B", "/Prev 11 0 R")}}),
         0,
         {"d0 p-1 k2 o4", "d1 t(A) p-1 k2 o2", "d2 t(A1) p-1 k0", "d2 t(A2) p-1 k0",
          "d1 t(B) p-1 k0"}},
        {"leaving several levels at once",
         outline("<< /First 11 0 R >>",
                 {{11, item("A", "/First 12 0 R /Next 15 0 R")},
                  {12, item("A1", "/First 13 0 R")},
                  {13, item("A1a", "/First 14 0 R")},
                  {14, item("A1a1")},
                  {15, item("B", "/First 16 0 R")},
                  {16, item("B1")}}),
         0,
         {"d0 p-1 k2", "d1 t(A) p-1 k1", "d2 t(A1) p-1 k1", "d3 t(A1a) p-1 k1",
          "d4 t(A1a1) p-1 k0", "d1 t(B) p-1 k1", "d2 t(B1) p-1 k0"}},
        {"/Last, /Prev and /Count play no part in the order",
         outline("<< /Last 12 0 R /First 11 0 R /Count 1 >>",
                 {{11, item("first", "/Next 12 0 R /Prev 12 0 R")}, {12, item("second")}}),
         0, {"d0 p-1 k2 o1", "d1 t(first) p-1 k0", "d1 t(second) p-1 k0"}},
        {"direct items",
         outline("<< /First << /Title (direct) /Next 11 0 R >> >>", {{11, item("after")}}), 0,
         {"d0 p-1 k2", "d1 t(direct) p-1 k0", "d1 t(after) p-1 k0"}},
    });
}

// Numbers are parsed, but titles and colours stay as raw spans. "/Count - 4" still reads as -4
// despite the space. A '>' or ']' inside a % comment doesn't close the string or array, so <FEFF
// 00%>, the line break and 41> form one title, with escapes left undecoded. A /C that isn't an
// array and a /Title that isn't a string count as absent, not as errors.
TEST(Outlines, EntryFields)
{
    check_cases({
        {"signed /Count, /F and /C",
         outline("<< /First 11 0 R /Count -3 >>",
                 {{11, item("a", "/Count -3 /F 2 /C [1 0 0] /Next 12 0 R")},
                  {12, item("b", "/Count - 4 /F 1 /C [ 0.5 0.5 %c]\n0.5 ] /Next 13 0 R")},
                  {13, item("c", "/Count 4 /F 20 0 R /C 21 0 R /Next 14 0 R")},
                  {14, item("d", "/F 0 /C /None")},
                  {20, "3"},
                  {21, "[0 1 0]"}}),
         0,
         {"d0 p-1 k4 o-3", "d1 t(a) p-1 k0 o-3 c[1 0 0] f2",
          "d1 t(b) p-1 k0 o-4 c[0.5 0.5 %c]\n0.5 ] f1", "d1 t(c) p-1 k0 o4 c[0 1 0] f3",
          "d1 t(d) p-1 k0"}},
        {"titles: escapes, nesting, hex, a reference, none",
         outline("<< /First 11 0 R >>",
                 {{11, "<< /Title (Chapter \\(1\\) (x)) /Next 12 0 R >>"},
                  {12, "<< /Title <FEFF 00%>\n41> /Next 13 0 R >>"},
                  {13, "<< /Title 20 0 R /Next 14 0 R >>"},
                  {14, "<< /Title /NotAString /Next 15 0 R >>"},
                  {15, "<< /Count 0 >>"},
                  {20, "(by reference)"}}),
         0,
         {"d0 p-1 k5", "d1 t(Chapter \\(1\\) (x)) p-1 k0", "d1 t<FEFF 00%>\n41> p-1 k0",
          "d1 t(by reference) p-1 k0", "d1 p-1 k0", "d1 p-1 k0"}},
        {"the root's title and destination are not read",
         outline("<< /Title (root) /Dest [3 0 R /Fit] /F 2 /C [1 1 1] >>"), 0,
         {"d0 p-1 k0"}},
    });
}

// The page reference is looked up in PAGE_LIST (3, 4 and 7 are pages 0, 1 and 2) and the rest of
// the array becomes the view. A reference to an unlisted object such as 5 gives p-1 but keeps the
// view; without a proper reference, as in [0 /Fit] or [3 0 /Fit], there is no view either. [4 0 R]
// gives page 1 with an empty view that isn't null. Once an item has /A, its /Dest is ignored, even
// when the action is no /GoTo.
TEST(Outlines, ExplicitDestinations)
{
    check_cases({
        {"every explicit kind",
         outline("<< /First 11 0 R >>",
                 {{11, item("dest", "/Dest [7 0 R /XYZ 0 792 0] /Next 12 0 R")},
                  {12, item("goto", "/A << /S /GoTo /D [4 0 R /Fit] >> /Next 13 0 R")},
                  {13, item("action by reference", "/A 20 0 R /Next 14 0 R")},
                  {14, item("dest by reference", "/Dest 21 0 R /Next 15 0 R")},
                  {15, item("D by reference", "/A << /S /GoTo /D 21 0 R >> /Next 16 0 R")},
                  {16, item("spaced", "/Dest[ 3\n0 %c\nR\n/FitH 5 ]")},
                  {20, "<< /Type /Action /S /GoTo /D [3 0 R /FitV 1] >>"},
                  {21, "[7 0 R /Fit]"}}),
         0,
         {"d0 p-1 k6", "d1 t(dest) p2 v[/XYZ 0 792 0] k0", "d1 t(goto) p1 v[/Fit] k0",
          "d1 t(action by reference) p0 v[/FitV 1] k0", "d1 t(dest by reference) p2 v[/Fit] k0",
          "d1 t(D by reference) p2 v[/Fit] k0", "d1 t(spaced) p0 v[/FitH 5 ] k0"}},
        {"no destination: other actions, /Dest next to /A, odd values",
         outline("<< /First 11 0 R >>",
                 {{11, item("uri", "/A << /S /URI /URI (x) >> /Dest [3 0 R /Fit] /Next 12 0 R")},
                  {12, item("remote", "/A << /S /GoToR /F (o.pdf) /D [0 /Fit] >> /Next 13 0 R")},
                  {13, item("goto without D", "/A << /S /GoTo >> /Next 14 0 R")},
                  {14, item("number", "/Dest 0 /Next 15 0 R")},
                  {15, item("none")}}),
         0,
         {"d0 p-1 k5", "d1 t(uri) p-1 k0", "d1 t(remote) p-1 k0", "d1 t(goto without D) p-1 k0",
          "d1 t(number) p-1 k0", "d1 t(none) p-1 k0"}},
        {"unresolvable arrays",
         outline("<< /First 11 0 R >>",
                 {{11, item("not a page", "/Dest [5 0 R /Fit] /Next 12 0 R")},
                  {12, item("above every page", "/Dest [900 0 R /Fit] /Next 13 0 R")},
                  {13, item("page number, not a reference", "/Dest [0 /Fit] /Next 14 0 R")},
                  {14, item("no R", "/Dest [3 0 /Fit] /Next 15 0 R")},
                  {15, item("empty view", "/Dest [4 0 R]")}}),
         0,
         {"d0 p-1 k5", "d1 t(not a page) p-1 v[/Fit] k0",
          "d1 t(above every page) p-1 v[/Fit] k0", "d1 t(page number, not a reference) p-1 k0",
          "d1 t(no R) p-1 k0", "d1 t(empty view) p1 v[] k0"}},
    });
}

// A catalog with both tables: the name tree gives Chapter10, Chapter1 and
// a hex key; the /Dests dictionary Ch1 and Nul.
const char* const NAMED_CATALOG =
    "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names 30 0 R /Dests 40 0 R >>";

// Two /Kids leaves make the reader collect names across nodes. Chapter10 stands before Chapter1,
// so a lookup that matched prefixes or counted on sorted keys would go wrong. "gone" points to
// object 5, which isn't a listed page, and Ref leads to a dictionary whose /D holds the array.
std::vector<TestObject> named_objects()
{
    return {{30, "<< /Dests 31 0 R >>"},
            {31, "<< /Kids [32 0 R 33 0 R] >>"},
            {32, "<< /Names [(Chapter10) [3 0 R /Fit] (Chapter1) [7 0 R /XYZ 1 2 3]] >>"},
            {33, "<< /Names [<4331> [4 0 R /FitB] (gone) [5 0 R /Fit] (nul) null] >>"},
            {40, "<< /Ch1 [4 0 R /FitR 1 2 3 4] /Nul null /Ref 41 0 R >>"},
            {41, "<< /D [3 0 R /Fit] >>"}};
}

TEST(Outlines, NamedDestinations)
{
    // Object 20 is the string that item 15 refers to and not an item, so the /Next chain goes from
    // 19 to 21 and the root has ten children. <4331> is the hex form of "C1", yet /Dest (C1) stays
    // unresolved: keys are compared as written, delimiters included. (Chapter) must not match
    // Chapter1 or Chapter10.
    std::vector<TestObject> objects = outline(
        "<< /First 11 0 R >>",
        {{11, item("string", "/Dest (Chapter1) /Next 12 0 R")},
         {12, item("hex, compared as written", "/Dest <4331> /Next 13 0 R")},
         {13, item("name", "/Dest /Ch1 /Next 14 0 R")},
         {14, item("name by goto", "/A << /S /GoTo /D /Ref >> /Next 15 0 R")},
         {15, item("string through a reference", "/Dest 20 0 R /Next 16 0 R")},
         {16, item("missing string", "/Dest (Chapter) /Next 17 0 R")},
         {17, item("string for a page not listed", "/Dest (gone) /Next 18 0 R")},
         {18, item("null string", "/Dest (nul) /Next 19 0 R")},
         {19, item("null name", "/Dest /Nul /Next 21 0 R")},
         {21, item("literal of a hex key", "/Dest (C1)")},
         {20, "(Chapter10)"}},
        NAMED_CATALOG);
    // Added after the items; objects are found by number, so their place in the list doesn't
    // matter here.
    std::vector<TestObject> more = named_objects();
    objects.insert(objects.end(), more.begin(), more.end());
    check_cases({{"every named kind", objects, 0,
                  {"d0 p-1 k10", "d1 t(string) p2 v[/XYZ 1 2 3] k0",
                   "d1 t(hex, compared as written) p1 v[/FitB] k0",
                   "d1 t(name) p1 v[/FitR 1 2 3 4] k0", "d1 t(name by goto) p0 v[/Fit] k0",
                   "d1 t(string through a reference) p0 v[/Fit] k0", "d1 t(missing string) p-1 k0",
                   "d1 t(string for a page not listed) p-1 v[/Fit] k0",
                   "d1 t(null string) p-1 k0", "d1 t(null name) p-1 k0",
                   "d1 t(literal of a hex key) p-1 k0"}}});
}

TEST(Outlines, TablesAreBuiltOnlyWhenNeeded)
{
    // The name tree and the /Dests dictionary are both broken: only an item
    // that needs one of them makes the reading fail, with that table's code.
    const char* const catalog =
        "<< /Type /Catalog /Outlines 10 0 R /Names 30 0 R /Dests 40 0 R >>";
    // Object 31 has a kid, 99, that doesn't exist, and object 40 has a string where a dictionary
    // needs a name as its key. The two faults give different codes, -143 and -155, which shows
    // which table was being built.
    std::vector<TestObject> broken = {{30, "<< /Dests 31 0 R >>"},
                                      {31, "<< /Kids [99 0 R] >>"},
                                      {40, "<< (key) null >>"}};
    // One item with the given destination on top of the broken tables. The last case below goes
    // without this helper: its catalog has no /Names at all, and then the name is merely
    // unresolved instead of an error.
    auto with = [&](const std::string& dest) {
        std::vector<TestObject> objects =
            outline("<< /First 11 0 R >>", {{11, item("x", dest)}}, catalog);
        objects.insert(objects.end(), broken.begin(), broken.end());
        return objects;
    };
    check_cases({
        {"explicit destinations only", with("/Dest [3 0 R /Fit]"), 0,
         {"d0 p-1 k1", "d1 t(x) p0 v[/Fit] k0"}},
        {"a string name needs the name tree", with("/Dest (a)"), -143, {}},
        {"a hex string name needs the name tree", with("/Dest <61>"), -143, {}},
        {"a name needs the /Dests dictionary", with("/Dest /a"), -155, {}},
        {"an empty string table leaves the name unresolved",
         outline("<< /First 11 0 R >>", {{11, item("x", "/Dest (a)")}}), 0,
         {"d0 p-1 k1", "d1 t(x) p-1 k0"}},
    });
}

// An item may turn up once in the whole walk, whether it is reached again by /First or /Next and
// from whatever depth. In the last case the search for /Next in the outer item also looks inside
// its directly written child and finds that child's /Next; the item (s) is thereby reached from
// two places and refused.
TEST(Outlines, LoopsAreRefused)
{
    check_cases({
        {"/First back to the root", outline("<< /First 11 0 R >>", {{11, item("a", "/First 10 0 R")}}),
         OUTLINE_ITEM_REVISITED, {}},
        {"an item that is its own child",
         outline("<< /First 11 0 R >>", {{11, item("a", "/First 11 0 R")}}),
         OUTLINE_ITEM_REVISITED, {}},
        {"a /Next cycle",
         outline("<< /First 11 0 R >>",
                 {{11, item("a", "/Next 12 0 R")}, {12, item("b", "/Next 13 0 R")},
                  {13, item("c", "/Next 11 0 R")}}),
         OUTLINE_ITEM_REVISITED, {}},
        {"a grandchild's /First back to its grandparent",
         outline("<< /First 11 0 R >>",
                 {{11, item("a", "/First 12 0 R")}, {12, item("a1", "/First 13 0 R")},
                  {13, item("a1a", "/First 11 0 R")}}),
         OUTLINE_ITEM_REVISITED, {}},
        {"a child's /Next back to its parent",
         outline("<< /First 11 0 R >>",
                 {{11, item("a", "/First 12 0 R")}, {12, item("a1", "/Next 11 0 R")}}),
         OUTLINE_ITEM_REVISITED, {}},
        {"a direct item met twice (the parent's /Next found in its child)",
         outline("<< /First << /First << /Next << /Title (s) >> >> >> >>"),
         OUTLINE_ITEM_REVISITED, {}},
    });
}

// Items written directly inside one another are searched again with every
// item that encloses them; past a few times the document's length the walk
// is refused instead of running for minutes. A few hundred such items, far
// more than any real outline nests, are read.
TEST(Outlines, DirectItemsNestedBeyondReasonAreRefused)
{
    // With /First the items go ever deeper, with /Next they stay siblings although the text nests
    // just the same. Both have to meet the cost limit.
    for (const char* key : {"/First", "/Next"}) {
        SCOPED_TRACE(key);
        // Builds from the innermost item outwards, so `levels` wrappings hold levels + 1 items.
        auto nested = [key](int levels) {
            std::string item = "<< /Title (z) >>";
            for (int i = 0; i < levels; ++i)
                item = std::string("<< /Title (x) ") + key + " " + item + " >>";
            return item;
        };
        Outcome fine = run_reader(outline("<< /First " + nested(300) + " >>"));
        EXPECT_EQ(fine.result, 0) << fine.code;
        // 300 wrappings, the innermost item and the root: 302 entries.
        EXPECT_EQ(fine.entries.size(), 302u);
        Outcome refused = run_reader(outline("<< /First " + nested(3000) + " >>"));
        EXPECT_EQ(refused.result, -1);
        EXPECT_EQ(refused.code, OUTLINE_TOO_COSTLY);
    }
}

// Object numbers near the largest the reader takes, of items and of a
// destination page, size no block (64 MB of address space is plenty for
// these small documents).
TEST(Outlines, HugeObjectNumbersNeedNoHugeBlocks)
{
    // 647 below the largest 32-bit int, so BIG + 1 and BIG + 7 can still be computed without
    // overflow.
    const int BIG = 2147483000;
    const std::string big = std::to_string(BIG);
    // OutlineCase with a page list added, because some of these cases need pages with huge object
    // numbers too.
    struct HugeCase {
        const char* what;
        std::vector<TestObject> objects;
        std::string pages;
        int code;
        std::vector<std::string> entries;
    };
    const std::vector<HugeCase> cases = {
        {"items with huge numbers",
         outline("<< /First " + big + " 0 R >>",
                 {{BIG, item("a", "/Dest [4 0 R /Fit] /First " + std::to_string(BIG + 1) + " 0 R")},
                  {BIG + 1, item("a1")}}),
         PAGE_LIST, 0, {"d0 p-1 k1", "d1 t(a) p1 v[/Fit] k1", "d2 t(a1) p-1 k0"}},
        {"an item with a huge number whose /First leads back to it",
         outline("<< /First " + big + " 0 R >>", {{BIG, item("a", "/First " + big + " 0 R")}}),
         PAGE_LIST, OUTLINE_ITEM_REVISITED, {}},
        {"pages with huge object numbers",
         outline("<< /First 11 0 R >>",
                 {{11, item("a", "/Dest [" + std::to_string(BIG + 7) + " 0 R /Fit] /Next 12 0 R")},
                  {12, item("b", "/Dest [" + big + " 0 R /Fit] /Next 13 0 R")},
                  {13, item("c", "/Dest [4 0 R /Fit]")}}),
         "4 0\n" + std::to_string(BIG + 7) + " 0\n" + big + " 0\n" + std::to_string(BIG + 7) + " 0\n",
         0,
         {"d0 p-1 k3", "d1 t(a) p3 v[/Fit] k0", "d1 t(b) p2 v[/Fit] k0", "d1 t(c) p0 v[/Fit] k0"}},
        {"the largest object number as a page",
         outline("<< /First 11 0 R >>",
                 {{11, item("a", "/Dest [2147483647 0 R /Fit] /Next 12 0 R")},
                  {12, item("b", "/Dest [2147483646 0 R /Fit]")}}),
         "2147483647 0\n", 0, {"d0 p-1 k2", "d1 t(a) p0 v[/Fit] k0", "d1 t(b) p-1 v[/Fit] k0"}},
    };
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Braces set result, code and delivered to zero; the struct has no initial values of its
        // own.
        Outcome outcome{};
        // 64u << 20 is 67108864 bytes. A block indexed by object number would need about 2 GB here
        // even at one byte per number, so it couldn't be allocated and the read would fail.
        with_address_space_headroom(64u << 20, [&] { outcome = run_reader(c.objects, c.pages); });
        EXPECT_EQ(outcome.result, c.code == 0 ? 0 : -1);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.entries, c.entries);
    }
}

// Unlike an unknown page or name, which leaves p-1, broken structure ends the whole read. Two
// integers in a row commit the reader to a reference: "/F 2 1 X" fails with -163, whereas "/F 2
// /C" elsewhere is the plain value 2. A referenced 0 fails with -161 although a direct "/F 0" is
// accepted.
TEST(Outlines, Failures)
{
    check_cases({
        {"/Outlines refers to a missing object", {{1, CATALOG}}, -164, {}},
        {"/Outlines reference without R", {{1, "<< /Outlines 10 0 Q >>"}, {10, "<< >>"}}, -163,
         {}},
        {"the root is not a dictionary", outline("[1 2]"), -151, {}},
        {"the root begins with '<' only", outline("<a>"), -153, {}},
        {"an item refers to a missing object", outline("<< /First 11 0 R >>"), -164, {}},
        {"an item that is not a dictionary", outline("<< /First 11 0 R >>", {{11, "(x)"}}), -151,
         {}},
        {"an /A that is not a dictionary",
         outline("<< /First 11 0 R >>", {{11, item("a", "/A 20 0 R")}, {20, "[1 2]"}}), -151, {}},
        {"a /Dest reference to a missing object",
         outline("<< /First 11 0 R >>", {{11, item("a", "/Dest 20 0 R")}}), -164, {}},
        {"a /Count minus sign followed by a letter",
         outline("<< /First 11 0 R >>", {{11, item("a", "/Count -x")}}), -162, {}},
        {"the root's /Count not a number", outline("<< /Count /x >>"), -162, {}},
        {"a referenced /F of 0",
         outline("<< /First 11 0 R >>", {{11, item("a", "/F 20 0 R")}, {20, "0"}}), -161, {}},
        {"a referenced /F that is missing",
         outline("<< /First 11 0 R >>", {{11, item("a", "/F 20 0 R")}}), -164, {}},
        {"/F 2 1 without R", outline("<< /First 11 0 R >>", {{11, item("a", "/F 2 1 X")}}), -163,
         {}},
        {"a /Next reference without generation",
         outline("<< /First 11 0 R >>", {{11, item("a", "/Next 12 ")}}), -161, {}},
    });
}

// Page indexes are line positions in the page list, and lines that are passed over still count: in
// "0 0", "9 0" object 9 is page 1. After a line without a number the later pages are unknown, so
// object 9 becomes p-1 and the read goes on. A list with no usable object number makes the read
// fail with -1.
TEST(Outlines, PageIndexMap)
{
    // One item for object 4 and one for 9, so each list below shows how both are resolved.
    std::vector<TestObject> objects =
        outline("<< /First 11 0 R >>", {{11, item("a", "/Dest [4 0 R /Fit] /Next 12 0 R")},
                                        {12, item("b", "/Dest [9 0 R /Fit]")}});
    struct Row {
        const char* what;
        const char* pages;
        int code;
        std::vector<std::string> entries;
    };
    const Row rows[] = {
        {"the last line of an object number wins", "4 0\n9 0\n4 0\n", 0,
         {"d0 p-1 k2", "d1 t(a) p2 v[/Fit] k0", "d1 t(b) p1 v[/Fit] k0"}},
        {"lines of object 0 are passed over", "0 0\n9 0\n", 0,
         {"d0 p-1 k2", "d1 t(a) p-1 v[/Fit] k0", "d1 t(b) p1 v[/Fit] k0"}},
        {"a line without a number ends the map", "4 0\nx\n9 0\n", 0,
         {"d0 p-1 k2", "d1 t(a) p0 v[/Fit] k0", "d1 t(b) p-1 v[/Fit] k0"}},
        {"no object number above 0", "0 0\n", -1, {}},
        {"an empty PageList", "", -1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Outcome outcome = run_reader(objects, row.pages);
        EXPECT_EQ(outcome.code, row.code);
        EXPECT_EQ(outcome.result, row.code == 0 ? 0 : -1);
        EXPECT_EQ(outcome.entries, row.entries);
    }
}

// An outline of `chain` items in one deep chain of children followed by
// `siblings` top-level siblings: enough to grow the frame stack and the
// table block.
std::vector<TestObject> big_outline(int chain, int siblings)
{
    // The chain takes object numbers from 100 and the siblings from 5000, so `chain` may be at
    // most 4900 before the numbers collide. `siblings` must be at least 1, because the first chain
    // item refers to object 5000.
    std::vector<TestObject> objects = outline("<< /First 100 0 R >>");
    for (int i = 0; i < chain; ++i) {
        // The last item of the chain gets no /First, since object 100 + chain doesn't exist and a
        // reference to a missing object fails the read.
        std::string keys = i + 1 < chain ? "/First " + std::to_string(101 + i) + " 0 R" : "";
        // The siblings hang on the topmost chain item, so with a chain of 800 the walk has to
        // climb back from depth 800 to depth 1 before it finds them.
        if (i == 0)
            keys += " /Next 5000 0 R";
        objects.push_back({100 + i, item("c" + std::to_string(i), keys + " /Dest [3 0 R /Fit]")});
    }
    for (int i = 0; i < siblings; ++i) {
        // (a) can't be resolved, as this catalog has no /Names; the siblings come out with p-1 and
        // take the path of named destinations.
        std::string keys = i + 1 < siblings ? "/Next " + std::to_string(5001 + i) + " 0 R" : "";
        objects.push_back({5000 + i, item("s" + std::to_string(i), keys + " /Dest (a)")});
    }
    return objects;
}

// 1 root + 800 chain items + 300 siblings = 1101 entries: index 0 is the root, 1 to 800 are c0 to
// c799, and 801 to 1100 are s0 to s299. The root has 301 children, c0 and the siblings. Checking
// both ends of each run shows that growing the blocks lost or moved nothing.
TEST(Outlines, DeepAndLongOutlinesGrowTheBlocks)
{
    Outcome outcome = run_reader(big_outline(800, 300));
    ASSERT_EQ(outcome.result, 0);
    ASSERT_EQ(outcome.entries.size(), 1101u);
    EXPECT_EQ(outcome.entries[0], "d0 p-1 k301");
    EXPECT_EQ(outcome.entries[1], "d1 t(c0) p0 v[/Fit] k1");
    EXPECT_EQ(outcome.entries[800], "d800 t(c799) p0 v[/Fit] k0");
    EXPECT_EQ(outcome.entries[801], "d1 t(s0) p-1 k0");
    EXPECT_EQ(outcome.entries[1100], "d1 t(s299) p-1 k0");
}

// Every allocation of a read fails once in turn: the read fails, each of
// `expected_codes` turns up, and nothing is delivered or left behind.
void sweep_allocation_failures(const std::vector<TestObject>& objects,
                               const std::vector<int>& expected_codes)
{
    std::vector<int> seen;
    TestDocument doc = make_document(objects);
    ReaderView view;
    ASSERT_TRUE(make_view(doc, view));
    // An undisturbed read first, as the result to compare with once no allocation fails any more.
    Outcome whole = run_reader(view);
    ASSERT_EQ(whole.result, 0);
    int failures = 0;
    // Starts at 1 because 0 switches the failures off. When k exceeds the number of allocations in
    // a read, nothing fails, the read succeeds and the loop ends; `failures` is then k - 1.
    for (long k = 1;; ++k) {
        SCOPED_TRACE(k);
        heap_fail_at(k);
        Outcome outcome = run_reader(view);
        // Switched off right after the read, so that a failure that wasn't reached can't strike
        // later code or another test.
        heap_fail_at(0);
        if (outcome.result == 0) {
            // A success under an armed failure has to be a complete one; a shortened table would
            // mean that a failed allocation went unnoticed.
            EXPECT_EQ(outcome.entries, whole.entries);
            break;
        }
        ++failures;
        EXPECT_LT(outcome.code, 0);
        EXPECT_FALSE(outcome.delivered);
        seen.push_back(outcome.code);
        // Stops the loop if reads keep failing for another reason, such as blocks left over from
        // an earlier round.
        ASSERT_LT(k, 1000);
    }
    for (int code : expected_codes)
        EXPECT_NE(std::find(seen.begin(), seen.end(), code), seen.end()) << code;
    // A lower bound, so the sweep can't pass by ending after a handful of rounds.
    EXPECT_GE(failures, 6);
}

// A small outline that still uses both name tables, a child, a sibling and a directly written
// item, so one read passes through many different allocations. Item 11 is at index 2 and item 13
// at index 4, which the cut-off test depends on.
std::vector<TestObject> small_named_outline()
{
    std::vector<TestObject> objects = outline(
        "<< /First 11 0 R >>",
        {{11, item("a", "/First 12 0 R /Next 13 0 R /Dest (Chapter1)")},
         {12, item("a1", "/Dest /Ch1")},
         {13, item("b", "/First << /Title (direct) /Dest [3 0 R /Fit] >>")}},
        NAMED_CATALOG);
    std::vector<TestObject> more = named_objects();
    objects.insert(objects.end(), more.begin(), more.end());
    return objects;
}

TEST(Outlines, AllocationFailuresLeaveNothing)
{
    // -1 the page index map, -145 the name tree's visited set, -147 the other
    // blocks, -148 growth, -150 the exact-size tables.
    sweep_allocation_failures(small_named_outline(), {-1, -145, -147, -150});
    // The small outline doesn't need larger blocks than it starts with; -148 is expected from this
    // one.
    sweep_allocation_failures(big_outline(800, 300), {-1, -147, -148});
}

TEST(Outlines, CutOffDocumentsAreReadSafely)
{
    std::vector<TestObject> objects = small_named_outline();
    // Replaces item 11 by one with more fields, so cuts also fall inside a number, a colour array
    // and the comment in it.
    objects[2].body = item("a", "/First 12 0 R /Next 13 0 R /Dest (Chapter1) /Count -2 /F 3 "
                                "/C [1 %x\n0 0]");
    // Replaces item 13. A cut can now fall within a hex string whose comment contains '>', or
    // right after the backslash in (d\)), where the scanner would otherwise look at the next byte.
    objects[4].body = "<< /Title <41%>\n42> /First << /Title (d\\)) /Dest [3 0 R /Fit] >> >>";
    TestDocument doc = make_document(objects);
    ReaderView whole;
    ASSERT_TRUE(make_view(doc, whole));
    // Begins past the end of the catalog, so make_view succeeds for each prefix and the cuts hit
    // the objects behind it.
    std::size_t first = static_cast<std::size_t>(whole.catalog_end - whole.begin()) + 3;
    int failures = 0;
    // One read per length up to the whole document. The view's block is exactly `keep` bytes long,
    // so reading past the cut also leaves the block.
    for (std::size_t keep = first; keep <= doc.bytes.size(); ++keep) {
        SCOPED_TRACE(keep);
        ReaderView view;
        ASSERT_TRUE(make_view(doc, view, keep));
        Outcome outcome = run_reader(view);
        // Either outcome is fine, because a cut may fall behind everything the outline needs. What
        // matters is checked in run_reader: a complete table, or untouched arguments with no
        // blocks left.
        EXPECT_TRUE(outcome.result == 0 || outcome.result == -1);
        failures += outcome.result != 0;
    }
    // Makes sure that the cuts did reach data the reader needs.
    EXPECT_GT(failures, 0);
}

// Here the page list comes from read_page_tree and not from a hand-written string, so the test
// shows that its format is what read_outlines expects. The first item points to page 1 and the
// second to page 0, so an index taken from the item order would be noticed.
TEST(Outlines, PageTreeWalkHandsOver)
{
    fixture::TarnelOptions options;
    // The names in braces stand for object numbers that the fixture fills in: extra:0 is the
    // outline root, extra:1 and extra:2 the two items, page:0 and page:1 the pages.
    options.catalog_extra = "/Outlines {extra:0} 0 R";
    options.extra_objects = {"<< /Type /Outlines /First {extra:1} 0 R /Count 2 >>",
                             "<< /Title (one) /Dest [{page:1} 0 R /Fit] /Next {extra:2} 0 R >>",
                             "<< /Title (two) /A << /S /GoTo /D [{page:0} 0 R /Fit] >> >>"};
    fixture::TarnelLayout layout;
    std::string pdf = fixture::tarnel_pdf(
        {fixture::jpeg_page(1, 1, "j1"), fixture::jpeg_page(1, 1, "j2")}, options, &layout);
    const Byte* begin = reinterpret_cast<const Byte*>(pdf.data());
    Document document;
    ReadError error = {STAGE_NONE, 0};
    ASSERT_EQ(fixture::open_document_bytes(begin, begin + pdf.size(), document, error), 0);
    Block pages_block;
    // Starts as a failure value, so the check for 0 below proves that the walk set it.
    int code = -1;
    int pages = read_page_tree(document, true, pages_block, code);
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(code, 0);
    // Must come before read_outlines, which takes the page list from the document; with an empty
    // list the read would fail with -1.
    document.pages = std::move(pages_block);
    // Then the outline tree, over the catalog, as the driver reads it.
    const Byte* catalog_start = nullptr;
    const Byte* catalog_end = nullptr;
    ASSERT_EQ(open_catalog(document, catalog_start, catalog_end), 0);
    OutlineEntry* outlines = nullptr;
    int outline_count = 0;
    EXPECT_EQ(read_outlines(document, catalog_start, catalog_end, outlines, outline_count), 0);
    // An ASSERT, since describe would go through a null table.
    ASSERT_NE(outlines, nullptr);
    EXPECT_EQ(describe(outlines, outline_count),
              (std::vector<std::string>{"d0 p-1 k2 o2", "d1 t(one) p1 v[/Fit] k0",
                                        "d1 t(two) p0 v[/Fit] k0"}));
    // The table belongs to the caller and is freed after describe has read it.
    heap_free(outlines);
}

}  // namespace
