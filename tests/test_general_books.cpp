// Tests of the general reader on books made at test time by other tools,
// as users meet them: img2pdf and Pillow books (Debian's python3-img2pdf
// and python3-pil), the bundled sample book rewritten by the qpdf tool
// (object streams, linearized, each kind of encryption), a group 4 fax
// TIFF turned into a PDF by libtiff's tiff2pdf, and damaged copies. Each
// checks the bytes or pixels that come out against what went in. A row
// whose tool is missing is skipped with a message; the CI installs them
// all (scripts/install-deps.sh tests).
//
// Last, a time-bounded pass over folders of PDF files: the broken files of
// the suite, the fuzz target's stored inputs, and VEXLOR_PDF_CORPUS when
// set (Debian packages no test files of qpdf's).
#include "general/general_reader.h"
#include "general/general_internal.h"

#include "platform/heap.h"
#include "tests/support/general_fixtures.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using general_fixture::picture_bytes;
using fixture::source_path;

#ifndef _WIN32
// The books made by the Linux tools: under Wine none of them runs, and the
// Windows suite of books (tests/windows_books.sh) has vexlor.exe read the
// books they make.
const char PYTHON[] = "/usr/bin/python3";

// "command -v" is built into the shell, and std::system gives 0 only when the command ends with 0,
// so a missing tool reads as false. `name` goes into the command line unquoted: pass a plain
// command name.
bool have_command(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Both modules are imported in one run, so a missing interpreter, a missing Pillow or a missing
// img2pdf each give a nonzero status, and the caller skips the test.
bool have_python_modules()
{
    return std::system((std::string(PYTHON) + " -c 'import PIL, img2pdf' >/dev/null 2>&1").c_str()) == 0;
}

// Runs `command` through the shell; true when it exits with 0.
bool run(const std::string& command)
{
    // The redirection is added after the whole text, so it covers just the last command of a
    // compound line; the callers here pass one command at a time. A failing tool's messages are
    // dropped, and the caller sees just false.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Inside single quotes the shell leaves spaces, dollars and backslashes alone. A single quote in
// `text` would end the quoting early, so the paths passed here must hold none.
std::string shell_quoted(const std::string& text)
{
    return "'" + text + "'";
}
#endif

// What read_book gathers. `bytes` and `facts` run in parallel, one entry for each image across all
// the pages, and `titles` and `targets` run in parallel, one entry for each bookmark. When `code`
// is not GENERAL_OK the other fields keep their defaults.
struct Pictures {
    int code = GENERAL_OK;
    int pages = 0;
    std::vector<std::string> bytes;   // each image's picture, in order
    std::vector<GeneralPicture> facts;  // without their bytes
    std::vector<std::string> titles;
    std::vector<int> targets;
    bool encrypted = false;
};

// Every image of every page of the file at `path`, and its bookmarks.
Pictures read_book(const std::string& path, const char* password = nullptr)
{
    Pictures out;
    // Taken before the open and compared after the close, so a block that one of the calls between
    // allocates and nobody frees shows as a difference.
    long live = heap_live_blocks();
    GeneralDocument* document = nullptr;
    GeneralError error;
    out.code = general_open(path.c_str(), password, document, error);
    // A refused file is a result and not a test failure: the password checks below read `code`
    // from here.
    if (out.code != GENERAL_OK)
        return out;
    out.pages = general_page_count(*document);
    out.encrypted = general_is_encrypted(*document);
    for (int p = 0; p < out.pages; ++p) {
        GeneralPage page;
        // EXPECT and not ASSERT, since googletest's ASSERT macros return without a value and
        // cannot stand in a function that returns Pictures. A failure is recorded and the walk
        // goes on.
        EXPECT_EQ(general_read_page(*document, p, page, error), GENERAL_OK) << error.reason;
        for (int i = 0; i < page.count; ++i) {
            GeneralImageData data;
            GeneralPicture picture;
            int code = general_fetch_image(*document, page, i, data, error);
            // Conversion runs only on data that was fetched, so `code` and `error` both belong to
            // the first step that failed.
            if (code == GENERAL_OK)
                code = general_convert_image(data, picture, error);
            EXPECT_EQ(code, GENERAL_OK) << "page " << p << ": " << error.reason;
            // The bytes are put in a string of their own before general_free_picture runs below.
            // An entry is added even after a failure, which keeps the index of each later image
            // right.
            out.bytes.push_back(picture_bytes(picture));
            // A plain copy of the struct would still point at the picture's bytes after they are
            // freed, so the pointer is cleared in the copy that is kept.
            GeneralPicture facts = picture;
            facts.bytes = nullptr;
            out.facts.push_back(facts);
            general_free_picture(picture);
            general_free_image_data(data);
        }
        general_free_page(page);
    }
    GeneralOutlines outlines;
    EXPECT_EQ(general_read_outlines(*document, outlines, error), GENERAL_OK);
    for (int i = 0; i < outlines.count; ++i) {
        const GeneralOutline& entry = outlines.entries[i];
        // Built from pointer and size, not as a C string, so a title with zero bytes inside keeps
        // its full length.
        out.titles.emplace_back(reinterpret_cast<const char*>(entry.title),
                                static_cast<size_t>(entry.title_size));
        out.targets.push_back(entry.page_index);
    }
    general_free_outlines(outlines);
    general_close(document);
    // This must come after the document, its pages, images and outlines are all released; moved
    // above general_close it would count the open document as a leak.
    EXPECT_EQ(heap_live_blocks(), live);
    return out;
}

// Gives each test a scratch folder of its own. googletest makes a new object for each test and
// runs TearDown after a failed ASSERT or a skip too, so the folder goes away on those ways out as
// well.
class GeneralBooks : public ::testing::Test {
protected:
    void SetUp() override { dir_ = fixture::make_scratch_dir("general-books"); }
    void TearDown() override { fixture::remove_tree(dir_); }
    std::string path(const std::string& name) const { return fixture::join_path(dir_, name); }
    std::string dir_;
};

#ifndef _WIN32
// The rows of a 1-bit TIFF file's strip, 1 white (as Pillow holds a 1-bit
// picture), the padding bits of each row cleared. `scratch` is a path to
// write the file to.
std::string white_is_1(const std::string& bytes, const std::string& scratch, int width)
{
    // The failures come back as readable text in place of rows, so the caller's comparison fails
    // and prints what went wrong.
    if (!fixture::write_file(scratch, bytes))
        return "(not written)";
    TIFF* tiff = TIFFOpen(scratch.c_str(), "r");
    if (tiff == nullptr)
        return "(not a TIFF)";
    uint32_t height = 0;
    uint16_t photometric = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    // Rows are padded to whole bytes: for a width of 37 this is (37 + 7) / 8 = 5 bytes, which hold
    // 40 bits, 3 of them padding.
    size_t row_bytes = static_cast<size_t>((width + 7) / 8);
    std::string rows(row_bytes * height, '\0');
    // Only strip 0 is decoded, into a buffer for the full height, so the file has to hold its
    // picture in a single strip. Rows that were not decoded would stay zero and fail the
    // comparison.
    TIFFReadEncodedStrip(tiff, 0, &rows[0], static_cast<tmsize_t>(rows.size()));
    TIFFClose(tiff);
    // Keeps the used bits of a row's last byte. For 37 pixels the shift is (8 - 5) % 8 = 3 and the
    // mask 0xF8, five bits kept. For a width that is a multiple of 8 the outer % 8 makes the shift
    // 0, so the mask is 0xFF and clears nothing.
    unsigned char tail = static_cast<unsigned char>(0xFF << ((8 - width % 8) % 8));
    for (size_t at = 0; at < rows.size(); ++at) {
        // In a min-is-white file a 0 bit is white, so the byte is inverted. That turns zero
        // padding into ones, which is why the mask comes after it.
        if (photometric == PHOTOMETRIC_MINISWHITE)
            rows[at] = static_cast<char>(~rows[at]);
        if (at % row_bytes == row_bytes - 1)
            rows[at] = static_cast<char>(rows[at] & tail);
    }
    return rows;
}
#endif

// The tests only read this file: the qpdf rewrites and the damaged copies go to the scratch
// folder.
const std::string SAMPLE_BOOK = source_path({"examples", "sample-book.pdf"});

#ifndef _WIN32
// ---- img2pdf and Pillow ------------------------------------------------------------------

// Makes the pictures with Pillow, each with its pixels as Pillow holds them
// in NAME.raw (gray or RGB bytes; a 1-bit picture packed, 1 white), then a
// book of them by img2pdf (img2pdf.pdf) and one by Pillow's own PDF writer
// (pillow.pdf).
const std::string MAKE_BOOKS = std::string(R"(
import sys, img2pdf
)") + general_fixture::PILLOW_PICTURES + R"(
pal = rgb.quantize(colors=16)
gray16 = Image.new('I;16', (w, h)); gray16.putdata([pattern(x, y) * 257 + x for y in range(h) for x in range(w)])
pictures = [('gray', gray, 'PNG'), ('rgb', rgb, 'PNG'), ('bw', bw, 'PNG'), ('pal', pal, 'PNG'),
            ('gray16', gray16, 'PNG'), ('photo', rgb, 'JPEG'), ('cmyk', rgb.convert('CMYK'), 'JPEG')]
files = []
for name, im, kind in pictures:
    f = out + '/' + name + ('.png' if kind == 'PNG' else '.jpg')
    im.save(f, kind)
    files.append(f)
    if name == 'pal': raw = im.convert('RGB').tobytes()
    elif name == 'gray16': raw = Image.open(f).tobytes('raw', 'I;16B')
    elif name == 'cmyk' or name == 'photo': raw = open(f, 'rb').read()
    else: raw = im.tobytes()
    open(out + '/' + name + '.raw', 'wb').write(raw)
open(out + '/img2pdf.pdf', 'wb').write(img2pdf.convert(files))
first = [gray, rgb, bw, pal, rgb.convert('CMYK')]
first[0].save(out + '/pillow.pdf', save_all=True, append_images=first[1:], resolution=150)
for name, im in zip(['p-gray', 'p-rgb', 'p-bw', 'p-pal', 'p-cmyk'], first):
    open(out + '/' + name + '.raw', 'wb').write((im.convert('RGB') if name == 'p-pal' else im).tobytes())
)";

TEST_F(GeneralBooks, Img2pdfAndPillowBooksGiveThePixelsThatWentIn)
{
    if (!have_python_modules())
        GTEST_SKIP() << "python3-img2pdf or python3-pil is not installed";
    ASSERT_TRUE(fixture::write_file(path("make.py"), MAKE_BOOKS));
    // The script gets the scratch folder as its argument; the books and the .raw files are read
    // back from there below.
    ASSERT_TRUE(run(std::string(PYTHON) + " " + shell_quoted(path("make.py")) + " " + shell_quoted(dir_)));

    // One row for each picture, in the order of the script's `pictures` list: image i of the book
    // is checked against row i, so the two lists must change together.
    struct Row {
        const char* name;
        int form;
        int channels;
        int depth;
    };
    // img2pdf copies PNG data (Flate with PNG predictors) and JPEG files.
    const std::vector<Row> img2pdf_rows = {
        {"gray", GENERAL_PICTURE_SAMPLES, 1, 8},   {"rgb", GENERAL_PICTURE_SAMPLES, 3, 8},
        {"bw", GENERAL_PICTURE_SAMPLES, 1, 1},     {"pal", GENERAL_PICTURE_SAMPLES, 3, 8},
        {"gray16", GENERAL_PICTURE_SAMPLES, 1, 16}, {"photo", GENERAL_PICTURE_JPEG, 3, 8},
        {"cmyk", GENERAL_PICTURE_JPEG, 4, 8},
    };
    Pictures book = read_book(path("img2pdf.pdf"));
    ASSERT_EQ(book.code, GENERAL_OK);
    // ASSERT, because the loop below indexes `bytes` and `facts` by row number.
    ASSERT_EQ(book.bytes.size(), img2pdf_rows.size());
    for (size_t i = 0; i < img2pdf_rows.size(); ++i) {
        const Row& row = img2pdf_rows[i];
        SCOPED_TRACE(std::string("img2pdf ") + row.name);
        EXPECT_EQ(book.facts[i].form, row.form);
        EXPECT_EQ(book.facts[i].channels, row.channels);
        EXPECT_EQ(book.facts[i].depth, row.depth);
        // 37 is not a multiple of 8, so the 1-bit picture has padding bits in each row and a
        // mistake in the row length would show.
        EXPECT_EQ(book.facts[i].width, 37);
        EXPECT_EQ(book.facts[i].height, 23);
        // The .raw file holds what the reader should give, not always the pixels as drawn: the
        // JPEG file itself for photo and cmyk, RGB bytes for the palette picture, and 16-bit
        // samples with the high byte first for gray16.
        EXPECT_EQ(book.bytes[i], fixture::read_file(path(std::string(row.name) + ".raw")));
    }

    // Pillow's writer: JPEG for gray, RGB and CMYK, samples for the others.
    Pictures pillow = read_book(path("pillow.pdf"));
    ASSERT_EQ(pillow.code, GENERAL_OK);
    // In the order of the script's `first` list, since the images are matched by position.
    const char* names[] = {"p-gray", "p-rgb", "p-bw", "p-pal", "p-cmyk"};
    ASSERT_EQ(pillow.bytes.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(pillow.facts[i].width, 37);
        EXPECT_EQ(pillow.facts[i].height, 23);
        // The check follows the form that came out. Pillow compresses a JPEG anew with loss, so
        // there is no pixel file to compare with and only the JPEG start marker FF D8 is checked.
        // A TIFF is decoded to rows with 1 as white first, so its own polarity does not matter.
        if (pillow.facts[i].form == GENERAL_PICTURE_JPEG)
            EXPECT_EQ(pillow.bytes[i].substr(0, 2), "\xFF\xD8");
        else if (pillow.facts[i].form == GENERAL_PICTURE_TIFF)
            EXPECT_EQ(white_is_1(pillow.bytes[i], path("p.tif"), 37),
                      fixture::read_file(path(std::string(names[i]) + ".raw")));
        else
            EXPECT_EQ(pillow.bytes[i], fixture::read_file(path(std::string(names[i]) + ".raw")));
    }
}

// ---- The sample book rewritten by qpdf ----------------------------------------------------

TEST_F(GeneralBooks, TheSampleBookRewrittenByQpdfGivesTheSamePictures)
{
    if (!have_command("qpdf"))
        GTEST_SKIP() << "the qpdf tool is not installed";
    // The untouched book, read once, is the measure for each rewritten copy below.
    const Pictures original = read_book(SAMPLE_BOOK);
    ASSERT_EQ(original.code, GENERAL_OK);
    ASSERT_EQ(original.pages, 13);
    ASSERT_EQ(original.bytes.size(), 13u);
    // Without this, the comparison of titles below could pass on two empty lists.
    ASSERT_FALSE(original.titles.empty());
    // A JPEG page's bytes are the stream as stored.
    std::string stored = fixture::read_file(SAMPLE_BOOK);
    EXPECT_EQ(original.facts[0].form, GENERAL_PICTURE_JPEG);
    EXPECT_NE(stored.find(original.bytes[0]), std::string::npos);

    // `options` goes to the shell unquoted, as it holds several words. In qpdf's --encrypt the
    // words are the user password, the owner password and the key length, and a lone -- ends the
    // group.
    struct Row {
        const char* what;
        std::string options;
        bool encrypted;
    } rows[] = {
        {"object streams", "--object-streams=generate", false},
        {"linearized", "--linearize", false},
        {"streams uncompressed", "--stream-data=uncompress", false},
        {"RC4 40", "--allow-weak-crypto --encrypt user owner 40 --", true},
        {"RC4 128", "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --", true},
        {"AES-128", "--encrypt user owner 128 --use-aes=y --", true},
        {"AES-256 with object streams",
         "--object-streams=generate --encrypt user owner 256 --", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // One name serves all rows: each run of qpdf overwrites the copy of the row before, which
        // read_book has already closed.
        std::string rewritten = path("rewritten.pdf");
        ASSERT_TRUE(run("qpdf " + row.options + " " + shell_quoted(SAMPLE_BOOK) + " " + shell_quoted(rewritten)))
            << row.options;
        // A plain copy is read once with no password. An encrypted one is read twice, as the user
        // and the owner password must each open it and give the same content: 3 plain rows and 4
        // encrypted ones make 11 full reads.
        std::vector<const char*> passwords = {nullptr};
        if (row.encrypted)
            passwords = {"user", "owner"};
        for (const char* password : passwords) {
            SCOPED_TRACE(password != nullptr ? password : "no password");
            Pictures got = read_book(rewritten, password);
            ASSERT_EQ(got.code, GENERAL_OK);
            EXPECT_EQ(got.pages, original.pages);
            // Whole vectors are compared, so a missing, extra or reordered picture fails as well
            // as a changed byte.
            EXPECT_EQ(got.bytes, original.bytes);
            EXPECT_EQ(got.titles, original.titles);
            EXPECT_EQ(got.targets, original.targets);
            // What keeps an encrypted file's bytes from being written as
            // they are stored (general_image_span).
            EXPECT_EQ(got.encrypted, row.encrypted);
        }
        if (row.encrypted) {
            EXPECT_EQ(read_book(rewritten).code, GENERAL_PASSWORD_NEEDED);
            // Opened directly here, because Pictures does not carry the error's reason. A refused
            // open must leave `document` null, so there is nothing to close.
            GeneralDocument* document = nullptr;
            GeneralError error;
            general_open(rewritten.c_str(), nullptr, document, error);
            EXPECT_STREQ(error.reason, "the file is encrypted and needs a password");
            EXPECT_EQ(document, nullptr);
            EXPECT_EQ(read_book(rewritten, "").code, GENERAL_PASSWORD_NEEDED);
            // A password that was given but does not fit has a code of its own, so a caller can
            // tell it from a file opened with none.
            EXPECT_EQ(read_book(rewritten, "wrong").code, GENERAL_WRONG_PASSWORD);
        }
    }
}

#endif

TEST_F(GeneralBooks, DamagedCopiesOfTheSampleBookAreRecoveredOrRefused)
{
    const Pictures original = read_book(SAMPLE_BOOK);
    ASSERT_EQ(original.code, GENERAL_OK);
    std::string book = fixture::read_file(SAMPLE_BOOK);
    // The cross-reference table's offsets all wrong: recovery finds the objects.
    std::string shifted = book;
    size_t table = shifted.rfind("xref");
    for (size_t at = table; at < shifted.size() && shifted.compare(at, 7, "trailer") != 0; ++at) {
        if (shifted[at] == '0' && at + 1 < shifted.size() && shifted[at + 1] >= '0' &&
            shifted[at + 1] <= '9')
            shifted[at] = '1';
    }
    ASSERT_TRUE(fixture::write_file(path("shifted.pdf"), shifted));
    Pictures recovered = read_book(path("shifted.pdf"));
    ASSERT_EQ(recovered.code, GENERAL_OK);
    EXPECT_EQ(recovered.bytes, original.bytes);

    // Cut short: the pages before the cut, or a refusal; never a crash.
    for (size_t keep : {book.size() / 3, book.size() * 2 / 3, book.size() - 40}) {
        // The cuts keep a third, two thirds, and all but the last 40 bytes. The last one takes off
        // the end of the file, where a PDF keeps the offset of its cross-reference table.
        SCOPED_TRACE("the first " + std::to_string(keep) + " bytes");
        ASSERT_TRUE(fixture::write_file(path("cut.pdf"), book.substr(0, keep)));
        GeneralDocument* document = nullptr;
        GeneralError error;
        int code = general_open(path("cut.pdf").c_str(), nullptr, document, error);
        // These three codes are the accepted answers; which one comes depends on what the cut
        // left, so the test does not fix it for each length.
        EXPECT_TRUE(code == GENERAL_OK || code == GENERAL_DAMAGED || code == GENERAL_PAGE_TREE)
            << code << " " << error.reason;
        if (document != nullptr) {
            for (int p = 0; p < general_page_count(*document); ++p) {
                GeneralPage page;
                // Failures of pages and images are let through here, as a cut may fall inside
                // them. What is tested is that the walk reaches its end.
                if (general_read_page(*document, p, page, error) == GENERAL_OK) {
                    for (int i = 0; i < page.count; ++i) {
                        GeneralImageData data;
                        GeneralPicture picture;
                        if (general_fetch_image(*document, page, i, data, error) == GENERAL_OK)
                            general_convert_image(data, picture, error);
                        // Both are freed whether or not the fetch and the conversion worked, so
                        // the freeing functions have to accept structs that were left as
                        // constructed or filled by a failed call.
                        general_free_picture(picture);
                        general_free_image_data(data);
                    }
                }
                general_free_page(page);
            }
        }
        // Outside the null check on purpose of the test's flow: it also runs after a refused open,
        // so general_close has to accept a null document.
        general_close(document);
    }
}

#ifndef _WIN32
// ---- tiff2pdf ---------------------------------------------------------------------------

TEST_F(GeneralBooks, AGroup4TiffThroughTiff2pdfComesBackByteForByte)
{
    if (!have_command("tiffcp") || !have_command("tiff2pdf"))
        GTEST_SKIP() << "libtiff-tools is not installed";
    const int width = 61;
    const int height = 45;
    const int row_bytes = (width + 7) / 8;
    // 61 pixels need 8 bytes a row, so the bitmap is 8 * 45 = 360 bytes. Pixel x = 10 sets bit
    // 0x80 >> 2 = 0x20 of byte 1. The last 3 bits of each row are beyond x = 60 and stay 0, which
    // the final comparison relies on.
    std::string bitmap(static_cast<size_t>(row_bytes * height), '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (x == y || x == 0 || y == height - 1 || (x / 8 + y / 5) % 3 == 0)
                bitmap[static_cast<size_t>(y * row_bytes + x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    TIFF* tiff = TIFFOpen(path("plain.tif").c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    // One strip for all 45 rows, so the single write to strip 0 below holds the whole picture.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 200.0f);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFWriteEncodedStrip(tiff, 0, &bitmap[0], static_cast<tmsize_t>(bitmap.size()));
    // Closing writes out the TIFF's directory; tiffcp could not read the file before that.
    TIFFClose(tiff);
    // -r 100000 asks for more rows in a strip than the picture has, so the group 4 data stays in
    // one strip and reading strip 0 gives all of it.
    ASSERT_TRUE(run("tiffcp -c g4 -r 100000 " + shell_quoted(path("plain.tif")) + " " + shell_quoted(path("g4.tif"))));
    ASSERT_TRUE(run("tiff2pdf -o " + shell_quoted(path("fax.pdf")) + " " + shell_quoted(path("g4.tif"))));

    tiff = TIFFOpen(path("g4.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::string fax(static_cast<size_t>(TIFFRawStripSize(tiff, 0)), '\0');
    // The raw call returns the compressed bytes without decoding them. They are the reference for
    // what must come out of the book.
    TIFFReadRawStrip(tiff, 0, &fax[0], static_cast<tmsize_t>(fax.size()));
    TIFFClose(tiff);

    Pictures book = read_book(path("fax.pdf"));
    ASSERT_EQ(book.code, GENERAL_OK);
    ASSERT_EQ(book.bytes.size(), 1u);
    EXPECT_EQ(book.facts[0].form, GENERAL_PICTURE_TIFF);
    // TIFFOpen works on a path, so the picture goes through a file before libtiff can read it.
    ASSERT_TRUE(fixture::write_file(path("out.tif"), book.bytes[0]));
    tiff = TIFFOpen(path("out.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint32_t got_width = 0;
    uint32_t got_height = 0;
    float x_resolution = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &got_width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &got_height);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x_resolution);
    EXPECT_EQ(got_width, static_cast<uint32_t>(width));
    EXPECT_EQ(got_height, static_cast<uint32_t>(height));
    // A PDF image has no resolution of its own, just a size on the page: 61 pixels at 200 per inch
    // are 21.96 points. The value is worked back from such numbers, so it is compared with a
    // tolerance.
    EXPECT_NEAR(x_resolution, 200.0f, 0.01f);
    std::string raw(static_cast<size_t>(TIFFRawStripSize(tiff, 0)), '\0');
    TIFFReadRawStrip(tiff, 0, &raw[0], static_cast<tmsize_t>(raw.size()));
    // Equal compressed bytes show that the fax data was passed on and not decoded and packed
    // again.
    EXPECT_EQ(raw, fax);
    std::string rows(bitmap.size(), '\0');
    // The raw comparison would not notice wrong tags around the right data, such as swapped black
    // and white, so the strip is also decoded and compared with the bitmap drawn at the start.
    TIFFReadEncodedStrip(tiff, 0, &rows[0], static_cast<tmsize_t>(rows.size()));
    uint16_t photometric = 0;
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFClose(tiff);
    // Read as the TIFF says: min-is-white keeps the bits, min-is-black
    // inverts them; either way black is where it was.
    if (photometric == PHOTOMETRIC_MINISBLACK)
        for (char& c : rows)
            c = static_cast<char>(~c);
    // 61 % 8 = 5, so 0xF8 keeps the five used bits of the last byte. It follows the inversion,
    // which would set padding bits that the bitmap has as 0.
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y * row_bytes + row_bytes - 1)] &= static_cast<char>(0xF8);
    EXPECT_EQ(rows, bitmap);
}

#endif

// ---- Folders of files, time-bounded ------------------------------------------------------

TEST(GeneralCorpus, EveryFileOfTheFoldersIsAnsweredInBoundedTime)
{
    // A plain TEST without the scratch folder, since this pass only reads files where they lie.
    std::vector<std::string> dirs = {source_path({"tests", "fixtures", "bad"}),
                                     source_path({"fuzz", "corpus", "general"})};
    if (const char* extra = std::getenv("VEXLOR_PDF_CORPUS"))
        dirs.push_back(extra);
    // Seconds for one file, and for the whole pass (the rest is left).
    const double per_file = 20;
    // The budget is looked at between files, so a pass can run over it by the time of the file
    // then being read.
    const double budget = 240;
    auto start = std::chrono::steady_clock::now();
    int files = 0;
    for (const std::string& dir : dirs) {
        for (const std::string& name : fixture::list_dir(dir)) {
            double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Running out of time is not a failure: the return ends the test with the checks made
            // so far and skips the count at the end.
            if (elapsed > budget) {
                std::printf("stopped after %d files and %.0f s\n", files, elapsed);
                return;
            }
            SCOPED_TRACE(dir + "/" + name);
            auto file_start = std::chrono::steady_clock::now();
            // Counted anew for each file, so a leak is reported under the name of the file that
            // caused it.
            long live = heap_live_blocks();
            GeneralDocument* document = nullptr;
            GeneralError error;
            std::string file = fixture::join_path(dir, name);
            // A refusal with any code is an accepted answer here; the heap and time checks below
            // still apply to that file.
            if (general_open(file.c_str(), nullptr, document, error) == GENERAL_OK) {
                int pages = general_page_count(*document);
                // The limits of 200 pages and 50 images on a page hold one file to at most 10,000
                // images, so a file that claims a huge page count cannot use up the budget by
                // itself.
                for (int p = 0; p < pages && p < 200; ++p) {
                    GeneralPage page;
                    if (general_read_page(*document, p, page, error) == GENERAL_OK) {
                        for (int i = 0; i < page.count && i < 50; ++i) {
                            GeneralImageData data;
                            GeneralPicture picture;
                            if (general_fetch_image(*document, page, i, data, error) == GENERAL_OK)
                                general_convert_image(data, picture, error);
                            general_free_picture(picture);
                            general_free_image_data(data);
                        }
                    }
                    general_free_page(page);
                }
                GeneralOutlines outlines;
                // The result is ignored, as broken bookmarks are allowed in these files; the
                // outlines are freed either way.
                general_read_outlines(*document, outlines, error);
                general_free_outlines(outlines);
            }
            general_close(document);
            EXPECT_EQ(heap_live_blocks(), live);
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - file_start).count(),
                      per_file);
            ++files;
        }
    }
    // Guards against a pass that checks nothing, for instance when the folders are empty or their
    // paths have changed.
    EXPECT_GT(files, 0);
}

}  // namespace
