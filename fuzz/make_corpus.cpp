// Writes the seed inputs of the fuzz targets and the broken files of the
// test suite.
//
//   make_corpus SOURCE_DIR
//   make_corpus --check SOURCE_DIR
//
// writes SOURCE_DIR/fuzz/corpus/<target>/seed-*.* (small valid documents in
// the image-to-PDF tool's layout, the bundled example cut down, string
// tokens, zlib streams, image layouts, documents of other layouts for
// the general reader's page source and, where it is built with libtiff,
// fax data of libtiff's codings behind the fax decoder's parameters and
// JBIG2 streams of every region kind behind the image's size) and SOURCE_DIR/tests/fixtures/bad/
// *.pdf (documents each broken in one deliberate way; tests/fixtures/bad/
// outcomes.txt says what a run makes of each). Files of the same name are replaced; other
// files in those folders (inputs kept from fuzzing runs) are left alone.
//
// Everything is built from fixed bytes with the fixture writer, so every run
// writes the same files. With --check nothing is written: every file is
// compared with the one of that name in SOURCE_DIR, and each that differs
// or is missing is named (the native suite runs this as a test, so the
// committed files stay what this tool makes).
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef VEXLOR_CORPUS_FAX
#include "tests/support/fax_fixtures.h"
#include "tests/support/jbig2_samples.h"
#endif
#include "tests/support/general_fixtures.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

using fixture::FixturePage;
using fixture::TarnelLayout;
using fixture::TarnelOptions;

namespace {

// ---- Pieces ---------------------------------------------------------------------

// A few bytes that stand for a JPEG stream (the reader copies them unread).
std::string fake_jpeg(const std::string& tag)
{
    return "\xFF\xD8\xFF\xE0 " + tag + " \xFF\xD9";
}

FixturePage small_jpeg(const std::string& tag, bool gray = false)
{
    return fixture::jpeg_page(4, 3, fake_jpeg(tag), gray);
}

// `count` bytes of a simple pattern.
std::string pattern(int count, int step)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += static_cast<char>((i * step) & 0xFF);
    return bytes;
}

std::string zlib_compress(const std::string& data, int level = Z_DEFAULT_COMPRESSION)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// A zlib stream made with a preset dictionary (the reader must refuse it).
std::string zlib_with_dictionary(const std::string& data, const std::string& dictionary)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Replaces the one occurrence of `from` in `bytes` by `to`; throws when it
// is missing or not unique. Same-length replacements keep every offset.
std::string replace_once(std::string bytes, const std::string& from, const std::string& to)
{
    std::size_t at = bytes.find(from);
    if (at == std::string::npos || bytes.find(from, at + 1) != std::string::npos)
        throw std::runtime_error("not found exactly once: " + from);
    return bytes.replace(at, from.size(), to);
}

// Same, but only the last occurrence (for the trailer's pieces).
std::string replace_last(std::string bytes, const std::string& from, const std::string& to)
{
    std::size_t at = bytes.rfind(from);
    if (at == std::string::npos)
        throw std::runtime_error("not found: " + from);
    return bytes.replace(at, from.size(), to);
}

// Appends an incremental update: the objects given (new or replacing older
// ones), a cross-reference section listing just them, and a trailer with
// "/Prev" naming the section before.
void append_update(fixture::PdfWriter& w, const std::map<int, std::string>& objects,
                   const TarnelLayout& layout, long previous_xref, int size)
{
    for (const auto& object : objects)
        fixture::pdf_object(w, object.first, object.second);
    std::vector<fixture::XrefSubsection> subsections;
    for (auto it = objects.begin(); it != objects.end();) {
        int first = it->first;
        int count = 0;
        while (it != objects.end() && it->first == first + count) {
            ++count;
            ++it;
        }
        subsections.push_back(fixture::xref_from_offsets(w, first, count));
    }
    long xref = fixture::pdf_xref(w, subsections);
    std::string trailer = "/Size " + std::to_string(size) + " /Root 1 0 R";
    if (layout.info != 0)
        trailer += " /Info " + std::to_string(layout.info) + " 0 R";
    trailer += " /Prev " + std::to_string(previous_xref);
    fixture::pdf_trailer(w, trailer, xref);
}

// An outline item with a "/Dest" value as given (after "/Dest ").
std::string outline_item(const std::string& title, const std::string& dest,
                         const std::string& links)
{
    return "<<\n/Title " + title + "\n/Dest " + dest + "\n" + links + ">>";
}

// ---- Valid documents --------------------------------------------------------------

std::string one_jpeg_page()
{
    return fixture::tarnel_pdf({small_jpeg("one")});
}

std::string flate_pages()
{
    std::vector<FixturePage> pages;
    pages.push_back(fixture::flate_page(3, 2, 1, true, std::string("\xA0\x40", 2)));
    pages.push_back(fixture::flate_page(2, 2, 8, true, pattern(4, 60)));
    pages.push_back(fixture::flate_page(2, 2, 8, false, pattern(12, 21)));
    pages.push_back(fixture::flate_page(3, 1, 4, true, pattern(2, 77)));
    pages.push_back(fixture::flate_page(2, 2, 2, false, pattern(4, 99)));
    return fixture::tarnel_pdf(pages);
}

std::string nested_tree()
{
    std::vector<FixturePage> pages;
    for (int i = 0; i < 5; ++i)
        pages.push_back(small_jpeg("nested " + std::to_string(i), i == 3));
    pages[1].rotate = 90;
    pages[2].media_box_width = "595.28";
    pages[2].media_box_height = "841.89";
    TarnelOptions options;
    options.pages_per_node = 2;
    options.stream_eol = "\n";
    return fixture::tarnel_pdf(pages, options);
}

