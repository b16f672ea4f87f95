// Tests of the named-destination tables: the string table from the name
// tree (kids and leaves, literal and hex keys, every kind of value, the
// loop guard), the name table from the catalog's "/Dests" dictionary, the
// lookup, allocation failures and cut-off documents.
#include "pdf/named_destinations.h"

#include "pdf/scanner.h"
#include "platform/heap.h"
#include "tests/support/address_space.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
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

// What a reader routine sees: a Document of the first `keep` bytes of the
// document (in a block of exactly that size, so the sanitizer sees any read
// past the end) and the XrefText, and the catalog's dictionary span in it.
struct ReaderView {
    // The two catalog pointers point into this document's bytes, so they hold only as long as the
    // view does. Each run that needs another cut builds a fresh view instead of changing this one.
    Document document;
    const Byte* catalog_start = nullptr;
    const Byte* catalog_end = nullptr;

    const Byte* begin() const { return document.begin(); }
    const Byte* end() const { return document.end(); }
};

// False when the catalog's dictionary cannot be found in the kept bytes.
bool make_view(const TestDocument& doc, ReaderView& view, std::size_t keep = std::string::npos)
{
    // The default npos is clamped to the full size here, so leaving out `keep` gives the whole
    // document.
    keep = std::min(keep, doc.bytes.size());
    // The xref always comes from the uncut document. After a cut it still lists objects whose
    // bytes are gone, which is what the truncation tests rely on.
    fixture::fill_document(view.document, doc.bytes.substr(0, keep), doc.xref);
    const std::size_t header = std::strlen("1 0 obj\n");
    // The sign is tested first because a negative offset cast to size_t would become huge. The 2
    // covers both bytes of "<<": with the catalog at 15 the body starts at 23, so body[0] and
    // body[1] are bytes 23 and 24 and the check asks for more than 25 bytes.
    if (doc.catalog_offset < 0 || static_cast<std::size_t>(doc.catalog_offset) + header + 2 >= keep)
        return false;
    const Byte* body = view.begin() + doc.catalog_offset + header;
    if (body[0] != '<' || body[1] != '<')
        return false;
    // The span handed to the readers begins after the opening "<<", so they see the keys of the
    // catalog and not its bracket.
    view.catalog_start = body + 2;
    view.catalog_end = find_dict_end(view.catalog_start, view.end(), ">>", "<<");
    return view.catalog_end != nullptr;
}

// "name:page:view" per entry, joined by "|".
std::string describe(const NamedDestination* table, int count)
{
    // An entry without a view prints "-" only if its length is 0 too. A null view with a leftover
    // length prints "?", which no expected string contains, so that mismatch fails the comparison.
    std::string out;
    for (int i = 0; i < count; ++i) {
        const NamedDestination& e = table[i];
        if (i > 0)
            out += "|";
        out += std::string(reinterpret_cast<const char*>(e.name), e.name_length) + ":" +
               std::to_string(e.page_object) + ":";
        if (e.view != nullptr)
            out += std::string(reinterpret_cast<const char*>(e.view), e.view_length);
        else
            out += e.view_length == 0 ? "-" : "?";
    }
    return out;
}

// Both readers have this signature, which lets one set of helpers run the same checks on the name
// tree and on the "/Dests" dictionary.
typedef int (*TableReader)(const Document&, const Byte*, const Byte*, NamedDestination*&,
                           int&);

struct Outcome {
    int result;   // 0, or -1 for any failure
    int code;     // what the call answered
    std::string entries;
};

