// Checks that the fixture writer's documents are self-consistent: every
// recorded offset and every cross-reference entry points at its object,
// "startxref" points at "xref", and the page and image objects have the
// byte layout the extractor matches. The readers themselves are tested in
// their own suites.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/jpeg_encoder.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

namespace {

using fixture::FixturePage;
using fixture::TarnelLayout;
using fixture::TarnelOptions;

// "N 0 obj" expected at `offset` of `pdf`.
::testing::AssertionResult object_at(const std::string& pdf, long offset, int number) {
    // The expected header has generation 0, so an object written with another generation does not
    // match even at the right offset.
    std::string head = std::to_string(number) + " 0 obj\n";
    // The range test has to come first: std::string::compare throws when the position is past the
    // end. An offset equal to the size is allowed through and simply compares unequal.
    if (offset < 0 || static_cast<size_t>(offset) > pdf.size() ||
        pdf.compare(static_cast<size_t>(offset), head.size(), head) != 0)
        return ::testing::AssertionFailure()
               << "object " << number << " is not at offset " << offset;
    return ::testing::AssertionSuccess();
}

// The number after the last "startxref".
long startxref_value(const std::string& pdf) {
    // Searching from the end picks the final "startxref", so an earlier occurrence of the word in
    // the document does not matter.
    size_t at = pdf.rfind("startxref\n");
    // No real offset is negative, so -1 cannot match the recorded table position.
    if (at == std::string::npos) return -1;
    // 10 is the length of "startxref\n"; strtol then stops at the line feed after the digits.
    return std::strtol(pdf.c_str() + at + 10, nullptr, 10);
}

// Three pages that differ in filter, bit depth, colour space, page box and rotation. The tests
// hard-code the numbers that follow from them: pages 3, 6 and 9, their images 4, 7 and 10,
// contents 5, 8 and 11. Adding or reordering pages means updating those literals.
std::vector<FixturePage> mixed_pages() {
    std::vector<FixturePage> pages;
    pages.push_back(fixture::jpeg_page(3, 2, "\xFF\xD8 not really a JPEG \xFF\xD9"));
    // Four 1-bit pixels fill half a byte and each row takes a whole one, so two rows need two
    // bytes: 1010 and 0101, each followed by four padding bits.
    pages.push_back(fixture::flate_page(4, 2, 1, true, std::string("\xA0\x50", 2)));
    FixturePage rotated = fixture::jpeg_page(5, 7, "JPEG", true);
    rotated.rotate = 90;
    // The box sizes are strings and appear digit for digit in the page object. The first page sets
    // none and gets its image's size, 3 by 2.
    rotated.media_box_width = "595.28";
    rotated.media_box_height = "841.89";
    pages.push_back(rotated);
    return pages;
}

// Runs once with all pages directly under the root and once with intermediate nodes, because the
// nodes shift the numbers of every object written after the pages.
TEST(PdfBuilder, OffsetsCrossReferenceAndStartxrefAgree) {
    for (int per_node : {0, 2}) {
        SCOPED_TRACE("pages_per_node " + std::to_string(per_node));
        TarnelOptions options;
        options.pages_per_node = per_node;
        // Two extras are enough to show that they are numbered one after the other and are counted
        // in the table's size.
        options.extra_objects = {"<< /Type /Outlines /Count 0 >>", "(second extra)"};
        TarnelLayout layout;
        fixture::PdfWriter w = fixture::tarnel_writer(mixed_pages(), options, layout);
        const std::string& pdf = w.bytes;

        for (const auto& entry : w.offsets) EXPECT_TRUE(object_at(pdf, entry.second, entry.first));
        EXPECT_EQ(startxref_value(pdf), layout.xref_offset);
        // An ASSERT, since all the table arithmetic below starts from this offset and would only
        // report noise if it were wrong.
        ASSERT_EQ(pdf.compare(static_cast<size_t>(layout.xref_offset), 5, "xref\n"), 0);

        // One subsection "0 Size", 20 bytes per entry, each pointing at its object.
        std::string head = "xref\n0 " + std::to_string(layout.size) + "\n";
        ASSERT_EQ(pdf.compare(static_cast<size_t>(layout.xref_offset), head.size(), head), 0);
        size_t table = static_cast<size_t>(layout.xref_offset) + head.size();
        // Entry 0 heads the list of free objects, which the PDF format marks with generation
        // 65535. It belongs to no object, so the loop below starts at 1.
        EXPECT_EQ(pdf.compare(table, 20, "0000000000 65535 f\r\n"), 0);
        for (int n = 1; n < layout.size; ++n) {
            SCOPED_TRACE("object " + std::to_string(n));
            std::string line = pdf.substr(table + 20 * static_cast<size_t>(n), 20);
            // substr returns a shorter string near the end of the data, so a truncated table is
            // caught here before the line is taken apart.
            ASSERT_EQ(line.size(), 20u);
            EXPECT_EQ(line.substr(10), " 00000 n\r\n");
            // Base 10 must be explicit: with base 0 the leading zeros of the ten-digit offset
            // would make it octal.
            EXPECT_TRUE(object_at(pdf, std::strtol(line.c_str(), nullptr, 10), n));
        }
        // Finding "trailer" exactly here shows that the table holds neither more nor fewer entries
        // than its heading says.
        EXPECT_EQ(pdf.compare(table + 20 * static_cast<size_t>(layout.size), 8, "trailer\n"), 0);
        EXPECT_NE(pdf.find("/Size " + std::to_string(layout.size) + " /Root 1 0 R /Info " +
                           std::to_string(layout.info) + " 0 R"),
                  std::string::npos);
        EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");

        // Numbering: pages in threes after the root node, then nodes, info, extras.
        EXPECT_EQ(layout.page_objects, (std::vector<int>{3, 6, 9}));
        EXPECT_EQ(layout.image_objects, (std::vector<int>{4, 7, 10}));
        // Three pages in groups of two need two nodes, the second holding a single page.
        EXPECT_EQ(layout.node_objects.size(), per_node == 0 ? 0u : 2u);
        // The catalog is 1, the root node 2 and the pages take 3 to 11, so 12 is the next number.
        // The information object is 12 without nodes and 14 with two.
        EXPECT_EQ(layout.info, 12 + static_cast<int>(layout.node_objects.size()));
        EXPECT_EQ(layout.extra_objects, (std::vector<int>{layout.info + 1, layout.info + 2}));
        // Size is the highest object number plus one, as entry 0 counts too: information object 12
        // and extras 13 and 14 give 15.
        EXPECT_EQ(layout.size, layout.info + 3);
    }
}

// Compares whole objects as literal text, so a changed space, line end or key order fails. The
// search accepts a match anywhere in the document; the offsets are covered by the test above.
TEST(PdfBuilder, PageAndImageObjectsHaveTheToolsLayout) {
    TarnelLayout layout;
    std::string pdf = fixture::tarnel_pdf(mixed_pages(), TarnelOptions{}, &layout);

    const std::string page0 =
        "3 0 obj\n<<\n/Type /Page\n/Parent 2 0 R\n/Resources << /XObject << /Im0 4 0 R >>\n"
        "/ProcSet [ /PDF /ImageC ] >>\n/MediaBox [ 0 0 3 2 ]\n/Contents 5 0 R\n>>\nendobj\n";
    // Length 23 is the data alone: two marker bytes, 19 characters of text with its outer spaces,
    // two marker bytes. The line ends after "stream" and before "endstream" are not counted.
    const std::string image0 =
        "4 0 obj\n<< /Type /XObject /Subtype /Image /Name /Im0 /Width 3 /Height 2\n"
        "/BitsPerComponent 8 /Filter /DCTDecode /ColorSpace /DeviceRGB\n/Length 23 >>\n"
        "stream\r\n\xFF\xD8 not really a JPEG \xFF\xD9\r\nendstream\nendobj\n";
    const std::string page2 =
        "9 0 obj\n<<\n/Type /Page\n/Parent 2 0 R\n/Resources << /XObject << /Im0 10 0 R >>\n"
        "/ProcSet [ /PDF /ImageC ] >>\n/MediaBox [ 0 0 595.28 841.89 ]\n/Contents 11 0 R\n"
        "/Rotate 90\n>>\nendobj\n";
    // Stops before the digits of the length, so the check does not depend on how many bytes the
    // page's data takes.
    const std::string image1_head =
        "7 0 obj\n<< /Type /XObject /Subtype /Image /Name /Im0 /Width 4 /Height 2\n"
        "/BitsPerComponent 1 /Filter /FlateDecode /ColorSpace /DeviceGray\n/Length ";
    const std::string image2_head =
        "10 0 obj\n<< /Type /XObject /Subtype /Image /Name /Im0 /Width 5 /Height 7\n"
        "/BitsPerComponent 8 /Filter /DCTDecode /ColorSpace /DeviceGray\n/Length 4 >>\n"
        "stream\r\nJPEG\r\nendstream\nendobj\n";
    EXPECT_NE(pdf.find(page0), std::string::npos);
    EXPECT_NE(pdf.find(image0), std::string::npos);
    EXPECT_NE(pdf.find(page2), std::string::npos);
    EXPECT_NE(pdf.find(image1_head), std::string::npos);
    EXPECT_NE(pdf.find(image2_head), std::string::npos);
    EXPECT_NE(pdf.find("6 0 obj\n<<\n/Type /Page\n/Parent 2 0 R\n"), std::string::npos);
    EXPECT_NE(pdf.find("<<\n/Type /Pages\n/Kids [ 3 0 R 6 0 R 9 0 R ]\n/Count 3\n>>"),
              std::string::npos);

    // A lone line feed after "stream" when asked for.
    TarnelOptions lf;
    lf.stream_eol = "\n";
    std::string pdf_lf = fixture::tarnel_pdf(mixed_pages(), lf);
    // Only the line end after "stream" follows the option; the one before "endstream" stays a
    // carriage return and line feed.
    EXPECT_NE(pdf_lf.find("/Length 4 >>\nstream\nJPEG\r\nendstream\n"), std::string::npos);
}

TEST(PdfBuilder, IntermediateNodesPointBackAtTheRoot) {
    TarnelOptions options;
    options.pages_per_node = 2;
    TarnelLayout layout;
    std::string pdf = fixture::tarnel_pdf(mixed_pages(), options, &layout);
    // The numbers 12 and 13 are written into the texts below, so the test stops here if the
    // numbering has moved.
    ASSERT_EQ(layout.node_objects, (std::vector<int>{12, 13}));
    // Count is the number of pages below the root, 3, and not the number of its direct children,
    // which is 2.
    EXPECT_NE(pdf.find("<<\n/Type /Pages\n/Kids [ 12 0 R 13 0 R ]\n/Count 3\n>>"),
              std::string::npos);
    EXPECT_NE(pdf.find("12 0 obj\n<<\n/Type /Pages\n/Parent 2 0 R\n/Kids [ 3 0 R 6 0 R ]\n"
                       "/Count 2\n>>"),
              std::string::npos);
    EXPECT_NE(pdf.find("13 0 obj\n<<\n/Type /Pages\n/Parent 2 0 R\n/Kids [ 9 0 R ]\n/Count 1\n>>"),
              std::string::npos);
    // The last page must name its own node as parent and not the root.
    EXPECT_NE(pdf.find("9 0 obj\n<<\n/Type /Page\n/Parent 13 0 R\n"), std::string::npos);
}

TEST(PdfBuilder, ProducerValuesAndInformationDictionary) {
    const std::string tarnel = fixture::producer_value("Tarnel");
    // The text is a UTF-16 byte order mark, then a zero byte and a low byte per character, all as
    // octal escapes. " (" and the mark take 10 bytes, six letters 6 each, the closing space 5 and
    // ")" one: 52. One more letter gives 58.
    ASSERT_EQ(tarnel.size(), 52u);  // 51 bytes and ")"
    EXPECT_EQ(tarnel, " (\\376\\377\\0\\124\\0\\141\\0\\162\\0\\156\\0\\145\\0\\154\\0\\40)");
    EXPECT_EQ(fixture::producer_value("Sevenly").size(), 58u);

    struct Row {
        const char* what;
        TarnelOptions options;
        std::string expected;  // the information object, or "" for none
    };
    TarnelOptions none;
    none.producer = "";
    TarnelOptions raw;
    // The raw value lands directly behind "/Producer", with no separator added and its two leading
    // spaces kept.
    raw.raw_producer = "  (hostile)";
    TarnelOptions without;
    without.with_info = false;
    const std::vector<Row> rows = {
        {"default", TarnelOptions{}, "<<\n/Producer" + tarnel + "\n/Creator (Tarnel)\n>>"},
        {"no producer", none, "<<\n/Creator (Tarnel)\n>>"},
        {"raw producer", raw, "<<\n/Producer  (hostile)\n/Creator (Tarnel)\n>>"},
        {"no information", without, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TarnelLayout layout;
        std::string pdf = fixture::tarnel_pdf(mixed_pages(), row.options, &layout);
        if (row.expected.empty()) {
            // 0 stands for "no information object"; the trailer must then drop its reference as
            // well.
            EXPECT_EQ(layout.info, 0);
            EXPECT_EQ(pdf.find("/Info"), std::string::npos);
            EXPECT_EQ(pdf.find("/Producer"), std::string::npos);
        } else {
            // The reported number is put in front of the dictionary, so the right text under
            // another object number does not pass.
            std::string object = std::to_string(layout.info) + " 0 obj\n" + row.expected;
            EXPECT_NE(pdf.find(object), std::string::npos);
        }
    }
}

// Placeholder indexes count from 0 and become object numbers. With no intermediate nodes the
// information object is 12, so the extras are 13 and 14, and {page:2} is the third page, object 9.
TEST(PdfBuilder, PlaceholdersNamePagesAndExtraObjects) {
    TarnelOptions options;
    options.catalog_extra = "/Outlines {extra:0} 0 R\n";
    // The first extra refers to the second, so all numbers must be settled before any text is
    // expanded. Braces that do not form a known placeholder stay as they are.
    options.extra_objects = {"<< /First {extra:1} 0 R >>",
                             "<< /Dest [ {page:2} 0 R /Fit ] /Title ({not a placeholder}) >>"};
    TarnelLayout layout;
    std::string pdf = fixture::tarnel_pdf(mixed_pages(), options, &layout);
    EXPECT_NE(pdf.find("1 0 obj\n<<\n/Type /Catalog\n/Pages 2 0 R\n/Outlines 13 0 R\n>>\nendobj\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("13 0 obj\n<< /First 14 0 R >>\nendobj\n"), std::string::npos);
    EXPECT_NE(pdf.find("14 0 obj\n<< /Dest [ 9 0 R /Fit ] /Title ({not a placeholder}) >>"),
              std::string::npos);

    TarnelOptions bad;
    bad.catalog_extra = "/Outlines {extra:0} 0 R\n";
    // There are no extra objects here, so index 0 is already out of range, and the error surfaces
    // as an exception instead of a broken reference.
    EXPECT_THROW(fixture::tarnel_pdf(mixed_pages(), bad), std::out_of_range);
}

TEST(PdfBuilder, LowLevelPiecesAndFreeEntries) {
    fixture::PdfWriter w;
    // This header is 9 bytes long, which is where the offset 0000000009 expected for object 1
    // comes from.
    fixture::pdf_raw(w, "%PDF-1.4\n");
    fixture::pdf_object(w, 1, "<< >>");
    // Number 2 is skipped on purpose, to leave a gap that the table has to fill with a free entry.
    fixture::pdf_object(w, 3, "(x)", 2);
    EXPECT_TRUE(object_at(w.bytes, w.offsets[1], 1));
    // substr runs to the end of the bytes, so this has to stay ahead of the table and trailer,
    // which are appended later.
    EXPECT_EQ(w.bytes.substr(static_cast<size_t>(w.offsets[3])), "3 2 obj\n(x)\nendobj\n");

    // Covers numbers 0 to 3. Those without a recorded offset become free entries: 0 with
    // generation 65535, the gap at 2 with generation 0.
    fixture::XrefSubsection sub = fixture::xref_from_offsets(w, 0, 4);
    ASSERT_EQ(sub.entries.size(), 4u);
    EXPECT_EQ(sub.entries[0].type, 'f');
    EXPECT_EQ(sub.entries[0].generation, 65535);
    EXPECT_EQ(sub.entries[1].type, 'n');
    EXPECT_EQ(sub.entries[2].type, 'f');
    EXPECT_EQ(sub.entries[2].generation, 0);
    // A space and a line feed are also two bytes, so the entry keeps its 20-byte length.
    sub.entries[3].eol = " \n";
    // No object 7 exists; the table writer puts down the offset and generation it is handed
    // without looking at the document.
    long at = fixture::pdf_xref(w, {sub, {7, {{123, 4, 'n'}}}});
    fixture::pdf_trailer(w, "/Size 8 /Root 1 0 R", at);
    std::string expected_tail = "xref\n0 4\n0000000000 65535 f\r\n" + std::string("0000000009") +
                                " 00000 n\r\n0000000000 00000 f\r\n";
    ASSERT_EQ(w.bytes.compare(static_cast<size_t>(at), expected_tail.size(), expected_tail), 0);
    // Begins with the end of entry 3, the one with the changed line end. Its generation reads
    // 00000 although the object was written as "3 2", because the recorded offsets carry positions
    // only.
    EXPECT_NE(w.bytes.find(" 00000 n \n7 1\n0000000123 00004 n\r\ntrailer\n<< /Size 8 /Root 1 0 R"
                           " >>\nstartxref\n" +
                           std::to_string(at) + "\n%%EOF\n"),
              std::string::npos);
}

// The encoder's stream: markers in order, the frame's size and components,
// and every 0xFF of the entropy-coded data followed by a stuffed 0x00.
TEST(JpegEncoder, MarkersFrameAndByteStuffing) {
    for (bool gray : {false, true}) {
        SCOPED_TRACE(gray ? "gray" : "colour");
        // Neither side is a multiple of 8, so the encoder also has to deal with partly filled
        // blocks at the right and bottom edges.
        const int w = 19, h = 11, channels = gray ? 1 : 3;
        std::string pixels;
        // 37 is odd, so the values repeat only after 256 samples: the gray picture's 209 samples
        // are all different.
        for (int i = 0; i < w * h * channels; ++i) pixels += static_cast<char>((i * 37) & 0xFF);
        std::string jpeg = fixture::encode_jpeg(pixels, w, h, gray, 100);
        ASSERT_GT(jpeg.size(), 4u);
        EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
        EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
        EXPECT_EQ(fixture::encode_jpeg(pixels, w, h, gray, 100), jpeg);

        // Walk the marker segments up to the start of scan.
        size_t at = 2;
        std::string order;
        // Four bytes must remain: two for the marker and two for the segment length read below.
        while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
            unsigned marker = static_cast<unsigned char>(jpeg[at + 1]);
            // The length is stored high byte first and counts its own two bytes but not the
            // marker, hence the step of 2 + length further down.
            size_t length = static_cast<unsigned char>(jpeg[at + 2]) * 256u +
                            static_cast<unsigned char>(jpeg[at + 3]);
            // In a frame segment the sample precision comes first, at + 4, then the height before
            // the width, then the component count.
            if (marker == 0xC0) {
                EXPECT_EQ(static_cast<unsigned char>(jpeg[at + 5]) * 256 +
                              static_cast<unsigned char>(jpeg[at + 6]), h);
                EXPECT_EQ(static_cast<unsigned char>(jpeg[at + 7]) * 256 +
                              static_cast<unsigned char>(jpeg[at + 8]), w);
                EXPECT_EQ(jpeg[at + 9], channels);
            }
            order += marker == 0xE0 ? "A" : marker == 0xDB ? "Q" : marker == 0xC0 ? "F"
                   : marker == 0xC4 ? "H" : marker == 0xDA ? "S" : "?";
            at += 2 + length;
            // The coded data after the scan header has no length field, so the walk must end here;
            // `at` already points at its first byte.
            if (marker == 0xDA) break;
        }
        // Gray needs one quantisation table and two Huffman tables; colour has a second set for
        // chroma, which doubles both.
        EXPECT_EQ(order, gray ? "AQFHHS" : "AQQFHHHHS");
        // The bound leaves out the last two bytes, the end marker, whose 0xFF is rightly not
        // followed by a zero.
        for (size_t i = at; i + 2 < jpeg.size(); ++i)
            if (static_cast<unsigned char>(jpeg[i]) == 0xFF) {
                EXPECT_EQ(jpeg[i + 1], '\0') << "unstuffed 0xFF at " << i;
                ++i;
            }
    }
}

TEST(TestFiles, ScratchFolderWriteReadListRemove) {
    std::string dir = fixture::make_scratch_dir("fixture self test");
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(fixture::make_scratch_dir("fixture self test"), dir);  // each call a new folder
    EXPECT_TRUE(fixture::list_dir(dir).empty());

    // The length is given because the text holds a zero byte, at which the plain constructor would
    // stop.
    const std::string bytes("b\0\r\n\x1A\xFF", 6);  // binary mode: nothing translated
    ASSERT_TRUE(fixture::write_file(fixture::join_path(dir, "b.bin"), bytes));
    ASSERT_TRUE(fixture::write_file(fixture::join_path(dir, "a.txt"), ""));
    std::string sub = fixture::join_path(dir, "sub");
    ASSERT_TRUE(fixture::make_dir(sub));
    EXPECT_FALSE(fixture::make_dir(sub));  // exists already
    ASSERT_TRUE(fixture::write_file(fixture::join_path(sub, "c.bmp"), bytes));

    // Starts false and is true before the failing read, so both checks show that read_file sets
    // the flag itself each time.
    bool ok = false;
    EXPECT_EQ(fixture::read_file(fixture::join_path(dir, "b.bin"), &ok), bytes);
    EXPECT_TRUE(ok);
    fixture::read_file(fixture::join_path(dir, "missing"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(fixture::file_exists(fixture::join_path(dir, "a.txt")));
    EXPECT_FALSE(fixture::file_exists(fixture::join_path(dir, "missing")));
    // The list is sorted although b.bin was written first, includes folders, and does not descend:
    // c.bmp inside "sub" is missing from it.
    EXPECT_EQ(fixture::list_dir(dir), (std::vector<std::string>{"a.txt", "b.bin", "sub"}));
#ifdef _WIN32
    EXPECT_EQ(fixture::join_path("C:\\x", "y.pdf"), "C:\\x\\y.pdf");
#else
    EXPECT_EQ(fixture::join_path("/x", "y.pdf"), "/x/y.pdf");
#endif
    fixture::remove_tree(dir);
    EXPECT_FALSE(fixture::file_exists(dir));
}

}  // namespace
