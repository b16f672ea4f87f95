// Pieces shared by the fuzz targets.
//
// A target that fuzzes one reader needs the texts that the readers before it
// deliver: the cross-reference text, the catalog, the page list. Most
// mutations of a document move its objects and so break the byte offsets of
// its cross-reference table, and a target that gave up there would never
// reach its own reader. So each text is taken from the product's reader when
// that reader accepts the input, and otherwise made here from the "N G obj"
// headers found in the bytes. The made texts have exactly the form the
// readers deliver, so the reader under test sees nothing it could not see
// in a real run.
//
// The second half holds the checks every target makes: no heap block left
// live, spans inside the document.
#ifndef VEXLOR_FUZZ_FUZZ_SUPPORT_H
#define VEXLOR_FUZZ_FUZZ_SUPPORT_H

#include "pdf/document.h"
#include "pdf/outlines.h"
#include "pdf/scanner.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// The libFuzzer entry point for `function`, in a fuzzer build only: a result
// other than 0 aborts, so that the input is kept as a crash.
#ifdef VEXLOR_FUZZER
#define VEXLOR_FUZZ_ENTRY(function)                                              \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)      \
    {                                                                            \
        if (function(data, size) != 0)                                           \
            std::abort();                                                        \
        return 0;                                                                \
    }
#else
#define VEXLOR_FUZZ_ENTRY(function)
#endif

namespace fuzzing {

// Largest object number the made cross-reference text lists.
const long long LARGEST_MADE_OBJECT = 10000000;

// Fills the empty `document` for a reader under test: a copy of [begin,
// end) as its bytes and its cross-reference text, read_xref's when it
// succeeds, else one line "N offset G n" per object number whose last "N G
// obj" header stands in the bytes. Its root_object is the trailer's
// catalog, or the number after the last "/Root" in the bytes, or 1. The
// text is not indexed: the readers read it from its first line, as they
// do when given no index (the page tree walk indexes it for itself).
// False when the copies cannot be obtained.
bool obtain_document(const Byte* begin, const Byte* end, Document& document);

// The page list of an obtained document into document.pages:
// read_page_tree's (outline naming off) when it succeeds, else one line "N
// G" per object header whose body has "/Type /Page", in document order.
// `lines` receives the number of lines.
void obtain_pages(Document& document, int& lines);

// The inside of the catalog dictionary of the document's root_object:
// [start, end) from after its "<<" to its closing ">>". False when it
// cannot be found.
bool catalog_span(const Document& document, const Byte*& start, const Byte*& stop);

// What a target must find again when it is done, taken on entry.
struct SavedState {
    long live_blocks;
};

SavedState save_state();

// Checks the saved state against the present one. Result 0, or 1 (printed,
// naming `target`) when heap blocks obtained since save_state are still
// live.
int restore_state(const SavedState& saved, const char* target);

// True when [at, at + length) lies inside [begin, end) (an empty span at
// null counts as inside).
bool span_inside(const Byte* at, long long length, const Byte* begin, const Byte* end);

// Checks an outline table as read_outlines delivers it: entry 0 the root
// (depth 0, no title, no page), the items in pre-order (each at most one
// level deeper than the one before), spans inside [begin, end), page
// indexes -1 or below `page_lines`; every title is decoded as the outline
// namer does. Result 0, or 1 after printing the fault.
int check_outline_table(const char* target, const OutlineEntry* table, int count,
                        const Byte* begin, const Byte* end, int page_lines);

// Prints "<target>: <what>" on standard error. Result: 1.
int fuzz_failure(const char* target, const char* what);

}  // namespace fuzzing

#endif
