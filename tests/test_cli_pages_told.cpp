// What the command line tells of pages that are neither written nor failed
// and of files it refuses: text pages under -a (no image, a file of them
// complete), --unique (an image several pages draw written once, the later
// pages naming its file), a listing under -a that decodes nothing, and the
// refusals without -a of a Tarnel book rewritten by qpdf and of a Pillow
// PDF. Files on disk are checked, and the JSON lines parsed.
#include "tests/support/cli_run.h"
#include "tests/support/json_output.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"
#ifdef VEXLOR_HAVE_GENERAL
#include "tests/support/general_fixtures.h"
#endif

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using fixture::CliResult;

namespace {

#ifdef VEXLOR_HAVE_GENERAL

CliResult run(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--lang", "en"});
    return fixture::run_vexlor(args);
}

#ifndef _WIN32
// Linux tools, which make books here (under Wine none of them runs).
bool shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}
#endif

using fixture::json_lines;

// A page of a book: the images it draws, by object number (none: a page
// of text).
struct BookPage {
    std::vector<int> images;
};

// One image object of a book: its number and its dictionary and data.
struct BookImage {
    int object;
    std::string dict;  // entries but /Type, /Subtype and /Length
    std::string data;
};

// A document of no known producer: page i (from 0) is object 100 + 2i with
// its content 101 + 2i, drawing its images at 72 samples an inch and some
// text (a font is object 3).
std::string book(const std::vector<BookPage>& pages, const std::vector<BookImage>& images)
{
    std::vector<fixture::ObjectBody> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
    };
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        int page = 100 + 2 * static_cast<int>(i);
        kids += std::to_string(page) + " 0 R ";
        std::string content;
        std::string xobjects;
        for (int object : pages[i].images) {
            std::string name = "/Im" + std::to_string(object);
            content += "q 16 0 0 16 0 0 cm " + name + " Do Q ";
            xobjects += name + " " + std::to_string(object) + " 0 R ";
        }
        content += "BT /F1 12 Tf 72 720 Td (Page text) Tj ET";
        objects.push_back({page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                 "/Resources << /Font << /F1 3 0 R >> /XObject << " +
                                     xobjects + ">> >> /Contents " + std::to_string(page + 1) +
                                     " 0 R >>"});
        objects.push_back({page + 1, general_fixture::stream_body("", content)});
    }
    for (const BookImage& image : images)
        objects.push_back({image.object, general_fixture::stream_body(
                                             "/Type /XObject /Subtype /Image " + image.dict,
                                             image.data)});
    objects.insert(objects.begin() + 1, {2, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                                std::to_string(pages.size()) + " >>"});
    return general_fixture::document(objects);
}

// A 16 x 16 gray Flate image.
BookImage gray_image(int object, char shade)
{
    return {object,
            "/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
            general_fixture::zlib_compress(std::string(256, shade))};
}

class CliPagesTold : public ::testing::Test {
protected:
    void SetUp() override { dir = fixture::make_scratch_dir("cli-pages-told"); }
    void TearDown() override { fixture::remove_tree(dir); }
    std::string at(const std::string& name) const { return fixture::join_path(dir, name); }
    std::string dir;
};