// Runs one read and checks the contract that holds for every input: on success a table exists
// exactly when there are entries, and it is one heap block the caller frees; on failure both
// outputs are cleared and no block stays live.
Outcome run_reader(TableReader reader, const ReaderView& view)
{
    // The outputs start as junk, pointer 1 and count -1, so a reader that leaves either untouched
    // on some path is caught by the checks below.
    NamedDestination* table = reinterpret_cast<NamedDestination*>(1);
    int count = -1;
    // The count is taken before the read, so blocks the caller already holds, such as those of the
    // document, do not disturb the comparison.
    long live = heap_live_blocks();
    Outcome outcome;
    outcome.code = reader(view.document, view.catalog_start, view.catalog_end, table, count);
    outcome.result = outcome.code == 0 ? 0 : -1;
    if (outcome.result == 0) {
        // The entries are turned into text before the table is freed, since describe reads the
        // table itself.
        outcome.entries = describe(table, count);
        EXPECT_EQ(table == nullptr, count == 0);
        // Allowing a single block means the names and views cannot have blocks of their own, and
        // that any working memory of the walk is gone by the time the reader returns.
        EXPECT_EQ(heap_live_blocks(), live + (table != nullptr ? 1 : 0));
        heap_free(table);
    } else {
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(heap_live_blocks(), live);
    }
    return outcome;
}

Outcome run_reader(TableReader reader, const std::vector<TestObject>& objects)
{
    TestDocument doc = make_document(objects);
    ReaderView view;
    // This has to be EXPECT and not ASSERT, because the ASSERT macros return without a value and
    // this function returns an Outcome.
    EXPECT_TRUE(make_view(doc, view));
    return run_reader(reader, view);
}

// For a case with a nonzero code, `entries` is not compared, so failing cases just put "" there.
struct TableCase {
    const char* what;
    std::vector<TestObject> objects;
    int code;   // 0 for success, else the code expected
    const char* entries;
};

void check_cases(TableReader reader, const std::vector<TableCase>& cases)
{
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome = run_reader(reader, c.objects);
        if (c.code == 0) {
            EXPECT_EQ(outcome.result, 0);
            EXPECT_EQ(outcome.code, 0);
            EXPECT_EQ(outcome.entries, c.entries);
        } else {
            EXPECT_EQ(outcome.result, -1);
            EXPECT_EQ(outcome.code, c.code);
        }
    }
}

// The object numbers are fixed across the tree tests: 1 is the catalog, 2 the names dictionary and
// 12 the root of the tree. Extra objects given to tree() must use other numbers.
const char* const CATALOG_NAMES = "<< /Type /Catalog /Names 2 0 R >>";
const char* const NAMES_DICT = "<< /Dests 12 0 R >>";

// A catalog whose name tree root is object 12 with `root` as body.
std::vector<TestObject> tree(const std::string& root, std::vector<TestObject> more = {})
{
    std::vector<TestObject> objects = {{1, CATALOG_NAMES}, {2, NAMES_DICT}, {12, root}};
    objects.insert(objects.end(), more.begin(), more.end());
    return objects;
}

TEST(NameTree, ReadsLeavesKeysAndValues)
{
    // The view is the text after the page reference up to the closing bracket, with trailing white
    // space kept: "[ 3 0 R /Fit ]" gives page 3 and "/Fit ". A null value gives page 0 without a
    // view, while "[0 0 R /Fit]" gives page 0 with one, so the page number alone does not tell
    // them apart.
    check_cases(read_destination_name_tree, {
        {"root leaf: an array value and a reference to a dictionary",
         tree("<< /Names [(a) [3 0 R /Fit] (b) 20 0 R] >>",
              {{20, "<< /D [5 0 R /XYZ 0 0 0] >>"}}),
         0, "a:3:/Fit|b:5:/XYZ 0 0 0"},
        {"hex and literal keys are kept as written",
         tree("<< /Names [<4142 43> [3 0 R /Fit] (x\\)y\\(z) [4 0 R /Fit] ((n)) [5 0 R /Fit]] >>"),
         0, "4142 43:3:/Fit|x\\)y\\(z:4:/Fit|(n):5:/Fit"},
        {"a hex key with a comment holding '>'",
         tree("<< /Names [<41 %>x\n42> [3 0 R /Fit]] >>"), 0, "41 %>x\n42:3:/Fit"},
        {"null value, then the next pair",
         tree("<< /Names [(n) null (m) [3 0 R /Fit]] >>"), 0, "n:0:-|m:3:/Fit"},
        {"a reference to null", tree("<< /Names [(n) 20 0 R] >>", {{20, "null"}}), 0, "n:0:-"},
        {"a direct dictionary value ends after its >>, the next pairs are read",
         tree("<< /Names [(d) << /D [4 0 R /FitH 10] /S /GoTo >> (e) [5 0 R /Fit] "
              "(f) << /D null >> (g) 20 0 R] >>",
              {{20, "[6 0 R /Fit]"}}),
         0, "d:4:/FitH 10|e:5:/Fit|f:0:-|g:6:/Fit"},
        {"white space and comments between the pieces",
         tree("<< /Names\n[ % first\n (a)\n%x\n [ 3\n0\nR\n/Fit ] % c\n(b)[4 0 R/Fit]] >>"), 0,
         "a:3:/Fit |b:4:/Fit"},
        {"page object 0 is kept", tree("<< /Names [(z) [0 0 R /Fit]] >>"), 0, "z:0:/Fit"},
        {"empty names array: no entries", tree("<< /Names [] >>"), 0, ""},
        {"a comment inside a view holding ']'",
         tree("<< /Names [(a) [3 0 R /XYZ %]\n 1 2 3]] >>"), 0, "a:3:/XYZ %]\n 1 2 3"},
    });
}

