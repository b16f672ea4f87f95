// A small baseline JPEG encoder for fixtures and the bundled example.
//
// Deterministic on every machine (fixed quantisation and the standard
// Huffman tables), so the example PDF it helps to make can be checked
// byte for byte against the committed copy.
#ifndef VEXLOR_TESTS_SUPPORT_JPEG_ENCODER_H
#define VEXLOR_TESTS_SUPPORT_JPEG_ENCODER_H

#include <string>

namespace fixture {

// Encodes `pixels` (rows top to bottom; 3 bytes R, G, B per pixel, or 1
// byte per pixel when `gray`) as a baseline JFIF JPEG, 4:4:4, at `quality`
// 1..100. Returns the file's bytes.
std::string encode_jpeg(const std::string& pixels, int width, int height, bool gray,
                        int quality = 85);

}  // namespace fixture

#endif
