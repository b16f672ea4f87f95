// The general reader's content walk through the command line: inline
// images of each depth and colour space (abbreviated, named through the
// resources, behind filters, with "EI" inside their data), annotations'
// appearances (hidden ones left out, /AS choosing the state), an image
// drawn several times, one content shared by ten pages with two sets of
// resources, q nested past the saved states kept, the file's budgets of
// operators and of bytes decoded, --unique beside inline images, and a
// page tree too deep to walk followed by a good file. Each
// file written is read back and held against the samples that went in.
#include "tests/support/cli_run.h"
#include "tests/support/json_output.h"
#include "tests/support/test_files.h"
#ifdef VEXLOR_HAVE_GENERAL
#include "tests/support/decoded_image.h"
#include "tests/support/general_fixtures.h"
#endif

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <string>
#include <vector>

#ifdef VEXLOR_HAVE_GENERAL

namespace {

using general_fixture::stream_body;
using general_fixture::zlib_compress;

// RGB of 8-bit gray samples.
std::string gray_rgb(const std::string& gray)
{
    std::string rgb;
    // A plain char may be signed, but append copies the byte as it is, so 0x80 comes out as 80 80
    // 80 and needs no cast.
    for (char v : gray)
        rgb.append(3, v);
    return rgb;
}

// RGB of 1-bit rows (`width` pixels a row, rows padded to a byte): 0 black.
std::string bits_rgb(const std::string& rows, int width, int height)
{
    std::string rgb;
    // Rounded up to whole bytes: 10 pixels give (10 + 7) / 8 = 2 bytes a row, the last 6 bits of
    // which are padding that the loop never reads.
    int row_bytes = (width + 7) / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel sits in the highest bit. In 0xA5 (1010 0101) x = 0 shifts by 7
            // and gives white, and x = 1 shifts by 6 and gives black. `rows` must hold at least
            // height * row_bytes bytes, since the index isn't checked.
            unsigned char byte = static_cast<unsigned char>(rows[static_cast<size_t>(y * row_bytes + x / 8)]);
            rgb.append(3, ((byte >> (7 - x % 8)) & 1) != 0 ? '\xFF' : '\x00');
        }
    return rgb;
}

// One page (object 3) of `content` with `resources` and `page_extra` in
// its dictionary, then `more` objects (from 5).
std::string page_pdf(const std::string& content, const std::string& resources,
                     std::vector<fixture::ObjectBody> more = {}, const std::string& page_extra = "")
{
    // Numbers 1 to 4 are taken here, and `resources` and `more` refer to each other by number, so
    // the two arguments have to be written together: a row naming "5 0 R" must also pass an object
    // 5.
    std::vector<fixture::ObjectBody> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + resources +
                " >> /Contents 4 0 R " + page_extra + " >>"},
        {4, stream_body("", content)},
    };
    objects.insert(objects.end(), more.begin(), more.end());
    return general_fixture::document(objects);
}

// A page drawing one inline image of `dict` and `data` over 36 x 24 points.
std::string inline_pdf(const std::string& dict, const std::string& data,
                       const std::string& resources = "")
{
    // The matrix fixes the resolution the rows expect: W pixels over 36 points are 2 * W ppi and H
    // pixels over 24 points are 3 * H, so a 10 x 2 image gives 20 and 6. One space after ID ends
    // the operator and the data then stands raw. It may hold " EI Q " itself, where only the 6
    // bytes that /W 6 /H 1 /BPC 8 call for tell the reader where the image stops.
    return page_pdf("q 36 0 0 24 0 0 cm\nBI " + dict + " ID " + data + " EI\nQ", resources);
}

// An image XObject with one byte a pixel, so `samples` must be width * height bytes long. Rows
// tell images apart by these letters: "AB" read back is gray 0x41 and 0x42.
std::string gray_image(int width, int height, const std::string& samples)
{
    return stream_body("/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                           " /Height " + std::to_string(height) +
                           " /ColorSpace /DeviceGray /BitsPerComponent 8",
                       samples);
}

// `dict` supplies the /BBox, and the /Resources where the content names an image, since those
// names are looked up in the form's own dictionary first.
std::string form(const std::string& dict, const std::string& content)
{
    return stream_body("/Type /XObject /Subtype /Form " + dict, content);
}

