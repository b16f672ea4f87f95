// The command line's -a and --password: books the Tarnel reader refuses,
// made at test time by Debian's img2pdf, Pillow, qpdf and libtiff tools or
// written here from a few lines (16-bit samples, JBIG2, CMYK), read whole
// by the general reader; the files on disk checked against what went in
// (the pictures' pixels, the JPEG and fax files, the Tarnel reader's own
// files of the sample book). The hint of a refusal without -a and the
// password reasons. (The usage errors of a build without the general
// reader: test_cli_without_reader.cpp.)
#include "extract/bitmap_writer.h"
#include "platform/heap.h"
#include "tests/support/cli_run.h"
#include "tests/support/json_output.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"
#ifdef VEXLOR_HAVE_GENERAL
#include "tests/support/decoded_image.h"
#include "tests/support/fax_fixtures.h"
#include "tests/support/general_fixtures.h"
#include "tests/support/jpeg_encoder.h"
#endif

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using fixture::CliResult;
using fixture::source_path;

namespace {

#ifdef VEXLOR_HAVE_GENERAL

CliResult run(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--lang", "en"});
    return fixture::run_vexlor(args);
}

class CliAnyPdf : public ::testing::Test {
protected:
    void SetUp() override { dir = fixture::make_scratch_dir("cli-any-pdf"); }
    void TearDown() override { fixture::remove_tree(dir); }
    std::string at(const std::string& name) const { return fixture::join_path(dir, name); }
    // The files of the folder whose names start with `prefix`, sorted.
    std::vector<std::string> outputs(const std::string& prefix) const
    {
        std::vector<std::string> names;
        for (const std::string& name : fixture::list_dir(dir))
            if (name.compare(0, prefix.size(), prefix) == 0 &&
                name.compare(name.size() - 4, 4, ".pdf") != 0)
                names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dir;
};

const std::string HINT = " (--any-pdf reads it as a general PDF)";
const std::string SAMPLE_BOOK = source_path({"examples", "sample-book.pdf"});

#ifndef _WIN32
// Linux tools, which make books here (under Wine none of them runs).
bool shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string shell_quoted(const std::string& text)
{
    return "'" + text + "'";
}
#endif

// The bitmap the bitmap writer makes of `samples`.
std::string bitmap_of(const std::string& samples, int width, int height, int bits, int gray)
{
    Byte* file = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(build_bmp(ImageSamples{reinterpret_cast<const Byte*>(samples.data()),
                                      static_cast<int32_t>(samples.size()), width, height, bits,
                                      gray},
                        file, size),
              0);
    std::string bytes(file != nullptr ? reinterpret_cast<const char*>(file) : "", size);
    heap_free(file);
    return bytes;
}

#ifndef _WIN32
// The books the Linux tools make: under Wine none of them runs, and the
// Windows suite of books (tests/windows_books.sh) has vexlor.exe read them
// and holds its files against the native program's.

// Pictures made with Pillow, their pixels as Pillow holds them in NAME.raw
// (a 1-bit picture packed, 1 white; 16 bits high byte first), then a book
// of them by img2pdf and one by Pillow's own writer (gray and RGB).
const std::string MAKE_BOOKS = std::string(R"(
import sys, img2pdf
)") + general_fixture::PILLOW_PICTURES + R"(
gray16 = Image.new('I;16', (w, h)); gray16.putdata([pattern(x, y) * 257 + x for y in range(h) for x in range(w)])
files = []
for name, im, kind in [('gray', gray, 'PNG'), ('rgb', rgb, 'PNG'), ('bw', bw, 'PNG'),
                       ('gray16', gray16, 'PNG'), ('photo', rgb, 'JPEG')]:
    f = out + '/' + name + ('.png' if kind == 'PNG' else '.jpg')
    im.save(f, kind)
    files.append(f)
    raw = Image.open(f).tobytes('raw', 'I;16B') if name == 'gray16' else im.tobytes()
    open(out + '/' + name + '.raw', 'wb').write(raw)
open(out + '/img2pdf.pdf', 'wb').write(img2pdf.convert(files))
)";

// An img2pdf book, whose every page the Tarnel reader cannot locate: with
// -a, PNG pictures decoded to bitmaps with their pixels (16 bits: the high
// byte), the JPEG file copied byte for byte, one image a page under the
// page's numbered name; with one worker or several.
TEST_F(CliAnyPdf, AnImg2pdfBookGivesThePicturesThatWentIn)
{
    if (!shell("/usr/bin/python3 -c 'import PIL, img2pdf'"))
        GTEST_SKIP() << "python3-img2pdf or python3-pil is not installed";
    ASSERT_TRUE(fixture::write_file(at("make.py"), MAKE_BOOKS));
    ASSERT_TRUE(shell("/usr/bin/python3 " + shell_quoted(at("make.py")) + " " + shell_quoted(dir)));
    std::string high;
    std::string gray16 = fixture::read_file(at("gray16.raw"));
    for (std::size_t i = 0; i < gray16.size(); i += 2)
        high += gray16[i];
    struct Row {
        const char* name;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"img2pdf-1.bmp", bitmap_of(fixture::read_file(at("gray.raw")), 37, 23, 8, 1)},
        {"img2pdf-2.bmp", bitmap_of(fixture::read_file(at("rgb.raw")), 37, 23, 8, 0)},
        {"img2pdf-3.bmp", bitmap_of(fixture::read_file(at("bw.raw")), 37, 23, 1, 1)},
        {"img2pdf-4.bmp", bitmap_of(high, 37, 23, 8, 1)},
        {"img2pdf-5.jpg", fixture::read_file(at("photo.jpg"))},
    };
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        for (const std::string& name : outputs("img2pdf-"))
            std::remove(at(name).c_str());
        CliResult result = run({"-a", "-j", jobs, at("img2pdf.pdf")});
        EXPECT_EQ(result.code, 0) << result.err;
        std::vector<std::string> names;
        for (const Row& row : rows)
            names.push_back(row.name);
        EXPECT_EQ(outputs("img2pdf-"), names);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // Compared whole, not printed: the files are binary.
            EXPECT_TRUE(fixture::read_file(at(row.name)) == row.expected);
        }
    }
    // The listing's JSON lines tell the reader and what it found.
    CliResult listed = run({"-a", "--json", "--list", at("img2pdf.pdf")});
    EXPECT_EQ(listed.code, 0);
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = listed.out.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(nlohmann::json::parse(listed.out.substr(start, end - start)));
    ASSERT_EQ(lines.size(), rows.size());
    const char* spaces[] = {"DeviceGray", "DeviceRGB", "DeviceGray", "DeviceGray", "DeviceRGB"};
    const char* filters[] = {"FlateDecode", "FlateDecode", "FlateDecode", "FlateDecode",
                             "DCTDecode"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(lines[i]["reader"], "general");
        EXPECT_EQ(lines[i]["output"], at(rows[i].name));
        EXPECT_EQ(lines[i]["color-space"], spaces[i]);
        EXPECT_EQ(lines[i]["filters"], filters[i]);
        EXPECT_TRUE(lines[i]["x-ppi"].is_number());
        EXPECT_EQ(lines[i]["inline-skipped"], 0);
        EXPECT_EQ(lines[i]["kind"], i == 4 ? "jpeg" : "flate");
    }

    // Without -a the Tarnel reader takes the file and fails every page at
    // its layout (img2pdf writes no producer it refuses): nothing written.
    for (const std::string& name : outputs("img2pdf-"))
        std::remove(at(name).c_str());
    CliResult refused = run({at("img2pdf.pdf")});
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("page 1 failed first"), std::string::npos) << refused.err;
    EXPECT_EQ(outputs("img2pdf-"), std::vector<std::string>{});
}

