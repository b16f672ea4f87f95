// Fuzz target of the page tree walker.
//
// The input is a whole document in memory, copied into a Document. Its
// cross-reference text comes from read_xref, or is made from the object
// headers when the input's own table is broken (see fuzz_support.h), so that
// mutations reach the walk. read_page_tree runs with outline naming off and
// then on (which adds the check of the boxes, and the outline reader after
// the walk, as the driver calls it). A delivered page list must be lines of
// two or seven decimal fields, each ended by a line feed; a delivered outline
// table must pass check_outline_table. Everything delivered is freed.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "pdf/page_tree.h"
#include "platform/heap.h"

#include <utility>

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

// One walk over `document`, whose page list it holds while the outline
// reader runs and takes back afterwards. Result 0, or 1 after printing the
// fault.
int walk(Document& document, bool outline_naming)
{
    Block pages;
    OutlineEntry* outlines = nullptr;
    int outline_count = 0;
    int code = 0;
    int count = read_page_tree(document, outline_naming, pages, code);
    int failed = 0;
    if (count >= 0 && outline_naming) {
        // The outline tree after the walk, as the driver reads it.
        const Byte* catalog_start = nullptr;
        const Byte* catalog_end = nullptr;
        if (open_catalog(document, catalog_start, catalog_end) != 0) {
            failed = fuzzing::fuzz_failure(TARGET, "a walked tree whose catalog cannot be opened");
        } else {
            document.pages = std::move(pages);
            int result = read_outlines(document, catalog_start, catalog_end, outlines,
                                       outline_count);
            pages = std::move(document.pages);
            if (result > 0) {
                failed = fuzzing::fuzz_failure(TARGET, "an outline result above 0");
            } else if (result < 0) {
                count = -1;
                code = result;
            }
        }
    }
    int lines = pages.empty() ? -1 : page_list_lines(pages.data, pages.end());
    if (failed != 0) {
        // Told above.
    } else if (count >= 0) {
        if (pages.empty() || lines < 1)
            failed = fuzzing::fuzz_failure(TARGET, "a page list that is empty or malformed");
        else if (code != 0)
            failed = fuzzing::fuzz_failure(TARGET, "success with a code set");
        else if (outlines != nullptr)
            failed = fuzzing::check_outline_table(TARGET, outlines, outline_count,
                                                  document.begin(), document.end(), lines);
    } else if (count != -1 || code >= 0) {
        failed = fuzzing::fuzz_failure(TARGET, "a failure other than -1 with a negative code");
    } else if (!pages.empty() && (!outline_naming || lines < 1)) {
        // Only a failure of the outline reader leaves the page list delivered.
        failed = fuzzing::fuzz_failure(TARGET, "a failed walk delivered a page list");
    } else if (outlines != nullptr) {
        failed = fuzzing::fuzz_failure(TARGET, "a failed walk delivered an outline table");
    }
    heap_free(outlines);
    return failed;
}

}  // namespace

int fuzz_page_tree(const uint8_t* data, size_t size)
{
    fuzzing::SavedState saved = fuzzing::save_state();
    int failed = 0;
    {
        Document document;
        if (fuzzing::obtain_document(data, data + size, document)) {
            failed = walk(document, false);
            if (failed == 0)
                failed = walk(document, true);
        }
    }
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_page_tree)
