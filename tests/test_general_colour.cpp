// The general reader's own colour conversions through its routines: the
// facts of Lab, Separation and DeviceN images (the family they come out
// as, the components a pixel holds), 16-bit samples kept, and the spaces
// and tint transforms it refuses, each with the step that refuses it and
// a reason naming what. The pixels of each space, written and read back
// from the files, are the command line's test (test_cli_colours.cpp).
#include "general/general_reader.h"

#include "platform/heap.h"
#include "tests/support/general_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using general_fixture::image_page;
using general_fixture::stream_body;

// Builds the long programs of the refused rows: repeated("dup ", 120) gives 120 operators in 480
// characters. The piece ends in a space so that neighbouring operators stay separate words.
std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// A PostScript function of one input into `outputs` values (object 6).
fixture::ObjectBody calculator(const std::string& range, const std::string& program)
{
    // The function takes one input, and the pairs in `range` set its number of outputs: "0 1 0 1 0
    // 1" declares three. The object number is fixed at 6, so a space that uses the function has to
    // name it as 6 0 R.
    return {6, stream_body("/FunctionType 4 /Domain [0 1] /Range [" + range + "]", program)};
}

// Each row is a picture one pixel high, run through the reader once; the facts tell of the image
// as the file describes it, the picture of what the conversion made of it. In the first row the
// program computes 1 - t, so the 16-bit sample 0x4000 comes out as 0xBFFF, which a path through 8
// bits could not give.
TEST(GeneralColour, ConvertedSpacesTellTheFamilyTheyComeOutAs)
{
    struct Row {
        const char* what;
        std::string space;
        std::vector<fixture::ObjectBody> more;
        int bits;
        std::string samples;
        // The family follows the alternate space, except that Lab comes out as RGB and a DeviceN
        // of None only as gray, although its alternate is CMYK.
        int family;
        // Components are counted in the file's samples and channels in the picture, so they may
        // differ: a Separation into CMYK has 1 component and 3 channels, a DeviceN of two into
        // gray has 2 and 1.
        int components;
        int channels;
        // The picture's bits per channel: 16 stays 16, while the 1-bit row is widened to 8.
        int depth;
        std::string expected;  // the picture's bytes
    };
    // Samples with zero bytes are built with an explicit length, since a string made from the bare
    // literal would end at the first zero. The CMYK program moves the tint to the last place, 0 0
    // 0 t, so tint 0 is white and 1 is black. For All, the bits 0 and 1 of 0x40 give 255 and 0
    // although the program { } would leave them as they are. In Lab, the bytes 255 128 128 stand
    // for L 100 with a and b at 0, which is white.
    const std::vector<Row> rows = {
        {"Separation into gray, 16 bits kept", "[/Separation /Spot /DeviceGray 6 0 R]",
         {calculator("0 1", "{ 1 exch sub }")}, 16, std::string("\x00\x00\x40\x00\xFF\xFF", 6),
         GENERAL_COLOUR_GRAY, 1, 1, 16, std::string("\xFF\xFF\xBF\xFF\x00\x00", 6)},
        {"Separation into CMYK", "[/Separation /Spot /DeviceCMYK 6 0 R]",
         {calculator("0 1 0 1 0 1 0 1", "{ 0 0 0 4 3 roll }")}, 8, std::string("\x00\xFF", 2),
         GENERAL_COLOUR_CMYK, 1, 3, 8, std::string("\xFF\xFF\xFF\x00\x00\x00", 6)},
        {"DeviceN of three into RGB", "[/DeviceN [/A /B /C] /DeviceRGB 6 0 R]",
         {{6, stream_body("/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1]",
                          "{ 3 1 roll }")}},
         8, std::string("\x11\x22\x33", 3), GENERAL_COLOUR_RGB, 3, 3, 8,
         std::string("\x33\x11\x22", 3)},
        {"DeviceN of two into gray, 16 bits", "[/DeviceN [/A /B] /DeviceGray 6 0 R]",
         {{6, stream_body("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1]", "{ add 2 div }")}},
         16, std::string("\xFF\xFF\x00\x00", 4), GENERAL_COLOUR_GRAY, 2, 1, 16,
         std::string("\x80\x00", 2)},
        {"Separation of All, 1 bit", "[/Separation /All /DeviceGray 6 0 R]",
         {calculator("0 1", "{ }")}, 1, std::string("\x40", 1), GENERAL_COLOUR_GRAY, 1, 1, 8,
         std::string("\xFF\x00", 2)},
        {"DeviceN of None", "[/DeviceN [/None /None] /DeviceCMYK 6 0 R]",
         {calculator("0 1", "{ }")}, 8, std::string("\x12\x34", 2), GENERAL_COLOUR_GRAY, 2, 1, 8,
         std::string("\xFF", 1)},
        {"Lab", "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>]", {}, 8,
         std::string("\xFF\x80\x80", 3), GENERAL_COLOUR_RGB, 3, 3, 8,
         std::string("\xFF\xFF\xFF", 3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The width is worked back from the expected bytes, so it must agree with the samples of
        // the row: 6 bytes at 1 channel of 16 bits make 3 pixels, 6 bytes at 3 channels of 8 bits
        // make 2.
        const int width = static_cast<int>(row.expected.size()) / row.channels / (row.depth / 8);
        std::string pdf = image_page("/Width " + std::to_string(width) +
                                         " /Height 1 /BitsPerComponent " +
                                         std::to_string(row.bits) + " /ColorSpace " + row.space,
                                     row.samples, width, 1, row.more);
        GeneralPicture picture;
        general_fixture::Through result = general_fixture::through(pdf, picture);
        // A failed ASSERT leaves the whole test, not just this row, because the checks below need
        // a delivered picture.
        ASSERT_EQ(result.code, GENERAL_OK) << result.stage << ": " << result.error.reason;
        EXPECT_EQ(result.facts.family, row.family);
        EXPECT_EQ(result.facts.components, row.components);
        EXPECT_EQ(picture.channels, row.channels);
        EXPECT_EQ(picture.depth, row.depth);
        // The flag has to hold for the CMYK family and for no other, even though the picture
        // itself has three RGB channels.
        EXPECT_EQ(picture.from_cmyk, row.family == GENERAL_COLOUR_CMYK);
        EXPECT_TRUE(general_fixture::picture_bytes(picture) == row.expected);
        general_free_picture(picture);
    }
}

// Spaces and tint transforms not read: refused with
// GENERAL_IMAGE_UNSUPPORTED by the step that finds it (2 the fetch, which
// reads the description and checks it; 3 the conversion, which runs the
// transform), with a reason naming what. The bounds answer at once.
TEST(GeneralColour, TransformsThatCannotBeReadAreRefusedWithTheirReason)
{
    struct Row {
        const char* what;
        std::string space;
        std::vector<fixture::ObjectBody> more;
        // A fault visible in the description, such as 1 input and 3 outputs where 4 are needed,
        // stops at step 2; one that shows only when the program runs, such as a stack overflow,
        // stops at step 3.
        int stage;
        // Only a part of the reason is given where the rest does not matter; the check searches
        // for it anywhere in the message.
        const char* reason;
    };
    const std::string sep = "[/Separation /Spot /DeviceRGB 6 0 R]";
    // Each row is built to meet one bound only. The 120 dups put 121 values on the stack. The 6000
    // pairs of "1 pop" are 12000 steps but keep the stack shallow, and at 36000 characters they
    // stay below the 64 KiB that the 70000 spaces exceed. The sampled function of /Size 4 with
    // three 8-bit outputs needs 12 bytes and has 3. The stitching function names its own object 6
    // as its part, so following it would not end.
    const std::vector<Row> rows = {
        {"a tint transform of type 5", sep,
         {{6, "<< /FunctionType 5 /Domain [0 1] /Range [0 1 0 1 0 1] >>"}}, 2,
         "a Separation tint transform not read: a function of type 5"},
        {"a PostScript function whose stack overflows", sep,
         {calculator("0 1 0 1 0 1", "{ " + repeated("dup ", 120) + "}")}, 3,
         "a Separation tint transform that fails: a PostScript function's stack overflowed"},
        {"a PostScript function past its step budget", sep,
         {calculator("0 1 0 1 0 1", "{ " + repeated("1 pop ", 6000) + "dup dup }")}, 3,
         "a PostScript function past its step budget"},
        {"a PostScript function of an operator not in the set", sep,
         {calculator("0 1 0 1 0 1", "{ { dup } loop }")}, 2,
         "no if or ifelse takes"},
        {"a PostScript function longer than the bound", sep,
         {calculator("0 1 0 1 0 1", "{ " + std::string(70000, ' ') + "}")}, 2,
         "longer than 64 KiB"},
        {"a sampled function of a /Size too large", sep,
         {{6, stream_body("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] "
                          "/Size [100000000] /BitsPerSample 8",
                          "abc")}},
         2, "a sampled function whose /Size is too large"},
        {"a sampled function whose samples are short", sep,
         {{6, stream_body("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] "
                          "/Size [4] /BitsPerSample 8",
                          "abc")}},
         2, "samples are short"},
        {"a stitching function that holds itself", sep,
         {{6, "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R] /Bounds [] /Encode [0 1] >>"}},
         2, "nested too deep"},
        {"a transform of outputs other than its alternate's",
         "[/Separation /Spot /DeviceCMYK 6 0 R]", {calculator("0 1 0 1 0 1", "{ dup dup }")}, 2,
         "where 1 and 4 are needed"},
        {"a DeviceN transform of other inputs", "[/DeviceN [/A /B] /DeviceRGB 6 0 R]",
         {calculator("0 1 0 1 0 1", "{ dup dup }")}, 2, "a DeviceN tint transform not read"},
        {"a Lab space without its white point", "[/Lab << /Range [-100 100 -100 100] >>]", {}, 2,
         "a Lab space with a bad /WhitePoint"},
        {"an alternate space not read here", "[/Separation /Spot [/Pattern] 6 0 R]",
         {calculator("0 1", "{ }")}, 2, "a colour space not read here: Separation"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Six bytes are enough for two pixels of up to three components, so too few samples cannot
        // be the cause of a refusal here.
        std::string pdf = image_page("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace " +
                                         row.space,
                                     std::string(6, '\x40'), 2, 1, row.more);
        // The count is taken before the reader runs; the row must come back to it after the free,
        // which shows that a refusal at either step leaves no block behind.
        long live = heap_live_blocks();
        GeneralPicture picture;
        general_fixture::Through result = general_fixture::through(pdf, picture);
        EXPECT_EQ(result.code, GENERAL_IMAGE_UNSUPPORTED) << result.error.reason;
        EXPECT_EQ(result.stage, row.stage);
        EXPECT_NE(std::string(result.error.reason).find(row.reason), std::string::npos)
            << result.error.reason;
        general_free_picture(picture);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

// A record made without the fetch (another process's, a damaged one) is
// checked again before its samples are converted.
TEST(GeneralColour, ARecordWhoseDescriptionDoesNotFitIsRefused)
{
    // The document is a good one: { dup dup } turns one tint into three equal values, as DeviceRGB
    // needs. The damage is done later, to the record in memory.
    std::string pdf = image_page("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace "
                                 "[/Separation /Spot /DeviceRGB 6 0 R]",
                                 std::string(2, '\x40'), 2, 1,
                                 {calculator("0 1 0 1 0 1", "{ dup dup }")});
    GeneralDocument* document = nullptr;
    GeneralError error;
    ASSERT_EQ(general_open_memory(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(),
                                  nullptr, document, error),
              GENERAL_OK);
    GeneralPage page;
    ASSERT_EQ(general_read_page(*document, 0, page, error), GENERAL_OK);
    GeneralImageData data;
    ASSERT_EQ(general_fetch_image(*document, page, 0, data, error), GENERAL_OK) << error.reason;
    struct Row {
        const char* what;
        // Each spoiler is a lambda without captures, so it converts to a plain function pointer,
        // and it changes a single field.
        void (*spoil)(GeneralImageData&);
    };
    // The fetched record has an RGB alternate, so a gray family contradicts it, and an alternate
    // of two components cannot match a function with three outputs.
    const Row rows[] = {
        {"the function's pool cut short", [](GeneralImageData& d) { d.function_byte_count = 3; }},
        {"no functions", [](GeneralImageData& d) { d.function_count = 0; }},
        {"an alternate of two components", [](GeneralImageData& d) { d.alternate_family = 2; }},
        {"a family other than the alternate's",
         [](GeneralImageData& d) { d.facts.family = GENERAL_COLOUR_GRAY; }},
        {"a space of no kind", [](GeneralImageData& d) { d.space = 9; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts again from the fetched record, so one spoiled field does not carry over
        // into the next. The copy is not passed to general_free_image_data; only `data` is, once,
        // at the end.
        GeneralImageData spoiled = data;
        row.spoil(spoiled);
        GeneralPicture picture;
        EXPECT_EQ(general_convert_image(spoiled, picture, error), GENERAL_IMAGE_UNSUPPORTED);
        general_free_picture(picture);
    }
    // The unspoiled record is converted last: its success shows that the refusals came from the
    // changed fields and that the refused conversions left the record usable.
    GeneralPicture picture;
    EXPECT_EQ(general_convert_image(data, picture, error), GENERAL_OK) << error.reason;
    general_free_picture(picture);
    // The record, the page and the document are released in the reverse of the order in which they
    // were obtained.
    general_free_image_data(data);
    general_free_page(page);
    general_close(document);
}

}  // namespace