// A book of Pillow's own PDF writer: gray and RGB as JPEG files, 1-bit as
// a CCITT fax image in a TIFF file, a palette picture (ASCIIHex, Indexed)
// as a bitmap of its colours; placed at 150 pixels an inch.
TEST_F(CliAnyPdf, APillowBookGivesThePicturesThatWentIn)
{
    if (!shell("/usr/bin/python3 -c 'import PIL'"))
        GTEST_SKIP() << "python3-pil is not installed";
    const std::string make = std::string(R"(
import sys
)") + general_fixture::PILLOW_PICTURES + R"(
pal = rgb.quantize(colors=16)
gray.save(out + '/pillow.pdf', save_all=True, append_images=[rgb, bw, pal], resolution=150)
open(out + '/pal.raw', 'wb').write(pal.convert('RGB').tobytes())
)";
    ASSERT_TRUE(fixture::write_file(at("make.py"), make));
    ASSERT_TRUE(shell("/usr/bin/python3 " + shell_quoted(at("make.py")) + " " + shell_quoted(dir)));
    CliResult result = run({"-a", "-q", at("pillow.pdf")});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(outputs("pillow-"), (std::vector<std::string>{"pillow-1.jpg", "pillow-2.jpg",
                                                             "pillow-3.tif", "pillow-4.bmp"}));
    for (const char* name : {"pillow-1.jpg", "pillow-2.jpg"}) {
        std::string jpeg = fixture::read_file(at(name));
        ASSERT_GE(jpeg.size(), 4u) << name;
        EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8") << name;
        EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9") << name;
    }
    std::string tiff = fixture::read_file(at("pillow-3.tif"));
    EXPECT_TRUE(tiff.compare(0, 4, "II*\0", 4) == 0 || tiff.compare(0, 4, "MM\0*", 4) == 0);
    EXPECT_TRUE(fixture::read_file(at("pillow-4.bmp")) ==
                bitmap_of(fixture::read_file(at("pal.raw")), 37, 23, 8, 0));
    CliResult listed = run({"-a", "--list", "-l", "1", at("pillow.pdf")});
    EXPECT_NE(listed.out.find("[general 150x150 ppi DCTDecode DeviceGray]"), std::string::npos)
        << listed.out;
}

