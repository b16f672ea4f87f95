// The Document record's copy step (see document.h).
#include "pdf/document.h"

#include <cstring>

Block copy_text(const Byte* begin, const Byte* end, bool& ok)
{
    ok = true;
    if (begin == nullptr)
        return Block();
    std::size_t size = end > begin ? static_cast<std::size_t>(end - begin) : 0;
    Block block = block_alloc(size);
    if (block.empty()) {
        ok = false;
        return block;
    }
    if (size > 0)
        std::memcpy(block.data, begin, size);
    return block;
}