TEST(NameTree, WalksKidsDepthFirst)
{
    // The expected order is that of a depth-first walk. With kids 13, 15, 14, node 15 is finished
    // through 16, 18 and 17 before 14 is read, which gives a, b, c, d. Where a node has both /Kids
    // and /Names, as 15 does, the kids win.
    check_cases(read_destination_name_tree, {
        {"two leaves in kids order",
         tree("<< /Kids [13 0 R 14 0 R] >>",
              {{13, "<< /Names [(a) [3 0 R /Fit]] /Limits [(a) (a)] >>"},
               {14, "<< /Names [(b) [4 0 R /Fit] (c) null] >>"}}),
         0, "a:3:/Fit|b:4:/Fit|c:0:-"},
        {"inner nodes are walked at their place; their own /Names is ignored",
         tree("<< /Kids [13 0 R 15 0 R 14 0 R] >>",
              {{13, "<< /Names [(a) [3 0 R /Fit]] >>"},
               {15, "<< /Kids [16 0 R 17 0 R] /Names [(ignored) null] >>"},
               {16, "<< /Kids [18 0 R] >>"},
               {18, "<< /Names [(b) [4 0 R /Fit]] >>"},
               {17, "<< /Names [(c) [5 0 R /Fit]] >>"},
               {14, "<< /Names [(d) [6 0 R /Fit]] >>"}}),
         0, "a:3:/Fit|b:4:/Fit|c:5:/Fit|d:6:/Fit"},
        {"a comment between kid references",
         tree("<< /Kids [13 0 R % x 99 0 R\n 14 0 R] >>",
              {{13, "<< /Names [(a) null] >>"}, {14, "<< /Names [(b) null] >>"}}),
         0, "a:0:-|b:0:-"},
        {"leaves without pairs", tree("<< /Kids [13 0 R] >>", {{13, "<< /Names [ ] >>"}}), 0, ""},
        {"a direct root in a direct names dictionary",
         {{1, "<< /Type /Catalog /Names << /Dests << /Names [(a) [3 0 R /Fit]] >> >> >>"}}, 0,
         "a:3:/Fit"},
        {"object 0 counts as the root's object number",
         {{1, CATALOG_NAMES}, {2, "<< /Dests 0 0 R >>"}}, -164, ""},
    });
}

TEST(NameTree, MissingPartsGiveAnEmptyTable)
{
    // A key that is absent means there are no destinations and is a success with no entries. A key
    // that is present but refers to a missing object is an error instead, -164 in the Failures
    // test.
    check_cases(read_destination_name_tree, {
        {"no /Names in the catalog", {{1, "<< /Type /Catalog /Dests 5 0 R >>"}}, 0, ""},
        {"no /Dests in the names dictionary",
         {{1, CATALOG_NAMES}, {2, "<< /JavaScript 4 0 R >>"}}, 0, ""},
    });
}