// Under -a a page that draws no image is no failure: a file of text pages
// alone ends Complete with one line and exit 0, writing nothing; a file of
// image and text pages is complete when its image pages are written; -v,
// --list and the JSON lines say "no image" and "empty". Without -a, the
// same files are refused as before.
TEST_F(CliPagesTold, TextPagesAreNotFailures)
{
    ASSERT_TRUE(fixture::write_file(at("text.pdf"), book({{}, {}}, {})));
    ASSERT_TRUE(fixture::write_file(at("mixed.pdf"),
                                    book({{{10}}, {}, {{11}}}, {gray_image(10, 'a'), gray_image(11, 'b')})));
    const std::string text = at("text.pdf");
    const std::string mixed = at("mixed.pdf");
    struct Row {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string out;
        std::vector<std::string> files;  // in the folder "out"
    };
    const std::string out_dir = at("out");
    const Row rows[] = {
        {"text pages", {"-a", "-d", out_dir, text}, 0,
         text + ": no page draws an image\nComplete\n", {}},
        {"text pages, -v", {"-a", "-v", "-d", out_dir, text}, 0,
         "page 1: no image\npage 2: no image\n" + text + ": no page draws an image\nComplete\n",
         {}},
        {"text pages, -q", {"-a", "-q", "-d", out_dir, text}, 0, "", {}},
        {"mixed pages", {"-a", "-d", out_dir, mixed}, 0, "Complete\n",
         {"mixed-1.bmp", "mixed-3.bmp"}},
        {"mixed pages, -v", {"-a", "-v", "-d", out_dir, mixed}, 0,
         "page 1: " + fixture::join_path(out_dir, "mixed-1.bmp") + "\npage 2: no image\npage 3: " +
             fixture::join_path(out_dir, "mixed-3.bmp") + "\nComplete\n",
         {"mixed-1.bmp", "mixed-3.bmp"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fixture::remove_tree(out_dir);
        CliResult result = run(row.args);
        EXPECT_EQ(result.code, row.code) << result.err;
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, "");
        std::vector<std::string> files = fixture::list_dir(out_dir);
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, row.files);
    }

    // The listing's row of a text page, and its JSON lines written and listed.
    CliResult listed = run({"-a", "--list", mixed});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("  no image  [general]\n"), std::string::npos) << listed.out;
    for (bool listing : {false, true}) {
        SCOPED_TRACE(listing ? "--list --json" : "--json");
        fixture::remove_tree(out_dir);
        std::vector<std::string> args = {"-a", "--json", "-d", out_dir, mixed};
        if (listing)
            args.insert(args.begin(), "--list");
        CliResult json = run(args);
        EXPECT_EQ(json.code, 0) << json.err;
        std::vector<nlohmann::json> lines = json_lines(json.out);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0]["outcome"], listing ? "ok" : "written");
        EXPECT_EQ(lines[1]["outcome"], "empty");
        EXPECT_TRUE(lines[1]["output"].is_null());
        EXPECT_FALSE(lines[1].contains("code"));
        EXPECT_FALSE(lines[1].contains("stage"));
        EXPECT_EQ(lines[2]["outcome"], listing ? "ok" : "written");
    }

    // A file the general reader cannot read still fails; without -a the
    // Tarnel reader's pages fail as before.
    ASSERT_TRUE(fixture::write_file(at("junk.pdf"), "%PDF-1.4\nnothing else\n"));
    EXPECT_EQ(run({"-a", at("junk.pdf")}).code, 2);
    CliResult plain = run({text});
    EXPECT_EQ(plain.code, 2);
    EXPECT_NE(plain.err.find(": no page was written; page 1 failed first: "), std::string::npos)
        << plain.err;
}

