// Fuzz target of the named-destination readers.
//
// The input is a whole document in memory, copied into a Document; the
// cross-reference text and the catalog come as in fuzz_outlines. Both tables
// are built from the catalog: the string table from the "/Names" name tree
// and the name table from "/Dests". Every entry's name and view must lie
// inside the document, and looking an entry's own name up must find an entry
// of that name.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "pdf/named_destinations.h"
#include "platform/heap.h"

namespace {

const char TARGET[] = "fuzz_named_destinations";

// Names looked up again per table, at most.
const int MOST_LOOKUPS = 256;

// Checks one delivered table. Result 0, or 1 after printing the fault.
int check_table(const NamedDestination* table, int count, const Byte* begin, const Byte* end)
{
    if ((table == nullptr) != (count == 0) || count < 0)
        return fuzzing::fuzz_failure(TARGET, "a table and its count disagree");
    for (int i = 0; i < count; ++i) {
        const NamedDestination& entry = table[i];
        if (!fuzzing::span_inside(entry.name, entry.name_length, begin, end) ||
            !fuzzing::span_inside(entry.view, entry.view_length, begin, end))
            return fuzzing::fuzz_failure(TARGET, "a destination span outside the document");
        if (entry.page_object < 0)
            return fuzzing::fuzz_failure(TARGET, "a negative destination page object");
        if (i >= MOST_LOOKUPS)
            continue;
        const NamedDestination* found =
            find_named_destination(table, count, entry.name, entry.name_length);
        if (found == nullptr || found > &entry)
            return fuzzing::fuzz_failure(TARGET, "an entry's own name is not found at or before it");
    }
    return 0;
}

// Runs one reader and checks its answer. Result 0, or 1.
int run_reader(int (*reader)(const Document&, const Byte*, const Byte*, NamedDestination*&, int&),
               const Document& document, const Byte* catalog_start, const Byte* catalog_end)
{
    NamedDestination* table = nullptr;
    int count = 0;
    int result = reader(document, catalog_start, catalog_end, table, count);
    int failed = 0;
    if (result == 0)
        failed = check_table(table, count, document.begin(), document.end());
    else if (result > 0)
        failed = fuzzing::fuzz_failure(TARGET, "a result other than 0 or a negative code");
    else if (table != nullptr)
        failed = fuzzing::fuzz_failure(TARGET, "a failure delivered a table");
    heap_free(table);
    return failed;
}

}  // namespace

int fuzz_named_destinations(const uint8_t* data, size_t size)
{
    fuzzing::SavedState saved = fuzzing::save_state();
    int failed = 0;
    {
        Document document;
        const Byte* catalog_start = nullptr;
        const Byte* catalog_end = nullptr;
        if (fuzzing::obtain_document(data, data + size, document) &&
            fuzzing::catalog_span(document, catalog_start, catalog_end)) {
            failed = run_reader(read_destination_name_tree, document, catalog_start, catalog_end);
            failed |= run_reader(read_destination_dictionary, document, catalog_start,
                                 catalog_end);
        }
    }
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_named_destinations)