TEST(NameTree, LoopsAreRefused)
{
    // An object may be visited once in the whole walk, not just once per path. That is why the
    // same leaf listed twice side by side gets the loop code -146, although it leads to no endless
    // walk.
    check_cases(read_destination_name_tree, {
        {"a kid that is its own parent",
         tree("<< /Kids [13 0 R] >>", {{13, "<< /Kids [13 0 R] >>"}}), -146, ""},
        {"a kid leading back to the root",
         tree("<< /Kids [13 0 R] >>", {{13, "<< /Kids [14 0 R] >>"}, {14, "<< /Kids [12 0 R] >>"}}),
         -146, ""},
        {"the same leaf twice", tree("<< /Kids [13 0 R 13 0 R] >>", {{13, "<< /Names [] >>"}}),
         -146, ""},
    });
}

// Object numbers near the largest the reader takes size no block (64 MB of
// address space is plenty for these small documents).
TEST(NameTree, HugeObjectNumbersNeedNoHugeBlocks)
{
    // This is 647 below the largest int, so BIG + 1 cannot overflow. Tracking visited objects with
    // even one bit per object number would take about 268 MB here, far over the 64 MB allowed, so
    // memory must follow the number of nodes and not their numbers.
    const int BIG = 2147483000;
    const std::string big = std::to_string(BIG) + " 0 R";
    const std::string next = std::to_string(BIG + 1) + " 0 R";
    struct HugeCase {
        const char* what;
        std::vector<TestObject> objects;
        int code;
        const char* entries;
    };
    const std::vector<HugeCase> cases = {
        {"an inner node and a leaf with huge numbers",
         tree("<< /Kids [" + big + " 13 0 R] >>",
              {{BIG, "<< /Kids [" + next + "] >>"},
               {BIG + 1, "<< /Names [(a) [3 0 R /Fit]] >>"},
               {13, "<< /Names [(b) null] >>"}}),
         0, "a:3:/Fit|b:0:-"},
        {"a root with a huge number and a kid leading back to it",
         {{1, CATALOG_NAMES}, {2, "<< /Dests " + big + " >>"},
          {BIG, "<< /Kids [13 0 R] >>"}, {13, "<< /Kids [" + big + "] >>"}},
         -146, ""},
    };
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome outcome{};
        // The document is built inside the limited section as well, so its own memory counts
        // against the 64 MB. The outcome is declared outside so that it can be compared once the
        // limit has ended.
        with_address_space_headroom(64u << 20, [&] {
            outcome = run_reader(read_destination_name_tree, c.objects);
        });
        EXPECT_EQ(outcome.result, c.code == 0 ? 0 : -1);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.entries, c.entries);
    }
}