// Three pages and an outline with a nested group, a UTF-16 title, a
// "/GoTo" action and a colour.
std::string outline_document()
{
    TarnelOptions options;
    options.catalog_extra = "/Outlines {extra:0} 0 R\n/PageMode /UseOutlines\n";
    options.extra_objects = {
        "<<\n/Type /Outlines\n/First {extra:1} 0 R\n/Last {extra:3} 0 R\n/Count 3\n>>",
        outline_item("(Cover)", "[ {page:0} 0 R /Fit ]",
                     "/Parent {extra:0} 0 R\n/Next {extra:2} 0 R\n/C [ 1 0 0 ]\n/F 2\n"),
        "<<\n/Title <FEFF7B2C00317AE0>\n/A << /S /GoTo /D [ {page:1} 0 R /XYZ 0 792 0 ] >>\n"
        "/Parent {extra:0} 0 R\n/Prev {extra:1} 0 R\n/Next {extra:3} 0 R\n"
        "/First {extra:4} 0 R\n/Last {extra:4} 0 R\n/Count -1\n>>",
        outline_item("(Back \\(last\\))", "[ {page:2} 0 R /FitH 10 ]",
                     "/Parent {extra:0} 0 R\n/Prev {extra:2} 0 R\n"),
        outline_item("(Inner)", "[ {page:2} 0 R /Fit ]", "/Parent {extra:2} 0 R\n"),
    };
    return fixture::tarnel_pdf({small_jpeg("a"), small_jpeg("b"), small_jpeg("c")}, options);
}

// Outline titles that cannot all stand as names: one equal to the numbered
// name of another page ("book-2": the whole-file target extracts to
// book.pdf), the same title on two pages, a title longer than a file name,
// one in PDF's single-byte encoding and a blank one; one page is Flate.
std::string outline_names()
{
    TarnelOptions options;
    options.catalog_extra = "/Outlines {extra:0} 0 R\n";
    options.extra_objects = {
        "<<\n/Type /Outlines\n/First {extra:1} 0 R\n/Last {extra:6} 0 R\n/Count 6\n>>",
        outline_item("(book-2)", "[ {page:0} 0 R /Fit ]", "/Next {extra:2} 0 R\n"),
        outline_item("(Twice)", "[ {page:1} 0 R /Fit ]", "/Next {extra:3} 0 R\n"),
        outline_item("(Twice)", "[ {page:2} 0 R /Fit ]", "/Next {extra:4} 0 R\n"),
        outline_item("(" + std::string(300, 'x') + ")", "[ {page:3} 0 R /Fit ]",
                     "/Next {extra:5} 0 R\n"),
        outline_item("(caf\\351)", "[ {page:4} 0 R /Fit ]", "/Next {extra:6} 0 R\n"),
        outline_item("(   )", "[ {page:5} 0 R /Fit ]", ""),
    };
    return fixture::tarnel_pdf({small_jpeg("1"), small_jpeg("2"), small_jpeg("3"), small_jpeg("4"),
                                fixture::flate_page(3, 2, 8, true, pattern(6, 40)), small_jpeg("6")},
                               options);
}

// Outline items that name their targets: string names through a name tree
// with an inner node, a name object through the catalog's "/Dests".
std::string named_destinations()
{
    TarnelOptions options;
    options.catalog_extra =
        "/Outlines {extra:0} 0 R\n/Names << /Dests {extra:4} 0 R >>\n/Dests {extra:6} 0 R\n";
    options.extra_objects = {
        "<<\n/Type /Outlines\n/First {extra:1} 0 R\n/Last {extra:3} 0 R\n/Count 3\n>>",
        outline_item("(One)", "(chap1)", "/Parent {extra:0} 0 R\n/Next {extra:2} 0 R\n"),
        "<<\n/Title (Two)\n/A << /S /GoTo /D <63686170322E> >>\n"
        "/Parent {extra:0} 0 R\n/Prev {extra:1} 0 R\n/Next {extra:3} 0 R\n>>",
        outline_item("(Three)", "/Third", "/Parent {extra:0} 0 R\n/Prev {extra:2} 0 R\n"),
        "<< /Kids [ {extra:5} 0 R ] >>",
        "<< /Limits [ (chap1) (chap2.) ]\n/Names [ (chap1) [ {page:0} 0 R /Fit ]\n"
        "(chap2.) << /D [ {page:1} 0 R /XYZ 0 0 0 ] >> ] >>",
        "<< /Third [ {page:2} 0 R /FitB ] /Unused null >>",
    };
    return fixture::tarnel_pdf({small_jpeg("x"), small_jpeg("y"), small_jpeg("z")}, options);
}

// A document with an incremental update that replaces the second page's
// image object and adds a page.
std::string incremental_update()
{
    TarnelOptions options;
    TarnelLayout layout;
    fixture::PdfWriter w =
        fixture::tarnel_writer({small_jpeg("old 1"), small_jpeg("old 2")}, options, layout);
    std::string image = fixture::tarnel_pdf({small_jpeg("new 2")});
    // The replacement image body is that of a one-page document's image.
    std::size_t at = image.find("4 0 obj\n") + 8;
    std::string body = image.substr(at, image.find("\nendobj\n", at) - at);
    append_update(w, {{layout.image_objects[1], body}}, layout, layout.xref_offset, layout.size);
    return w.bytes;
}

