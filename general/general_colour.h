// The general reader's colour conversions of the spaces it converts by its
// own formulas (GeneralImageData::space): CIE L*a*b* into sRGB, and
// Separation and DeviceN through their tint transforms into their
// alternate space and from there into gray or RGB; for Indexed over any of
// them, the palette. Plain data in, plain samples out: no libqpdf here.
//
// Lab: L* a* b* (L* clipped to 0..100, a* and b* to the space's /Range)
// become XYZ relative to the space's white point, are adapted to D65 by the
// Bradford transform, made linear sRGB and then sRGB by its curve, clipped
// to 0..1. A tint transform's outputs are clipped to 0..1 as the alternate's
// components (Lab's to its own bounds) and converted as the reader converts
// that space: gray and RGB as they are, CMYK by the plain formula
// (R = (1 - C)(1 - K), ...), Lab as above.
#ifndef VEXLOR_GENERAL_GENERAL_COLOUR_H
#define VEXLOR_GENERAL_GENERAL_COLOUR_H

#include "general/general_reader.h"

#include <cstdint>

// Checks that the converted space `data` describes can be converted: its
// components, alternate, white point and ranges, and its tint transform
// (pdf_functions_prepare). Nothing is decoded.
// Result: GENERAL_OK; GENERAL_IMAGE_UNSUPPORTED with a reason naming what
//   is not read ("a Separation tint transform not read: a function of type
//   5"); GENERAL_NO_MEMORY.
int general_colour_check(const GeneralImageData& data, GeneralError& error);

// Converts the rows of an image of a converted space (not Indexed):
// `samples` (read) holds `facts.height` rows of `row_in` bytes, each pixel
// `space_components` samples of `facts.bits` bits with /Decode (or its
// default: Lab's /Range, 0..1 for tints); `out` (written) receives as many
// rows of `row_out` bytes, pixels of 1 (gray) or 3 (RGB) samples of
// `out_depth` (8 or 16) bits. A 1-component space of 8 bits or fewer is
// converted through a table of every sample value; others pixel by pixel,
// with a cache of the colours met so far.
// Result: GENERAL_OK; GENERAL_IMAGE_UNSUPPORTED (the transform cannot be
//   read, fails as it runs, or passes its step budget or the image's
//   GENERAL_MAX_IMAGE_TINT_STEPS); GENERAL_NO_MEMORY.
int general_colour_rows(const GeneralImageData& data, const unsigned char* samples,
                        uint64_t row_in, unsigned char* out, uint64_t row_out, int out_depth,
                        GeneralError& error);

// The palette of an Indexed image over a converted space, converted once:
// entry e (0..palette_high) of `data.palette`, `space_components` bytes,
// becomes `colours[e]` (written): 1 gray or 3 RGB bytes. Entries the
// palette does not hold stay as they are.
// Result: as general_colour_rows.
int general_colour_palette(const GeneralImageData& data, unsigned char colours[256][3],
                           GeneralError& error);

#endif