TEST(NameTree, Failures)
{
    // The codes tell where a read stopped, but some are shared: -154 stands for a missing /Kids
    // and /Names as well as for a missing /D. A missing kid gives -143, while other references to
    // missing objects give -164. A value reference is followed once: 20 leading to "7 0 R" fails
    // even though 7 holds a good array.
    check_cases(read_destination_name_tree, {
        {"names dictionary not a dictionary", {{1, CATALOG_NAMES}, {2, "[1 2]"}}, -151, ""},
        {"names dictionary '<' then not '<'", {{1, CATALOG_NAMES}, {2, "<a>"}}, -153, ""},
        {"names reference without R", {{1, "<< /Names 2 0 X >>"}, {2, NAMES_DICT}}, -163, ""},
        {"names reference to a missing object", {{1, "<< /Names 9 0 R >>"}}, -164, ""},
        {"/Dests followed by '<'", {{1, CATALOG_NAMES}, {2, "<< /Dests<< /Names [] >> >>"}},
         -158, ""},
        {"/Dests reference without generation", {{1, CATALOG_NAMES}, {2, "<< /Dests 12 >>"}},
         -157, ""},
        {"/Dests reference without R", {{1, CATALOG_NAMES}, {2, "<< /Dests 12 0 Q >>"}}, -160,
         ""},
        {"/Dests reference to a missing object", {{1, CATALOG_NAMES}, {2, NAMES_DICT}}, -164, ""},
        {"root without /Kids and /Names", tree("<< /Limits [(a) (b)] >>"), -154, ""},
        {"root /Kids followed by '['", tree("<< /Kids[13 0 R] >>"), -158, ""},
        {"root /Kids not an array", tree("<< /Kids 13 0 R >>"), -155, ""},
        {"kid reference without generation", tree("<< /Kids [13 ] >>"), -140, ""},
        {"kid reference without R", tree("<< /Kids [13 0 ] >>"), -142, ""},
        {"kid not listed", tree("<< /Kids [40 0 R] >>"), -143, ""},
        {"kid not a dictionary", tree("<< /Kids [13 0 R] >>", {{13, "[1]"}}), -144, ""},
        {"inner kids array with a stray token",
         tree("<< /Kids [13 0 R] >>", {{13, "<< /Kids [14 0 R /X] >>"},
                                       {14, "<< /Names [] >>"}}),
         -136, ""},
        {"leaf without /Names", tree("<< /Kids [13 0 R] >>", {{13, "<< /Limits [] >>"}}), -154,
         ""},
        {"/Names not an array", tree("<< /Names (a) >>"), -151, ""},
        {"a name key", tree("<< /Names [/a [3 0 R /Fit]] >>"), -151, ""},
        {"a value that is a name", tree("<< /Names [(a) /Fit] >>"), -1624, ""},
        {"a value that is a number 0", tree("<< /Names [(a) 0] >>"), -1624, ""},
        {"a reference to a reference",
         tree("<< /Names [(a) 20 0 R] >>", {{20, "7 0 R"}, {7, "[3 0 R /Fit]"}}), -1624, ""},
        {"a /D that is a reference",
         tree("<< /Names [(a) << /D 20 0 R >>] >>", {{20, "[3 0 R /Fit]"}}), -1624, ""},
        {"a destination dictionary without /D", tree("<< /Names [(a) << /S /GoTo >>] >>"), -154,
         ""},
        {"an array without its page reference", tree("<< /Names [(a) [/Fit]] >>"), -162, ""},
        {"an array whose reference lacks R", tree("<< /Names [(a) [3 0 /Fit]] >>"), -162, ""},
        {"a value reference without R", tree("<< /Names [(a) 20 0 S] >>"), -163, ""},
        {"a value reference to a missing object", tree("<< /Names [(a) 20 0 R] >>"), -164, ""},
    });
}

TEST(DestsDictionary, ReadsNamesInKeyOrder)
{
    // Names are stored without their leading slash, so "/Ch1" becomes "Ch1" and a lone "/" becomes
    // a name of length 0. A name ends at white space or at '[', as in "/c[4 0 R /Fit]", but a
    // second slash belongs to it: "/a/b" is one key.
    check_cases(read_destination_dictionary, {
        {"two names",
         {{1, "<< /Type /Catalog /Dests << /Ch1 [3 0 R /Fit] /Ch2 [4 0 R /Fit] >> >>"}}, 0,
         "Ch1:3:/Fit|Ch2:4:/Fit"},
        {"an indirect dictionary with every kind of value",
         {{1, "<< /Type /Catalog /Dests 9 0 R >>"},
          {9, "<<\n/A null\n/B 20 0 R %c\n/C << /D [5 0 R /FitB] >>/D[6 0 R /Fit]\n"
              "/E<< /D null >> /F 21 0 R>>"},
          {20, "<< /D [3 0 R /XYZ 1 2 3] >>"},
          {21, "[4 0 R /Fit]"}},
         0, "A:0:-|B:3:/XYZ 1 2 3|C:5:/FitB|D:6:/Fit|E:0:-|F:4:/Fit"},
        {"a '/' inside a name does not end it",
         {{1, "<< /Dests << /a/b [3 0 R /Fit] /c[4 0 R /Fit] >> >>"}}, 0, "a/b:3:/Fit|c:4:/Fit"},
        {"an empty dictionary", {{1, "<< /Dests << >> >>"}}, 0, ""},
        {"an empty name", {{1, "<< /Dests << / null >> >>"}}, 0, ":0:-"},
        {"no /Dests", {{1, "<< /Type /Catalog /Names 2 0 R >>"}}, 0, ""},
    });
}