// The bundled example with every JPEG stream cut to its first bytes (the
// reader copies them unread), the cross-reference table made anew.
std::string sample_book_cut(const std::string& sample)
{
    const std::string dct = "/Filter /DCTDecode";
    std::string out;
    std::size_t at = 0;
    for (;;) {
        std::size_t filter = sample.find(dct, at);
        if (filter == std::string::npos)
            break;
        std::size_t length_at = sample.find("\n/Length ", filter) + 9;
        std::size_t length_end = sample.find(" >>\nstream", length_at);
        long length = std::stol(sample.substr(length_at, length_end - length_at));
        std::size_t data_at = sample.find("stream\r\n", length_end) + 8;
        std::string kept = sample.substr(data_at, 40) + "\xFF\xD9";
        out += sample.substr(at, length_at - at);
        out += std::to_string(kept.size());
        out += sample.substr(length_end, data_at - length_end);
        out += kept;
        at = data_at + static_cast<std::size_t>(length);
    }
    std::size_t xref_at = sample.rfind("\nxref\n") + 1;
    out += sample.substr(at, xref_at - at);

    // Offsets of "N 0 obj" at line starts, then a new table and trailer.
    fixture::PdfWriter w;
    w.bytes = out;
    int largest = 0;
    for (std::size_t p = 0; p < out.size(); p = out.find('\n', p) + 1) {
        std::size_t space = out.find(' ', p);
        if (space != std::string::npos && out.compare(space, 7, " 0 obj\n") == 0 &&
            space > p && out[p] >= '0' && out[p] <= '9') {
            int number = std::stoi(out.substr(p, space - p));
            w.offsets[number] = static_cast<long>(p);
            if (number > largest)
                largest = number;
        }
        if (out.find('\n', p) == std::string::npos)
            break;
    }
    std::size_t trailer_at = sample.rfind("trailer\n<< ") + 11;
    std::string trailer = sample.substr(trailer_at, sample.find(" >>\nstartxref") - trailer_at);
    long xref = fixture::pdf_xref(w, {fixture::xref_from_offsets(w, 0, largest + 1)});
    fixture::pdf_trailer(w, trailer, xref);
    return w.bytes;
}

// ---- Documents of other layouts (the general reader's page source) ------------------

using general_fixture::stream_body;

// An image XObject of `dict` (its entries but /Type, /Subtype and /Length)
// and `data`.
std::string image_object(const std::string& dict, const std::string& data)
{
    return stream_body("/Type /XObject /Subtype /Image " + dict, data);
}

// Pages of each kind of image the source hands on, one a page, each drawn
// over its size: 8-bit gray and 16-bit gray and RGB samples, CMYK samples,
// a 1-bit mask, a JPEG (any bytes: copied), CCITT fax data (all white, K
// -1: copied into a TIFF file), and a JBIG2 page with no region (white).
std::string general_kinds()
{
    struct Image {
        std::string dict;
        std::string data;
        int width;
        int height;
    };
    const std::string flate = " /Filter /FlateDecode";
    const std::vector<Image> images = {
        {"/Width 4 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8" + flate,
         zlib_compress(pattern(12, 37)), 4, 3},
        {"/Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 16" + flate,
         zlib_compress(pattern(12, 41)), 3, 2},
        {"/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 16" + flate,
         zlib_compress(pattern(24, 43)), 2, 2},
        {"/Width 2 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8" + flate,
         zlib_compress(pattern(16, 47)), 2, 2},
        {"/Width 9 /Height 2 /ImageMask true /BitsPerComponent 1",
         std::string("\xA5\x80\x5A\x00", 4), 9, 2},
        {"/Width 4 /Height 3 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode",
         fake_jpeg("cmyk"), 4, 3},
        {"/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 "
         "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 8 /Rows 8 >>",
         std::string("\xFF\x00\x10\x01", 4), 8, 8},
        {"/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
         std::string("\x00\x00\x00\x00\x30\x00\x01\x00\x00\x00\x13"
                     "\x00\x00\x00\x08\x00\x00\x00\x08\x00\x00\x00\x00"
                     "\x00\x00\x00\x00\x00\x00\x00"
                     "\x00\x00\x00\x01\x31\x00\x01\x00\x00\x00\x00", 41),
         8, 8},
    };
    std::vector<fixture::ObjectBody> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    std::string kids;
    for (std::size_t i = 0; i < images.size(); ++i) {
        int page = 3 + 3 * static_cast<int>(i);
        kids += std::to_string(page) + " 0 R ";
        std::string content = "q " + std::to_string(images[i].width) + " 0 0 " +
                              std::to_string(images[i].height) + " 0 0 cm /Im0 Do Q";
        objects.push_back({page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                 "/Resources << /XObject << /Im0 " + std::to_string(page + 2) +
                                     " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>"});
        objects.push_back({page + 1, stream_body("", content)});
        objects.push_back({page + 2, image_object(images[i].dict, images[i].data)});
    }
    objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                              std::to_string(images.size()) + " >>"});
    return general_fixture::document(objects);
}

