// Page image locator: finds the one image of a page written in the exact
// layout of the image-to-PDF tool this program reads, and copies its stream.
#ifndef VEXLOR_EXTRACT_IMAGE_LOCATOR_H
#define VEXLOR_EXTRACT_IMAGE_LOCATOR_H

#include "pdf/scanner.h"

#include <cstdint>

// Finds page `page_index` (0-based) through the PageList and the XrefText,
// matches its page object and image object against the fixed templates and
// copies the image stream's data. The filter goes to `filter_kind`
// (FILTER_FLATE or FILTER_DCT of run.h), which is left alone when the layout
// fails before the filter. Reads nothing but its arguments and writes nothing
// but its outputs, so the pages of a run can be located on several threads.
// Result: 0 with `samples` a new heap block of `length` bytes owned by the
// caller, or a negative code -1 to -30 naming the first step that did not
// match (listed above locate_page_image in image_locator.cpp); no block is
// held after a failure.
// The two codes callers tell apart from a layout that does not match.
const int LOCATE_NO_COPY = -29;          // the copy cannot be allocated
const int LOCATE_NEGATIVE_LENGTH = -30;  // the image's /Length is negative

int locate_page_image(const Byte* document_begin, const Byte* document_end, int page_index,
                      const Byte* xref_begin, const Byte* xref_end, const Byte* pages_begin,
                      const Byte* pages_end, Byte*& samples, int32_t& length, int32_t& width,
                      int32_t& height, int32_t& bits_per_component, int32_t& gray,
                      int& filter_kind);

#endif