// An annotation (object 6) whose appearances are `ap`, with `extra`.
fixture::ObjectBody annotation(const std::string& ap, const std::string& extra)
{
    // The number is fixed, so a row can use this once and must name 6 in the page's /Annots.
    // `extra` carries what decides whether and how it is drawn, such as /F 2 (the hidden flag) or
    // /AS /Off.
    return {6, "<< /Type /Annot /Subtype /Stamp /Rect [100 100 172 136] /AP " + ap + " " +
                   extra + " >>"};
}

// An appearance (a form over a 10 x 10 box, scaled by its /Matrix to
// 20 x 20, which the /Rect of 72 x 36 points then maps onto) drawing the
// image `image` over the whole box.
std::string appearance(int image)
{
    // The box becomes 20 x 20 through the matrix, then scales by 3.6 and 1.8 onto the 72 x 36
    // /Rect, so a 2 x 1 image comes out at 2 ppi both ways. A reader that fitted the bare 10 x 10
    // box but still applied the matrix would draw it over 144 x 72 points and tell 1 ppi.
    return form("/BBox [0 0 10 10] /Matrix [2 0 0 2 0 0] /Resources << /XObject << /Im0 " +
                    std::to_string(image) + " 0 R >> >>",
                "q 10 0 0 10 0 0 cm /Im0 Do Q");
}

// `data` compressed at zlib's fastest level (the large contents of the
// budget rows).
std::string fast_compress(const std::string& data)
{
    // The worst case for this input, so that compress2 has room even if the data does not shrink.
    // `size` goes in as the room there is and comes back as the bytes written.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
              reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 1);
    // Drops the unused tail, which would otherwise follow the compressed data into the PDF stream
    // as zero bytes.
    out.resize(size);
    return out;
}

// A run of `count` operators that draw nothing.
std::string idle_operators(long long count)
{
    std::string text;
    // Each operator is two bytes, "n" and a space, so 30 million of them take 60 MB. Reserving
    // once avoids copying the text again and again as it grows.
    text.reserve(static_cast<size_t>(count) * 2);
    for (long long i = 0; i < count; ++i)
        text += "n ";
    return text;
}

// A page tree `levels` deep above one page that draws a 2 x 1 image.
std::string deep_tree_pdf(int levels)
{
    // The numbers run down the tree: catalog 1, tree nodes 2 to levels + 1, then the page, its
    // image and its content. With 30000 levels those last three are 30002, 30003 and 30004.
    std::vector<fixture::ObjectBody> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    for (int i = 0; i < levels; ++i) {
        int number = 2 + i;
        // The root of the tree, object 2, has no parent. Every other node points back to the
        // number before its own, so the chain agrees in both directions.
        std::string parent = i == 0 ? "" : " /Parent " + std::to_string(number - 1) + " 0 R";
        // /Count is 1 at every level because it counts the pages below a node, not its children.
        // The tree is well formed and only its depth is out of the ordinary.
        objects.push_back({number, "<< /Type /Pages /Kids [" + std::to_string(number + 1) +
                                       " 0 R] /Count 1" + parent + " >>"});
    }
    int leaf = 2 + levels;
    objects.push_back({leaf, "<< /Type /Page /Parent " + std::to_string(leaf - 1) +
                                 " 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 " +
                                 std::to_string(leaf + 1) + " 0 R >> >> /Contents " +
                                 std::to_string(leaf + 2) + " 0 R >>"});
    objects.push_back({leaf + 1, gray_image(2, 1, "AB")});
    objects.push_back({leaf + 2, stream_body("", "q 2 0 0 1 0 0 cm /Im0 Do Q")});
    return general_fixture::document(objects);
}

using fixture::json_lines;

// A file a row expects written, with what its JSON line tells.
struct Written {
    int page;
    // Relative to the row's folder. The reader's names are the input's stem and the page, with the
    // image's position on the page added when it holds more than one, as in r-1-2.png.
    std::string name;
    int width;
    int height;
    // Three bytes a pixel without row padding, so width * height * 3 bytes. Gray images are
    // compared in this form too, each sample repeated three times.
    std::string rgb;      // its pixels as 8-bit RGB
    bool inline_image;
    bool annotation;
    // How often the page draws the image, counting draws through forms: the row with two direct
    // draws and one through a form expects 3 and a single file.
    int drawn;
    // Pixels * 72 / points drawn. For an image drawn at several sizes it is the first draw that
    // counts: in the row of three draws the 2 x 1 image covers 2 x 1, 1 x 1 and 4 x 4 points,
    // which would be 72 x 72, 144 x 72 and 36 x 18 ppi, and 72 x 72 is expected.
    double x_ppi;
    double y_ppi;
};

