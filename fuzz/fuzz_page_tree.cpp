// Fuzz target of the page tree walker.
//
// The input is a whole document in memory. Its cross-reference text comes
// from read_xref, or is made from the object headers when the input's own
// table is broken (see fuzz_support.h), so that mutations reach the walk.
// read_page_tree runs with outline naming off and then on (which adds the
// check of the boxes, and the outline reader after the walk, as the driver
// calls it). A delivered page list must be lines of
// two or seven decimal fields, each ended by a line feed; a delivered outline
// table must pass check_outline_table. Everything delivered is freed.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "pdf/page_tree.h"
#include "platform/heap.h"

namespace {

const char TARGET[] = "fuzz_page_tree";

// Counts the lines of a page list. Result: the count, or -1 when a line is
// not two or seven decimal fields separated by single spaces and ended by a
// line feed.
int page_list_lines(const Byte* p, const Byte* end)
{
    int lines = 0;
    while (p < end) {
        int fields = 0;
        for (;;) {
            const Byte* start = p;
            while (p < end && is_digit(*p))
                ++p;
            if (p == start || p == end)
                return -1;
            ++fields;
            if (*p == '\n')
                break;
            if (*p != ' ')
                return -1;
            ++p;
        }
        ++p;
        if (fields != 2 && fields != 7)
            return -1;
        ++lines;
    }
    return lines;
}

// One walk. Result 0, or 1 after printing the fault.
int walk(const Byte* begin, const Byte* end, const fuzzing::ReaderText& xref, int root_object,
         bool outline_naming)
{
    Byte* pages = nullptr;
    Byte* pages_end = nullptr;
    OutlineEntry* outlines = nullptr;
    int outline_count = 0;
    int count = read_page_tree(begin, end, root_object, xref.begin, xref.end, pages, pages_end,
                               outline_naming);
    int failed = 0;
    if (count >= 0 && outline_naming) {
        // The outline tree after the walk, as the driver reads it.
        const Byte* catalog_start = nullptr;
        const Byte* catalog_end = nullptr;
        if (open_catalog(begin, end, root_object, xref.begin, xref.end, catalog_start,
                         catalog_end) != 0) {
            failed = fuzzing::fuzz_failure(TARGET, "a walked tree whose catalog cannot be opened");
        } else {
            scan_error = 0;
            if (read_outlines(begin, end, catalog_start, catalog_end, xref.begin, xref.end,
                              pages, pages_end, outlines, outline_count) != 0)
                count = -1;
        }
    }
    int lines = pages == nullptr ? -1 : page_list_lines(pages, pages_end);
    if (failed != 0) {
        // Told above.
    } else if (count >= 0) {
        if (pages == nullptr || lines < 1)
            failed = fuzzing::fuzz_failure(TARGET, "a page list that is empty or malformed");
        else if (scan_error != 0)
            failed = fuzzing::fuzz_failure(TARGET, "success with scan_error set");
        else if (outlines != nullptr)
            failed = fuzzing::check_outline_table(TARGET, outlines, outline_count, begin, end,
                                                  lines);
    } else if (count != -1 || scan_error >= 0) {
        failed = fuzzing::fuzz_failure(TARGET, "a failure other than -1 with a negative code");
    } else if (pages != nullptr && (!outline_naming || lines < 1)) {
        // Only a failure of the outline reader leaves the page list delivered.
        failed = fuzzing::fuzz_failure(TARGET, "a failed walk delivered a page list");
    } else if (outlines != nullptr) {
        failed = fuzzing::fuzz_failure(TARGET, "a failed walk delivered an outline table");
    }
    heap_free(pages);
    heap_free(outlines);
    return failed;
}

}  // namespace

int fuzz_page_tree(const uint8_t* data, size_t size)
{
    fuzzing::SavedState saved = fuzzing::save_state();
    const Byte* begin = data;
    const Byte* end = data + size;
    fuzzing::ReaderText xref;
    int root_object = 1;
    fuzzing::obtain_xref(begin, end, xref, root_object);
    int failed = walk(begin, end, xref, root_object, false);
    if (failed == 0)
        failed = walk(begin, end, xref, root_object, true);
    fuzzing::release_text(xref);
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_page_tree)