// Pages of each kind of mask and a profile: an /SMask of half the image's
// size with /Matte, a stencil /Mask with /Decode [1 0], a colour key on
// ICCBased RGB samples (whose profile's header says RGB), and an /SMask
// coded as JPEG (not decoded).
std::string general_masks()
{
    std::string profile = pattern(200, 53);
    profile.replace(16, 4, "RGB ");
    profile.replace(36, 4, "acsp");
    const std::string rgb = " /ColorSpace /DeviceRGB /BitsPerComponent 8";
    const std::string images[] = {
        "/Width 4 /Height 2" + rgb + " /SMask 15 0 R /Filter /FlateDecode",
        "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask 16 0 R",
        "/Width 4 /Height 2 /ColorSpace [/ICCBased 17 0 R] /BitsPerComponent 8 "
        "/Mask [0 100 0 255 0 10]",
        "/Width 4 /Height 2" + rgb + " /SMask 18 0 R",
    };
    const std::string data[] = {zlib_compress(pattern(24, 59)), pattern(8, 61), pattern(24, 67),
                                pattern(24, 71)};
    std::vector<fixture::ObjectBody> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                {2, "<< /Type /Pages /Kids [3 0 R 6 0 R 9 0 R "
                                                    "12 0 R] /Count 4 >>"}};
    for (int i = 0; i < 4; ++i) {
        int page = 3 + 3 * i;
        objects.push_back({page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                 "/Resources << /XObject << /Im0 " + std::to_string(page + 2) +
                                     " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>"});
        objects.push_back({page + 1, stream_body("", "q 4 0 0 2 0 0 cm /Im0 Do Q")});
        objects.push_back({page + 2, image_object(images[i], data[i])});
    }
    objects.push_back({15, image_object("/Width 2 /Height 1 /ColorSpace /DeviceGray "
                                        "/BitsPerComponent 8 /Matte [0 0.5 1] /Filter /FlateDecode",
                                        zlib_compress(std::string("\x80\xFF", 2)))});
    objects.push_back({16, image_object("/Width 8 /Height 4 /ImageMask true /Decode [1 0]",
                                        std::string("\xAA\x55\xF0\x0F", 4))});
    objects.push_back({17, stream_body("/N 3", profile)});
    objects.push_back({18, image_object("/Width 4 /Height 2 /ColorSpace /DeviceGray "
                                        "/BitsPerComponent 8 /Filter /DCTDecode",
                                        fake_jpeg("gray"))});
    return general_fixture::document(objects);
}

// Pages that draw several images (one of them twice, one inside a Form
// XObject), none (an inline image only), and an image whose data runs
// short; bookmarks to two of them, one titled in UTF-16.
std::string general_several_images()
{
    std::string page1 = "q 4 0 0 3 0 0 cm /Im1 Do Q q /Fm1 Do Q /Im1 Do";
    std::string form = "q 2 0 0 2 10 10 cm /Im2 Do Q";
    std::string page2 = "q 8 0 0 8 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q";
    std::string page3 = "q 2 0 0 2 0 0 cm /Im3 Do Q q 2 0 0 2 0 0 cm /Im2 Do Q";
    return general_fixture::document({
        {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject "
            "<< /Im1 10 0 R /Fm1 12 0 R >> >> /Contents 6 0 R >>"},
        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>"},
        {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject "
            "<< /Im2 11 0 R /Im3 13 0 R >> >> /Contents 8 0 R >>"},
        {6, stream_body("", page1)},
        {7, stream_body("", page2)},
        {8, stream_body("", page3)},
        {10, image_object("/Width 4 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                          "/Filter /FlateDecode",
                          zlib_compress(pattern(12, 53)))},
        {11, image_object("/Width 2 /Height 2 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] "
                          "/BitsPerComponent 1",
                          std::string("\x80\x40", 2))},
        {12, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << "
                         "/XObject << /Im2 11 0 R >> >>",
                         form)},
        {13, image_object("/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                          "/Filter /FlateDecode",
                          zlib_compress(pattern(20, 59)))},
        {20, "<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 2 >>"},
        {21, "<< /Title (Cover) /Parent 20 0 R /Next 22 0 R /Dest [3 0 R /Fit] >>"},
        {22, "<< /Title <FEFF004200613063306B> /Parent 20 0 R /Prev 21 0 R "
             "/Dest [5 0 R /Fit] >>"},
    });
}

// A Tarnel book whose second page has a rotation the Tarnel reader does
// not take: the page the general reader is the fallback for.
std::string general_fallback()
{
    std::vector<FixturePage> pages = {small_jpeg("first"), small_jpeg("second"),
                                      small_jpeg("third")};
    pages[1].rotate = 45;
    return fixture::tarnel_pdf(pages);
}

// ---- Broken documents ---------------------------------------------------------------

// The document with the cross-reference entry of `object` given the offset
// that the entry of `other` holds (one section, one subsection from 0, each
// entry 20 bytes).
std::string entry_moved(std::string bytes, int object, int other)
{
    std::size_t table = bytes.rfind("\nxref\n") + 1;
    std::size_t entries = bytes.find('\n', table + 5) + 1;
    std::size_t to = entries + 20 * static_cast<std::size_t>(object);
    std::size_t from = entries + 20 * static_cast<std::size_t>(other);
    return bytes.replace(to, 10, bytes.substr(from, 10));
}

struct BadFile {
    std::string name;
    std::string bytes;
};

// A page tree of `depth` nested "/Pages" nodes above one page, put in by an
// update that replaces the root node.
std::string deep_tree(int depth)
{
    TarnelOptions options;
    TarnelLayout layout;
    fixture::PdfWriter w = fixture::tarnel_writer({small_jpeg("deep")}, options, layout);
    std::map<int, std::string> objects;
    int first = layout.size;
    for (int i = 0; i < depth; ++i) {
        int kid = i + 1 < depth ? first + i + 1 : layout.page_objects[0];
        objects[first + i] = "<<\n/Type /Pages\n/Kids [ " + std::to_string(kid) + " 0 R ]\n/Count 1\n>>";
    }
    objects[layout.pages_root] =
        "<<\n/Type /Pages\n/Kids [ " + std::to_string(first) + " 0 R ]\n/Count 1\n>>";
    append_update(w, objects, layout, layout.xref_offset, first + depth);
    return w.bytes;
}

