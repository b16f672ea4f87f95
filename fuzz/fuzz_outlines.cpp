// Fuzz target of the outline reader.
//
// The input is a whole document in memory, copied into a Document. The
// cross-reference text, the page list and the catalog come from the product's
// readers, or are made from the object headers when the input's own are
// broken (see fuzz_support.h), so that mutations of the outline objects reach
// read_outlines however they move the bytes. A delivered table must pass
// check_outline_table (which also decodes every title); it is freed.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "pdf/outlines.h"
#include "platform/heap.h"

namespace {

const char TARGET[] = "fuzz_outlines";

}  // namespace

int fuzz_outlines(const uint8_t* data, size_t size)
{
    fuzzing::SavedState saved = fuzzing::save_state();
    int failed = 0;
    {
        Document document;
        int lines = 0;
        const Byte* catalog_start = nullptr;
        const Byte* catalog_end = nullptr;
        if (fuzzing::obtain_document(data, data + size, document)) {
            fuzzing::obtain_pages(document, lines);
            if (fuzzing::catalog_span(document, catalog_start, catalog_end)) {
                OutlineEntry* table = nullptr;
                int count = 0;
                int result = read_outlines(document, catalog_start, catalog_end, table, count);
                if (result == 0) {
                    if (table != nullptr)
                        failed = fuzzing::check_outline_table(TARGET, table, count,
                                                              document.begin(), document.end(),
                                                              lines);
                    else if (count != 0)
                        failed = fuzzing::fuzz_failure(TARGET, "a count without a table");
                } else if (result > 0) {
                    failed = fuzzing::fuzz_failure(TARGET,
                                                   "a result other than 0 or a negative code");
                } else if (table != nullptr) {
                    failed = fuzzing::fuzz_failure(TARGET, "a failure delivered a table");
                }
                heap_free(table);
            }
        }
    }
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_outlines)