TEST(DestsDictionary, Failures)
{
    // Value errors carry the same codes as in the name tree, such as -1624 for a reference to a
    // reference and -164 for a missing object.
    check_cases(read_destination_dictionary, {
        {"not a dictionary", {{1, "<< /Dests [1] >>"}}, -151, ""},
        {"'<' then not '<'", {{1, "<< /Dests <a> >>"}}, -153, ""},
        {"a key that is not a name", {{1, "<< /Dests << (a) [3 0 R /Fit] >> >>"}}, -155, ""},
        {"a reference to a reference", {{1, "<< /Dests << /a 2 0 R >> >>"}, {2, "3 0 R"}}, -1624,
         ""},
        {"a reference to a missing object", {{1, "<< /Dests 9 0 R >>"}}, -164, ""},
        {"a reference without R", {{1, "<< /Dests 9 0 Z >>"}}, -163, ""},
    });
}

TEST(NamedDestinationLookup, FindsTheFirstEqualName)
{
    // The names lie back to back without terminators, so a lookup that ignored the lengths would
    // run into the next one. "Chapter10" starts at 0, "Chapter1" at 9, and the three bytes 'a',
    // NUL, 'x' at 17.
    const Byte text[] = "Chapter10Chapter1a\0xa\0y";
    // The last entry repeats the name of the second, so looking up "Chapter1" must answer index 1
    // and not 3.
    NamedDestination table[4] = {
        {9, text, 3, 0, nullptr},
        {8, text + 9, 4, 0, nullptr},
        {3, text + 17, 5, 0, nullptr},
        {8, text + 9, 6, 0, nullptr},
    };
    struct Row {
        const char* what;
        const char* name;
        int length;
        int expected;   // index into table, -1 for none
    };
    // The comparison stops at a NUL that both names hold: "a\0z" matches the stored "a\0x" because
    // the bytes after the NUL are not looked at. "axy" has no NUL at that place and so differs
    // there.
    const Row rows[] = {
        {"exact name after a longer one", "Chapter1", 8, 1},
        {"longer name", "Chapter10", 9, 0},
        {"prefix only", "Chapter", 7, -1},
        {"one byte more than any", "Chapter100", 10, -1},
        {"a NUL both hold ends the comparison", "a\0z", 3, 2},
        {"the NUL must be in both", "axy", 3, -1},
        {"empty name", "", 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const NamedDestination* found = find_named_destination(
            table, 4, reinterpret_cast<const Byte*>(row.name), row.length);
        EXPECT_EQ(found == nullptr ? -1 : static_cast<int>(found - table), row.expected);
    }
    // A count of 0 finds nothing, whether the table is null or, as in the second call, its array
    // does hold the name asked for.
    EXPECT_EQ(find_named_destination(nullptr, 0, text, 8), nullptr);
    EXPECT_EQ(find_named_destination(table, 0, text + 9, 8), nullptr);
}

// A tree of `inner` nested inner nodes above one leaf of `pairs` pairs, then
// a second leaf: enough to grow both the walk stack and the table block. A
// filler object of a megabyte before the tree makes every resume offset
// seven digits long, so fewer nodes fill the stack block.
std::vector<TestObject> big_tree(int inner, int pairs)
{
    std::vector<TestObject> objects = {{1, CATALOG_NAMES}, {2, NAMES_DICT},
                                       {50, "(" + std::string(1000000, 'f') + ")"},
                                       {12, "<< /Kids [100 0 R 99 0 R] >>"}};
    // Node 100 + i has the single kid 101 + i, so the last inner node leads to the leaf at 100 +
    // inner. With 2100 inner nodes these are objects 100 to 2199 and the leaf is 2200. Number 99
    // lies below the chain and cannot clash with it.
    for (int i = 0; i < inner; ++i)
        objects.push_back({100 + i, "<< /Kids [" + std::to_string(101 + i) + " 0 R] >>"});
    std::string names = "<< /Names [";
    // Pages run from 3 to 9 and repeat. Pair 1199 gets page 5, since 1199 % 7 is 2, and the growth
    // test looks for that entry.
    for (int i = 0; i < pairs; ++i)
        names += "(k" + std::to_string(i) + ") [" + std::to_string(3 + i % 7) + " 0 R /Fit] ";
    objects.push_back({100 + inner, names + "] >>"});
    objects.push_back({99, "<< /Names [(last) null] >>"});
    return objects;
}

TEST(NameTree, DeepTreesAndLargeLeavesGrowTheBlocks)
{
    Outcome outcome = run_reader(read_destination_name_tree, big_tree(2100, 1200));
    ASSERT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.entries.substr(0, 22), "k0:3:/Fit|k1:4:/Fit|k2");
    // "last" comes from object 99, the second kid of the root, reached only after the whole chain
    // is done. Finding it right after k1199 shows that the root's resume position survived the
    // growth of the stack.
    EXPECT_NE(outcome.entries.find("|k1199:5:/Fit|last:0:-"), std::string::npos);
}