// The sample book rewritten by qpdf (object streams, linearized, each kind
// of encryption): refused without -a with the hint; with -a (and the user
// or the owner password) the same files as the Tarnel reader writes of
// the book itself, bookmark names included; an encrypted copy without a
// password, or with a wrong one, says so and writes nothing.
TEST_F(CliAnyPdf, TheSampleBookRewrittenByQpdfGivesTheTarnelReadersFiles)
{
    if (!shell("command -v qpdf"))
        GTEST_SKIP() << "the qpdf tool is not installed";
    ASSERT_TRUE(fixture::write_file(at("book.pdf"), fixture::read_file(SAMPLE_BOOK)));
    ASSERT_EQ(run({"-q", at("book.pdf")}).code, 0);
    ASSERT_EQ(run({"-q", "-b", "-d", at("titles"), at("book.pdf")}).code, 0);
    const std::vector<std::string> reference = outputs("book-");
    ASSERT_EQ(reference.size(), 13u);
    const std::vector<std::string> titles = fixture::list_dir(at("titles"));

    struct Row {
        const char* what;
        std::string options;
        std::string refusal;  // the reason without -a, less the hint
        bool encrypted;
    };
    const std::string xref_stream =
        "uses a cross-reference stream (PDF 1.5 or later), which this reader does not read";
    const Row rows[] = {
        {"object streams", "--object-streams=generate", xref_stream, false},
        {"linearized", "--linearize", "", false},
        {"RC4 40", "--allow-weak-crypto --encrypt user owner 40 --", "the document is encrypted",
         true},
        {"RC4 128", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --",
         "the document is encrypted", true},
        {"AES-128", "--encrypt user owner 128 --use-aes=y --", "the document is encrypted", true},
        {"AES-256", "--encrypt user owner 256 --", "the document is encrypted", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string copy = at("copy.pdf");
        ASSERT_TRUE(shell("qpdf " + row.options + " " + shell_quoted(SAMPLE_BOOK) + " " + shell_quoted(copy)));
        CliResult refused = run({copy});
        EXPECT_EQ(refused.code, 2);
        if (!row.refusal.empty())
            EXPECT_EQ(refused.err, "vexlor: " + copy + ": " + row.refusal + HINT + "\n");
        else
            EXPECT_NE(refused.err.find(HINT + "\n"), std::string::npos) << refused.err;
        EXPECT_EQ(outputs("copy-"), std::vector<std::string>{});

        std::vector<std::string> passwords = {""};
        if (row.encrypted)
            passwords = {"user", "owner"};
        for (const std::string& password : passwords) {
            SCOPED_TRACE(password);
            std::vector<std::string> args = {"-a", "-q"};
            if (!password.empty())
                args.insert(args.end(), {"--password", password});
            args.push_back(copy);
            CliResult result = run(args);
            EXPECT_EQ(result.code, 0) << result.err;
            std::vector<std::string> got = outputs("copy-");
            ASSERT_EQ(got.size(), reference.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                SCOPED_TRACE(got[i]);
                EXPECT_EQ(got[i].substr(4), reference[i].substr(4));
                EXPECT_TRUE(fixture::read_file(at(got[i])) == fixture::read_file(at(reference[i])));
                std::remove(at(got[i]).c_str());
            }
            args.insert(args.begin(), {"-b", "-d", at("general-titles")});
            EXPECT_EQ(run(args).code, 0);
            // The pages without a bookmark take the copy's numbered names.
            std::vector<std::string> got_titles = fixture::list_dir(at("general-titles"));
            ASSERT_EQ(got_titles.size(), titles.size());
            for (std::size_t i = 0; i < titles.size(); ++i) {
                std::string name = got_titles[i];
                if (name.compare(0, 5, "copy-") == 0)
                    name = "book-" + name.substr(5);
                EXPECT_EQ(name, titles[i]);
                EXPECT_TRUE(
                    fixture::read_file(fixture::join_path(at("general-titles"), got_titles[i])) ==
                    fixture::read_file(fixture::join_path(at("titles"), titles[i])))
                    << name;
            }
            fixture::remove_tree(at("general-titles"));
        }
        if (row.encrypted) {
            CliResult none = run({"-a", copy});
            EXPECT_EQ(none.code, 2);
            EXPECT_EQ(none.err, "vexlor: " + copy +
                                    ": is encrypted: a password is needed (--password PW)\n");
            CliResult wrong = run({"-a", "--password", "wrong", copy});
            EXPECT_EQ(wrong.code, 2);
            EXPECT_EQ(wrong.err, "vexlor: " + copy +
                                     ": is encrypted: the password given is neither its user "
                                     "nor its owner password\n");
            EXPECT_EQ(outputs("copy-"), std::vector<std::string>{});
        }
    }
}

// In a Tarnel book, a page whose layout the Tarnel reader refuses (a
// rotation it does not take) is read by the general reader with -a; the
// other pages keep the Tarnel reader's files byte for byte, and the JSON
// lines name each page's reader. Without -a the page fails as before.
#endif

TEST_F(CliAnyPdf, APageTheTarnelReaderCannotLocateGoesToTheGeneralReader)
{
    auto jpeg = [](int i) { return "\xFF\xD8 page " + std::to_string(i) + " \xFF\xD9"; };
    std::vector<fixture::FixturePage> pages;
    for (int i = 0; i < 3; ++i)
        pages.push_back(fixture::jpeg_page(10 + i, 20, jpeg(i)));
    pages[1].rotate = 45;
    ASSERT_TRUE(fixture::write_file(at("mixed.pdf"), fixture::tarnel_pdf(pages)));
    CliResult plain = run({"-q", at("mixed.pdf")});
    EXPECT_EQ(plain.code, 1);
    EXPECT_EQ(outputs("mixed-"), (std::vector<std::string>{"mixed-1.jpg", "mixed-3.jpg"}));
    const std::string first = fixture::read_file(at("mixed-1.jpg"));
    const std::string third = fixture::read_file(at("mixed-3.jpg"));
    for (const std::string& name : outputs("mixed-"))
        std::remove(at(name).c_str());
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        CliResult result = run({"-a", "--json", "-j", jobs, at("mixed.pdf")});
        EXPECT_EQ(result.code, 0) << result.err;
        EXPECT_EQ(outputs("mixed-"),
                  (std::vector<std::string>{"mixed-1.jpg", "mixed-2.jpg", "mixed-3.jpg"}));
        EXPECT_TRUE(fixture::read_file(at("mixed-1.jpg")) == first);
        EXPECT_TRUE(fixture::read_file(at("mixed-2.jpg")) == jpeg(1));
        EXPECT_TRUE(fixture::read_file(at("mixed-3.jpg")) == third);
        std::vector<std::string> readers;
        std::size_t start = 0;
        for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos;
             start = end + 1)
            readers.push_back(
                nlohmann::json::parse(result.out.substr(start, end - start))["reader"]);
        EXPECT_EQ(readers, (std::vector<std::string>{"tarnel", "general", "tarnel"}));
        for (const std::string& name : outputs("mixed-"))
            std::remove(at(name).c_str());
    }
}

