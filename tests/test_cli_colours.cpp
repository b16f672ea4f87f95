// The command line's -a over images of the colour spaces the general
// reader converts by its own formulas: Lab with a D65 and a D50 white
// point, Separation through tint transforms of each function type into
// CMYK and RGB, DeviceN of two colourants, Indexed over Lab and over
// Separation, and the colourants All and None. Each page's PNG file is
// read back by stb_image and held against pixels computed by hand (Lab:
// known L*a*b* values whose sRGB is known, within 1); the JSON lines tell
// the colour and whether it came from CMYK.
#include "tests/support/cli_run.h"
#include "tests/support/test_files.h"
#ifdef VEXLOR_HAVE_GENERAL
#include "tests/support/decoded_image.h"
#include "tests/support/general_fixtures.h"
#endif

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

#ifdef VEXLOR_HAVE_GENERAL

fixture::CliResult run(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--lang", "en"});
    return fixture::run_vexlor(args);
}

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// One image a page, one row of pixels, and the RGB each pixel comes out as.
struct ColourPage {
    const char* what;
    std::string space;        // the /ColorSpace value
    std::string extra;        // more of the image dictionary (/Decode)
    int bits;
    std::string samples;
    std::vector<int> expected;  // red, green, blue of each pixel
    int tolerance;
    const char* color;          // the JSON line's "color"
    bool from_cmyk;
};

// A document whose page i (from 0) draws image 5 + 10i, its other objects
// numbered after it from the texts of `functions` ("%0" the object's own
// number, "%1" the next).
std::string colour_book(const std::vector<ColourPage>& pages,
                        const std::vector<std::vector<std::string>>& functions)
{
    std::vector<fixture::ObjectBody> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
    std::string kids;
    for (size_t i = 0; i < pages.size(); ++i) {
        const ColourPage& page = pages[i];
        const int base = 3 + 10 * static_cast<int>(i);
        const int width = static_cast<int>(page.expected.size() / 3);
        kids += std::to_string(base) + " 0 R ";
        objects.push_back({base, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                 "/Resources << /XObject << /Im0 " +
                                     std::to_string(base + 2) + " 0 R >> >> /Contents " +
                                     std::to_string(base + 1) + " 0 R >>"});
        objects.push_back({base + 1, general_fixture::stream_body(
                                         "", "q " + std::to_string(width) + " 0 0 1 0 0 cm /Im0 Do Q")});
        // The space's "%N" stand for the page's function objects, from base + 3.
        std::string space = page.space;
        for (int n = 0; n < 4; ++n) {
            const std::string mark = "%" + std::to_string(n);
            for (size_t at; (at = space.find(mark)) != std::string::npos;)
                space.replace(at, mark.size(), std::to_string(base + 3 + n));
        }
        objects.push_back(
            {base + 2, general_fixture::stream_body(
                           "/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                               " /Height 1 /BitsPerComponent " + std::to_string(page.bits) +
                               " /ColorSpace " + space + " " + page.extra,
                           page.samples)});
        if (i < functions.size()) {
            for (size_t f = 0; f < functions[i].size(); ++f) {
                std::string body = functions[i][f];
                for (int n = 0; n < 4; ++n) {
                    const std::string mark = "%" + std::to_string(n);
                    for (size_t at; (at = body.find(mark)) != std::string::npos;)
                        body.replace(at, mark.size(), std::to_string(base + 3 + n));
                }
                objects.push_back({base + 3 + static_cast<int>(f), body});
            }
        }
    }
    objects.insert(objects.begin() + 1, {2, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                                std::to_string(pages.size()) + " >>"});
    return general_fixture::document(objects);
}

std::string calculator(const std::string& domain, const std::string& range,
                       const std::string& program)
{
    return general_fixture::stream_body(
        "/FunctionType 4 /Domain [" + domain + "] /Range [" + range + "]", program);
}

std::vector<nlohmann::json> json_lines(const std::string& out)
{
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));
    return lines;
}

class CliColours : public ::testing::Test {
protected:
    void SetUp() override { dir = fixture::make_scratch_dir("cli-colours"); }
    void TearDown() override { fixture::remove_tree(dir); }
    std::string at(const std::string& name) const { return fixture::join_path(dir, name); }
    std::string dir;
};

