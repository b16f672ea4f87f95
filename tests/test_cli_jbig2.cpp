// The command line's -a on JBIG2 images of every region kind (streams made
// in tests/support/jbig2_samples.h): each written as a PNG file, read back
// from the disk and checked pixel by pixel against the bitmap that went
// in; a page jbig2dec stops in is written partly, its line telling why.
// Builds with the general reader only.
#include "tests/support/cli_run.h"
#include "tests/support/test_files.h"
#ifdef VEXLOR_HAVE_GENERAL
#include "tests/support/decoded_image.h"
#include "tests/support/general_fixtures.h"
#include "tests/support/jbig2_samples.h"
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

#ifdef VEXLOR_HAVE_GENERAL

using jbig2_fixture::Bitmap;

// A document of one page that draws `stream` as a `width` x `height` JBIG2
// image, with `globals` as its /JBIG2Globals when not empty.
std::string jbig2_document(const std::string& stream, const std::string& globals, int width,
                           int height)
{
    std::string dict = "/Width " + std::to_string(width) + " /Height " + std::to_string(height) +
                       " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode";
    std::vector<fixture::ObjectBody> more;
    if (!globals.empty()) {
        dict += " /DecodeParms << /JBIG2Globals 6 0 R >>";
        more.push_back({6, general_fixture::stream_body("", globals)});
    }
    return general_fixture::image_page(dict, stream, width, height, more);
}

// Pixels of `image` (gray, 0 black, 255 white) that differ from `bitmap`
// (1 black) in its first `rows` rows.
int differing(const fixture::DecodedImage& image, const Bitmap& bitmap, int rows)
{
    int differ = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            differ += image.at(x, y, 0) != (jbig2_fixture::pixel(bitmap, x, y) != 0 ? 0 : 255);
    return differ;
}

class CliJbig2 : public ::testing::Test {
protected:
    void SetUp() override { dir = fixture::make_scratch_dir("cli-jbig2"); }
    void TearDown() override { fixture::remove_tree(dir); }
    std::string at(const std::string& name) const { return fixture::join_path(dir, name); }
    std::string dir;
};

TEST_F(CliJbig2, EveryRegionKindIsWrittenAsTheBitmapThatWentIn)
{
    for (const jbig2_fixture::Sample& sample : jbig2_fixture::region_samples()) {
        SCOPED_TRACE(sample.what);
        const std::string stem = std::string(sample.name).substr(5, std::string(sample.name).size() - 9);
        const std::string pdf = at(stem + ".pdf");
        ASSERT_TRUE(fixture::write_file(
            pdf, jbig2_document(sample.stream, sample.globals, sample.width, sample.height)));
        fixture::CliResult result = fixture::run_vexlor({"--lang", "en", "-a", "-q", "--png", pdf});
        EXPECT_EQ(result.code, 0) << result.err;
        bool ok = false;
        const std::string png = fixture::read_file(at(stem + "-1.png"), &ok);
        ASSERT_TRUE(ok) << stem << "-1.png was not written";
        fixture::DecodedImage image = fixture::decode_image(png);
        ASSERT_TRUE(image.ok) << image.reason;
        ASSERT_EQ(image.width, sample.expected.width);
        ASSERT_EQ(image.height, sample.expected.height);
        EXPECT_EQ(differing(image, sample.expected, sample.expected.height), 0);
    }
}

// An intermediate generic region, which jbig2dec does not decode, below
// rows it does: the page is written with those rows, its line and the
// run's end say it is partly written (exit status 1).
TEST_F(CliJbig2, APageTheDecoderStopsInIsWrittenPartly)
{
    const Bitmap bitmap = jbig2_fixture::test_bitmap(37, 23);
    const std::string stream =
        jbig2_fixture::page_segment(37, 23) +
        jbig2_fixture::segment(1, JBIG2_GENERIC_LOSSLESS, {}, jbig2_fixture::PAGE,
                               jbig2_fixture::mmr_region(jbig2_fixture::rows_of(bitmap, 0, 11), 0, 0)) +
        jbig2_fixture::segment(2, JBIG2_GENERIC_INTERMEDIATE, {}, jbig2_fixture::PAGE,
                               jbig2_fixture::generic_region_data(
                                   jbig2_fixture::rows_of(bitmap, 11, 12), 0, 11, 0)) +
        jbig2_fixture::end_of_page(3);
    const std::string pdf = at("stopped.pdf");
    ASSERT_TRUE(fixture::write_file(pdf, jbig2_document(stream, "", 37, 23)));
    fixture::CliResult result = fixture::run_vexlor({"--lang", "en", "-a", "--png", pdf});
    EXPECT_EQ(result.code, 1) << result.out << result.err;
    EXPECT_NE((result.out + result.err)
                  .find("11 of 23 rows decoded: jbig2dec: unhandled segment type 'intermediate "
                        "generic region'"),
              std::string::npos)
        << result.out << result.err;
    bool ok = false;
    fixture::DecodedImage image = fixture::decode_image(fixture::read_file(at("stopped-1.png"), &ok));
    ASSERT_TRUE(ok);
    ASSERT_TRUE(image.ok) << image.reason;
    ASSERT_EQ(image.height, 23);
    EXPECT_EQ(differing(image, bitmap, 11), 0);
}

#endif

}  // namespace