// A book the Tarnel reader accepts is read by it with -a too: the same
// files, and JSON lines that name the reader.
TEST_F(CliAnyPdf, ABookTheTarnelReaderAcceptsStaysItsOwn)
{
    ASSERT_TRUE(fixture::write_file(at("book.pdf"), fixture::read_file(SAMPLE_BOOK)));
    CliResult result = run({"-a", "--json", "-f", "1", "-l", "1", at("book.pdf")});
    EXPECT_EQ(result.code, 0);
    EXPECT_NE(result.out.find("\"reader\":\"tarnel\""), std::string::npos) << result.out;
    CliResult plain = run({"--json", "-f", "2", "-l", "2", at("book.pdf")});
    EXPECT_EQ(plain.out.find("\"reader\""), std::string::npos) << plain.out;
}

using fixture::json_lines;

// One image a page, drawn over its size in points (72 samples an inch).
struct BookImage {
    std::string dict;  // the image dictionary's entries but /Type, /Subtype, /Length
    std::string data;
    int width;
    int height;
};

// A document of no known producer whose page i (from 0) is object 3 + 3i,
// its content 4 + 3i and its image 5 + 3i, then the objects `more`.
std::string image_book(const std::vector<BookImage>& images,
                       const std::vector<fixture::ObjectBody>& more = {})
{
    std::string kids;
    std::vector<fixture::ObjectBody> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    for (std::size_t i = 0; i < images.size(); ++i) {
        const BookImage& image = images[i];
        int page = 3 + 3 * static_cast<int>(i);
        kids += std::to_string(page) + " 0 R ";
        std::string content = "q " + std::to_string(image.width) + " 0 0 " +
                              std::to_string(image.height) + " 0 0 cm /Im0 Do Q";
        objects.push_back({page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                 "/Resources << /XObject << /Im0 " +
                                     std::to_string(page + 2) + " 0 R >> >> /Contents " +
                                     std::to_string(page + 1) + " 0 R >>"});
        objects.push_back({page + 1, general_fixture::stream_body("", content)});
        objects.push_back({page + 2, general_fixture::stream_body(
                                         "/Type /XObject /Subtype /Image " + image.dict,
                                         image.data)});
    }
    objects.insert(objects.begin() + 1,
                   {2, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                           std::to_string(images.size()) + " >>"});
    objects.insert(objects.end(), more.begin(), more.end());
    return general_fixture::document(objects);
}

// The bit depth and colour type in a PNG file's header chunk, or -1.
int png_depth(const std::string& png)
{
    return png.size() > 25 ? static_cast<unsigned char>(png[24]) : -1;
}

int png_colour_type(const std::string& png)
{
    return png.size() > 25 ? static_cast<unsigned char>(png[25]) : -1;
}