// A page a row expects told without a file: its JSON outcome ("failed",
// or "empty" for a page that draws no image) and its code (0: none).
struct Failed {
    int page;
    // Must equal the line's "outcome" exactly. The --unique row also uses "same" here, for an
    // image that was written for an earlier page.
    const char* outcome;
    // With 0 the line's code is not compared at all.
    int code;
};

// A file of a run: its stem and bytes.
struct Input {
    // Names the input file and begins the names of its outputs, so two inputs of one row need
    // different stems.
    std::string stem;
    std::string pdf;
};

// One run of the program. Fields from file_failure on have defaults, so a row without a refused
// file or extra options can end at its exit code.
struct Row {
    const char* what;
    std::vector<Input> inputs;
    // Has to be the full list: the PNGs in the folder are counted against it, so a file too many
    // fails the row as surely as one missing.
    std::vector<Written> written;
    std::vector<Failed> failed;
    int exit_code;
    // While this is null, file_code and file_reason are not looked at. Once it is set, file_reason
    // must be set too, as it is searched for as a C string.
    const char* file_failure = nullptr;  // a file refused: its stem
    int file_code = 0;
    const char* file_reason = nullptr;
    std::vector<std::string> options = {};  // before the usual ones
};

class CliGeneralContent : public ::testing::Test {
protected:
    void SetUp() override { dir = fixture::make_scratch_dir("cli-general-content"); }
    // Runs even when an ASSERT leaves the test early, so the folder is removed after a failure as
    // well.
    void TearDown() override { fixture::remove_tree(dir); }
    std::string dir;
};