std::vector<BadFile> bad_files(const std::string& sample)
{
    std::vector<BadFile> files;
    const std::string good = one_jpeg_page();
    auto add = [&files](const std::string& name, const std::string& bytes) {
        files.push_back({name, bytes});
    };

    // Not a PDF, or cut short.
    add("empty.pdf", "");
    add("not-a-pdf.pdf", "Just some text, not a document.\n");
    add("no-eof-marker.pdf", replace_last(good, "%%EOF", "%%EOX"));
    add("truncated-sample.pdf", sample.substr(0, 4096));

    // Cross-reference data.
    {
        std::size_t at = good.rfind("startxref\n") + 10;
        std::string offset = good.substr(at, good.find('\n', at) - at);
        add("startxref-past-end.pdf",
            replace_last(good, "startxref\n" + offset, "startxref\n9" + offset));
        add("startxref-at-object.pdf", replace_last(good, "startxref\n" + offset, "startxref\n9"));
        add("prev-loop.pdf",
            replace_last(good, " /Info 6 0 R >>", " /Info 6 0 R /Prev " + offset + " >>"));
    }
    add("xref-entry-type.pdf", replace_once(good, "0000000009 00000 n", "0000000009 00000 x"));
    {
        // The first entry in use: object 1's offset, 10 digits, made too large.
        std::size_t at = good.find("0000000009 00000 n");
        add("xref-offset-overflow.pdf", good.substr(0, at) + "9999999999" + good.substr(at + 10));
    }
    add("encrypted.pdf",
        replace_last(good, " /Info 6 0 R >>", " /Info 6 0 R /Encrypt 6 0 R >>"));

    // Information dictionary and producer.
    add("info-not-listed.pdf", replace_last(good, " /Info 6 0 R", " /Info 9 0 R"));
    add("info-offset-wrong.pdf", entry_moved(good, 6, 5));
    {
        TarnelOptions options;
        options.producer = "Sketch";
        add("producer-refused.pdf", fixture::tarnel_pdf({small_jpeg("refused")}, options));
    }

    // Page tree.
    add("catalog-wrong-type.pdf", replace_once(good, "/Type /Catalog", "/Type /Catalox"));
    add("pages-kid-loop.pdf", replace_once(good, "/Kids [ 3 0 R ]", "/Kids [ 2 0 R ]"));
    add("no-pages.pdf", replace_once(replace_once(good, "/Kids [ 3 0 R ]", "/Kids [       ]"),
                                     "/Count 1\n", "/Count 0\n"));
    add("count-larger-than-tree.pdf", replace_once(good, "/Count 1\n", "/Count 3\n"));
    add("deep-tree.pdf", deep_tree(300));
    {
        // The second page's cross-reference entry points at its image object.
        TarnelLayout layout;
        std::string two = fixture::tarnel_pdf({small_jpeg("p1"), small_jpeg("p2")}, {}, &layout);
        add("page-entry-at-image.pdf",
            entry_moved(two, layout.page_objects[1], layout.image_objects[1]));
    }

    // Pages that do not match the layout, or whose image is broken.
    {
        std::vector<FixturePage> pages = {small_jpeg("fine"), small_jpeg("turned")};
        pages[1].rotate = 45;
        add("one-page-bad-layout.pdf", fixture::tarnel_pdf(pages));
        pages[0].rotate = 45;
        add("all-pages-bad-layout.pdf", fixture::tarnel_pdf(pages));
    }
    {
        FixturePage page = fixture::flate_page(8, 8, 8, true, pattern(64, 3));
        std::string stream = page.stream;
        for (std::size_t i = 2; i < stream.size(); ++i)
            stream[i] = static_cast<char>(stream[i] ^ 0x5A);
        page.stream = stream;
        add("flate-corrupt.pdf", fixture::tarnel_pdf({page}));
        FixturePage cut = fixture::flate_page(8, 8, 8, true, pattern(64, 3));
        cut.stream = cut.stream.substr(0, cut.stream.size() / 2);
        add("flate-cut-short.pdf", fixture::tarnel_pdf({cut}));
        FixturePage three_bits = fixture::flate_page(8, 8, 8, true, pattern(64, 3));
        three_bits.bits = 3;
        add("flate-three-bits.pdf", fixture::tarnel_pdf({three_bits}));
        FixturePage no_width = fixture::flate_page(8, 8, 8, true, pattern(64, 3));
        no_width.width = 0;
        no_width.media_box_width = "8";
        add("flate-zero-width.pdf", fixture::tarnel_pdf({no_width}));
        // Dimensions that promise 1.8 GB of samples from a 64-byte image: no
        // zlib stream that short can hold them.
        add("flate-dimensions-promise-too-much.pdf",
            fixture::tarnel_pdf({fixture::flate_page(20000, 30000, 8, false, pattern(64, 3))}));
    }
    {
        // A stream of 1000 bytes whose "/Length" claims 9999, more than is left.
        std::string jpeg = fake_jpeg(std::string(988, 'L'));
        std::string bytes = fixture::tarnel_pdf({fixture::jpeg_page(4, 3, jpeg)});
        std::string length = "/Length " + std::to_string(jpeg.size()) + " >>";
        add("stream-length-past-end.pdf", replace_once(bytes, length, "/Length 9999 >>"));
    }

    // Outlines and named destinations (they matter only with outline naming).
    {
        // The first item's "/Next" comes back to itself.
        TarnelOptions options;
        options.catalog_extra = "/Outlines {extra:0} 0 R\n";
        options.extra_objects = {
            "<<\n/Type /Outlines\n/First {extra:1} 0 R\n/Count 2\n>>",
            outline_item("(Loop)", "[ {page:0} 0 R /Fit ]", "/Next {extra:1} 0 R\n"),
        };
        add("outline-next-loop.pdf", fixture::tarnel_pdf({small_jpeg("loop")}, options));
        options.extra_objects[1] =
            outline_item("(Parent)", "[ {page:0} 0 R /Fit ]", "/First {extra:1} 0 R\n");
        add("outline-first-loop.pdf", fixture::tarnel_pdf({small_jpeg("loop")}, options));
        options.extra_objects[1] = outline_item("(a/b)", "[ {page:0} 0 R /Fit ]", "");
        add("outline-title-separator.pdf", fixture::tarnel_pdf({small_jpeg("slash")}, options));
        options.extra_objects[1] = outline_item("(Nowhere)", "(missing)", "");
        add("outline-unknown-name.pdf", fixture::tarnel_pdf({small_jpeg("nowhere")}, options));
        options.catalog_extra = "/Outlines {extra:0} 0 R\n/Names << /Dests {extra:2} 0 R >>\n";
        options.extra_objects = {
            "<<\n/Type /Outlines\n/First {extra:1} 0 R\n/Count 1\n>>",
            outline_item("(Named)", "(chap1)", ""),
            "<< /Kids [ {extra:2} 0 R ] >>",
        };
        add("name-tree-kid-loop.pdf", fixture::tarnel_pdf({small_jpeg("tree")}, options));
    }
    return files;
}