// 16-bit gray and RGB samples (Flate): with --png a 16-bit PNG file whose
// values, read back by stb_image at 16 bits, are the samples; as a bitmap
// their high bytes, as before. The JSON lines give the bits each file holds.
TEST_F(CliAnyPdf, SixteenBitSamplesKeepTheirBitsInPngFilesAndTheirHighBytesInBitmaps)
{
    const int width = 37;
    const int height = 23;
    // Big-endian samples, every one different in its high and its low byte.
    auto samples = [&](int components) {
        std::string bytes;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < components; ++c) {
                    unsigned v = (x * 1777u + y * 4099u + c * 21845u + 5u) & 0xFFFFu;
                    bytes += static_cast<char>(v >> 8);
                    bytes += static_cast<char>(v & 0xFF);
                }
        return bytes;
    };
    const std::string gray = samples(1);
    const std::string rgb = samples(3);
    auto high_bytes = [](const std::string& wide) {
        std::string high;
        for (std::size_t i = 0; i < wide.size(); i += 2)
            high += wide[i];
        return high;
    };
    const std::string dict = "/Width 37 /Height 23 /BitsPerComponent 16 /Filter /FlateDecode ";
    ASSERT_TRUE(fixture::write_file(
        at("sixteen.pdf"),
        image_book({{dict + "/ColorSpace /DeviceGray", general_fixture::zlib_compress(gray), width,
                     height},
                    {dict + "/ColorSpace /DeviceRGB", general_fixture::zlib_compress(rgb), width,
                     height}})));
    struct Picture {
        const char* what;
        const std::string& samples;
        int components;
    };
    const Picture pictures[] = {{"gray", gray, 1}, {"rgb", rgb, 3}};

    struct Row {
        const char* what;
        std::vector<std::string> options;
        const char* extension;
        int bits;
    };
    const Row rows[] = {
        {"PNG", {"--png"}, ".png", 16},
        {"bitmap", {}, ".bmp", 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args = {"-a", "--json", "-q"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back(at("sixteen.pdf"));
        CliResult result = run(args);
        EXPECT_EQ(result.code, 0) << result.err;
        const std::string names[] = {std::string("sixteen-1") + row.extension,
                                     std::string("sixteen-2") + row.extension};
        EXPECT_EQ(outputs("sixteen-"), std::vector<std::string>(names, names + 2));
        std::vector<nlohmann::json> lines = json_lines(result.out);
        ASSERT_EQ(lines.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            const Picture& picture = pictures[i];
            SCOPED_TRACE(picture.what);
            EXPECT_EQ(lines[i]["bits"], row.bits);
            EXPECT_EQ(lines[i]["kind"], "flate");
            const std::string file = fixture::read_file(at(names[i]));
            if (row.bits == 8) {
                EXPECT_TRUE(file == bitmap_of(high_bytes(picture.samples), width, height, 8,
                                              picture.components == 1 ? 1 : 0));
                continue;
            }
            EXPECT_EQ(png_depth(file), 16);
            EXPECT_EQ(png_colour_type(file), picture.components == 1 ? 0 : 2);
            int w = 0;
            int h = 0;
            int n = 0;
            stbi_us* pixels = stbi_load_16_from_memory(
                reinterpret_cast<const stbi_uc*>(file.data()), static_cast<int>(file.size()), &w,
                &h, &n, picture.components);
            ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
            EXPECT_EQ(w, width);
            EXPECT_EQ(h, height);
            std::size_t count = static_cast<std::size_t>(width * height * picture.components);
            std::size_t differ = 0;
            for (std::size_t k = 0; k < count; ++k) {
                unsigned want = static_cast<unsigned char>(picture.samples[2 * k]) << 8 |
                                static_cast<unsigned char>(picture.samples[2 * k + 1]);
                if (pixels[k] != want)
                    ++differ;
            }
            stbi_image_free(pixels);
            EXPECT_EQ(differ, 0u);
        }
        for (const std::string& name : outputs("sixteen-"))
            std::remove(at(name).c_str());
    }
}

// The general reader's other kinds at the command line, in one book
// written here: a JBIG2 page (a generic region of fax data) as a 1-bit
// image, a DeviceCMYK JPEG copied byte for byte, and DeviceCMYK samples
// turned into RGB by the plain formula (R = 255(1-C)(1-K), ...) and marked
// so in the listing and the JSON lines; then a group 4 TIFF turned into a
// PDF by libtiff's tiff2pdf, whose fax data comes back as a TIFF file of
// the same pixels.
TEST_F(CliAnyPdf, Jbig2CmykAndFaxPagesComeOutAsTheirKinds)
{
    const int width = 37;
    const int height = 23;
    const std::string fax_rows = fax_fixture::test_bitmap(width, height);  // 1 black
    // The 1-bit picture of it: 0 black, padding bits 0.
    std::string picture_rows = fax_rows;
    for (std::size_t i = 0; i < picture_rows.size(); ++i) {
        picture_rows[i] = static_cast<char>(~picture_rows[i]);
        if (i % 5 == 4)
            picture_rows[i] = static_cast<char>(picture_rows[i] & 0xF8);
    }
    const std::string cmyk_jpeg = "\xFF\xD8\xFF\xEE cmyk jpeg \xFF\xD9";
    // Six CMYK pixels and the RGB the plain formula makes of them.
    const std::string cmyk("\x00\x00\x00\x00" "\xFF\x00\x00\x00" "\x00\x00\x00\xFF"
                           "\x33\x66\x99\x33" "\x00\xFF\x00\x66" "\xFF\xFF\xFF\x00", 24);
    const std::string from_cmyk("\xFF\xFF\xFF" "\x00\xFF\xFF" "\x00\x00\x00"
                                "\xA3\x7A\x52" "\x99\x00\x99" "\x00\x00\x00", 18);
    ASSERT_TRUE(fixture::write_file(
        at("kinds.pdf"),
        image_book({
            {"/Width 37 /Height 23 /ColorSpace /DeviceGray /BitsPerComponent 1 "
             "/Filter /JBIG2Decode",
             fax_fixture::jbig2_mmr_page(fax_rows, width, height), width, height},
            {"/Width 4 /Height 3 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode",
             cmyk_jpeg, 4, 3},
            {"/Width 3 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
             "/Filter /FlateDecode",
             general_fixture::zlib_compress(cmyk), 3, 2},
        })));

#ifndef _WIN32
    // The test packages of scripts/install-deps.sh bring tiff2pdf
    // (libtiff-tools): without it the fax pages would go untested. Under
    // Wine no Linux tool runs: the Windows suite of books
    // (tests/windows_books.sh) has vexlor.exe read tiff2pdf's books.
    ASSERT_TRUE(shell("command -v tiff2pdf")) << "tiff2pdf (libtiff-tools) is not installed";
    ASSERT_TRUE(fax_fixture::write_group4_tiff(at("g4.tif"), fax_rows, width, height));
    ASSERT_TRUE(shell("tiff2pdf -o " + shell_quoted(at("fax.pdf")) + " " +
                      shell_quoted(at("g4.tif"))));
    const std::string fax_strip = fax_fixture::read_tiff(fixture::read_file(at("g4.tif"))).raw;
    ASSERT_FALSE(fax_strip.empty());
    const std::vector<const char*> files = {"kinds", "fax"};
#else
    const std::string fax_strip;
    const std::vector<const char*> files = {"kinds"};
#endif

    struct Row {
        const char* file;        // the PDF's stem
        int page;
        const char* name;        // what the page is written as
        std::string expected;    // the file's bytes (empty: checked as a TIFF)
        const char* kind;        // the listing's and JSON's kind, colour, bits
        const char* color;
        int bits;
        const char* filters;
        const char* color_space;
        bool from_cmyk;
        const char* list_tail;   // the end of its --list line
    };
    const std::vector<Row> rows = {
        {"kinds", 1, "kinds-1.bmp", bitmap_of(picture_rows, width, height, 1, 1), "jbig2", "gray",
         1, "JBIG2Decode", "DeviceGray", false, "kinds-1.bmp  [general 72x72 ppi JBIG2Decode DeviceGray]"},
        {"kinds", 2, "kinds-2.jpg", cmyk_jpeg, "jpeg", "cmyk", 8, "DCTDecode", "DeviceCMYK", false,
         "kinds-2.jpg  [general 72x72 ppi DCTDecode DeviceCMYK]"},
        {"kinds", 3, "kinds-3.bmp", bitmap_of(from_cmyk, 3, 2, 8, 0), "flate", "rgb", 8,
         "FlateDecode", "DeviceCMYK", true,
         "kinds-3.bmp  [general 72x72 ppi FlateDecode DeviceCMYK (as RGB)]"},
        {"fax", 1, "fax-1.tif", "", "ccitt", "gray", 1, "CCITTFaxDecode", "DeviceGray", false,
         "fax-1.tif  [general "},
    };

    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string pdf = at(std::string(file) + ".pdf");
        CliResult written = run({"-a", "--json", "-q", pdf});
        EXPECT_EQ(written.code, 0) << written.err;
        CliResult listed = run({"-a", "--list", pdf});
        EXPECT_EQ(listed.code, 0) << listed.err;
        CliResult listed_json = run({"-a", "--list", "--json", pdf});
        std::vector<nlohmann::json> lines = json_lines(written.out);
        std::vector<nlohmann::json> list_lines = json_lines(listed_json.out);
        for (const Row& row : rows) {
            if (std::string(row.file) != file)
                continue;
            SCOPED_TRACE(row.name);
            const std::string got = fixture::read_file(at(row.name));
            if (!row.expected.empty()) {
                EXPECT_TRUE(got == row.expected);
            } else {
                // The fax data as tiff2pdf stored it, and the same pixels.
                fax_fixture::TiffFacts tiff = fax_fixture::read_tiff(got);
                ASSERT_TRUE(tiff.opened);
                EXPECT_EQ(tiff.width, static_cast<uint32_t>(width));
                EXPECT_EQ(tiff.height, static_cast<uint32_t>(height));
                EXPECT_EQ(tiff.raw, fax_strip);
                std::string black = tiff.rows;
                if (tiff.photometric == PHOTOMETRIC_MINISBLACK)
                    for (char& c : black)
                        c = static_cast<char>(~c);
                for (std::size_t i = 4; i < black.size(); i += 5)
                    black[i] = static_cast<char>(black[i] & 0xF8);
                EXPECT_TRUE(black == fax_rows);
            }
            for (const std::vector<nlohmann::json>* set : {&lines, &list_lines}) {
                ASSERT_GE(set->size(), static_cast<std::size_t>(row.page));
                const nlohmann::json& line = (*set)[static_cast<std::size_t>(row.page - 1)];
                EXPECT_EQ(line["output"], at(row.name));
                EXPECT_EQ(line["kind"], row.kind);
                EXPECT_EQ(line["color"], row.color);
                EXPECT_EQ(line["bits"], row.bits);
                EXPECT_EQ(line["filters"], row.filters);
                EXPECT_EQ(line["color-space"], row.color_space);
                EXPECT_EQ(line["from-cmyk"], row.from_cmyk);
                EXPECT_EQ(line["reader"], "general");
            }
            EXPECT_NE(listed.out.find(std::string(row.list_tail)), std::string::npos)
                << listed.out;
        }
    }

    // With --png the JBIG2 page is a 1-bit PNG file of the same pixels.
    for (const std::string& name : outputs("kinds-"))
        std::remove(at(name).c_str());
    EXPECT_EQ(run({"-a", "-q", "--png", "-l", "1", at("kinds.pdf")}).code, 0);
    const std::string png = fixture::read_file(at("kinds-1.png"));
    EXPECT_EQ(png_depth(png), 1);
    fixture::DecodedImage image = fixture::decode_image(png);
    ASSERT_TRUE(image.ok) << image.reason;
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    int differ = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool black = (fax_rows[static_cast<std::size_t>(y * 5 + x / 8)] >> (7 - x % 8)) & 1;
            differ += image.at(x, y, 0) != (black ? 0 : 255);
        }
    EXPECT_EQ(differ, 0);
}

