// The fuzz targets' entry points, as plain functions.
//
// Each fuzz_*.cpp defines one of these and, when it is built as a fuzzer
// (VEXLOR_FUZZER defined), the libFuzzer entry point that calls it. The
// ordinary test suite compiles the same files without that definition and
// replays the stored corpus through these functions.
//
// Every function takes one input (`data`, `size` bytes, read only), runs it
// through its part of the reader and frees everything it obtained.
// Result: 0 when the input was handled; 1 when a check of the target itself
// failed (a block left live, a span outside the document, a malformed text
// delivered by the reader, a result outside the documented set); the
// reason has then been printed on standard error. A fuzzer aborts on 1, so
// the input is kept as a finding.
#ifndef VEXLOR_FUZZ_FUZZ_TARGETS_H
#define VEXLOR_FUZZ_FUZZ_TARGETS_H

#include <cstddef>
#include <cstdint>

// Whole files: the input is written to a temporary file and extracted into
// a temporary folder, with outline naming off and then on.
int fuzz_extract(const uint8_t* data, size_t size);

// The input is a document in memory.
int fuzz_scanner(const uint8_t* data, size_t size);
int fuzz_xref(const uint8_t* data, size_t size);
int fuzz_page_tree(const uint8_t* data, size_t size);
int fuzz_outlines(const uint8_t* data, size_t size);
int fuzz_named_destinations(const uint8_t* data, size_t size);
int fuzz_locator(const uint8_t* data, size_t size);

// The input is one PDF string token (an outline title).
int fuzz_text_string(const uint8_t* data, size_t size);

// The input is a zlib stream (a Flate image's data).
int fuzz_inflate(const uint8_t* data, size_t size);

// The input is an image layout (four bytes) and its samples. Native builds
// only: the target reads the files back with stb_image.
int fuzz_image_writers(const uint8_t* data, size_t size);

// The input is a whole document in memory, read by the general reader
// (general/). Builds with the general reader only (VEXLOR_GENERAL_READER).
int fuzz_general(const uint8_t* data, size_t size);

// The input is a PostScript calculator program with its inputs and
// outputs before it (fuzz_calculator.cpp). Builds with the general reader
// only, whose code holds the evaluator.
int fuzz_calculator(const uint8_t* data, size_t size);

// Whole files through the general reader's page source (extract/
// general_pages.cpp) and the page loop: the input is written to a
// temporary file and extracted into a temporary folder. Builds with the
// general reader only.
int fuzz_general_pages(const uint8_t* data, size_t size);

// The input is decoded content (a page's or a form's), scanned by the
// general reader's content scanner. Builds with the general reader only.
int fuzz_content(const uint8_t* data, size_t size);

// The input is the parameters of one fax stream (six bytes, see
// fuzz_ccitt.cpp) and its data, decoded by the general reader's fax
// decoder. Builds with the general reader only.
int fuzz_ccitt(const uint8_t* data, size_t size);

// The input is an image's size and the split of the rest (six bytes, see
// fuzz_jbig2.cpp), its /JBIG2Globals data and its JBIG2 stream, decoded by
// the general reader's JBIG2 feed over jbig2dec. Builds with the general
// reader only.
int fuzz_jbig2(const uint8_t* data, size_t size);

#endif
