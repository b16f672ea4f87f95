// The Document record's copy step (see document.h).
#include "pdf/document.h"

#include <cstring>

// Copies the text into a block of its exact length, counting a reversed range as length 0. A null
// begin succeeds without touching the block.
int copy_text(const Byte* begin, const Byte* end, Block& block)
{
    if (begin == nullptr)
        return 0;
    std::size_t size = end > begin ? static_cast<std::size_t>(end - begin) : 0;
    block = block_alloc(size);
    if (block.empty())
        return COPY_NO_BLOCK;
    if (size > 0)
        std::memcpy(block.data, begin, size);
    return 0;
}