// A page whose image data is cut short is written with the rows that
// decoded, told as written partly in each kind of line, and the run ends
// complete but partly; the page beside it is written whole.
TEST_F(CliAnyPdf, APageOfDataCutShortIsWrittenPartlyAndSaysWhatDecoded)
{
    const int width = 8;
    const int height = 6;
    std::string gray;
    for (int i = 0; i < width * height; ++i)
        gray += static_cast<char>(i * 5 + 1);
    const std::string whole = general_fixture::zlib_compress(gray);
    // Zlib's stored block of the first 20 samples, the stream cut there.
    std::string cut = "\x78\x01";
    cut += std::string("\x00\x30\x00\xCF\xFF", 5) + gray.substr(0, 20);
    const std::string dict = "/Width 8 /Height 6 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                             "/Filter /FlateDecode";
    ASSERT_TRUE(fixture::write_file(at("cut.pdf"), image_book({{dict, cut, width, height},
                                                                {dict, whole, width, height}})));
    const std::string why = "2 of 6 rows decoded: the Flate data ends early";

    CliResult json = run({"-a", "--json", at("cut.pdf")});
    EXPECT_EQ(json.code, 1) << json.err;
    std::vector<nlohmann::json> lines;
    for (const std::string& line : fixture::lines(json.out))
        lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 2u) << json.out;
    EXPECT_EQ(lines[0]["outcome"], "written");
    EXPECT_EQ(lines[0]["code"], -48);
    EXPECT_EQ(lines[0]["stage"], "decode");
    EXPECT_EQ(lines[0]["partly"], why);
    EXPECT_EQ(lines[1]["outcome"], "written");
    EXPECT_FALSE(lines[1].contains("partly"));
    EXPECT_EQ(fixture::read_file(at("cut-1.bmp")),
              bitmap_of(gray.substr(0, 20) + std::string(28, '\0'), width, height, 8, 1));
    EXPECT_EQ(fixture::read_file(at("cut-2.bmp")), bitmap_of(gray, width, height, 8, 1));

    CliResult plain = run({"-a", at("cut.pdf")});
    EXPECT_EQ(plain.code, 1);
    EXPECT_NE(plain.err.find("page 1: " + at("cut-1.bmp") + " written partly: " + why +
                             " (code -48)"),
              std::string::npos)
        << plain.err;
    EXPECT_NE(plain.out.find("Complete / But Partly"), std::string::npos) << plain.out;

    CliResult verbose = run({"-a", "-v", at("cut.pdf")});
    EXPECT_NE(verbose.out.find("page 1: " + at("cut-1.bmp") + " (partly: " + why + ")"),
              std::string::npos)
        << verbose.out;
    // A listing takes its facts from the image's dictionary and decodes
    // nothing: the page would be written.
    CliResult listed = run({"-a", "--list", at("cut.pdf")});
    EXPECT_EQ(listed.code, 0);
    EXPECT_EQ(listed.out.find("partly"), std::string::npos) << listed.out;
}