// --unique: a logo drawn on three pages (and once more beside another
// image) is written once, for page 1; the later pages' -v lines, listing
// rows and JSON lines name that file, whatever the workers. Without it,
// every page writes its own copy.
TEST_F(CliPagesTold, UniqueWritesAnImageSeveralPagesDrawOnce)
{
    ASSERT_TRUE(fixture::write_file(
        at("letters.pdf"),
        book({{{10}}, {{10, 11}}, {{10}}}, {gray_image(10, 'L'), gray_image(11, 'x')})));
    const std::string pdf = at("letters.pdf");
    const std::string out_dir = at("out");
    const std::string first = fixture::join_path(out_dir, "letters-1.bmp");
    struct Row {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> files;
    };
    const Row rows[] = {
        {"unique, one worker", {"--unique", "-j", "1"}, {"letters-1.bmp", "letters-2-2.bmp"}},
        {"unique, three workers", {"--unique", "-j", "3"}, {"letters-1.bmp", "letters-2-2.bmp"}},
        {"every page", {"-j", "3"},
         {"letters-1.bmp", "letters-2-1.bmp", "letters-2-2.bmp", "letters-3.bmp"}},
    };
    const bool unique_rows[] = {true, true, false};
    for (int i = 0; i < 3; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        fixture::remove_tree(out_dir);
        std::vector<std::string> args = {"-a", "--json", "-d", out_dir};
        args.insert(args.end(), row.args.begin(), row.args.end());
        args.push_back(pdf);
        CliResult result = run(args);
        EXPECT_EQ(result.code, 0) << result.err;
        std::vector<std::string> files = fixture::list_dir(out_dir);
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, row.files);
        std::vector<nlohmann::json> lines = json_lines(result.out);
        ASSERT_EQ(lines.size(), 4u);
        if (unique_rows[i]) {
            EXPECT_EQ(lines[0]["outcome"], "written");
            EXPECT_EQ(lines[0]["output"], first);
            for (int later : {1, 3}) {
                EXPECT_EQ(lines[later]["outcome"], "same");
                EXPECT_EQ(lines[later]["same-as"], first);
                EXPECT_TRUE(lines[later]["output"].is_null());
                EXPECT_EQ(lines[later]["object"], 10);
                EXPECT_EQ(lines[later]["bytes"], 0);
            }
            EXPECT_EQ(lines[2]["outcome"], "written");
        } else {
            for (const nlohmann::json& line : lines) {
                EXPECT_EQ(line["outcome"], "written");
                EXPECT_FALSE(line.contains("same-as"));
            }
        }
    }
    CliResult verbose = run({"-a", "--unique", "-v", "-d", out_dir, pdf});
    EXPECT_EQ(verbose.code, 0) << verbose.err;
    EXPECT_NE(verbose.out.find("page 2: same image as " + first + "\n"), std::string::npos)
        << verbose.out;
    CliResult listed = run({"-a", "--unique", "--list", pdf});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_NE(listed.out.find("  same as " + at("letters-1.bmp") + "  [general"),
              std::string::npos)
        << listed.out;
}

// A listing under -a decodes no image: a gray image declared at 40000 x
// 40000 samples (1.6 GB) in a file of a few hundred bytes is listed at
// once with the facts its file would have, where its decoding would fail
// for want of data; the written run says that failure. The facts listed
// are the written ones for each kind of samples.
TEST_F(CliPagesTold, AListingTakesTheFactsFromTheDictionary)
{
    const BookImage declared = {
        10, "/Width 40000 /Height 40000 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
        general_fixture::zlib_compress(std::string(4096, '\0'))};
    ASSERT_TRUE(fixture::write_file(at("declared.pdf"), book({{{10}}}, {declared})));
    CliResult listed = run({"-a", "--list", "--json", at("declared.pdf")});
    EXPECT_EQ(listed.code, 0) << listed.err;
    std::vector<nlohmann::json> lines = json_lines(listed.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["outcome"], "ok");
    EXPECT_EQ(lines[0]["width"], 40000);
    EXPECT_EQ(lines[0]["height"], 40000);
    EXPECT_EQ(lines[0]["bits"], 8);
    EXPECT_EQ(lines[0]["color"], "gray");
    EXPECT_EQ(lines[0]["output"], at("declared-1.bmp"));

    // Each kind of samples: what the listing tells is what the run wrote.
    std::string indexed_palette = "<000000FFFFFF808080>";
    const std::vector<BookImage> images = {
        gray_image(10, 'g'),
        {11, "/Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
         std::string(24, 'r')},
        {12, "/Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 4",
         std::string(8, '\x5a')},
        {13, "/Width 8 /Height 2 /ColorSpace [/Indexed /DeviceRGB 2 " + indexed_palette +
                 "] /BitsPerComponent 2",
         std::string(4, '\x1b')},
        {14, "/Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 16",
         std::string(12, '\x40')},
        {15, "/Width 8 /Height 2 /ImageMask true", std::string(2, '\xF0')},
        {16, "/Width 2 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
         std::string(16, '\x20')},
        {17, "/Width 9 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1",
         std::string(4, '\xAA')},
    };
    std::vector<BookPage> pages;
    for (const BookImage& image : images)
        pages.push_back({{image.object}});
    ASSERT_TRUE(fixture::write_file(at("kinds.pdf"), book(pages, images)));
    for (bool png : {false, true}) {
        SCOPED_TRACE(png ? "--png" : "bitmaps");
        std::vector<std::string> options = {"-a", "--json", "-d", at("out")};
        if (png)
            options.push_back("--png");
        options.push_back(at("kinds.pdf"));
        CliResult written = run(options);
        options.insert(options.begin(), "--list");
        CliResult listing = run(options);
        EXPECT_EQ(written.code, 0) << written.err;
        EXPECT_EQ(listing.code, 0) << listing.err;
        std::vector<nlohmann::json> wrote = json_lines(written.out);
        std::vector<nlohmann::json> told = json_lines(listing.out);
        ASSERT_EQ(wrote.size(), images.size());
        ASSERT_EQ(told.size(), images.size());
        for (std::size_t i = 0; i < images.size(); ++i) {
            SCOPED_TRACE(images[i].dict);
            EXPECT_EQ(wrote[i]["outcome"], "written");
            for (const char* key : {"kind", "object", "width", "height", "color", "bits",
                                    "length", "filters", "color-space"})
                EXPECT_EQ(told[i][key], wrote[i][key]) << key;
            EXPECT_EQ(told[i]["output"], wrote[i]["output"]);
        }
        fixture::remove_tree(at("out"));
    }

    // Written, the declared image fails for want of data, as it always did.
    CliResult run_written = run({"-a", "--json", "-q", "-d", at("out"), at("declared.pdf")});
    EXPECT_EQ(run_written.code, 2);
    lines = json_lines(run_written.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["outcome"], "failed");
    EXPECT_EQ(lines[0]["stage"], "decode");
}