// ---- Large claims ---------------------------------------------------------------------

// A document whose root node claims two thousand million pages over one:
// the run must end where the page list ends. Replayed with the corpus.
std::string page_count_two_billion()
{
    TarnelOptions options;
    TarnelLayout layout;
    fixture::PdfWriter w = fixture::tarnel_writer({small_jpeg("many")}, options, layout);
    append_update(w,
                  {{layout.pages_root, "<<\n/Type /Pages\n/Kids [ " +
                                           std::to_string(layout.page_objects[0]) +
                                           " 0 R ]\n/Count 2000000000\n>>"}},
                  layout, layout.xref_offset, layout.size);
    return w.bytes;
}

// Compare instead of write (--check).
bool checking = false;

#ifdef VEXLOR_CORPUS_FAX
// The fax decoder's seeds: the parameter bytes of fuzz_ccitt.cpp (coding,
// columns - 1, rows - 1, flags) and libtiff's coding of a small bitmap, in
// each coding the decoder's tests use, and one of long runs.
std::vector<std::pair<std::string, std::string>> fax_seeds()
{
    auto head = [](int coding, int columns, int rows, int flags) {
        return std::string({static_cast<char>(coding), static_cast<char>((columns - 1) >> 8),
                            static_cast<char>((columns - 1) & 0xFF),
                            static_cast<char>((rows - 1) >> 8), static_cast<char>((rows - 1) & 0xFF),
                            static_cast<char>(flags)});
    };
    const int end_of_block = 4;
    const int end_of_line = 2;
    const int on_bytes = 1;
    const std::string small = fax_fixture::test_bitmap(37, 23);
    const std::string runs = fax_fixture::long_runs_bitmap(2700, 3);
    using fax_fixture::fax_strip;
    return {
        {"seed-group4.fax",
         head(0, 37, 23, end_of_block) + fax_strip(small, 37, 23, COMPRESSION_CCITTFAX4)},
        {"seed-group4-long-runs.fax",
         head(0, 2700, 3, end_of_block) + fax_strip(runs, 2700, 3, COMPRESSION_CCITTFAX4)},
        {"seed-group3-1d.fax", head(1, 37, 23, end_of_line | end_of_block) +
                                   fax_strip(small, 37, 23, COMPRESSION_CCITTFAX3)},
        {"seed-group3-1d-on-bytes.fax",
         head(1, 37, 23, end_of_line | on_bytes | end_of_block) +
             fax_strip(small, 37, 23, COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS)},
        {"seed-group3-2d-damaged-rows.fax",
         head(2 | (3 << 2), 37, 23, end_of_line | (2 << 3)) +
             fax_strip(small, 37, 23, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING)},
        {"seed-group3-2d-on-bytes.fax",
         head(2 | (3 << 2), 37, 23, end_of_line | on_bytes) +
             fax_strip(small, 37, 23, COMPRESSION_CCITTFAX3,
                       GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS)},
        {"seed-modified-huffman.fax",
         head(1, 37, 23, on_bytes) + fax_strip(small, 37, 23, COMPRESSION_CCITTRLE)},
    };
}
#endif