// Masks and profiles at the command line, in one book written here: a
// soft mask on RGB samples, a stencil mask on gray ones, a JPEG with a
// Flate soft mask, an ICCBased RGB image, and gray samples whose soft mask
// is a JPEG. As PNG files and bitmaps the masks are alpha channels (read
// back by stb_image), with --separate-masks files of their own beside the
// images, named after them; the listing and the JSON lines say what became
// of each mask and profile, and a mask's name taken (with -n) fails its
// page before either file is written.
TEST_F(CliAnyPdf, MasksBecomeAlphaOrFilesOfTheirOwnAndProfilesGoIntoTheFiles)
{
    using general_fixture::zlib_compress;
    auto bytes_of = [](const std::vector<int>& values) {
        std::string out;
        for (int v : values)
            out += static_cast<char>(v);
        return out;
    };
    const std::string rgb = bytes_of({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120,
                                      130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 240});
    const std::string smask = bytes_of({0, 50, 100, 150, 200, 250, 255, 1});
    const std::string gray = bytes_of({1, 2, 3, 4, 5, 6, 7, 8});
    const std::string stencil = bytes_of({0xA0, 0x30});  // 1 masks out
    const std::string stencil_alpha = bytes_of({0, 255, 0, 255, 255, 255, 0, 0});
    const std::string jpeg = fixture::encode_jpeg(std::string(3 * 64, static_cast<char>(90)), 8,
                                                  8, false);
    const std::string jpeg_alpha(64, static_cast<char>(77));
    std::string profile(600, '\0');
    for (std::size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<char>(i % 253);
    profile.replace(16, 4, "RGB ");
    profile.replace(36, 4, "acsp");
    // Objects from 20: the masks and the profile.
    const std::string image = "/Type /XObject /Subtype /Image ";
    const std::vector<fixture::ObjectBody> masks = {
        {20, general_fixture::stream_body(
                 image + "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                         "/Filter /FlateDecode",
                 zlib_compress(smask))},
        {21, general_fixture::stream_body(image + "/Width 4 /Height 2 /ImageMask true", stencil)},
        {22, general_fixture::stream_body(
                 image + "/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8",
                 jpeg_alpha)},
        {23, general_fixture::stream_body("/N 3", profile)},
        {24, general_fixture::stream_body(
                 image + "/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                         "/Filter /DCTDecode",
                 fixture::encode_jpeg(std::string(64, static_cast<char>(60)), 8, 8, true))},
    };
    const std::string pdf = image_book(
        {
            {"/Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 20 0 R", rgb,
             4, 2},
            {"/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 21 0 R", gray,
             4, 2},
            {"/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode "
             "/SMask 22 0 R",
             jpeg, 8, 8},
            {"/Width 4 /Height 2 /ColorSpace [/ICCBased 23 0 R] /BitsPerComponent 8", rgb, 4, 2},
            {"/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 24 0 R", gray,
             4, 2},
        },
        masks);
    ASSERT_TRUE(fixture::write_file(at("masks.pdf"), pdf));

    // RGBA (or gray and alpha) pixels of a PNG or bitmap file.
    auto rgba = [](const std::string& file, int& width, int& height) {
        int n = 0;
        stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()),
                                                static_cast<int>(file.size()), &width, &height,
                                                &n, 4);
        std::string out;
        if (pixels != nullptr)
            out.assign(reinterpret_cast<char*>(pixels),
                       static_cast<std::size_t>(width * height * 4));
        stbi_image_free(pixels);
        return out;
    };
    auto alpha_of = [](const std::string& pixels) {
        std::string out;
        for (std::size_t i = 3; i < pixels.size(); i += 4)
            out += pixels[i];
        return out;
    };
    auto gray_of = [](const std::string& pixels) {
        std::string out;
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            out += pixels[i];
        return out;
    };

    for (const char* format : {"--png", "--bmp"}) {
        SCOPED_TRACE(format);
        const bool png = std::string(format) == "--png";
        const std::string ext = png ? ".png" : ".bmp";
        std::vector<std::string> args = {"-a", "--json", "-q", "-d", at(std::string("alpha") + ext)};
        if (png)
            args.push_back("--png");
        args.push_back(at("masks.pdf"));
        CliResult result = run(args);
        EXPECT_EQ(result.code, 0) << result.err;
        std::vector<nlohmann::json> lines = json_lines(result.out);
        ASSERT_EQ(lines.size(), 5u) << result.out;
        const std::string folder = at(std::string("alpha") + ext);
        auto file = [&](const std::string& name) {
            return fixture::read_file(fixture::join_path(folder, name));
        };
        int w = 0, h = 0;
        std::string pixels = rgba(file("masks-1" + ext), w, h);
        EXPECT_EQ(alpha_of(pixels), smask);
        EXPECT_EQ(static_cast<unsigned char>(pixels[4]), 40);  // the second pixel's red
        pixels = rgba(file("masks-2" + ext), w, h);
        EXPECT_EQ(alpha_of(pixels), stencil_alpha);
        EXPECT_EQ(gray_of(pixels), gray);
        if (png) {
            EXPECT_EQ(png_colour_type(file("masks-1.png")), 6);
            EXPECT_EQ(png_colour_type(file("masks-2.png")), 4);
            EXPECT_NE(file("masks-4.png").find("iCCP"), std::string::npos);
        } else {
            const std::string bmp = file("masks-1.bmp");
            ASSERT_GT(bmp.size(), 30u);
            EXPECT_EQ(static_cast<unsigned char>(bmp[14]), 124);
            EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 32);
            const std::string icc = file("masks-4.bmp");
            EXPECT_EQ(icc.substr(70, 4), "DEBM") << "PROFILE_EMBEDDED, little-endian";
            EXPECT_EQ(icc.substr(icc.size() - profile.size()), profile);
        }
        EXPECT_EQ(file("masks-3.jpg"), jpeg);
        const char* kinds[] = {"smask", "stencil", "smask", nullptr, "smask"};
        const char* uses[] = {"alpha", "alpha", "not-applied", nullptr, "not-applied"};
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(lines[i]["mask"], kinds[i] != nullptr ? nlohmann::json(kinds[i]) : nullptr);
            EXPECT_EQ(lines[i]["mask-output"], uses[i] != nullptr ? nlohmann::json(uses[i]) : nullptr);
            EXPECT_EQ(lines[i]["mask-file"], nullptr);
            EXPECT_EQ(lines[i]["icc"], i == 3 ? nlohmann::json("carried") : nullptr);
        }
    }

    // Files of their own: NAME-PAGE-mask.ext beside each image, 8-bit gray
    // for a soft mask, 1-bit for the stencil; none for the JPEG mask.
    const std::string separate = at("separate");
    CliResult result = run({"-a", "--png", "--separate-masks", "--json", "-q", "-d", separate,
                            at("masks.pdf")});
    EXPECT_EQ(result.code, 0) << result.err;
    std::vector<std::string> names = fixture::list_dir(separate);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"masks-1-mask.png", "masks-1.png",
                                               "masks-2-mask.png", "masks-2.png",
                                               "masks-3-mask.png", "masks-3.jpg", "masks-4.png",
                                               "masks-5.png"}));
    auto file = [&](const std::string& name) {
        return fixture::read_file(fixture::join_path(separate, name));
    };
    EXPECT_EQ(png_colour_type(file("masks-1.png")), 2) << "no alpha in the image";
    EXPECT_EQ(png_depth(file("masks-1-mask.png")), 8);
    EXPECT_EQ(png_depth(file("masks-2-mask.png")), 1);
    int w = 0, h = 0;
    EXPECT_EQ(gray_of(rgba(file("masks-1-mask.png"), w, h)), smask);
    EXPECT_EQ(gray_of(rgba(file("masks-2-mask.png"), w, h)), stencil_alpha);
    EXPECT_EQ(gray_of(rgba(file("masks-3-mask.png"), w, h)), jpeg_alpha);
    EXPECT_EQ(file("masks-3.jpg"), jpeg);
    std::vector<nlohmann::json> lines = json_lines(result.out);
    ASSERT_EQ(lines.size(), 5u);
    const char* files[] = {"masks-1-mask.png", "masks-2-mask.png", "masks-3-mask.png", nullptr,
                           nullptr};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        if (files[i] != nullptr)
            EXPECT_EQ(lines[i]["mask-file"], fixture::join_path(separate, files[i]));
        else
            EXPECT_EQ(lines[i]["mask-file"], nullptr);
    }
    EXPECT_EQ(lines[2]["mask-output"], "file");
    EXPECT_EQ(lines[4]["mask-output"], "not-written");

    // -v names the mask's file after the image's.
    result = run({"-a", "--png", "--separate-masks", "-v", "-f", "2", "-l", "2", "-d", separate,
                  at("masks.pdf")});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out.rfind("page 2: " + fixture::join_path(separate, "masks-2.png") +
                                   " (mask " + fixture::join_path(separate, "masks-2-mask.png") +
                                   ")\n",
                               0),
              0u)
        << result.out;

    // The listing names the mask's file and what became of the others.
    result = run({"-a", "--png", "--separate-masks", "--list", "-d", separate, at("masks.pdf")});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_NE(result.out.find("; smask mask in " + fixture::join_path(separate, "masks-1-mask.png")),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("; smask mask not written]"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("ICCBased; ICC profile]"), std::string::npos) << result.out;

    // With -n, an existing mask's name fails its page: neither file written.
    const std::string kept = at("kept");
    ASSERT_TRUE(fixture::make_dir(kept));
    ASSERT_TRUE(fixture::write_file(fixture::join_path(kept, "masks-1-mask.png"), "mine"));
    result = run({"-a", "--png", "--separate-masks", "-n", "-f", "1", "-l", "1", "--json", "-q",
                  "-d", kept, at("masks.pdf")});
    EXPECT_EQ(result.code, 2) << result.err;
    lines = json_lines(result.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["code"], -34);
    EXPECT_EQ(lines[0]["output"], fixture::join_path(kept, "masks-1-mask.png"));
    EXPECT_EQ(fixture::list_dir(kept), std::vector<std::string>{"masks-1-mask.png"});
    EXPECT_EQ(fixture::read_file(fixture::join_path(kept, "masks-1-mask.png")), "mine");
}

#endif

}  // namespace