// Every allocation of a read fails once in turn: the read fails with one of
// `expected_codes`, each of them turns up, and nothing is left behind.
void sweep_allocation_failures(TableReader reader, const std::vector<TestObject>& objects,
                               const std::vector<int>& expected_codes)
{
    std::vector<int> seen;
    TestDocument doc = make_document(objects);
    ReaderView view;
    ASSERT_TRUE(make_view(doc, view));
    // The undisturbed read comes first, to prove that the input is good and to give the entries
    // that the final pass must match.
    Outcome whole = run_reader(reader, view);
    ASSERT_EQ(whole.result, 0);
    int failures = 0;
    // The loop has no bound of its own: it ends when k exceeds the number of allocations a read
    // makes, so that none fails and the read succeeds.
    for (long k = 1;; ++k) {
        SCOPED_TRACE(k);
        heap_fail_at(k);
        Outcome outcome = run_reader(reader, view);
        // The last k is never reached by the read, so the setting is cleared at once and cannot
        // hit an allocation made later.
        heap_fail_at(0);
        if (outcome.result == 0) {
            EXPECT_EQ(outcome.entries, whole.entries);
            break;
        }
        ++failures;
        EXPECT_NE(std::find(expected_codes.begin(), expected_codes.end(), outcome.code),
                  expected_codes.end())
            << outcome.code;
        seen.push_back(outcome.code);
        // Stops the sweep if a reader keeps failing whatever k is, which would otherwise loop
        // forever.
        ASSERT_LT(k, 1000);
    }
    for (int code : expected_codes)
        EXPECT_NE(std::find(seen.begin(), seen.end(), code), seen.end()) << code;
    EXPECT_GE(failures, 2);
}

TEST(NameTree, AllocationFailuresLeaveNothing)
{
    // The large tree is needed to reach the codes that come with growing blocks; the one-entry
    // tree below meets only -147 and -150. No object is repeated here, so -146 comes from a failed
    // allocation, though loops give the same code.
    sweep_allocation_failures(read_destination_name_tree, big_tree(2100, 1200),
                              {-145, -146, -147, -148, -150});
    sweep_allocation_failures(read_destination_name_tree,
                              tree("<< /Names [(a) [3 0 R /Fit]] >>"), {-147, -150});
}

TEST(DestsDictionary, AllocationFailuresLeaveNothing)
{
    std::string dests = "<< /Dests << ";
    for (int i = 0; i < 700; ++i)
        dests += "/n" + std::to_string(i) + " [3 0 R /Fit] ";
    sweep_allocation_failures(read_destination_dictionary, {{1, dests + ">> >>"}},
                              {-147, -148, -150});
}

// The document cut after every byte from the catalog's end on: no read
// outside the kept bytes, a result of 0 or -1, nothing left behind.
void sweep_truncations(TableReader reader, const std::vector<TestObject>& objects)
{
    TestDocument doc = make_document(objects);
    ReaderView whole;
    ASSERT_TRUE(make_view(doc, whole));
    // The sweep starts just past the catalog because make_view needs the catalog's dictionary
    // whole and is asserted for every cut. Whatever is to be cut must therefore lie in later
    // objects.
    std::size_t first = static_cast<std::size_t>(whole.catalog_end - whole.begin()) + 3;
    int failures = 0;
    // The last pass keeps the full size. Cuts near the end may still succeed, so only some failure
    // is required and not one for every cut.
    for (std::size_t keep = first; keep <= doc.bytes.size(); ++keep) {
        SCOPED_TRACE(keep);
        ReaderView view;
        ASSERT_TRUE(make_view(doc, view, keep));
        Outcome outcome = run_reader(reader, view);
        EXPECT_TRUE(outcome.result == 0 || outcome.result == -1);
        if (outcome.result != 0)
            ++failures;
    }
    EXPECT_GT(failures, 0);
}

