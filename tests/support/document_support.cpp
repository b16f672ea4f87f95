// Documents opened from bytes in memory (see document_support.h).
#include "tests/support/document_support.h"

#include "pdf/open_document.h"
#include "platform/file_bytes.h"
#include "platform/heap.h"

#include <cstring>
#include <utility>

namespace fixture {

int open_document_bytes(const Byte* begin, const Byte* end, Document& document,
                        ReadError& error)
{
    std::size_t size = begin != nullptr && end > begin ? static_cast<std::size_t>(end - begin) : 0;
    Block copy = block_alloc(size);
    if (copy.empty()) {
        error = {STAGE_LOAD, LOAD_CANNOT_READ};
        return DOCUMENT_CANNOT_LOAD;
    }
    if (size > 0)
        std::memcpy(copy.data, begin, size);
    return open_loaded_document(FileBytes(std::move(copy)), document, error);
}

}  // namespace fixture