TEST_F(CliColours, EachSpaceComesOutAsTheColoursItMeans)
{
    // Lab samples read as L* = s, a* = s - 128, b* = s - 128.
    const std::string lab_decode = "/Decode [0 255 -128 127 -128 127]";
    const std::string d65 = "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>]";
    const std::string d50 = "[/Lab << /WhitePoint [0.9642 1 0.8249] /Range [-128 127 -128 127] >>]";
    const std::string tints = bytes({0, 64, 128, 255});
    const std::vector<ColourPage> pages = {
        // L*a*b* (100 0 0) white, (50 0 0) sRGB's 119 gray, (0 0 0) black,
        // (53 80 67) its red, (32 79 -108) its blue, (75 20 -30) a lilac.
        {"Lab, D65", d65, lab_decode, 8,
         bytes({100, 128, 128, 50, 128, 128, 0, 128, 128, 53, 208, 195, 32, 207, 20, 75, 148, 98}),
         {255, 255, 255, 119, 119, 119, 0, 0, 0, 254, 0, 0, 0, 0, 254, 194, 175, 240}, 1, "rgb",
         false},
        // The same neutrals under D50 (the white adapted to D65's), and
        // D50's (54 81 70) red, (88 -79 81) green, (75 20 -30).
        {"Lab, D50", d50, lab_decode, 8,
         bytes({100, 128, 128, 50, 128, 128, 54, 209, 198, 88, 49, 209, 75, 148, 98}),
         {255, 255, 255, 119, 119, 119, 254, 0, 0, 13, 255, 2, 201, 173, 240}, 1, "rgb", false},
        // The default /Decode: L* from 0 to 100, a* and b* over /Range.
        {"Lab, default decode", d65, "", 8, bytes({255, 128, 128, 0, 128, 128}),
         {255, 255, 255, 0, 0, 0}, 1, "rgb", false},
        // Type 4 into CMYK: K = tint, gray 1 - tint.
        {"Separation, type 4 into CMYK", "[/Separation /Spot /DeviceCMYK %0 0 R]", "", 8, tints,
         {255, 255, 255, 191, 191, 191, 127, 127, 127, 0, 0, 0}, 0, "rgb", true},
        // Type 4 into RGB: 2t gray up to half, red above.
        {"Separation, type 4 into RGB", "[/Separation /Spot /DeviceRGB %0 0 R]", "", 8, tints,
         {0, 0, 0, 128, 128, 128, 255, 0, 0, 255, 0, 0}, 0, "rgb", false},
        // Type 2 into RGB: white to red.
        {"Separation, type 2 into RGB",
         "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
         "/C1 [1 0 0] /N 1 >>]",
         "", 8, tints, {255, 255, 255, 255, 191, 191, 255, 127, 127, 255, 0, 0}, 0, "rgb", false},
        // Type 0 into CMYK: two samples, none and cyan with yellow (green),
        // interpolated between.
        {"Separation, type 0 into CMYK", "[/Separation /Spot /DeviceCMYK %0 0 R]", "", 8, tints,
         {255, 255, 255, 191, 255, 191, 127, 255, 127, 0, 255, 0}, 0, "rgb", true},
        // Type 3 into RGB: black to red below 0.5, red to white above.
        {"Separation, type 3 into RGB", "[/Separation /Spot /DeviceRGB %0 0 R]", "", 8, tints,
         {0, 0, 0, 128, 0, 0, 255, 1, 1, 255, 255, 255}, 0, "rgb", false},
        // Two colourants into RGB: (1 - a, 1 - b, 1 - (a + b) / 2).
        {"DeviceN, two colourants, type 4", "[/DeviceN [/Spot1 /Spot2] /DeviceRGB %0 0 R]", "", 8,
         bytes({0, 0, 255, 0, 0, 255, 255, 255, 51, 153}),
         {255, 255, 255, 0, 255, 128, 255, 0, 128, 0, 0, 0, 204, 102, 153}, 0, "rgb", false},
        // Indexed over Lab: white, black, L* 50.2 gray.
        {"Indexed over Lab",
         "[/Indexed [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>] 2 "
         "<FF8080 008080 808080>]",
         "", 8, bytes({0, 1, 2, 1}), {255, 255, 255, 0, 0, 0, 119, 119, 119, 0, 0, 0}, 1, "rgb",
         false},
        // Indexed over a Separation into CMYK (magenta and yellow at the tint).
        {"Indexed over Separation",
         "[/Indexed [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
         "/C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>] 2 <0080FF>]",
         "", 8, bytes({2, 1, 0, 2}), {255, 0, 0, 255, 127, 127, 255, 255, 255, 255, 0, 0}, 0,
         "rgb", true},
        // All: black at the tint; None: nothing painted.
        {"Separation of All", "[/Separation /All /DeviceCMYK %0 0 R]", "", 8, bytes({0, 64, 255}),
         {255, 255, 255, 191, 191, 191, 0, 0, 0}, 0, "gray", false},
        {"Separation of None", "[/Separation /None /DeviceCMYK %0 0 R]", "", 8, bytes({0, 255}),
         {255, 255, 255, 255, 255, 255}, 0, "gray", false},
    };
    const std::string to_cmyk_k = calculator("0 1", "0 1 0 1 0 1 0 1", "{ 0 0 0 4 3 roll }");
    const std::vector<std::vector<std::string>> functions = {
        {}, {}, {},
        {to_cmyk_k},
        {calculator("0 1", "0 1 0 1 0 1",
                    "{ dup 0.5 gt { pop 1 0 0 } { 2 mul dup dup } ifelse }")},
        {},
        {general_fixture::stream_body("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] "
                                      "/Size [2] /BitsPerSample 8",
                                      bytes({0, 0, 0, 0, 255, 0, 255, 0}))},
        {"<< /FunctionType 3 /Domain [0 1] /Functions [%1 0 R %2 0 R] /Bounds [0.5] "
         "/Encode [0 1 0 1] >>",
         "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0 0] /N 1 >>",
         "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 1 1] /N 1 >>"},
        {calculator("0 1 0 1", "0 1 0 1 0 1",
                    "{ 2 copy add 2 div 1 exch sub 3 1 roll 1 exch sub exch 1 exch sub exch "
                    "3 2 roll }")},
        {}, {},
        {to_cmyk_k},
        {to_cmyk_k},
    };
    ASSERT_TRUE(fixture::write_file(at("colours.pdf"), colour_book(pages, functions)));
    fixture::CliResult written = run({"-a", "--png", "--json", "-q", at("colours.pdf")});
    EXPECT_EQ(written.code, 0) << written.out << written.err;
    std::vector<nlohmann::json> lines = json_lines(written.out);
    ASSERT_EQ(lines.size(), pages.size()) << written.out;
    for (size_t i = 0; i < pages.size(); ++i) {
        const ColourPage& page = pages[i];
        SCOPED_TRACE(page.what);
        const std::string name = "colours-" + std::string(i + 1 < 10 ? "0" : "") +
                                 std::to_string(i + 1) + ".png";
        EXPECT_EQ(lines[i]["output"], at(name));
        EXPECT_EQ(lines[i]["color"], page.color);
        EXPECT_EQ(lines[i]["from-cmyk"], page.from_cmyk);
        fixture::DecodedImage image = fixture::decode_image(fixture::read_file(at(name)));
        ASSERT_TRUE(image.ok) << image.reason;
        const int width = static_cast<int>(page.expected.size() / 3);
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, 1);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(image.at(x, 0, c), page.expected[static_cast<size_t>(3 * x + c)],
                            page.tolerance)
                    << "pixel " << x << " component " << c;
    }
}

