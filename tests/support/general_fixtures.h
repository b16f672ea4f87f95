// Fixtures of the general reader's tests: small PDFs of any layout, written
// from a few lines, and a helper that takes one image all the way through
// the reader.
#ifndef VEXLOR_TESTS_SUPPORT_GENERAL_FIXTURES_H
#define VEXLOR_TESTS_SUPPORT_GENERAL_FIXTURES_H

#include "general/general_reader.h"
#include "tests/support/pdf_builder.h"

#include <zlib.h>

#include <string>
#include <vector>

namespace general_fixture {

// The start of the tests' picture-making Python scripts (after their
// imports, which take sys): `out` the folder of the first argument, and
// three 37 x 23 pictures of one pattern the tests recompute: `gray` (L),
// `rgb` (RGB) and `bw` (1-bit, from the gray one).
const char PILLOW_PICTURES[] = R"(from PIL import Image
out = sys.argv[1]
w, h = 37, 23
def pattern(x, y): return ((x * 7 + y * 11) % 256)
gray = Image.new('L', (w, h)); gray.putdata([pattern(x, y) for y in range(h) for x in range(w)])
rgb = Image.new('RGB', (w, h)); rgb.putdata([(pattern(x, y), x * 6, y * 11) for y in range(h) for x in range(w)])
bw = gray.point(lambda v: 255 if v > 128 else 0).convert('1', dither=Image.NONE)
)";

// "<< dict /Length N >>\nstream\n" data "\nendstream".
inline std::string stream_body(const std::string& dict, const std::string& data)
{
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

inline std::string zlib_compress(const std::string& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

// A whole document of the given objects (1 must be the catalog) with a
// classic cross-reference table.
inline std::string document(const std::vector<fixture::ObjectBody>& objects,
                            const std::string& trailer_extra = "")
{
    fixture::PdfWriter w;
    fixture::pdf_raw(w, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    int size = 1;
    for (const fixture::ObjectBody& object : objects) {
        fixture::pdf_object(w, object.number, object.body);
        if (object.number + 1 > size)
            size = object.number + 1;
    }
    long xref = fixture::pdf_xref(w, {fixture::xref_from_offsets(w, 0, size)});
    fixture::pdf_trailer(w, "/Size " + std::to_string(size) + " /Root 1 0 R" + trailer_extra,
                         xref);
    return w.bytes;
}

// One page (object 3, media box 612 x 792) with content `content` (object
// 4) and resources `resources` (a dictionary's inside), then `more`
// objects (numbered from 5 by the caller).
inline std::string one_page(const std::string& content, const std::string& resources,
                            std::vector<fixture::ObjectBody> more = {},
                            const std::string& catalog_extra = "")
{
    std::vector<fixture::ObjectBody> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + resources +
                " >> /Contents 4 0 R >>"},
        {4, stream_body("", content)},
    };
    objects.insert(objects.end(), more.begin(), more.end());
    return document(objects);
}

// A page that draws one image (object 5, `dict` and `data`) over
// `width` x `height` points: at 72 samples an inch when they are its size.
inline std::string image_page(const std::string& dict, const std::string& data, double width,
                              double height, std::vector<fixture::ObjectBody> more = {})
{
    std::string content = "q " + std::to_string(width) + " 0 0 " + std::to_string(height) +
                          " 0 0 cm /Im0 Do Q";
    more.insert(more.begin(), {5, stream_body("/Type /XObject /Subtype /Image " + dict, data)});
    return one_page(content, "/XObject << /Im0 5 0 R >>", more);
}

// The steps of the reader for the first image of the first page of a
// document in memory. `stage` tells which step answered `code`: 0 open,
// 1 page, 2 fetch, 3 convert (the picture is filled then).
struct Through {
    int code = 0;
    int stage = 0;
    GeneralImage facts;
    GeneralError error;
};

inline Through through(const std::string& pdf, GeneralPicture& picture,
                       const char* password = nullptr)
{
    Through result;
    picture = GeneralPicture();
    GeneralDocument* document = nullptr;
    result.code = general_open_memory(reinterpret_cast<const unsigned char*>(pdf.data()),
                                      pdf.size(), password, document, result.error);
    if (result.code != GENERAL_OK)
        return result;
    GeneralPage page;
    result.stage = 1;
    result.code = general_read_page(*document, 0, page, result.error);
    if (result.code == GENERAL_OK && page.count == 0)
        result.code = GENERAL_NO_SUCH_PAGE;
    if (result.code == GENERAL_OK) {
        result.facts = page.images[0];
        GeneralImageData data;
        result.stage = 2;
        result.code = general_fetch_image(*document, page, 0, data, result.error);
        if (result.code == GENERAL_OK) {
            result.stage = 3;
            result.code = general_convert_image(data, picture, result.error);
        }
        general_free_image_data(data);
    }
    general_free_page(page);
    general_close(document);
    return result;
}

inline std::string picture_bytes(const GeneralPicture& picture)
{
    return std::string(reinterpret_cast<const char*>(picture.bytes), picture.size);
}

}  // namespace general_fixture

#endif
