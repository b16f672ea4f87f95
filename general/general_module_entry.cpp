// The general reader's module: its one exported function, which hands the
// program the table of the reader's routines, and the allocator of
// platform/heap.h, which here forwards to the program's (general_module.h).
//
// Everything else of the module is hidden (it is built with hidden
// visibility), so that its symbols and those of the program never meet.
#include "general/general_module.h"
#include "general/general_reader.h"

#include "platform/heap.h"

namespace {

// The program's allocator, set by the entry before the table is handed out:
// no routine of the table runs before it is set. The module's one record of
// its own, which loading it inherently needs.
GeneralHostHeap host_heap = {nullptr, nullptr, nullptr};

const GeneralModuleTable module_table = {
    GENERAL_MODULE_VERSION,
    general_open,
    general_open_memory,
    general_close,
    general_page_count,
    general_warning_count,
    general_read_page,
    general_fetch_image,
    general_image_span,
    general_convert_image,
    general_read_outlines,
};

}  // namespace

// The reader's blocks come from the program's heap, so that the program
// frees them, counts them and fails them in its tests as its own.
void* heap_alloc(std::size_t size)
{
    return host_heap.alloc(size);
}

void* heap_alloc_zeroed(std::size_t size)
{
    return host_heap.alloc_zeroed(size);
}

void heap_free(void* block)
{
    host_heap.free(block);
}

extern "C" __attribute__((visibility("default"))) const GeneralModuleTable*
vexlor_general_module(const GeneralModuleHost* host)
{
    if (host == nullptr || host->version != GENERAL_MODULE_VERSION ||
        host->layout != general_module_layout() || host->heap.alloc == nullptr ||
        host->heap.alloc_zeroed == nullptr || host->heap.free == nullptr)
        return nullptr;
    host_heap = host->heap;
    return &module_table;
}

// The entry has the type the program calls it through.
[[maybe_unused]] static const GeneralModuleEntry entry_of_its_type = vexlor_general_module;