// A tint transform the reader cannot take fails its page alone, as a
// colour space not read, and the listing says so before anything is
// decoded; the next page is written.
TEST_F(CliColours, ATransformNotReadFailsItsPageAlone)
{
    const std::vector<ColourPage> pages = {
        {"type 5", "[/Separation /Spot /DeviceRGB %0 0 R]", "", 8, bytes({0, 255}),
         {0, 0, 0, 0, 0, 0}, 0, "rgb", false},
        {"a good page", "[/Separation /Spot /DeviceRGB %0 0 R]", "", 8, bytes({0, 255}),
         {255, 255, 255, 255, 0, 0}, 0, "rgb", false},
    };
    ASSERT_TRUE(fixture::write_file(
        at("refused.pdf"),
        colour_book(pages,
                    {{"<< /FunctionType 5 /Domain [0 1] /Range [0 1 0 1 0 1] >>"},
                     {"<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>"}})));
    struct Run {
        const char* option;
        const char* failed;  // the outcomes of the two pages
        const char* written;
    };
    for (const Run& each : {Run{"--png", "failed", "written"}, Run{"--list", "fails", "ok"}}) {
        const char* option = each.option;
        SCOPED_TRACE(option);
        fixture::CliResult result = run({"-a", option, "--json", "-q", at("refused.pdf")});
        EXPECT_EQ(result.code, 1) << result.out << result.err;
        std::vector<nlohmann::json> lines = json_lines(result.out);
        ASSERT_EQ(lines.size(), 2u) << result.out;
        EXPECT_EQ(lines[0]["outcome"], each.failed);
        EXPECT_EQ(lines[0]["reason"], "a filter, colour space or depth that is not read");
        EXPECT_EQ(lines[0]["color-space"], "Separation");
        EXPECT_EQ(lines[1]["outcome"], each.written);
    }
    fixture::DecodedImage image = fixture::decode_image(fixture::read_file(at("refused-2.png")));
    ASSERT_TRUE(image.ok) << image.reason;
    EXPECT_EQ(image.at(1, 0, 0), 255);
    EXPECT_EQ(image.at(1, 0, 1), 0);
}

#endif

}  // namespace
