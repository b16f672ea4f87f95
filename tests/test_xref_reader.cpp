// Tests of the cross-reference and trailer reader.
//
// Documents are assembled here as byte strings: a section builder writes
// "xref", the subsections and the trailer and fills in "/Prev" and
// "startxref" itself, and a tail layout puts one section after "%%EOF" so a
// test can end the document inside a section. Every run works on an
// exact-size heap copy (so the sanitizer build sees any read past the end)
// and checks that no heap block is left behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "pdf/xref_reader.h"
#include "platform/heap.h"

namespace {

// Owns a copy of the bytes and hands out the pointer pairs the reader functions take. The pointers
// lead into `storage`, so the object has to outlive their use; the tests keep it in a named local
// for that reason. An empty string gives begin() == end(), a range with no readable byte behind
// it.
struct Bytes {
    std::vector<Byte> storage;
    explicit Bytes(const std::string& text) : storage(text.begin(), text.end()) {}
    const Byte* begin() const { return storage.data(); }
    const Byte* end() const { return storage.data() + storage.size(); }
    const Byte* at(std::size_t offset) const { return storage.data() + offset; }
};

// ---- Document assembly ------------------------------------------------------------

// One entry as writers lay it out: 10-digit offset, 5-digit generation.
std::string entry(long offset, int generation, char type, const std::string& eol = "\r\n")
{
    // The widths are minimums: entry(15, 0, 'n') gives "0000000015 00000 n" and then the line end,
    // 20 bytes with the default CR LF. A larger number would widen the entry rather than be cut.
    // The line end is a parameter because some rows need an entry closed by a lone line feed or a
    // space.
    char text[40];
    std::snprintf(text, sizeof text, "%010ld %05d %c", offset, generation, type);
    return text + eol;
}

// Writes the two numbers that open a subsection without tying `count` to any entries. Tests call
// it directly when the header has to disagree with what follows, such as a count of 0 or a
// document that stops inside an entry.
std::string header(long first, long count)
{
    return std::to_string(first) + " " + std::to_string(count) + "\n";
}

std::string subsection(long first, const std::vector<std::string>& entries)
{
    // Takes the count from the vector, so header and entries agree: subsection(7, {a, b}) starts
    // with "7 2\n" and describes objects 7 and 8.
    std::string text = header(first, static_cast<long>(entries.size()));
    for (const std::string& e : entries)
        text += e;
    return text;
}

// `count` entries in use for objects first.., all at `offset`.
std::string used_run(long first, long count, long offset = 100)
{
    std::string text = header(first, count);
    for (long i = 0; i < count; ++i)
        text += entry(offset, 0, 'n');
    return text;
}

// One line of the expected XrefText.
std::string line(long number, long offset, long generation, char type)
{
    // The reader's output has no padding, unlike the entries it reads: line(5, 905, 0, 'n') is "5
    // 905 0 n\n". Starting from a std::string matters, since adding `type` to it then appends the
    // character instead of doing arithmetic on its code.
    return std::to_string(number) + " " + std::to_string(offset) + " " +
           std::to_string(generation) + " " + type + "\n";
}

// Expected counterpart of used_run: with the same arguments it gives the text those entries should
// turn into, as long as no other subsection names the same objects.
std::string lines_run(long first, long count, long offset = 100)
{
    std::string text;
    for (long i = 0; i < count; ++i)
        text += line(first + i, offset, 0, 'n');
    return text;
}

// A section: bytes before "xref" (the section offset points at them), the
// subsections, the trailer dictionary's body and what closes it. The
// builder adds " /Prev <offset>" before `close` for every section but the
// oldest.
struct Section {
    // The order of the members is part of how rows are written, because tests fill a Section by
    // position and leave the trailing members at their defaults. `{s, "/Size 1", "\n>>\n"}` sets
    // subsections, dictionary and close; a new member belongs at the end, or existing rows change
    // meaning.
    std::string subsections;
    std::string dictionary = "/Size 1";
    std::string close = " >>\n";
    std::string lead = "";
};

// Header, the sections oldest first, then "startxref" naming the newest and
// "%%EOF".
std::string chain(const std::vector<Section>& oldest_first, const std::string& eof = "%%EOF\n")
{
    std::string document = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    // -1 stands for "no older section yet", which keeps /Prev out of the oldest trailer. The two
    // header lines take 9 and 6 bytes, so the oldest section starts at offset 15 and a second one
    // carries " /Prev 15".
    long previous = -1;
    for (const Section& s : oldest_first) {
        // Measured before `lead` is appended, so /Prev and "startxref" name the first byte of the
        // lead. That is how rows make a section offset point at white space or a comment instead
        // of at "xref" itself.
        long offset = static_cast<long>(document.size());
        document += s.lead + "xref\n" + s.subsections + "trailer\n<< " + s.dictionary;
        if (previous >= 0)
            document += " /Prev " + std::to_string(previous);
        // `close` follows the digits of /Prev directly. With the default " >>\n" a space ends the
        // number; with ">>\n" the bytes read "/Prev 15>>", which the trailer tests expect to be
        // refused with -89.
        document += s.close;
        previous = offset;
    }
    // After the loop `previous` holds the offset of the last section in the list, the newest. The
    // list must not be empty, otherwise "startxref" would name -1.
    return document + "startxref\n" + std::to_string(previous) + "\n" + eof;
}

// Tail layout: "startxref" names offset 28, where `sections` begins, after
// "%%EOF"; the document ends with the last byte of `sections`.
const std::string TAIL_PREFIX = "%PDF-1.4\nstartxref\n28\n%%EOF\n";
// Length of TAIL_PREFIX: 9 + 10 + 3 + 6 bytes for its four lines. The same number is spelled out
// inside the prefix, and as "/Prev 28" and "/Prev 0028" in tests, so a change to the prefix has to
// be carried to all of these.
const long TAIL_BASE = 28;

std::string tail(const std::string& sections)
{
    return TAIL_PREFIX + sections;
}

// Tail layout with two sections: the newest holds `newest_subsections` and a
// trailer whose "/Prev" names `older`, which follows it.
std::string tail_two(const std::string& newest_subsections, const std::string& older)
{
    // The offset is zero-padded so that the length does not depend on it.
    std::string newest = "xref\n" + newest_subsections + "trailer\n<< /Prev 0000 >>\n";
    // The older section starts right behind the newest, at TAIL_BASE plus the newest section's
    // length. One entry under "0 1\n" makes the newest 54 bytes long, so the older one begins at
    // 82 and "0082" is written. Four digits suffice up to offset 9999; a fifth would lengthen the
    // section and shift the older one away from the offset just computed.
    char prev[24];
    std::snprintf(prev, sizeof prev, "%04ld", TAIL_BASE + static_cast<long>(newest.size()));
    // Searching for "0000 >>" rather than "0000" is what finds the placeholder: entries contain
    // runs of zeros too, but theirs are followed by more digits or a type byte, not by ">>".
    newest.replace(newest.find("0000 >>"), 4, prev);
    return tail(newest + older);
}

// ---- Running read_xref ----------------------------------------------------------

// What read_xref answered (0 or its code) and delivered.
struct XrefRun {
    // `text` stays empty when `error` is negative. The four reference values are recorded for
    // failed reads as well, because a trailer read before the failure may already have filled
    // them.
    int error;
    std::string text;
    int root;
    int root_generation;
    int info;
    int info_generation;
};

// Performs one read and carries the checks common to the tests that go through it: the sign of the
// code, what is delivered on success and on failure, and the balance of heap blocks. The result
// owns its text as a std::string, so callers have nothing to free.
XrefRun run_xref(const std::string& document)
{
    Bytes doc(document);
    // The block count is compared with this starting value, not with 0, so blocks held elsewhere
    // in the test program do not disturb the check.
    long live = heap_live_blocks();
    XrefRun run{};
    // Marker values that show what the reader writes. Rows without a usable /Root expect -1 and -7
    // back: the object number was overwritten, the generation was left as passed in. For /Info the
    // starting values are 0, so 0 and 0 in a row mean that no trailer supplied it.
    run.root = 4242;
    run.root_generation = -7;
    run.info = 0;
    run.info_generation = 0;
    Byte* begin = nullptr;
    Byte* end = nullptr;
    TrailerReferences references;
    references.root_object = run.root;
    references.root_generation = run.root_generation;
    references.info_object = run.info;
    references.info_generation = run.info_generation;
    run.error = read_xref(doc.begin(), doc.end(), begin, end, references);
    run.root = references.root_object;
    run.root_generation = references.root_generation;
    run.info = references.info_object;
    run.info_generation = references.info_generation;
    EXPECT_LE(run.error, 0) << "0 or a negative code";
    if (run.error == 0) {
        // Exactly one more block than before: the delivered text, with the reader's working blocks
        // already given back. This holds for an empty text too, which arrives as a block with
        // begin == end.
        EXPECT_EQ(heap_live_blocks(), live + 1) << "one exact block for the text";
        // The text is copied out before its block is freed, since `begin` and `end` point into
        // that block.
        run.text.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
        heap_free(begin);
    } else {
        EXPECT_EQ(begin, nullptr) << "nothing delivered on failure";
    }
    EXPECT_EQ(heap_live_blocks(), live) << "blocks left behind";
    return run;
}

// ---- The text -------------------------------------------------------------------

TEST(ReadXref, BuildsTheSortedTextNewestEntryWinning)
{
    // Filler entry for rows in which the offset does not matter, just which objects appear.
    const std::string g = entry(100, 0, 'n');
    struct Row {
        const char* what;
        std::string document;
        std::string text;
    };
    // Expected texts are in ascending object order whatever the order in the document. In the
    // "earlier subsection wins" row the second subsection offers objects 1, 2 and 3 at 91, 92 and
    // 93; 1 and 2 are already known, so just object 3 at 93 is added. The "largest" row has two
    // entries from 2147483646, whose last object, 2147483647, is still accepted.
    const Row rows[] = {
        {"one section, one subsection, in file order",
         chain({{subsection(0, {entry(0, 65535, 'f'), entry(15, 0, 'n'), entry(80, 0, 'n')})}}),
         line(0, 0, 65535, 'f') + line(1, 15, 0, 'n') + line(2, 80, 0, 'n')},
        {"subsection starting above 0, generations kept",
         chain({{subsection(7, {entry(10, 2, 'n'), entry(20, 0, 'n')})}}),
         line(7, 10, 2, 'n') + line(8, 20, 0, 'n')},
        {"out-of-order subsections are sorted",
         chain({{subsection(10, {entry(1, 0, 'n'), entry(2, 0, 'n')}) +
                 subsection(2, {entry(3, 0, 'n'), entry(4, 0, 'n')})}}),
         line(2, 3, 0, 'n') + line(3, 4, 0, 'n') + line(10, 1, 0, 'n') + line(11, 2, 0, 'n')},
        {"within a section an earlier subsection wins",
         chain({{subsection(0, {entry(1, 0, 'n'), entry(2, 0, 'n'), entry(3, 0, 'n')}) +
                 subsection(1, {entry(91, 0, 'n'), entry(92, 0, 'n'), entry(93, 0, 'n')})}}),
         line(0, 1, 0, 'n') + line(1, 2, 0, 'n') + line(2, 3, 0, 'n') + line(3, 93, 0, 'n')},
        {"merge interleaves before, between, on and after existing lines",
         chain({{subsection(0, {entry(1, 0, 'n')}) + subsection(5, {entry(5, 0, 'n')}) +
                 subsection(9, {entry(9, 0, 'n')}) +
                 subsection(3, {entry(33, 0, 'n'), entry(44, 0, 'n'), entry(55, 0, 'n'),
                                entry(66, 0, 'n')}) +
                 subsection(12, {entry(12, 0, 'n')})}}),
         line(0, 1, 0, 'n') + line(3, 33, 0, 'n') + line(4, 44, 0, 'n') + line(5, 5, 0, 'n') +
             line(6, 66, 0, 'n') + line(9, 9, 0, 'n') + line(12, 12, 0, 'n')},
        {"incremental update: the newest offset of object 5, old ones for the rest",
         chain({{subsection(0, {entry(0, 65535, 'f'), entry(101, 0, 'n'), entry(102, 0, 'n'),
                                entry(103, 0, 'n'), entry(104, 0, 'n'), entry(105, 0, 'n'),
                                entry(106, 0, 'n')})},
                {subsection(0, {entry(0, 65535, 'f')}) + subsection(5, {entry(905, 0, 'n')})}}),
         line(0, 0, 65535, 'f') + line(1, 101, 0, 'n') + line(2, 102, 0, 'n') +
             line(3, 103, 0, 'n') + line(4, 104, 0, 'n') + line(5, 905, 0, 'n') +
             line(6, 106, 0, 'n')},
        {"three sections: each newer one shadows the older",
         chain({{subsection(1, {entry(11, 0, 'n'), entry(12, 0, 'n'), entry(13, 0, 'n')})},
                {subsection(2, {entry(22, 0, 'n'), entry(23, 0, 'n')})},
                {subsection(3, {entry(33, 0, 'n')}) + subsection(4, {entry(34, 0, 'n')})}}),
         line(1, 11, 0, 'n') + line(2, 22, 0, 'n') + line(3, 33, 0, 'n') + line(4, 34, 0, 'n')},
        {"a count-0 subsection adds nothing",
         chain({{subsection(0, {g, g}) + header(7, 0) + subsection(9, {g})}}),
         line(0, 100, 0, 'n') + line(1, 100, 0, 'n') + line(9, 100, 0, 'n')},
        {"the only subsection has count 0: empty text", chain({{header(0, 0)}}), ""},
        {"free entries stay, with their offset field",
         chain({{subsection(0, {entry(3, 65535, 'f'), entry(0, 1, 'f'), entry(40, 0, 'n')})}}),
         line(0, 3, 65535, 'f') + line(1, 0, 1, 'f') + line(2, 40, 0, 'n')},
        {"type byte followed by CR LF, space LF, LF or a space: all alike",
         chain({{subsection(0, {entry(10, 0, 'n', "\r\n"), entry(20, 0, 'f', " \n"),
                                entry(30, 0, 'n', "\n"), entry(40, 0, 'n', " ")})}}),
         line(0, 10, 0, 'n') + line(1, 20, 0, 'f') + line(2, 30, 0, 'n') + line(3, 40, 0, 'n')},
        {"comments after headers and between entries",
         chain({{"0 2 % two entries\n" + g + "% between\n" + g + "%after\n"}}),
         line(0, 100, 0, 'n') + line(1, 100, 0, 'n')},
        {"largest offset and object number",
         chain({{subsection(2147483646, {entry(2147483647, 0, 'n'), g})}}),
         line(2147483646, 2147483647, 0, 'n') + line(2147483647, 100, 0, 'n')},
        {"section offset at white space and a comment before xref",
         chain({{subsection(0, {g}), "/Size 1", " >>\n", "\r\n % lead\n  "}}),
         line(0, 100, 0, 'n')},
        {"section offset of an older section at white space",
         chain({{subsection(1, {g}), "/Size 2", " >>\n", " \n"}, {subsection(0, {g})}}),
         line(0, 100, 0, 'n') + line(1, 100, 0, 'n')},
        {"a startxref commented out after the real one is passed over",
         chain({{subsection(0, {g})}}, "%%EOF\n% startxref\n3\n%%EOF junk"),
         line(0, 100, 0, 'n')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        XrefRun run = run_xref(row.document);
        // ASSERT rather than EXPECT: after a failed read the text is empty, and comparing it would
        // add a second, misleading message.
        ASSERT_EQ(run.error, 0);
        EXPECT_EQ(run.text, row.text);
    }
}

// The newest section gives objects 0 to 2999 at offset 7, the older one 1500 to 4499 at offset 9.
// The 1500 objects they share must keep offset 7, and 3000 to 4499 come in at offset 9. The newest
// section's lines alone take 31890 bytes, almost two blocks of 16384, and the finished text takes
// 48390.
TEST(ReadXref, LargeTextsGrowAndMergeAcrossBlocks)
{
    // 3000 objects in the newest section's first subsection, then an older
    // section whose entries interleave with them: every path of the merge
    // runs with the work block grown several times.
    std::string newest = used_run(0, 3000, 7);
    std::string older;
    for (long i = 0; i < 3000; ++i)
        older += entry(9, 0, 'n');
    older = header(1500, 3000) + older;
    XrefRun run = run_xref(chain({{older}, {newest}}));
    ASSERT_EQ(run.error, 0);
    EXPECT_EQ(run.text, lines_run(0, 3000, 7) + lines_run(3000, 1500, 9));
}

// ---- Trailers -------------------------------------------------------------------

TEST(ReadXref, TrailerValuesAndTheirPrecedence)
{
    // The same single entry serves as the subsection of each section, so the rows differ in their
    // trailers alone.
    const std::string s = subsection(0, {entry(100, 0, 'n')});
    struct Row {
        const char* what;
        std::string document;
        int error;
        int root;
        int root_generation;
        int info;
        int info_generation;
    };
    // The sections are listed oldest first, so the last one in a row is the newest and is read
    // first. Documents written out by hand use "startxref" 9 because "%PDF-1.4\n" is 9 bytes long.
    // Two results are easily misread: the /Root of a nested dictionary is taken when it comes
    // first (8, not 1), and /Encrypt in an older trailer gives -1000 while the newest trailer's
    // values, 1 and 3, remain delivered.
    const Row rows[] = {
        {"newest trailer gives /Root and /Info",
         chain({{s, "/Root 3 0 R /Info 4 0 R"}, {s, "/Root 1 2 R /Info 7 1 R"}}), 0, 1, 2, 7,
         1},
        {"newest without /Info: the older one supplies it",
         chain({{s, "/Root 9 0 R /Info 4 3 R"}, {s, "/Root 1 0 R"}}), 0, 1, 0, 4, 3},
        {"unreadable /Root in the newest: the older one supplies it",
         chain({{s, "/Root 9 3 R"}, {s, "/Root /Catalog"}}), 0, 9, 3, 0, 0},
        {"unreadable /Info leaves -1 and the older one replaces it",
         chain({{s, "/Info 5 0 R"}, {s, "/Info (x)"}}), 0, -1, -7, 5, 0},
        {"/Info 0 is replaced by an older trailer's",
         chain({{s, "/Info 5 1 R"}, {s, "/Info 0 0 R"}}), 0, -1, -7, 5, 1},
        {"no /Root anywhere leaves -1", chain({{s, "/Size 1"}}), 0, -1, -7, 0, 0},
        {"keys are whole names", chain({{s, "/Rooted 5 0 R /Root 1 0 R /InfoX 2"}}), 0, 1, 0,
         0, 0},
        {"/Encrypt inside a string is no key", chain({{s, "/ID (/Encrypt) /Root 1 0 R"}}), 0,
         1, 0, 0, 0},
        {"/Encrypt in the newest trailer",
         chain({{s, "/Root 2 0 R"}, {s, "/Encrypt 5 0 R /Root 1 0 R"}}), -1000, -1, -7, 0, 0},
        {"/Encrypt only in an older trailer, after the newest gave its values",
         chain({{s, "/Encrypt 5 0 R /Root 2 0 R"}, {s, "/Root 1 0 R /Info 3 0 R"}}), -1000, 1,
         0, 3, 0},
        {"/Root is read up to the document end, past the dictionary's >>",
         chain({{s, "/Info 4 1 /Root 3 5", ">>\n"}}), 0, 3, 5, 4, 1},
        {"/Info is read up to the document end, past the dictionary's >>",
         chain({{s, "/Root 3 5 /Info 4 1", ">>\n"}}), 0, 3, 5, 4, 1},
        {"/Prev directly before >> is no number",
         chain({{s}, {s, "/Root 1 0 R", ">>\n"}}), -89, 1, 0, 0, 0},
        {"/Prev with a space before >> is read", chain({{s, "/Root 2 0 R"}, {s, "/Size 1", " >>\n"}}),
         0, 2, 0, 0, 0},
        {"/Prev with a line end before >> is read",
         chain({{s, "/Root 2 0 R"}, {s, "/Size 1", "\n>>\n"}}), 0, 2, 0, 0, 0},
        {"/Prev not followed by a number",
         "%PDF-1.4\nxref\n" + s + "trailer\n<< /Prev /X >>\nstartxref\n9\n%%EOF\n", -89, -1,
         -7, 0, 0},
        {"trailer directly followed by <<",
         "%PDF-1.4\nxref\n" + s + "trailer<< /Root 1 0 R >>\nstartxref\n9\n%%EOF\n", 0, 1, 0,
         0, 0},
        {"trailer followed by a comment, then <<",
         "%PDF-1.4\nxref\n" + s + "trailer% c\n<</Root 1 0 R>>\nstartxref\n9\n%%EOF\n", 0, 1,
         0, 0, 0},
        {"nested dictionary in the trailer",
         "%PDF-1.4\nxref\n" + s +
             "trailer\n<< /X << /Root 8 0 R >> /Root 1 0 R >>\nstartxref\n9\n%%EOF\n",
         0, 8, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        XrefRun run = run_xref(row.document);
        // These checks do not stop at an error, because the reference values of a failed read are
        // part of what the rows expect. With -89 from a /Prev that is no number, /Root 1 0 of that
        // same trailer has already been delivered.
        EXPECT_EQ(run.error, row.error);
        EXPECT_EQ(run.root, row.root);
        EXPECT_EQ(run.root_generation, row.root_generation);
        EXPECT_EQ(run.info, row.info);
        EXPECT_EQ(run.info_generation, row.info_generation);
    }
}

// ---- Failures outside the subsections ---------------------------------------------

TEST(ReadXref, StructureFailures)
{
    const std::string g = entry(100, 0, 'n');
    // A subsection and a trailer that read without error, so that a row's code comes from the one
    // part it breaks.
    const std::string s = subsection(0, {g});
    const std::string good_trailer = "trailer\n<< /Size 1 >>\n";
    struct Row {
        const char* what;
        std::string document;
        int error;
    };
    // Rows follow the order in which the reader advances: end marker, "startxref", section offset,
    // first header, trailer keyword, dictionary, /Prev. Those built with tail() end inside the
    // part under test. Offset 22 in "offset leads only to comments" is the "%%EOF" line itself. A
    // dictionary whose ">>" are the document's last bytes answers -87, so tail rows meant to get
    // past the dictionary end with a line feed.
    const Row rows[] = {
        {"empty document", "", -15},
        {"no %%EOF", "%PDF-1.4\nxref\n" + s + good_trailer + "startxref\n9\n", -15},
        {"%%EOF followed by a letter", "xref\n" + s + good_trailer + "startxref\n0\n%%EOFX", -15},
        {"no startxref", "%PDF-1.4\n%%EOF\n", -16},
        {"startxref only in a comment", "%PDF-1.4\n% startxref\n9\n%%EOF\n", -16},
        {"startxref after %%EOF", "%PDF-1.4\n%%EOF\nstartxref\n9\n", -16},
        {"no number after startxref", "%PDF-1.4\nstartxref\n%%EOF\n", -17},
        {"a letter after startxref", "%PDF-1.4\nstartxref\nx9\n%%EOF\n", -17},
        {"offset above 2147483647", "%PDF-1.4\nstartxref\n2147483648\n%%EOF\n", -17},
        {"offset beyond the document", "%PDF-1.4\nstartxref\n9999\n%%EOF\n", -18},
        {"offset equal to the document length", "%PDF-1.4\nstartxref\n28\n%%EOF\n", -18},
        {"offset leads only to comments", "%PDF-1.4\nstartxref\n22\n%%EOF\n", -18},
        {"offset at a cross-reference stream object",
         "%PDF-1.4\n1 0 obj\n<< /Type /XRef /Size 2 >>\nstream\nendstream\nendobj\n"
         "startxref\n9\n%%EOF\n",
         XREF_IS_STREAM},
        {"offset at another object",
         "%PDF-1.4\n1 0 obj\n<< /Type /XRefs /Size 2 >>\nstream\n/XRef\nendstream\nendobj\n"
         "startxref\n9\n%%EOF\n",
         -18},
        {"keyword cut short", tail("xre"), -18},
        {"older section offset at no xref",
         "%PDF-1.4\nxref\n" + s + "trailer\n<< /Prev 3 >>\nstartxref\n9\n%%EOF\n", -18},
        {"older section offset beyond the document",
         "%PDF-1.4\nxref\n" + s + "trailer\n<< /Prev 5000 >>\nstartxref\n9\n%%EOF\n", -18},
        {"first header missing", tail("xref\ntrailer\n<< >>\n"), -19},
        {"first header without a count", tail("xref\n0 x\n"), -19},
        {"first header cut after its first number", tail("xref\n0"), -19},
        {"first header's objects run past 2147483647", tail("xref\n2147483647 2\n" + g + g), -19},
        {"older section's first header missing", tail_two(s, "xref\ntrailer\n"), -19},
        {"only white space after the last subsection", tail("xref\n" + s + " \r\n "), -80},
        {"only a comment after the last subsection", tail("xref\n" + s + "% end"), -80},
        {"no trailer keyword", tail("xref\n" + s + "trail\n<< >>\n"), -81},
        {"trailer in capitals", tail("xref\n" + s + "TRAILER\n<< >>\n"), -81},
        {"garbage right after a type byte",
         tail("xref\n0 1\n0000000100 00000 nX\ntrailer\n<< >>\n"), -81},
        {"trailer followed by a letter", tail("xref\n" + s + "trailerX<< >>\n"), -82},
        {"trailer followed by a bracket", tail("xref\n" + s + "trailer[<< >>\n"), -82},
        {"document ends right after trailer", tail("xref\n" + s + "trailer"), -83},
        {"only white space after trailer", tail("xref\n" + s + "trailer \r\n"), -83},
        {"only a comment after trailer", tail("xref\n" + s + "trailer\n% c"), -83},
        {"no << after trailer", tail("xref\n" + s + "trailer\n/Size 1 >>\n"), -84},
        {"a single < after trailer", tail("xref\n" + s + "trailer\n<"), -84},
        {"trailer dictionary never closed",
         "%PDF-1.4\nxref\n" + s + "trailer\n<< /Size 1\nstartxref\n9\n%%EOF\n", -87},
        {"trailer dictionary closed at the very end", tail("xref\n" + s + "trailer\n<< /Size 1 >>"),
         -87},
        {"/Prev back to the same section", tail("xref\n" + s + "trailer\n<< /Prev 28 >>\n"), -88},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        XrefRun run = run_xref(row.document);
        EXPECT_EQ(run.error, row.error);
    }
}

// Covers both limits on following /Prev: a chain that returns to a section already read, and one
// that is merely too long. Both answer XREF_PREV_LOOP.
TEST(ReadXref, PrevChainsEndOrFailButNeverLoop)
{
    const std::string s = subsection(0, {entry(100, 0, 'n')});

    // Two sections naming each other.
    XrefRun run = run_xref(tail_two(s, "xref\n" + s + "trailer\n<< /Prev 0028 >>\n"));
    // The newest section at offset 28 names the older one at 82, whose "/Prev 0028" leads back.
    // The leading zeros do not alter the number read.
    EXPECT_EQ(run.error, XREF_PREV_LOOP);

    // 256 sections are read; one more is refused as a loop would be.
    for (int sections : {256, 257}) {
        // The two lengths sit on either side of the limit, so a limit moved by one in either
        // direction fails one of the cases.
        SCOPED_TRACE(sections);
        std::vector<Section> all;
        std::string expected;
        for (int i = 0; i < sections; ++i) {
            // Section i holds just object i, at offset 1000 + i. No section shadows another, so
            // the expected text for 256 sections has 256 lines, and a section left unread would
            // show as an absent line.
            all.push_back({subsection(i, {entry(1000 + i, 0, 'n')})});
            expected += line(i, 1000 + i, 0, 'n');
        }
        run = run_xref(chain(all));
        if (sections == 256) {
            EXPECT_EQ(run.error, 0);
            EXPECT_EQ(run.text, expected);
        } else {
            EXPECT_EQ(run.error, XREF_PREV_LOOP);
        }
    }
}

// Two reads separate the two costs: the first has 50000 empty subsections and must succeed, the
// second adds 300 filled ones and must be refused.
TEST(ReadXref, SubsectionsTooManyToMergeAreRefused)
{
    // A large first subsection, then thousands of one-entry subsections
    // that each make the whole text be copied again: refused once the
    // copying passes 256 MiB, instead of running for minutes. Empty
    // subsections cost nothing and are not counted.
    std::string body = used_run(1, 70000);
    // Each of these is a bare header with count 0. They exceed the later filled subsections by far
    // in number, so counting subsections instead of copied bytes would refuse the first read.
    for (int i = 0; i < 50000; ++i)
        body += header(100000 + i, 0);
    XrefRun run = run_xref(chain({{body}}));
    EXPECT_EQ(run.error, 0);
    // Objects 200000 down to 199701 sort behind the 70000 lines already there, so each merge
    // copies that text again. It is 968894 bytes long, and 300 copies come to more than 290
    // million bytes, past the 268435456 of 256 MiB.
    for (int i = 0; i < 300; ++i)
        body += subsection(200000 - i, {entry(7, 0, 'n')});
    run = run_xref(chain({{body}}));
    EXPECT_EQ(run.error, XREF_TOO_FRAGMENTED);
}

// ---- Failures inside the subsections ----------------------------------------------

// Where the broken entry sits.
enum class Kind { FIRST, NEWEST_LATER, OLDER };
// Selects the object number of the broken entry and with it the step of the merge that meets it.
// It has no effect for Kind::FIRST, where there is no earlier text to merge with.
enum class Role { WRITTEN, SHADOWED, APPENDED };

// A tail-layout document whose last bytes are `bad`, an entry that reaches
// the subsection work in the given kind of subsection and role: the text
// already holds objects 0 and 5, and the entry is for object 2 (written
// between lines), 5 (shadowed) or 7 (appended).
std::string broken_entry_document(Kind kind, Role role, const std::string& bad)
{
    const std::string g = entry(100, 0, 'n');
    // The numbers fit the `known` text built below, which has lines for objects 0 and 5: 2 falls
    // between them, 5 is taken, and 7 lies behind the last. Changing `known` means changing these.
    long number = role == Role::WRITTEN ? 2 : role == Role::SHADOWED ? 5 : 7;
    if (kind == Kind::FIRST)
        return tail("xref\n" + header(0, 2) + g + bad);
    // Two subsections of one entry each leave the gap from 1 to 4 that Role::WRITTEN needs.
    std::string known = subsection(0, {g}) + subsection(5, {g});
    if (kind == Kind::NEWEST_LATER)
        return tail("xref\n" + known + header(number, 1) + bad);
    // Here the known objects fill the newest section, and the broken entry sits in the section its
    // /Prev names, which is placed last so that the document still ends with `bad`.
    return tail_two(known, "xref\n" + header(number, 1) + bad);
}

// Crosses seven places with four kinds of damage, 28 documents in all. The same damage has a
// different code in each place, so a wrong code also reveals that the entry was handled in the
// wrong step of the merge.
TEST(ReadXref, BrokenEntriesGiveTheCodeOfTheirPlace)
{
    // The four ways an entry breaks, in the order of the code columns.
    const std::string broken[4] = {
        "x000000100 00000 n\r\n",  // offset
        "0000000100 x0000 n\r\n",  // generation
        "0000000100 00000 ",       // end before the type byte
        "0000000100 00000 z\r\n",  // type byte
    };
    struct Row {
        const char* what;
        Kind kind;
        Role role;
        // Indexed like `broken`: offset, generation, end before the type byte, type byte. Adding a
        // kind of damage requires a new column in every row.
        int codes[4];
    };
    const Row rows[] = {
        {"first subsection of the newest section", Kind::FIRST, Role::WRITTEN, {-22, -24, -26, -27}},
        {"newest section, written between lines", Kind::NEWEST_LATER, Role::WRITTEN,
         {-38, -40, -42, -43}},
        {"newest section, shadowed", Kind::NEWEST_LATER, Role::SHADOWED, {-33, -34, -35, -36}},
        {"newest section, appended", Kind::NEWEST_LATER, Role::APPENDED, {-47, -49, -51, -52}},
        {"older section, written between lines", Kind::OLDER, Role::WRITTEN, {-64, -66, -68, -69}},
        {"older section, shadowed", Kind::OLDER, Role::SHADOWED, {-59, -60, -61, -62}},
        {"older section, appended", Kind::OLDER, Role::APPENDED, {-73, -75, -77, -78}},
    };
    for (const Row& row : rows) {
        for (int way = 0; way < 4; ++way) {
            SCOPED_TRACE(std::string(row.what) + ", way " + std::to_string(way));
            // The third kind works because `bad` is the end of the document; with any byte behind
            // it the reader would find something to take as the type byte.
            XrefRun run = run_xref(broken_entry_document(row.kind, row.role, broken[way]));
            EXPECT_EQ(run.error, row.codes[way]);
        }
        SCOPED_TRACE(row.what);
        // Control run: with a sound entry in the same place the reader gets through the
        // subsections and stops at the end of the document with -80. That shows the codes above
        // come from the damaged field and not from the layout around it.
        XrefRun good = run_xref(broken_entry_document(row.kind, row.role, entry(1, 0, 'n')));
        EXPECT_EQ(good.error, -80) << "the same document with a good entry reads up to the trailer";
    }

    struct CountRow {
        const char* what;
        std::string document;
        int error;
    };
    const std::string g = entry(100, 0, 'n');
    // A bad header behind the first one has its own code for each kind of section, -29 in the
    // newest and -90 in an older one. The range rows count the last object as first + count - 1:
    // "2147483647 2" would reach 2147483648, and so would "2147483646 3".
    const CountRow count_rows[] = {
        {"newest section: later header without a count", tail("xref\n" + subsection(0, {g}) + "7 x\n"),
         -29},
        {"newest section: later header cut after its first number",
         tail("xref\n" + subsection(0, {g}) + "7 "), -29},
        {"newest section: later header running past 2147483647",
         tail("xref\n" + subsection(0, {g}) + "2147483647 2\n" + g + g), -29},
        {"older section: later header without a count",
         chain({{subsection(1, {g}) + "7 x\n"}, {subsection(0, {g})}}), -90},
        {"older section: later header running past 2147483647",
         chain({{subsection(1, {g}) + "2147483646 3\n" + g + g + g}, {subsection(0, {g})}}), -90},
    };
    for (const CountRow& row : count_rows) {
        SCOPED_TRACE(row.what);
        XrefRun run = run_xref(row.document);
        EXPECT_EQ(run.error, row.error);
    }
}

// Makes each heap request of a read fail in turn and answers the codes seen,
// in request order, up to the first run that succeeds. Every run is checked
// for blocks left behind by run_xref.
std::vector<int> codes_of_failing_requests(const std::string& document)
{
    std::vector<int> codes;
    // The upper bound keeps a read that never succeeds from running forever; it would return 99
    // codes and fail the comparison with the expected list.
    for (long k = 1; k < 100; ++k) {
        heap_fail_at(k);
        XrefRun run = run_xref(document);
        // Switched off before the answer is looked at, so no later heap request of the test
        // program fails by accident.
        heap_fail_at(0);
        if (run.error == 0)
            break;
        codes.push_back(run.error);
    }
    return codes;
}

// The expected lists double as a record of the order of heap requests: entry k - 1 is the code
// given when request k fails. A change that adds, drops or reorders requests in the reader shows
// up here.
TEST(ReadXref, EveryAllocationFailureIsAnsweredAndCleanedUp)
{
    // Lines of these objects take 13 bytes ("5000 100 0 n\n"), so 1000 of
    // them fit one 16384-byte block and 1600 do not.
    struct Row {
        const char* what;
        std::string document;
        std::vector<int> codes;
    };
    // Sizes decide which step outgrows its block. Objects 5000 to 5999 take 13000 bytes. Merging
    // 4400 to 5999 first writes 600 new lines, 7800 bytes, and then copies the shadowed ones,
    // crossing 16384 there: -32. Merging 4400 to 4999 writes the same 7800 bytes, but the 13000
    // are copied after the last entry: -45. A 2000-line first subsection takes 24890 bytes and
    // grows once: -21.
    const Row rows[] = {
        {"one small subsection", chain({{used_run(0, 3)}}), {-20, -91}},
        {"first subsection outgrows the work block", chain({{used_run(0, 2000)}}),
         {-20, -21, -91}},
        {"newest section: entries written between lines outgrow the merge block",
         chain({{used_run(0, 1) + used_run(100000, 1) + used_run(1, 2000)}}),
         {-20, -30, -30, -37, -91}},
        {"newest section: appended entries outgrow the merge block",
         chain({{used_run(0, 1) + used_run(1, 2000)}}), {-20, -30, -46, -91}},
        {"newest section: shadowing copies outgrow the merge block",
         chain({{used_run(5000, 1000) + used_run(4400, 1600)}}), {-20, -30, -32, -91}},
        {"newest section: copies after the last entry outgrow the merge block",
         chain({{used_run(5000, 1000) + used_run(4400, 600)}}), {-20, -30, -45, -91}},
        {"older section: merge block",
         chain({{used_run(1, 3)}, {used_run(0, 1)}}), {-20, -55, -91}},
        {"older section: entries written between lines",
         chain({{used_run(1, 2000)}, {used_run(0, 1) + used_run(100000, 1)}}),
         {-20, -30, -55, -63, -91}},
        {"older section: appended entries", chain({{used_run(1, 2000)}, {used_run(0, 1)}}),
         {-20, -55, -72, -91}},
        {"older section: shadowing copies", chain({{used_run(4400, 1600)}, {used_run(5000, 1000)}}),
         {-20, -55, -58, -91}},
        {"older section: copies after the last entry",
         chain({{used_run(4400, 600)}, {used_run(5000, 1000)}}), {-20, -55, -71, -91}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(codes_of_failing_requests(row.document), row.codes);
    }
}

// ---- Damaged documents ------------------------------------------------------------

std::string small_valid_document()
{
    // Small, yet it exercises much of the reader: a comment before a header, subsections out of
    // order, object 1 shadowed (30 replaces 15), and /Info supplied by the older trailer alone.
    // The text it should give is spelled out in the prefix test, so the two have to be changed
    // together.
    return chain({{"% old\n" + subsection(0, {entry(0, 65535, 'f'), entry(15, 0, 'n')}),
                   "/Root 1 0 R /Info 2 0 R /ID [<AB> <CD>]"},
                  {subsection(3, {entry(40, 0, 'n')}) + subsection(1, {entry(30, 0, 'n')}),
                   "/Size 4 /Root 1 0 R"}});
}

// The codes read_xref answers when a block cannot be obtained: the work
// block, the merge block and its growth in each kind of subsection, the
// final block.
bool is_allocation_code(int code)
{
    // Built once, on the first call. A reader change that introduces another code for a refused
    // heap request has to add it here, or the damage tests will report that code as unexpected.
    static const std::set<int> codes = {-20, -21, -30, -31, -32, -37, -45, -46,
                                        -55, -57, -58, -63, -71, -72, -91};
    return codes.count(code) != 0;
}

// Compares what a caller can observe, not just the code. Two failed reads agree in `text` by being
// empty, so for them the code and the trailer values decide.
bool same_answer(const XrefRun& a, const XrefRun& b)
{
    return a.error == b.error && a.text == b.text && a.root == b.root &&
           a.root_generation == b.root_generation && a.info == b.info &&
           a.info_generation == b.info_generation;
}

std::string describe(const XrefRun& run)
{
    // The brackets make an empty text and a closing line feed visible in the failure message.
    return "code " + std::to_string(run.error) +
           ", root " + std::to_string(run.root) + " " + std::to_string(run.root_generation) +
           ", info " + std::to_string(run.info) + " " + std::to_string(run.info_generation) +
           ", text [" + run.text + "]";
}

// Reads `document` once without failures, then with each heap request in
// turn failing, until a read makes fewer requests than the one chosen to
// fail. A read whose request failed answers an allocation code, or 0 with
// the text and trailer values of the read without failures; the read
// that reaches no failure answers exactly as that one. run_xref checks every
// read for blocks left behind. Answers the read without failures; adds the
// number of reads with a failed request to `failed_reads`.
XrefRun read_with_each_request_failing(const std::string& document, long& failed_reads)
{
    // The reference answer. It may itself be a refusal, since prefixes and damaged documents are
    // passed in too; no request may be set to fail when this function is entered.
    XrefRun clean = run_xref(document);
    EXPECT_LE(clean.error, 0) << describe(clean);
    for (long k = 1; k <= 1000; ++k) {
        heap_fail_at(k);
        XrefRun run = run_xref(document);
        // Has to be the count of this read, taken since heap_fail_at(k): a count below k means
        // that the chosen request was never reached.
        long made = heap_requests();
        heap_fail_at(0);
        // This is the normal way out. A read that makes n requests ends the loop at k = n + 1; a
        // document refused before its first request ends it at k = 1 and leaves `failed_reads`
        // unchanged.
        if (made < k) {
            EXPECT_TRUE(same_answer(run, clean))
                << "no request failed, yet: " << describe(run) << "; without: " << describe(clean);
            return clean;
        }
        ++failed_reads;
        // A read that meets a refused request must not report damage in the document: the code has
        // to name the allocation, even when the reference answer is some other refusal.
        if (run.error != 0)
            EXPECT_TRUE(is_allocation_code(run.error)) << "request " << k << ": " << describe(run);
        else
            EXPECT_TRUE(same_answer(run, clean))
                << "request " << k << " failed: " << describe(run) << "; without: " << describe(clean);
    }
    // Reached just when request 1000 was still made, so the loop never came to a read without a
    // failed request.
    ADD_FAILURE() << "more than 1000 requests for one read";
    return clean;
}

// A prefix that lacks the document's last "%%EOF" is refused with -15
// (the document holds no other); one that holds it reads as the whole.
TEST(ReadXref, EveryPrefixOfADocumentIsReadOrRefused)
{
    const std::string document = small_valid_document();
    const std::string whole_text = "0 0 65535 f\n1 30 0 n\n3 40 0 n\n";
    XrefRun whole = run_xref(document);
    ASSERT_EQ(whole.error, 0);
    EXPECT_EQ(whole.text, whole_text);
    EXPECT_EQ(whole.root, 1);
    EXPECT_EQ(whole.info, 2);
    // 5 is the length of "%%EOF". The document ends with one line feed behind the marker, so two
    // lengths contain it: the whole document and the one a byte shorter.
    const std::size_t marker_end = document.rfind("%%EOF") + 5;
    long failed_reads = 0;
    // The bounds are inclusive on both sides, covering the empty document and the full one.
    for (std::size_t length = 0; length <= document.size(); ++length) {
        SCOPED_TRACE(length);
        XrefRun run = read_with_each_request_failing(document.substr(0, length), failed_reads);
        if (length < marker_end) {
            EXPECT_EQ(run.error, XREF_NO_EOF_MARKER);
        } else {
            EXPECT_TRUE(same_answer(run, whole)) << describe(run);
        }
    }
    // Keeps the test from passing without having tested failed requests, which would happen if the
    // failure switch had no effect.
    EXPECT_GT(failed_reads, 0) << "no read had a request fail";
}

// Whatever byte is damaged, a read answers 0 with a text or a negative
// code, and a failed request on the way changes nothing else.
TEST(ReadXref, EverySingleByteDamageIsReadOrRefused)
{
    const std::string document = small_valid_document();
    // White space, delimiters, a digit, a letter and a zero byte, so that damage can split a
    // token, open or close one, change a number or break a keyword. Where the replacement equals
    // the byte already there, the document stays whole and counts as read.
    const char replacements[] = {'x', ' ', '>', '<', '%', '(', '9', '\n', '\0'};
    long failed_reads = 0;
    long read = 0;
    long refused = 0;
    for (std::size_t at = 0; at < document.size(); ++at) {
        for (char replacement : replacements) {
            std::string damaged = document;
            damaged[at] = replacement;
            // The replacement is shown as its character code, because a line feed or a zero byte
            // would be unreadable in the message.
            SCOPED_TRACE(std::to_string(at) + " " + std::to_string(replacement));
            XrefRun run = read_with_each_request_failing(damaged, failed_reads);
            // The conditional chooses the variable itself, so the increment lands in one of the
            // two counters.
            ++(run.error == 0 ? read : refused);
        }
    }
    // Both answers occur: damage in a comment or a number may leave the
    // document readable, damage in a keyword does not.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(failed_reads, 0) << "no read had a request fail";
}

// ---- lookup_object_offset ----------------------------------------------------------

TEST(LookupObjectOffset, FindsTheLineOrSaysWhyNot)
{
    // Objects 3 to 11 are absent on purpose, which gives the rows a number to look for between two
    // lines. The free entry for object 2 has a nonzero offset, 7, so that it cannot be confused
    // with a default.
    const std::string text = line(0, 0, 65535, 'f') + line(1, 15, 0, 'n') + line(2, 7, 3, 'f') +
                             line(12, 712, 0, 'n');
    struct Row {
        const char* what;
        std::string text;
        int number;
        int result;
    };
    // One int carries both outcomes: an offset from 0 up, or a negative code. The type of an entry
    // is not consulted, so free object 2 answers 7. A line that does not start with a number ends
    // the search: object 5 on the line behind it is reported absent with -92.
    const Row rows[] = {
        {"first line", text, 0, 0},
        {"middle line", text, 1, 15},
        {"last line", text, 12, 712},
        {"free entry answers its offset field", text, 2, 7},
        {"absent number between lines", text, 5, -92},
        {"absent number after the last line", text, 13, -92},
        {"a number prefix is not the number", text, 120, -92},
        {"negative number", text, -1, -92},
        {"empty text", "", 0, -92},
        {"matching last line without a line feed", "1 10 0 n\n5 100 0 n", 5, 100},
        {"last line without a line feed before the number", "1 10 0 n", 5, -95},
        {"matching line without an offset", "5\n", 5, -93},
        {"matching line without a generation", "5 100\n", 5, -94},
        {"line not starting with a number", "x 1 0 n\n5 100 0 n\n", 5, -92},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes xref(row.text);
        int result = lookup_object_offset(xref.begin(), xref.end(), row.number);
        EXPECT_EQ(result, row.result);
    }
}

// ---- open_object ------------------------------------------------------------------

TEST(OpenObject, ChecksTheHeaderAndFindsTheBody)
{
    // -1 cannot be a position in a document, so it marks the rows that expect a null pointer.
    const long NONE = -1;
    struct Row {
        const char* what;
        std::string document;
        int offset;
        int number;
        long body;  // offset of the body, NONE on failure
        int error;
    };
    // `body` counts from the start of the document, not from `offset`: in "xx \r\n 12 3 obj <<"
    // the search starts at 2 and the body is at 15. The end is treated in two steps: for the
    // 10-byte document, offset 11 is out of range (-96), while offset 10 is accepted and then
    // yields no number (-97). A comment is skipped behind "obj" but not before it.
    const Row rows[] = {
        {"plain header", "1 0 obj\n<< >>", 0, 1, 8, 0},
        {"white space before the number", "xx \r\n 12 3 obj <<", 2, 12, 15, 0},
        {"comment after obj is skipped", "1 0 obj % c\n<<", 0, 1, 12, 0},
        {"byte after obj is not examined", "1 0 objx", 0, 1, 7, 0},
        {"offset one beyond the end", "1 0 obj <<", 11, 1, NONE, -96},
        {"negative offset", "1 0 obj <<", -1, 1, NONE, -96},
        {"offset at the end", "1 0 obj <<", 10, 1, NONE, -97},
        {"another object number", "10 0 obj <<", 0, 1, NONE, -97},
        {"no number at the offset", "%PDF-1.4\n", 0, 0, NONE, -97},
        {"no generation", "1 x obj <<", 0, 1, NONE, -98},
        {"generation up to the end", "1 0", 0, 1, NONE, -98},
        {"end before the keyword", "1 0 \r\n", 0, 1, NONE, -99},
        {"comment before obj", "1 0 %c\nobj <<", 0, 1, NONE, -100},
        {"keyword cut short", "1 0 ob", 0, 1, NONE, -100},
        {"another keyword", "1 0 R <<", 0, 1, NONE, -100},
        {"end right after obj", "1 0 obj", 0, 1, NONE, -101},
        {"only white space and a comment after obj", "1 0 obj \n% c", 0, 1, NONE, -101},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes doc(row.document);
        // A value that no row expects, so a successful call has to write the 0 itself.
        int code = 99;
        const Byte* body = open_object(doc.begin(), doc.end(), row.offset, row.number, code);
        if (row.body == NONE)
            EXPECT_EQ(body, nullptr);
        else
            EXPECT_EQ(body, doc.at(static_cast<std::size_t>(row.body)));
        EXPECT_EQ(code, row.error);
        // The overload without a code must find the same body, or null, as the one that reports
        // why.
        EXPECT_EQ(open_object(doc.begin(), doc.end(), row.offset, row.number), body);
    }
}

// Runs the three functions in the order a caller needs them: read_xref builds the text,
// lookup_object_offset finds an object's offset in it, and open_object checks the header at that
// offset and steps to the body.
TEST(OpenObject, ThroughTheTextOfARealDocument)
{
    std::string document = "%PDF-1.4\n";
    std::vector<long> offsets;
    for (int n = 1; n <= 3; ++n) {
        // Taken before the object is appended, so it is the position of its number. Each object is
        // 26 bytes long, which puts the three at 9, 35 and 61 and "xref" at 87.
        offsets.push_back(static_cast<long>(document.size()));
        document += std::to_string(n) + " 0 obj\n<< /N " + std::to_string(n) + " >>\nendobj\n";
    }
    long xref = static_cast<long>(document.size());
    document += "xref\n" +
                subsection(0, {entry(0, 65535, 'f'), entry(offsets[0], 0, 'n'),
                               entry(offsets[1], 0, 'n'), entry(offsets[2], 0, 'n'),
                               entry(0, 1, 'f')}) +
                "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
                "\n%%EOF\n";

    Bytes doc(document);
    Byte* begin = nullptr;
    Byte* end = nullptr;
    TrailerReferences references;
    ASSERT_EQ(read_xref(doc.begin(), doc.end(), begin, end, references), 0);
    EXPECT_EQ(references.root_object, 1);
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        int offset = lookup_object_offset(begin, end, n);
        // Object numbers start at 1 and the vector at 0, hence n - 1. ASSERT, because opening an
        // object at a wrong offset would only repeat the failure.
        ASSERT_EQ(offset, offsets[static_cast<std::size_t>(n - 1)]);
        const Byte* body = open_object(doc.begin(), doc.end(), offset, n);
        ASSERT_NE(body, nullptr);
        // Five characters are compared, leaving out the object's number; that the right object was
        // opened follows from open_object checking the number `n` in the header.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(body), 5), "<< /N");
    }
    // Free object 4 points at offset 0, where no object 4 starts.
    int free_offset = lookup_object_offset(begin, end, 4);
    // The lookup answers a free object like any other, with its offset field. The mismatch
    // surfaces in open_object, which finds "%PDF" at offset 0 where the number 4 should stand.
    EXPECT_EQ(free_offset, 0);
    int code = 0;
    EXPECT_EQ(open_object(doc.begin(), doc.end(), free_offset, 4, code), nullptr);
    EXPECT_EQ(code, OBJECT_NUMBER_DIFFERS);
    EXPECT_EQ(lookup_object_offset(begin, end, 5), -92);
    // The lookups above read from this block, so it can be freed only after the last of them.
    heap_free(begin);

    // A document whose only subsection is empty: every lookup is absent.
    XrefRun empty = run_xref(chain({{header(0, 0)}}));
    ASSERT_EQ(empty.error, 0);
    // A separate Bytes over the empty text is needed because run_xref has already freed the
    // reader's block. Both lookups get a range with begin == end and must answer -92 without
    // reading a byte.
    Bytes none(empty.text);
    EXPECT_EQ(lookup_object_offset(none.begin(), none.end(), 0), -92);
    EXPECT_EQ(lookup_object_offset(none.begin(), none.end(), 1), -92);
}

}  // namespace