// Without -a, a refusal says what was found: a Tarnel book whose producer
// entry qpdf wrote again as a hex string, and a Pillow PDF whose page tree
// is not in Tarnel's layout (a dictionary closed by ">>endobj"); their
// codes are those of before. A damaged page tree keeps its own words.
// Under Wine only the last: qpdf and Pillow are Linux tools.
TEST_F(CliPagesTold, RefusalsWithoutAnyPdfSayWhatWasFound)
{
    const std::string hint = " (--any-pdf reads it as a general PDF)";
    struct Row {
        const char* what;
        std::string file;
        std::string reason;
        int code;
        const char* stage;
    };
    std::vector<Row> rows;
#ifndef _WIN32
    if (shell("command -v qpdf") &&
        shell("qpdf '" + fixture::source_path({"examples", "sample-book.pdf"}) + "' '" +
              at("rewritten.pdf") + "'"))
        rows.push_back({"qpdf", at("rewritten.pdf"),
                        "made by Tarnel, but its producer entry was rewritten by another program",
                        -16, "producer"});
    if (shell("/usr/bin/python3 -c \"from PIL import Image; "
              "Image.new('L', (8, 8), 99).save('" +
              at("pillow.pdf") + "')\""))
        rows.push_back({"Pillow", at("pillow.pdf"),
                        "its page tree is not in the layout Tarnel writes (code -114)", -114,
                        "page-tree"});
    if (rows.size() < 2)
        ADD_FAILURE() << "qpdf or python3-pil is missing (scripts/install-deps.sh tests)";
#endif
    // A catalog without /Pages: damaged, not another layout.
    ASSERT_TRUE(fixture::write_file(
        at("no-pages.pdf"), general_fixture::document({{1, "<< /Type /Catalog >>"}})));
    rows.push_back({"no /Pages", at("no-pages.pdf"), "the page tree cannot be read (code -119)",
                    -119, "page-tree"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CliResult refused = run({row.file});
        EXPECT_EQ(refused.code, 2);
        EXPECT_EQ(refused.err, "vexlor: " + row.file + ": " + row.reason + hint + "\n");
        CliResult json = run({"--json", row.file});
        std::vector<nlohmann::json> lines = json_lines(json.out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["code"], row.code);
        EXPECT_EQ(lines[0]["stage"], row.stage);
        EXPECT_EQ(lines[0]["reason"], row.reason + hint);
    }
}

#endif

}  // namespace
