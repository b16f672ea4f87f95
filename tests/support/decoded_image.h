// Image files read back by an independent reader (stb_image, from Debian's
// libstb-dev), for tests that compare what two writers made of the same
// samples. Native builds only: the Windows build has no such reader.
#ifndef VEXLOR_TESTS_SUPPORT_DECODED_IMAGE_H
#define VEXLOR_TESTS_SUPPORT_DECODED_IMAGE_H

#include <stb/stb_image.h>

#include <string>
#include <vector>

namespace fixture {

// A decoded image as 8-bit red, green, blue, rows top to bottom.
struct DecodedImage {
    bool ok = false;
    std::string reason;   // why it could not be decoded
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    // Component c (0 red, 1 green, 2 blue) of pixel (x, y), y = 0 the top row.
    int at(int x, int y, int c) const
    {
        return rgb.at((static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c));
    }
};

// Decodes a whole PNG or BMP file held in `bytes`; gray images come out
// with the gray value as red, green and blue.
inline DecodedImage decode_image(const std::string& bytes)
{
    DecodedImage image;
    int components = 0;
    unsigned char* pixels = stbi_load_from_memory(
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
        &image.width, &image.height, &components, 3);
    if (pixels == nullptr) {
        image.reason = stbi_failure_reason();
        return image;
    }
    image.rgb.assign(pixels, pixels + static_cast<std::size_t>(image.width) *
                                          static_cast<std::size_t>(image.height) * 3);
    stbi_image_free(pixels);
    image.ok = true;
    return image;
}

}  // namespace fixture

#endif