TEST_F(CliGeneralContent, InlineImagesAnnotationsAndSharedContentGiveWhatWentIn)
{
    // Binary samples are given with their length, here and in the rows, because a string built
    // from the literal alone would end at the first zero byte. This one would be empty.
    const std::string gray6("\x00\x80\xFF\x10\x20\x30", 6);
    // Two pixels: no ink at all, which is white, and 00 FF FF 80. In the second, full magenta and
    // yellow take green and blue to 0 and black 0x80 leaves 255 - 128 = 127 of red, hence the 7F
    // 00 00 expected below.
    const std::string cmyk("\x00\x00\x00\x00\x00\xFF\xFF\x80", 8);
    const std::string white_dark_red("\xFF\xFF\xFF\x7F\x00\x00", 6);
    const std::string red_blue("\xFF\x00\x00\x00\x80\xFF", 6);
    const std::string binary_zlib = zlib_compress(gray6);

    // The 10 pages of one content stream: pages 1-5 share indirect
    // resources naming image A "/Im0", pages 6-10 have their own naming B.
    std::vector<fixture::ObjectBody> shared = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {4, stream_body("", "q 2 0 0 1 0 0 cm /Im0 Do Q")},
        {5, "<< /XObject << /Im0 6 0 R >> >>"},
        {6, gray_image(2, 1, "AA")},
        {7, gray_image(2, 1, "BB")},
    };
    std::string kids;
    for (int i = 0; i < 10; ++i) {
        int number = 10 + i;
        // The content and the name /Im0 are the same on every page and only the object behind the
        // name differs. A result remembered by content alone would give pages 6 to 10 the samples
        // "AA" in place of "BB".
        std::string resources = i < 5 ? "5 0 R" : "<< /XObject << /Im0 7 0 R >> >>";
        shared.push_back({number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                  "/Resources " + resources + " /Contents 4 0 R >>"});
        kids += std::to_string(number) + " 0 R ";
    }
    // Added last because /Kids is complete only after the loop. The objects of the list need not
    // be in number order.
    shared.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count 10 >>"});
    std::vector<Written> shared_written;
    for (int i = 0; i < 10; ++i) {
        char name[32];
        // The page number is padded to the width of the file's page count: ten pages give
        // shared-01.png to shared-10.png, where a file of one page gives r-1.png.
        std::snprintf(name, sizeof name, "shared-%02d.png", i + 1);
        shared_written.push_back(
            {i + 1, name, 2, 1, gray_rgb(i < 5 ? "AA" : "BB"), false, false, 1, 72, 72});
    }

    // q nested 5000 deep, past the states kept, inside a q and cm of its
    // own: the outermost states are the ones kept, so that the last Q
    // restores the page's own space and the image is placed by what
    // follows alone.
    std::string nested = "q 9 0 0 9 0 0 cm ";
    for (int i = 0; i < 5000; ++i)
        nested += "q ";
    // Set at the deepest level, so it must be gone once the Qs below have run. There are 5001 of
    // each operator in all, counting the outer pair, and they balance only if the states not kept
    // are still counted.
    nested += "5 0 0 5 0 0 cm ";
    for (int i = 0; i < 5000; ++i)
        nested += "Q ";
    // With the page's own space back, 3 x 2 pixels over 36 x 24 points are 6 ppi. If the scale of
    // 9 were left in force the image would cover 324 x 216 points and tell about 0.67.
    nested += "Q 36 0 0 24 0 0 cm /Im0 Do";

    // The budget: pages 1 and 2 each read 30 million operators of their
    // own, so page 2 passes the file's 50 million, and page 3 too; page
    // 4 shares page 1's content, read already, and is listed.
    const long long half_budget = 30000000;
    // The draw stands after the idle operators, so the image is found only if the whole content is
    // read. Each stream decodes to about 60 MB, 120 MB for both, which stays under the budget of
    // bytes and leaves the operator budget as the one passed.
    const std::string spent_1 = fast_compress(idle_operators(half_budget) + "q 2 0 0 1 0 0 cm /A Do Q");
    const std::string spent_2 = fast_compress(idle_operators(half_budget) + "q 2 0 0 1 0 0 cm /B Do Q");
    std::string budget = general_fixture::document({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 10 0 R "
            "/Contents 7 0 R >>"},
        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 10 0 R "
            "/Contents 8 0 R >>"},
        {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 10 0 R "
            "/Contents 9 0 R >>"},
        {6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 10 0 R "
            "/Contents 7 0 R >>"},
        {7, stream_body("/Filter /FlateDecode", spent_1)},
        {8, stream_body("/Filter /FlateDecode", spent_2)},
        {9, stream_body("", "q 2 0 0 1 0 0 cm /A Do Q")},
        {10, "<< /XObject << /A 11 0 R /B 12 0 R >> >>"},
        {11, gray_image(2, 1, "AA")},
        {12, gray_image(2, 1, "BB")},
    });

    // The budget in bytes: nine pages of 60 million bytes of white space
    // each (in streams of their own) pass the 512 MiB on page 9, and page
    // 10 fails without being decoded.
    const std::string blank = fast_compress(std::string(60000000, ' ') + "q 2 0 0 1 0 0 cm /A Do Q");
    // White space holds no operators, so this file can pass only the budget of bytes. Eight pages
    // decode 480,000,000 bytes, under the 536,870,912 of 512 MiB, and the ninth brings them to
    // 540,000,000.
    std::vector<fixture::ObjectBody> decoded = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {3, "<< /XObject << /A 4 0 R >> >>"},
        {4, gray_image(2, 1, "AA")},
    };
    std::string decoded_kids;
    for (int i = 0; i < 10; ++i) {
        // Pages take the even numbers 10 to 28 and their contents the odd ones after them. Were
        // the nine equal streams one object, a content read once would be reused, as in the row
        // above, and the budget would not be reached.
        int number = 10 + 2 * i;
        decoded.push_back({number, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                   "/Resources 3 0 R /Contents " +
                                       std::to_string(number + 1) + " 0 R >>"});
        // The last page's content is tiny and unfiltered, so its failure can come only from the
        // budget already spent.
        decoded.push_back({number + 1, i < 9 ? stream_body("/Filter /FlateDecode", blank)
                                             : stream_body("", "q 2 0 0 1 0 0 cm /A Do Q")});
        decoded_kids += std::to_string(number) + " 0 R ";
    }
    decoded.push_back({2, "<< /Type /Pages /Kids [" + decoded_kids + "] /Count 10 >>"});
    std::vector<Written> decoded_written;
    // Only the eight pages before the budget is passed give a file. Pages 9 and 10 are expected as
    // failed in the row itself.
    for (int i = 0; i < 8; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "r-%02d.png", i + 1);
        decoded_written.push_back({i + 1, name, 2, 1, gray_rgb("AA"), false, false, 1, 72, 72});
    }

    // Samples of fewer bits are stretched to the full range: 0x1B is 00 01 10 11, so 2-bit gray
    // gives 00 55 AA FF, and 4-bit 0x05 gives 00 55. In the Indexed row the same byte picks
    // entries 0 to 3 of a palette that ends at 2, and index 3 is expected to take the last colour,
    // blue. In the NoView annotation /F 36 is 32 (NoView) + 4 (Print).
    const std::vector<Row> rows = {
        {"inline 1-bit gray, abbreviated",
         {{"r", inline_pdf("/W 10 /H 2 /BPC 1 /CS /G", std::string("\xA5\xFF\x0F\x40", 4))}},
         {{1, "r-1.png", 10, 2, bits_rgb(std::string("\xA5\xFF\x0F\x40", 4), 10, 2), true, false,
           1, 20, 6}},
         {}, 0},
        {"inline 2-bit gray",
         {{"r", inline_pdf("/W 4 /H 2 /BPC 2 /CS /DeviceGray", std::string("\x1B\xE4", 2))}},
         {{1, "r-1.png", 4, 2, gray_rgb(std::string("\x00\x55\xAA\xFF\xFF\xAA\x55\x00", 8)), true,
           false, 1, 8, 6}},
         {}, 0},
        {"inline 4-bit gray",
         {{"r", inline_pdf("/W 4 /H 1 /BPC 4 /CS /G", std::string("\x05\xAF", 2))}},
         {{1, "r-1.png", 4, 1, gray_rgb(std::string("\x00\x55\xAA\xFF", 4)), true, false, 1, 8,
           3}},
         {}, 0},
        {"inline 8-bit gray, full key names",
         {{"r", inline_pdf("/Width 3 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                           gray6)}},
         {{1, "r-1.png", 3, 2, gray_rgb(gray6), true, false, 1, 6, 6}},
         {}, 0},
        {"inline 16-bit gray, kept in the PNG (read back through its high byte)",
         {{"r", inline_pdf("/W 2 /H 1 /BPC 16 /CS /G", std::string("\x12\x34\xFF\xFF", 4))}},
         {{1, "r-1.png", 2, 1, gray_rgb(std::string("\x12\xFF", 2)), true, false, 1, 4, 3}},
         {}, 0},
        {"inline 8-bit RGB",
         {{"r", inline_pdf("/W 2 /H 1 /BPC 8 /CS /RGB", red_blue)}},
         {{1, "r-1.png", 2, 1, red_blue, true, false, 1, 4, 3}},
         {}, 0},
        {"inline 8-bit CMYK, by the plain formula",
         {{"r", inline_pdf("/W 2 /H 1 /BPC 8 /CS /CMYK", cmyk)}},
         {{1, "r-1.png", 2, 1, white_dark_red, true, false, 1, 4, 3}},
         {}, 0},
        {"inline 2-bit Indexed, abbreviated, its palette a hex string",
         {{"r", inline_pdf("/W 4 /H 1 /BPC 2 /CS [/I /RGB 2 <FF000000FF000000FF>]",
                           std::string("\x1B", 1))}},
         {{1, "r-1.png", 4, 1, std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\xFF", 12),
           true, false, 1, 8, 3}},
         {}, 0},
        {"inline image mask",
         {{"r", inline_pdf("/W 8 /H 1 /IM true", std::string("\x0F", 1))}},
         {{1, "r-1.png", 8, 1, bits_rgb(std::string("\x0F", 1), 8, 1), true, false, 1, 16, 3}},
         {}, 0},
        {"inline image of a colour space named in the resources",
         {{"r", inline_pdf("/W 2 /H 1 /BPC 8 /CS /Pal", std::string("\x01\x00", 2),
                           "/ColorSpace << /Pal [/Indexed /DeviceRGB 1 <00FF00FF00FF>] >>")}},
         {{1, "r-1.png", 2, 1, std::string("\xFF\x00\xFF\x00\xFF\x00", 6), true, false, 1, 4, 3}},
         {}, 0},
        {"inline image behind Flate, binary data",
         {{"r", inline_pdf("/W 3 /H 2 /BPC 8 /CS /G /F /Fl", binary_zlib)}},
         {{1, "r-1.png", 3, 2, gray_rgb(gray6), true, false, 1, 6, 6}},
         {}, 0},
        {"inline image behind ASCIIHex then Flate",
         {{"r", inline_pdf("/W 3 /H 2 /BPC 8 /CS /G /F [/AHx /Fl]",
                           [&] {
                               std::string hex;
                               const char* digits = "0123456789ABCDEF";
                               // Two digits a byte, high half first: 0x9C becomes "9C". Encoding
                               // the zlib stream of the row before means /AHx has to be undone
                               // first, then /Fl, in the order of the filter array.
                               for (char c : binary_zlib) {
                                   hex += digits[(static_cast<unsigned char>(c) >> 4) & 15];
                                   hex += digits[static_cast<unsigned char>(c) & 15];
                               }
                               // The ">" is the end mark of ASCIIHex data.
                               return hex + ">";
                           }())}},
         {{1, "r-1.png", 3, 2, gray_rgb(gray6), true, false, 1, 6, 6}},
         {}, 0},
        {"inline image whose data holds \" EI \"",
         {{"r", inline_pdf("/W 6 /H 1 /BPC 8 /CS /G", " EI Q ")}},
         {{1, "r-1.png", 6, 1, gray_rgb(" EI Q "), true, false, 1, 12, 3}},
         {}, 0},
        {"inline images among image XObjects, in drawing order, each its own image",
         {{"r", page_pdf("q 2 0 0 1 0 0 cm /Im0 Do Q\n"
                         "q 1 0 0 1 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID x EI Q\n"
                         "q 1 0 0 1 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID x EI Q",
                         "/XObject << /Im0 5 0 R >>", {{5, gray_image(2, 1, "AB")}})}},
         {{1, "r-1-1.png", 2, 1, gray_rgb("AB"), false, false, 1, 72, 72},
          {1, "r-1-2.png", 1, 1, gray_rgb("x"), true, false, 1, 72, 72},
          {1, "r-1-3.png", 1, 1, gray_rgb("x"), true, false, 1, 72, 72}},
         {}, 0},
        {"a soft mask's group form drawn through gs: its image is the page's",
         {{"r", page_pdf("q 36 0 0 24 0 0 cm /G0 gs Q\nq 2 0 0 1 0 0 cm /Im0 Do Q",
                         "/ExtGState << /G0 << /Type /ExtGState /SMask << /Type /Mask /S "
                         "/Luminosity /G 6 0 R >> >> >> /XObject << /Im0 5 0 R >>",
                         {{5, gray_image(2, 1, "AB")},
                          {6, form("/BBox [0 0 1 1] /Group << /S /Transparency >> "
                                   "/Resources << /XObject << /M 7 0 R >> >>",
                                   "/M Do")},
                          {7, gray_image(1, 1, "m")}})}},
         {{1, "r-1-1.png", 1, 1, gray_rgb("m"), false, false, 1, 2, 3},
          {1, "r-1-2.png", 2, 1, gray_rgb("AB"), false, false, 1, 72, 72}},
         {}, 0},
        {"an annotation's appearance, placed on its /Rect",
         {{"r", page_pdf("", "", {{5, gray_image(2, 1, "AB")}, annotation("<< /N 7 0 R >>", ""),
                                  {7, appearance(5)}},
                         "/Annots [6 0 R]")}},
         {{1, "r-1.png", 2, 1, gray_rgb("AB"), false, true, 1, 2, 2}},
         {}, 0},
        {"hidden and NoView annotations draw nothing",
         {{"r", page_pdf("", "",
                         {{5, gray_image(2, 1, "AB")},
                          annotation("<< /N 7 0 R >>", "/F 2"),
                          {7, appearance(5)},
                          {8, "<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /F 36 "
                              "/AP << /N 7 0 R >> >>"}},
                         "/Annots [6 0 R 8 0 R]")}},
         {},
         {{1, "empty", 0}},
         0},
        {"/AS chooses the appearance state",
         {{"r", page_pdf("", "",
                         {{5, gray_image(2, 1, "ON")},
                          annotation("<< /N << /On 7 0 R /Off 8 0 R >> >>", "/AS /Off"),
                          {7, appearance(5)},
                          {8, appearance(9)},
                          {9, gray_image(2, 1, "of")}},
                         "/Annots [6 0 R]")}},
         {{1, "r-1.png", 2, 1, gray_rgb("of"), false, true, 1, 2, 2}},
         {}, 0},
        {"an image drawn three times, once through a form, is written once",
         {{"r", page_pdf("q 2 0 0 1 0 0 cm /Im0 Do Q /Im0 Do q 4 0 0 4 0 0 cm /Fm Do Q",
                         "/XObject << /Im0 5 0 R /Fm 6 0 R >>",
                         {{5, gray_image(2, 1, "AB")},
                          {6, form("/BBox [0 0 1 1] /Resources << /XObject << /Im0 5 0 R >> >>",
                                   "/Im0 Do")}})}},
         {{1, "r-1.png", 2, 1, gray_rgb("AB"), false, false, 3, 72, 72}},
         {}, 0},
        {"one content shared by 10 pages, with two sets of resources",
         {{"shared", general_fixture::document(shared)}},
         shared_written,
         {}, 0},
        {"q nested past the states kept",
         {{"r", page_pdf(nested, "/XObject << /Im0 5 0 R >>", {{5, gray_image(3, 2, gray6)}})}},
         {{1, "r-1.png", 3, 2, gray_rgb(gray6), false, false, 1, 6, 6}},
         {}, 0},
        {"the file's operator budget passed",
         {{"r", budget}},
         {{1, "r-1.png", 2, 1, gray_rgb("AA"), false, false, 1, 72, 72},
          {4, "r-4.png", 2, 1, gray_rgb("AA"), false, false, 1, 72, 72}},
         {{2, "failed", -49}, {3, "failed", -49}},
         1},
        {"the file's budget of bytes decoded passed",
         {{"r", general_fixture::document(decoded)}},
         decoded_written,
         {{9, "failed", -49}, {10, "failed", -49}},
         1},
        {"--unique: an image object once for the file, each inline image its own",
         {{"r", [] {
               // Both pages run this one content. Object 7 is written for page 1 and told as
               // "same" on page 2, while the inline image has no object to be known by and is
               // written twice. Page 2's file is still r-2-2.png, since the skipped image keeps
               // its position.
               std::string content = "q 2 0 0 1 0 0 cm /Im0 Do Q\n"
                                     "q 1 0 0 1 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID x EI Q";
               return general_fixture::document({
                   {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                   {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                   {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 6 0 R "
                       "/Contents 5 0 R >>"},
                   {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 6 0 R "
                       "/Contents 5 0 R >>"},
                   {5, stream_body("", content)},
                   {6, "<< /XObject << /Im0 7 0 R >> >>"},
                   {7, gray_image(2, 1, "AB")},
               });
           }()}},
         {{1, "r-1-1.png", 2, 1, gray_rgb("AB"), false, false, 1, 72, 72},
          {1, "r-1-2.png", 1, 1, gray_rgb("x"), true, false, 1, 72, 72},
          {2, "r-2-2.png", 1, 1, gray_rgb("x"), true, false, 1, 72, 72}},
         {{2, "same", 0}},
         0,
         nullptr,
         0,
         nullptr,
         {"--unique"}},
        {"a page tree 30000 levels deep, then a good file",
         {{"deep", deep_tree_pdf(30000)}, {"good", inline_pdf("/W 3 /H 2 /BPC 8 /CS /G", gray6)}},
         {{1, "good-1.png", 3, 2, gray_rgb(gray6), true, false, 1, 6, 6}},
         {},
         1,
         "deep",
         -7,
         "the page tree is deeper than 256 levels"},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string folder = fixture::join_path(dir, "row");
        // Rows reuse names such as r.pdf and r-1.png. A file left from the row before could
        // satisfy a check or upset the count of PNGs, so each row starts with an empty folder.
        fixture::remove_tree(folder);
        ASSERT_TRUE(fixture::make_dir(folder));
        std::vector<std::string> args = row.options;
        for (const char* option : {"--lang", "en", "-a", "--png", "--json", "-q"})
            args.push_back(option);
        for (const Input& input : row.inputs) {
            std::string path = fixture::join_path(folder, input.stem + ".pdf");
            ASSERT_TRUE(fixture::write_file(path, input.pdf));
            // The order of the inputs matters to the last row: the refused file comes first, so
            // the good one shows that the run goes on after it.
            args.push_back(path);
        }
        fixture::CliResult result = fixture::run_vexlor(args);
        EXPECT_EQ(result.code, row.exit_code) << result.err;
        std::vector<nlohmann::json> lines = json_lines(result.out);
        for (const Written& written : row.written) {
            SCOPED_TRACE(written.name);
            const std::string path = fixture::join_path(folder, written.name);
            fixture::DecodedImage image = fixture::decode_image(fixture::read_file(path));
            // Fatal, as the size and pixels below mean nothing without a decoded image. It ends
            // the whole test, so the rows after it are not run.
            ASSERT_TRUE(image.ok) << image.reason;
            EXPECT_EQ(image.width, written.width);
            EXPECT_EQ(image.height, written.height);
            // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, which would print both
            // strings of raw bytes on a mismatch.
            EXPECT_TRUE(std::string(image.rgb.begin(), image.rgb.end()) == written.rgb);
            const nlohmann::json* line = nullptr;
            // The line is found by the full path of its output. Asking contains first is needed
            // because operator[] on a const object requires the key to exist, and lines for pages
            // without a file may lack it.
            for (const nlohmann::json& each : lines)
                if (each.contains("output") && each["output"] == path)
                    line = &each;
            // Must stop here when no line matched, because the checks below go through the
            // pointer.
            ASSERT_NE(line, nullptr) << result.out;
            EXPECT_EQ((*line)["page"], written.page);
            EXPECT_EQ((*line)["inline"], written.inline_image);
            EXPECT_EQ((*line)["annotation"], written.annotation);
            EXPECT_EQ((*line)["drawn"], written.drawn);
            // Inline images live in the page's content and have no object number, which the JSON
            // tells as 0.
            if (written.inline_image) {
                EXPECT_EQ((*line)["object"], 0);
            }
            EXPECT_NEAR((*line)["x-ppi"].get<double>(), written.x_ppi, 1e-6);
            EXPECT_NEAR((*line)["y-ppi"].get<double>(), written.y_ppi, 1e-6);
        }
        size_t pngs = 0;
        // The folder also holds the input PDFs, so only names ending in ".png" count. The length
        // test comes first because size() - 4 would wrap round for a shorter name.
        for (const std::string& name : fixture::list_dir(folder))
            pngs += name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
        EXPECT_EQ(pngs, row.written.size());
        for (const Failed& failed : row.failed) {
            SCOPED_TRACE("page " + std::to_string(failed.page));
            bool found = false;
            // A page may have several lines, such as one image "same" and another written, so the
            // outcome is matched along with the page. A null page, as on a refused file's line,
            // equals no number.
            for (const nlohmann::json& each : lines)
                if (each["page"] == failed.page && each["outcome"] == failed.outcome) {
                    found = true;
                    if (failed.code != 0) {
                        EXPECT_EQ(each["code"], failed.code);
                    }
                }
            EXPECT_TRUE(found) << result.out;
        }
        if (row.file_failure != nullptr) {
            bool found = false;
            // A line about a whole file has a null page. The path and code must match exactly, the
            // reason only has to contain the expected words.
            for (const nlohmann::json& each : lines)
                if (each["page"].is_null()) {
                    found = true;
                    EXPECT_EQ(each["file"],
                              fixture::join_path(folder, std::string(row.file_failure) + ".pdf"));
                    EXPECT_EQ(each["code"], row.file_code);
                    EXPECT_NE(each["reason"].get<std::string>().find(row.file_reason),
                              std::string::npos)
                        << each.dump();
                }
            // Without this the row would pass when no such line was printed, since the checks in
            // the loop would not have run.
            EXPECT_TRUE(found) << result.out;
        }
    }
}

}  // namespace

#endif