bool put(const std::string& dir, const std::string& name, const std::string& bytes)
{
    std::string path = fixture::join_path(dir, name);
    if (checking) {
        bool ok = false;
        std::string stored = fixture::read_file(path, &ok);
        if (!ok || stored != bytes) {
            std::fprintf(stderr, "make_corpus: %s is not what this tool writes%s\n", path.c_str(),
                         ok ? "" : " (cannot be read)");
            return false;
        }
        return true;
    }
    if (!fixture::write_file(path, bytes)) {
        std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Makes `dir` and its parent when missing.
void make_folder(const std::string& parent, const std::string& dir)
{
    if (checking)
        return;
    fixture::make_dir(parent);
    fixture::make_dir(dir);
}

}  // namespace

// Exit codes: 0 written (or, with --check, every file as this tool writes
// it), 1 a file cannot be written or differs, or the example cannot be
// read, 2 wrong arguments.
int main(int argc, char** argv)
{
    checking = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !checking) {
        std::fprintf(stderr, "usage: make_corpus [--check] SOURCE_DIR\n");
        return 2;
    }
    const std::string source = argv[argc - 1];
    bool ok = false;
    const std::string sample = fixture::read_file(
        fixture::join_path(fixture::join_path(source, "examples"), "sample-book.pdf"), &ok);
    if (!ok) {
        std::fprintf(stderr, "make_corpus: cannot read examples/sample-book.pdf\n");
        return 1;
    }

    const std::vector<std::pair<std::string, std::string>> documents = {
        {"seed-one-jpeg.pdf", one_jpeg_page()},
        {"seed-flate-pages.pdf", flate_pages()},
        {"seed-nested-tree.pdf", nested_tree()},
        {"seed-outline.pdf", outline_document()},
        {"seed-outline-names.pdf", outline_names()},
        {"seed-named-destinations.pdf", named_destinations()},
        {"seed-incremental.pdf", incremental_update()},
        {"seed-sample-book-cut.pdf", sample_book_cut(sample)},
    };
    const std::vector<std::pair<std::string, std::string>> tokens = {
        {"seed-literal.txt", "(Chapter 1)"},
        {"seed-escapes.txt", "(a\\(b\\)c \\101\\12\\\\ \\\nend\\q)"},
        {"seed-nested.txt", "(outer (inner) done)"},
        {"seed-hex.txt", "<48 65 6C 6c 6F>"},
        {"seed-hex-odd.txt", "<486>"},
        {"seed-utf16-hex.txt", "<FEFF30C630B930C8>"},
        {"seed-utf16-surrogates.txt", "<FEFFD83DDE00 0041>"},
        {"seed-utf16-literal.txt", std::string("(\xFE\xFF\x00" "A\x00" "b\\000c)", 12)},
        {"seed-utf16-octal.txt", "(\\376\\377\\000T\\000i)"},
        {"seed-empty-literal.txt", "()"},
        {"seed-empty-hex.txt", "<>"},
        {"seed-long.txt", "(" + std::string(300, 'x') + ")"},
    };
    // Calculator programs: a byte of inputs and outputs (low two bits the
    // inputs less one, the next two the outputs less one), four input
    // bytes, the program's text.
    auto program = [](int inputs, int outputs, const std::string& text) {
        return std::string({static_cast<char>((inputs - 1) | ((outputs - 1) << 2)), '\x40',
                            '\x80', '\xC0', '\xFF'}) + text;
    };
    const std::vector<std::pair<std::string, std::string>> programs = {
        {"seed-cmyk-black.ps", program(1, 4, "{ 0 0 0 4 3 roll }")},
        {"seed-ifelse.ps", program(1, 3, "{ dup 0.5 gt { pop 1 0 0 } { 2 mul dup dup } ifelse }")},
        {"seed-two-inks.ps",
         program(2, 3, "{ 2 copy add 2 div 1 exch sub 3 1 roll 1 exch sub exch 1 exch sub exch "
                       "3 2 roll }")},
        {"seed-every-operator.ps",
         program(4, 1, "{ abs add 3 atan ceiling cos cvi cvr 2 div 2 exp floor 7 idiv 2 add ln "
                       "log 3 mod 2 mul neg round sin sqrt 1 sub truncate dup 1 bitshift "
                       "3 and 5 or 6 xor not dup eq true and false or { 1 } { 0 } ifelse "
                       "1 ne { 1 } if 1 copy 0 index 2 1 roll exch pop 0 ge 1 gt 2 le 3 lt "
                       "{ 1 } { 0 } ifelse % a comment\n .5 -1. 1e-3 pop pop }")},
        {"seed-overflow.ps", program(1, 1, "{ dup dup dup dup dup dup dup dup dup dup dup "
                                               "dup dup dup dup dup dup dup dup dup 20 copy "
                                               "40 copy }")},
        {"seed-unclosed.ps", program(1, 1, "{ 1 { 2 } { 3 } ifelse")},
    };
    const std::vector<std::pair<std::string, std::string>> streams = {
        {"seed-empty.z", zlib_compress("")},
        {"seed-one-byte.z", zlib_compress("A")},
        {"seed-pattern.z", zlib_compress(pattern(4000, 7))},
        {"seed-stored.z", zlib_compress(pattern(300, 13), 0)},
        {"seed-rows.z", zlib_compress(std::string(512, '\0') + pattern(512, 1), 9)},
        {"seed-dictionary.z", zlib_with_dictionary("dictionary words", "words dictionary")},
        {"seed-cut-short.z", zlib_compress(pattern(1000, 5)).substr(0, 40)},
        {"seed-two-streams.z", zlib_compress("first") + zlib_compress("second")},
    };

    // Image layouts for the image writers' target: depth selector (0..5 for
    // 1, 2, 4, 8, 3, 16 bits), gray (odd) or RGB, width, height, then the
    // samples, whole, short or missing.
    auto layout = [](int depth, int gray, int width, int height, const std::string& samples) {
        return std::string({static_cast<char>(depth), static_cast<char>(gray),
                            static_cast<char>(width), static_cast<char>(height)}) + samples;
    };
    const std::vector<std::pair<std::string, std::string>> images = {
        {"seed-gray8.img", layout(3, 1, 17, 3, pattern(51, 11))},
        {"seed-rgb8-short.img", layout(3, 0, 5, 3, pattern(40, 12))},
        {"seed-gray1.img", layout(0, 1, 9, 2, pattern(4, 13))},
        {"seed-gray2.img", layout(1, 1, 5, 2, pattern(4, 14))},
        {"seed-gray4.img", layout(2, 1, 3, 3, pattern(6, 15))},
        {"seed-rgb1.img", layout(0, 0, 8, 2, pattern(6, 16))},
        {"seed-rgb4-wide.img", layout(2, 0, 200, 2, pattern(600, 17))},
        {"seed-no-samples.img", layout(3, 1, 4, 4, "")},
        {"seed-depth-3.img", layout(4, 1, 4, 4, pattern(16, 18))},
        {"seed-no-width.img", layout(3, 0, 0, 4, pattern(16, 19))},
        {"seed-gray16.img", layout(5, 1, 5, 3, pattern(30, 23))},
        {"seed-rgb16-short.img", layout(5, 0, 4, 2, pattern(40, 29))},
        // With an alpha plane (2), a profile (4), or both.
        {"seed-gray8-alpha.img", layout(3, 1 | 2, 6, 3, pattern(18, 31))},
        {"seed-rgb4-alpha-profile.img", layout(2, 2 | 4, 5, 2, pattern(16, 37))},
        {"seed-gray1-profile.img", layout(0, 1 | 4, 9, 2, pattern(4, 41))},
        {"seed-gray16-alpha.img", layout(5, 1 | 2, 3, 2, pattern(12, 43))},
    };

    const std::vector<std::pair<std::string, std::string>> general_documents = {
        {"seed-kinds.pdf", general_kinds()},
        {"seed-several-images.pdf", general_several_images()},
        {"seed-fallback.pdf", general_fallback()},
        {"seed-masks.pdf", general_masks()},
    };

    // Decoded content for the content scanner: every kind of token it
    // skips, the operators it tells, inline images ended each way.
    const std::vector<std::pair<std::string, std::string>> contents = {
        {"seed-draws.txt", "q 144 0 0 72 0 0 cm /Im#30 Do Q\nq 1 0 0 1 5 5 cm /Fm1 Do Q\n"},
        {"seed-skipped.txt",
         "BT /F1 12 Tf (a \\) (nested) Do) Tj <48656C6C6F> Tj [(x) -250 /N Do] TJ ET\n"
         "/P << /MCID 0 /D [1 2 <<>>] >> BDC % /Im0 Do\nEMC true false null 1.5 -.5 +3 Do\n"},
        {"seed-inline.txt",
         "BI /W 4 /H 1 /BPC 8 /CS /G ID \x01 EI \x02\nEI Q\n"
         "BI /W 2 /H 2 /CS [/I /RGB 1 <000000FFFFFF>] /BPC 1 ID \xC0\x80 EI\n"
         "BI /W 3 /H 1 /F /AHx /CS /RGB /BPC 8 ID 00FF00 FF0000 0000FF> EI\n"
         "BI /W 9 /H 9 /F [/A85 /Fl] ID abc~> EI\nBI /W 1 /H 1 /L 2 ID xy EI\n"
         "BI /IM true /W 8 /H 1 ID \xFF EI BI /W 1 ID never ended"},
        {"seed-nested.txt", [] {
             std::string text;
             for (int i = 0; i < 300; ++i)
                 text += "q ";
             text += "2 0 0 2 0 0 cm /Im0 Do ";
             for (int i = 0; i < 300; ++i)
                 text += "Q\n";
             return text;
         }()},
    };

    const std::string fuzz = fixture::join_path(source, "fuzz");
    const std::string corpus = fixture::join_path(fuzz, "corpus");
    if (!checking)
        fixture::make_dir(corpus);
    bool written = true;
    for (const char* target :
         {"extract", "xref", "page_tree", "outlines", "named_destinations", "locator", "scanner"}) {
        std::string dir = fixture::join_path(corpus, target);
        make_folder(corpus, dir);
        for (const auto& document : documents)
            written = put(dir, document.first, document.second) && written;
        if (std::strcmp(target, "extract") == 0)
            written = put(dir, "page-count-two-billion.pdf", page_count_two_billion()) && written;
    }
    {
        std::string dir = fixture::join_path(corpus, "text_string");
        make_folder(corpus, dir);
        for (const auto& token : tokens)
            written = put(dir, token.first, token.second) && written;
    }
    {
        std::string dir = fixture::join_path(corpus, "calculator");
        make_folder(corpus, dir);
        for (const auto& text : programs)
            written = put(dir, text.first, text.second) && written;
    }
    {
        std::string dir = fixture::join_path(corpus, "inflate");
        make_folder(corpus, dir);
        for (const auto& stream : streams)
            written = put(dir, stream.first, stream.second) && written;
    }
    {
        std::string dir = fixture::join_path(corpus, "general_pages");
        make_folder(corpus, dir);
        for (const auto& document : general_documents)
            written = put(dir, document.first, document.second) && written;
    }
#ifdef VEXLOR_CORPUS_FAX
    {
        std::string dir = fixture::join_path(corpus, "ccitt");
        make_folder(corpus, dir);
        for (const auto& seed : fax_seeds())
            written = put(dir, seed.first, seed.second) && written;
    }
    {
        // The JBIG2 feed's: the image's size, the globals' length, the
        // globals and the stream.
        std::string dir = fixture::join_path(corpus, "jbig2");
        make_folder(corpus, dir);
        for (const jbig2_fixture::Sample& image : jbig2_fixture::region_samples()) {
            std::string head = jbig2_fixture::be16(static_cast<uint32_t>(image.width - 1)) +
                               jbig2_fixture::be16(static_cast<uint32_t>(image.height - 1)) +
                               jbig2_fixture::be16(static_cast<uint32_t>(image.globals.size()));
            written = put(dir, image.name, head + image.globals + image.stream) && written;
        }
    }
#endif
    {
        std::string dir = fixture::join_path(corpus, "content");
        make_folder(corpus, dir);
        for (const auto& content : contents)
            written = put(dir, content.first, content.second) && written;
    }
    {
        std::string dir = fixture::join_path(corpus, "image_writers");
        make_folder(corpus, dir);
        for (const auto& image : images)
            written = put(dir, image.first, image.second) && written;
    }

    const std::string tests = fixture::join_path(source, "tests");
    const std::string fixtures = fixture::join_path(tests, "fixtures");
    const std::string bad = fixture::join_path(fixtures, "bad");
    make_folder(fixtures, bad);
    for (const BadFile& file : bad_files(sample))
        written = put(bad, file.name, file.bytes) && written;
    return written ? 0 : 1;
}
