// Tests of the general reader's masks and profiles on documents written
// here: each kind of mask (a soft mask of the image's size and of another,
// with /Matte, a stencil with either /Decode, a colour key on gray, RGB and
// Indexed samples, a soft mask of a 16-bit image) against the alpha values
// the mask stands for; masks that are not decoded, a JPEG image's mask, the
// size limit; ICC profiles carried, dropped and refused.
#include "general/general_reader.h"

#include "platform/heap.h"
#include "tests/support/general_fixtures.h"
#include "tests/support/jpeg_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using general_fixture::image_page;
using general_fixture::picture_bytes;
using general_fixture::stream_body;
using general_fixture::through;
using general_fixture::zlib_compress;

// Taking ints lets the rows write values above 127 and zeros without casts or lengths: 255 becomes
// the byte 0xFF, and a 0 is kept as a byte of the string instead of ending it.
std::string bytes_of(const std::vector<int>& values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// Copies the plane by its recorded size, so a comparison with the expected string also catches a
// plane that is too long or too short.
std::string alpha_of(const GeneralPicture& picture)
{
    return std::string(reinterpret_cast<const char*>(picture.alpha), picture.alpha_size);
}

// An /SMask or /Mask stream object 6 of `dict` over `data` (Flate-coded).
fixture::ObjectBody mask_object(const std::string& dict, const std::string& data)
{
    // The object is number 6, so the image's dictionary has to refer to 6 0 R. The filter is added
    // here, and `dict` therefore must not bring its own.
    return {6, stream_body("/Type /XObject /Subtype /Image " + dict +
                               " /Filter /FlateDecode",
                           zlib_compress(data))};
}

// One image with its mask. The image's samples are stored as they are while a mask object's are
// Flate-coded, so the two streams take different ways through the reader.
struct MaskRow {
    const char* what;
    std::string dict;     // the image's, after "/Type /XObject /Subtype /Image"
    std::string data;     // the image's samples (stored without filter)
    // Holds the mask object; it is empty for colour keys, whose ranges stand in the image's own
    // dictionary.
    std::vector<fixture::ObjectBody> more;
    int mask_kind;
    // One byte per pixel of the image, not of the mask, row by row; 0 is masked out and 255 is
    // opaque. For the stencil with /Decode [0 1], the bytes 0xA0 and 0x30 are the rows 1010 and
    // 0011, which give 0 255 0 255 and 255 255 0 0.
    std::string alpha;    // the alpha plane expected
    std::string samples;  // the picture's samples expected (empty: not checked)
};

// Each row is read from a fresh document, and the alpha must match exactly, while the samples may
// be off by one because undoing /Matte cannot recover what rounding lost.
TEST(GeneralMasks, EachKindOfMaskGivesTheAlphaItStandsFor)
{
    // A 4 x 2 RGB image of distinct colours.
    const std::string rgb = bytes_of({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120,
                                      130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 240});
    const std::string rgb_dict = "/Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8";
    // Pre-multiplied with the matte colour (0.5 0.25 1) at alpha 0.5 for the
    // whole image: c' = m + a (c - m).
    std::string premultiplied;
    // The same numbers as in the row's /Matte [0.5 0.25 1]; the two must be changed together, or
    // the samples would not come back.
    const double matte[3] = {0.5, 0.25, 1.0};
    for (size_t i = 0; i < rgb.size(); ++i) {
        // The samples are interleaved, so i % 3 picks the matte component of the channel, scaled
        // to 0..255.
        double m = matte[i % 3] * 255;
        // Read through unsigned char because plain char may be signed, which would turn samples
        // such as 130 or 240 negative.
        double c = static_cast<unsigned char>(rgb[i]);
        // Adding 0.5 rounds to the nearest value. The first sample, 10 with matte 127.5, becomes
        // 68.52 and is stored as 69; undoing it gives about 10.96, which is why the comparison
        // below allows a difference of 1.
        premultiplied += static_cast<char>(static_cast<int>(m + (128 / 255.0) * (c - m) + 0.5));
    }
    // 16-bit gray, 2 x 2: high and low bytes apart.
    const std::string gray16 = bytes_of({0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF, 0xFF, 0x01});
    // In the mask of half the size, 11 covers columns 0 and 1 and 222 columns 2 and 3, on both
    // rows. In the larger 4-bit mask the two pixels take nibbles 0 and 5 of the first row, and
    // /Decode [1 0] turns them into 255 and 255 - 5 * 17 = 170. The RGB key masks 10 20 30, but
    // not 40 50 60, whose blue is outside 30..30. The byte 0x1B holds the indices 0 1 2 3, of
    // which the key [1 2] masks the middle two.
    const std::vector<MaskRow> rows = {
        {"a soft mask of the image's size", rgb_dict + " /SMask 6 0 R", rgb,
         {mask_object("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                      bytes_of({0, 50, 100, 150, 200, 250, 255, 1}))},
         GENERAL_MASK_SMASK, bytes_of({0, 50, 100, 150, 200, 250, 255, 1}), rgb},
        {"a soft mask of half the size, resampled by nearest neighbour",
         rgb_dict + " /SMask 6 0 R", rgb,
         {mask_object("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                      bytes_of({11, 222}))},
         GENERAL_MASK_SMASK, bytes_of({11, 11, 222, 222, 11, 11, 222, 222}), ""},
        {"a soft mask larger than the image, 4-bit, with /Decode [1 0]",
         "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 6 0 R",
         bytes_of({1, 2}),
         {mask_object("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 4 "
                      "/Decode [1 0]",
                      bytes_of({0x0F, 0x5A, 0x00, 0x00}))},
         GENERAL_MASK_SMASK, bytes_of({255, 170}), bytes_of({1, 2})},
        {"a soft mask with /Matte: the pre-multiplication undone",
         rgb_dict + " /SMask 6 0 R", premultiplied,
         {mask_object("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                      "/Matte [0.5 0.25 1]",
                      std::string(8, static_cast<char>(128)))},
         GENERAL_MASK_SMASK, std::string(8, static_cast<char>(128)), rgb},
        {"a stencil mask, /Decode [0 1]: 1 masks out", rgb_dict + " /Mask 6 0 R", rgb,
         {mask_object("/Width 4 /Height 2 /ImageMask true", bytes_of({0xA0, 0x30}))},
         GENERAL_MASK_STENCIL, bytes_of({0, 255, 0, 255, 255, 255, 0, 0}), rgb},
        {"a stencil mask, /Decode [1 0]: 0 masks out", rgb_dict + " /Mask 6 0 R", rgb,
         {mask_object("/Width 4 /Height 2 /ImageMask true /Decode [1 0]",
                      bytes_of({0xA0, 0x30}))},
         GENERAL_MASK_STENCIL, bytes_of({255, 0, 255, 0, 0, 0, 255, 255}), rgb},
        {"a colour key on gray samples",
         "/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [10 20]",
         bytes_of({9, 10, 20, 21}), {}, GENERAL_MASK_COLOR_KEY, bytes_of({255, 0, 0, 255}),
         bytes_of({9, 10, 20, 21})},
        {"a colour key on gray samples, compared before an inverting /Decode",
         "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0] "
         "/Mask [0 0]",
         bytes_of({0, 255}), {}, GENERAL_MASK_COLOR_KEY, bytes_of({0, 255}), bytes_of({255, 0})},
        {"a colour key on RGB samples: every component in its range", rgb_dict +
         " /Mask [10 40 0 255 30 30]", rgb, {}, GENERAL_MASK_COLOR_KEY,
         bytes_of({0, 255, 255, 255, 255, 255, 255, 255}), rgb},
        {"a colour key on Indexed samples: the indices, not the colours",
         "/Width 4 /Height 1 /ColorSpace [/Indexed /DeviceGray 3 <00406080>] "
         "/BitsPerComponent 2 /Mask [1 2]",
         bytes_of({0x1B}), {}, GENERAL_MASK_COLOR_KEY, bytes_of({255, 0, 0, 255}),
         bytes_of({0x00, 0x40, 0x60, 0x80})},
        {"a soft mask of a 16-bit image: 16 bits kept, alpha at 8",
         "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 16 /SMask 6 0 R", gray16,
         {mask_object("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 16",
                      bytes_of({0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x01, 0x00}))},
         GENERAL_MASK_SMASK, bytes_of({255, 128, 0, 1}), gray16},
    };
    for (const MaskRow& row : rows) {
        SCOPED_TRACE(row.what);
        long live = heap_live_blocks();
        GeneralPicture picture;
        general_fixture::Through result =
            through(image_page(row.dict, row.data, 72, 72, row.more), picture);
        ASSERT_EQ(result.code, GENERAL_OK) << result.stage << ": " << result.error.reason;
        // The kind is checked twice because the facts and the picture each carry it, and the two
        // have to agree.
        EXPECT_EQ(result.facts.mask_kind, row.mask_kind);
        EXPECT_EQ(picture.mask_kind, row.mask_kind);
        EXPECT_FALSE(picture.mask_unread);
        // An ASSERT, since alpha_of reads through this pointer.
        ASSERT_NE(picture.alpha, nullptr);
        EXPECT_EQ(alpha_of(picture), row.alpha);
        if (!row.samples.empty()) {
            std::string got = picture_bytes(picture);
            // The sizes must be equal before the loop, which indexes both strings by the same i.
            ASSERT_EQ(got.size(), row.samples.size());
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR(static_cast<unsigned char>(got[i]),
                            static_cast<unsigned char>(row.samples[i]), 1)
                    << "sample " << i;
        }
        general_free_picture(picture);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

// A mask that cannot be used does not fail the run: the code stays GENERAL_OK, the image's bytes
// are delivered unchanged and mask_unread is set, so that a caller can tell this picture from one
// without a mask.
TEST(GeneralMasks, MasksNotDecodedAreSaidSoAndTheImageStaysWhole)
{
    const std::string gray = bytes_of({1, 2, 3, 4});
    const std::string dict = "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8";
    const std::string mask_pixels(4, static_cast<char>(200));
    // An 8 x 8 picture of one gray value, 64 samples in all; the RGB one below has three times as
    // many.
    const std::string jpeg_mask = fixture::encode_jpeg(std::string(64, static_cast<char>(90)), 8,
                                                       8, true);
    const std::string jpeg_image = fixture::encode_jpeg(std::string(3 * 64, static_cast<char>(40)),
                                                        8, 8, false);
    struct Row {
        const char* what;
        std::string dict;
        std::string data;
        std::vector<fixture::ObjectBody> more;
        // GENERAL_PICTURE_JPEG means that the picture holds the image's JPEG stream itself,
        // GENERAL_PICTURE_SAMPLES that it holds decoded samples.
        int form;
        bool alpha;         // an alpha plane is delivered
        // The opposite of `alpha` in each row here, as every image has a mask: either it is
        // delivered or it is reported as unread.
        bool unread;
    };
    // The cut mask has 2 bytes where 2 x 2 pixels need 4. The colour key has four numbers where
    // one gray component takes two, a lowest and a highest. The JPEG image is copied without being
    // decoded, so a Flate mask can still be delivered beside it, but a colour key has no samples
    // to be compared with.
    const std::vector<Row> rows = {
        {"a JPEG-coded soft mask of a Flate image", dict + " /SMask 6 0 R", gray,
         {{6, stream_body("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace "
                          "/DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                          jpeg_mask)}},
         GENERAL_PICTURE_SAMPLES, false, true},
        {"a soft mask whose data is cut short", dict + " /SMask 6 0 R", gray,
         {mask_object("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                      "\x01\x02")},
         GENERAL_PICTURE_SAMPLES, false, true},
        {"a stencil /Mask that is no image mask", dict + " /Mask 6 0 R", gray,
         {mask_object("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1",
                      "\x00\x00")},
         GENERAL_PICTURE_SAMPLES, false, true},
        {"a colour key of the wrong length", dict + " /Mask [1 2 3 4]", gray, {},
         GENERAL_PICTURE_SAMPLES, false, true},
        {"a JPEG image with a Flate soft mask: the copy and the mask's alpha",
         "/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode "
         "/SMask 6 0 R",
         jpeg_image,
         {mask_object("/Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8",
                      std::string(64, static_cast<char>(77)))},
         GENERAL_PICTURE_JPEG, true, false},
        {"a JPEG image with a JPEG soft mask", "/Width 8 /Height 8 /ColorSpace /DeviceRGB "
         "/BitsPerComponent 8 /Filter /DCTDecode /SMask 6 0 R",
         jpeg_image,
         {{6, stream_body("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace "
                          "/DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                          jpeg_mask)}},
         GENERAL_PICTURE_JPEG, false, true},
        {"a JPEG image with a colour key: not told without its samples",
         "/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode "
         "/Mask [0 10 0 10 0 10]",
         jpeg_image, {}, GENERAL_PICTURE_JPEG, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        long live = heap_live_blocks();
        GeneralPicture picture;
        general_fixture::Through result =
            through(image_page(row.dict, row.data, 72, 72, row.more), picture);
        ASSERT_EQ(result.code, GENERAL_OK) << result.stage << ": " << result.error.reason;
        EXPECT_EQ(picture.form, row.form);
        EXPECT_EQ(picture.alpha != nullptr, row.alpha);
        EXPECT_EQ(picture.mask_unread, row.unread);
        // One comparison serves both forms: 8-bit gray without /Decode comes out as it was stored,
        // and a copied JPEG has to match its stream byte for byte.
        EXPECT_EQ(picture_bytes(picture), row.data);
        if (row.alpha) {
            // Only the JPEG image with the Flate mask gets here, so the expected plane is that
            // mask's: 8 x 8 pixels of 77.
            EXPECT_EQ(alpha_of(picture), std::string(64, static_cast<char>(77)));
        }
        general_free_picture(picture);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

// The image is always the same 2 x 2 gray one, so a refusal can come only from the size that the
// mask declares.
TEST(GeneralMasks, AMaskCountsInTheImagesSizeLimit)
{
    // A small image whose mask's rows would reach the limit: refused before
    // anything of the mask is obtained.
    struct Row {
        const char* what;
        std::string mask_size;
        int code;
    };
    // The first size asks for 4,000,000,000 bytes. The second would be 2^64 pixels, which wraps to
    // 0 in 64 bits, so a limit tested on the product would let it pass; the sizes have to be
    // checked before multiplying.
    const std::vector<Row> rows = {
        {"2000000 x 2000: 4 GB of rows", "/Width 2000000 /Height 2000", GENERAL_IMAGE_TOO_LARGE},
        {"2^32 x 2^32: no product formed", "/Width 4294967296 /Height 4294967296",
         GENERAL_IMAGE_TOO_LARGE},
        // Within the limit, the mask's data is read, and is too short.
        {"1000 x 1000, one byte of data", "/Width 1000 /Height 1000", GENERAL_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The data is a single byte in every row, whatever size is declared, so the large sizes
        // cost the test nothing.
        std::vector<fixture::ObjectBody> more = {
            {6, stream_body("/Type /XObject /Subtype /Image " + row.mask_size +
                                " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                            zlib_compress("x"))}};
        long live = heap_live_blocks();
        GeneralPicture picture;
        general_fixture::Through result =
            through(image_page("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                               "/SMask 6 0 R",
                               bytes_of({1, 2, 3, 4}), 72, 72, more),
                    picture);
        EXPECT_EQ(result.code, row.code) << result.error.reason;
        if (row.code == GENERAL_OK) {
            // Being short of data is milder than being too large: 1 byte of the 1,000,000 needed
            // leaves the mask unread and the image delivered.
            EXPECT_TRUE(picture.mask_unread);
        } else {
            // The fetch lets the declared size through, and the conversion is the step that
            // refuses it.
            EXPECT_EQ(result.stage, 3);
        }
        general_free_picture(picture);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

// A profile header of `size` bytes: its size, the data colour space
// `space` at 16 and the signature 'acsp' at 36; the rest a pattern.
std::string profile_of(const std::string& space, size_t size)
{
    // The size has to be at least 40 to hold the signature, and `space` has to be four characters
    // long, padded as in "RGB ", or the replacements below would shift or lengthen the profile.
    std::string profile(size, '\0');
    // The pattern runs through all 256 byte values before it repeats, so a shifted or altered copy
    // does not compare equal. It is laid down first because the header fields overwrite parts of
    // it.
    for (size_t i = 0; i < size; ++i)
        profile[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    // The size is written with its high byte first: 300 is 0x012C and becomes 00 00 01 2C.
    profile[0] = static_cast<char>((size >> 24) & 0xFF);
    profile[1] = static_cast<char>((size >> 16) & 0xFF);
    profile[2] = static_cast<char>((size >> 8) & 0xFF);
    profile[3] = static_cast<char>(size & 0xFF);
    profile.replace(16, 4, space);
    profile.replace(36, 4, "acsp");
    return profile;
}

// A profile is carried only where it fits the samples that are delivered; otherwise the image is
// still delivered, and profile_state tells what became of the profile.
TEST(GeneralProfiles, AnIccProfileIsCarriedWhereItDescribesTheSamples)
{
    const std::string gray_profile = profile_of("GRAY", 300);
    const std::string rgb_profile = profile_of("RGB ", 512);
    const std::string cmyk_profile = profile_of("CMYK", 400);
    // /N is given apart from the profile so that the two can disagree, as in the row with /N 3
    // over a gray profile.
    auto icc = [](int n, const std::string& profile) {
        return fixture::ObjectBody{6, stream_body("/N " + std::to_string(n) +
                                                      " /Filter /FlateDecode",
                                                  zlib_compress(profile))};
    };
    const std::string jpeg = fixture::encode_jpeg(std::string(3 * 64, static_cast<char>(40)), 8,
                                                  8, false);
    struct Row {
        const char* what;
        std::string dict;
        std::string data;
        fixture::ObjectBody profile;
        int state;
        std::string carried;  // the profile's bytes in the picture, or empty
    };
    // An Indexed image is delivered as its palette's RGB colours, so the base space's profile fits
    // it. CMYK samples become RGB, which a CMYK profile no longer describes. The limit itself is
    // already too large: GENERAL_MAX_PROFILE_BYTES is refused and one byte less is carried whole.
    const std::vector<Row> rows = {
        {"gray", "/Width 2 /Height 1 /ColorSpace [/ICCBased 6 0 R] /BitsPerComponent 8",
         bytes_of({5, 250}), icc(1, gray_profile), GENERAL_PROFILE_CARRIED, gray_profile},
        {"RGB", "/Width 1 /Height 1 /ColorSpace [/ICCBased 6 0 R] /BitsPerComponent 8",
         bytes_of({1, 2, 3}), icc(3, rgb_profile), GENERAL_PROFILE_CARRIED, rgb_profile},
        {"Indexed over an RGB profile",
         "/Width 2 /Height 1 /ColorSpace [/Indexed [/ICCBased 6 0 R] 1 <102030405060>] "
         "/BitsPerComponent 8",
         bytes_of({0, 1}), icc(3, rgb_profile), GENERAL_PROFILE_CARRIED, rgb_profile},
        {"CMYK turned to RGB: its profile is not attached",
         "/Width 1 /Height 1 /ColorSpace [/ICCBased 6 0 R] /BitsPerComponent 8",
         bytes_of({0, 0, 0, 0}), icc(4, cmyk_profile), GENERAL_PROFILE_NOT_CARRIED, ""},
        {"a gray profile of an RGB image", "/Width 1 /Height 1 /ColorSpace [/ICCBased 6 0 R] "
         "/BitsPerComponent 8",
         bytes_of({1, 2, 3}), icc(3, gray_profile), GENERAL_PROFILE_NOT_CARRIED, ""},
        {"no profile header", "/Width 1 /Height 1 /ColorSpace [/ICCBased 6 0 R] "
         "/BitsPerComponent 8",
         bytes_of({1}), icc(1, std::string(200, 'x')), GENERAL_PROFILE_NOT_CARRIED, ""},
        {"4 MiB exactly: too large", "/Width 1 /Height 1 /ColorSpace [/ICCBased 6 0 R] "
         "/BitsPerComponent 8",
         bytes_of({1}), icc(1, profile_of("GRAY", GENERAL_MAX_PROFILE_BYTES)),
         GENERAL_PROFILE_TOO_LARGE, ""},
        {"one byte below 4 MiB: carried", "/Width 1 /Height 1 /ColorSpace [/ICCBased 6 0 R] "
         "/BitsPerComponent 8",
         bytes_of({1}), icc(1, profile_of("GRAY", GENERAL_MAX_PROFILE_BYTES - 1)),
         GENERAL_PROFILE_CARRIED, profile_of("GRAY", GENERAL_MAX_PROFILE_BYTES - 1)},
        {"a copied JPEG keeps its bytes", "/Width 8 /Height 8 /ColorSpace [/ICCBased 6 0 R] "
         "/BitsPerComponent 8 /Filter /DCTDecode",
         jpeg, icc(3, rgb_profile), GENERAL_PROFILE_NOT_CARRIED, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        long live = heap_live_blocks();
        GeneralPicture picture;
        general_fixture::Through result =
            through(image_page(row.dict, row.data, 72, 72, {row.profile}), picture);
        ASSERT_EQ(result.code, GENERAL_OK) << result.stage << ": " << result.error.reason;
        EXPECT_EQ(picture.profile_state, row.state);
        // The length comes from profile_size, as a profile contains zero bytes. When none is
        // carried, the size must be 0 and, by the next check, the pointer null.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(picture.profile),
                              picture.profile_size),
                  row.carried);
        EXPECT_EQ(picture.profile == nullptr, row.carried.empty());
        general_free_picture(picture);
        EXPECT_EQ(heap_live_blocks(), live);
    }
}

// Every request of a masked ICCBased image refused in turn: each answers
// GENERAL_NO_MEMORY and leaves nothing; once all are had, the picture holds
// its samples, alpha and profile.
TEST(GeneralMasks, EveryFailedRequestIsAnsweredAndNothingIsLeft)
{
    const std::string profile = profile_of("RGB ", 256);
    // The profile is object 7 here because mask_object takes number 6. The mask has one pixel and
    // the image two, so its value 99 has to appear twice in the alpha.
    const std::string pdf = image_page(
        "/Width 2 /Height 1 /ColorSpace [/ICCBased 7 0 R] /BitsPerComponent 8 /SMask 6 0 R",
        bytes_of({1, 2, 3, 4, 5, 6}), 72, 72,
        {mask_object("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                     bytes_of({99})),
         {7, stream_body("/N 3", profile)}});
    bool delivered = false;
    // Each round lets one more request through than the last, so if a run makes n requests, round
    // n + 1 is the first to deliver. The bound of 80 keeps the loop finite and has to stay above
    // that number.
    for (long k = 1; k < 80 && !delivered; ++k) {
        SCOPED_TRACE("request " + std::to_string(k));
        long live = heap_live_blocks();
        // Set after the document is built and just before the run, so that the count starts with
        // the reader's work.
        heap_fail_at(k);
        GeneralPicture picture;
        general_fixture::Through result = through(pdf, picture);
        // Switched off before the checks and the free, so that a refusal still pending cannot
        // strike in them or in the next round.
        heap_fail_at(0);
        if (result.code == GENERAL_OK) {
            delivered = true;
            EXPECT_EQ(alpha_of(picture), bytes_of({99, 99}));
            EXPECT_EQ(picture.profile_size, profile.size());
        } else {
            EXPECT_EQ(result.code, GENERAL_NO_MEMORY) << result.stage << ": " << result.error.reason;
        }
        // Freed after a failed run as well; the count that follows then shows whether a run broken
        // off at request k left a block behind.
        general_free_picture(picture);
        EXPECT_EQ(heap_live_blocks(), live);
    }
    // Without this check the test would pass even if all rounds ended in GENERAL_NO_MEMORY and no
    // picture was ever delivered.
    EXPECT_TRUE(delivered);
}

}  // namespace