TEST(NameTree, CutOffDocumentsAreReadSafely)
{
    // The pieces are picked for awkward cuts: inside an escape, inside a comment within a hex key,
    // and between an object and the reference leading to it.
    sweep_truncations(
        read_destination_name_tree,
        {{1, CATALOG_NAMES},
         {2, NAMES_DICT},
         {12, "<< /Kids [13 0 R 14 0 R] >>"},
         {13, "<< /Kids [15 0 R] >>"},
         {15, "<< /Names [(a\\)) [3 0 R /XYZ 1 2 3] <41 %c\n> 20 0 R (c) << /D null >>] >>"},
         {20, "<< /D [5 0 R /Fit] >>"},
         {14, "<< /Names [(b)%c\n[4 0 R /Fit]] >>"}});
}

// A name tree whose arrays are cut off by the end of the document: the
// document is cut right after `cut` (its last occurrence).
TEST(NameTree, ArraysCutOffByTheEndGiveTheirCodes)
{
    struct CutCase {
        const char* what;
        std::vector<TestObject> objects;
        const char* cut;
        int code;
    };
    // The same kind of cut gives different codes by place: a kid whose dictionary does not end
    // gives -144, a root's array that does not end gives -154. In the last case the "(b" string is
    // still open at the cut, since "(c)" only closes itself, and the answer is -2.
    const std::vector<CutCase> cases = {
        {"a leaf's /Names inside a value",
         tree("<< /Kids [13 0 R] >>", {{13, "<< /Names [(a) [3 0 R /Fit] (b) [4 0 R /Fit]] >>"}}),
         "(b) [4 0", -144},
        {"a leaf's /Limits", tree("<< /Kids [13 0 R] >>", {{13, "<< /Names [] /Limits [(a) (z)] >>"}}),
         "[(a) (z", -144},
        {"an inner node's /Limits",
         tree("<< /Kids [13 0 R] >>",
              {{13, "<< /Kids [14 0 R] /Limits [(a) (z)] >>"}, {14, "<< /Names [] >>"}}),
         "[(a) (", -144},
        {"a lone root's /Names", tree("<< /Names [(a) [3 0 R /Fit] (b) null] >>"), "(b", -154},
        {"the root's /Kids", tree("<< /Kids [13 0 R 14 0 R] >>", {{13, "<< /Names [] >>"}}), "[13 0 R 1",
         -154},
        {"a key running past the leaf's end",
         tree("<< /Kids [13 0 R] >>", {{13, "<< /Names [(a) null(b >> (c) [3 0 R /Fit]"}}), "/Fit",
         -2},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.what);
        TestDocument doc = make_document(c.objects);
        // The last occurrence is used so that an earlier match does not decide the cut. The text
        // itself is kept, so "(b) [4 0" ends the document right after that 0.
        std::size_t at = doc.bytes.rfind(c.cut);
        ASSERT_NE(at, std::string::npos);
        ReaderView view;
        ASSERT_TRUE(make_view(doc, view, at + std::strlen(c.cut)));
        Outcome outcome = run_reader(read_destination_name_tree, view);
        EXPECT_EQ(outcome.result, -1);
        EXPECT_EQ(outcome.code, c.code);
    }
}

TEST(DestsDictionary, CutOffDocumentsAreReadSafely)
{
    // The dictionary is an object of its own because the sweep does not cut inside the catalog.
    // Object 20 comes after it, so many cuts leave /B referring to an object that is partly or
    // wholly gone.
    sweep_truncations(read_destination_dictionary,
                      {{1, "<< /Type /Catalog /Dests 9 0 R >>"},
                       {9, "<< /A null /B 20 0 R /C << /D [5 0 R /FitB] >> /D [6 0 R %x\n/Fit] >>"},
                       {20, "[3 0 R /XYZ 1 2 3]"}});
}

}  // namespace
