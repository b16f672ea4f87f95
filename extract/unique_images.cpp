// The record of the image objects a range's pages drew (see
// unique_images.h).
#include "extract/unique_images.h"

#include "platform/heap.h"

#include <cstring>

namespace {

// The slot of `object` (a number above 0) in a table of `capacity` slots,
// a power of two: its own, or the empty one where it would go.
int find_slot(const UniqueImage* slots, int capacity, int32_t object)
{
    unsigned mask = static_cast<unsigned>(capacity) - 1u;
    unsigned at = (static_cast<unsigned>(object) * 2654435761u) & mask;
    while (slots[at].object != 0 && slots[at].object != object)
        at = (at + 1u) & mask;
    return static_cast<int>(at);
}

// Doubles the table (16 slots at first). Result: false when the block
// cannot be had; the table is then as it was.
bool grow_slots(UniqueImages& images)
{
    int capacity = images.capacity == 0 ? 16 : images.capacity * 2;
    if (capacity <= 0 || capacity > (1 << 28))
        return false;
    std::size_t bytes = sizeof(UniqueImage) * static_cast<std::size_t>(capacity);
    UniqueImage* slots = static_cast<UniqueImage*>(heap_alloc(bytes));
    if (slots == nullptr)
        return false;
    for (int i = 0; i < capacity; ++i)
        slots[i] = {0, -1};
    for (int i = 0; i < images.capacity; ++i) {
        if (images.slots[i].object != 0)
            slots[find_slot(slots, capacity, images.slots[i].object)] = images.slots[i];
    }
    heap_free(images.slots);
    images.slots = slots;
    images.capacity = capacity;
    return true;
}

}  // namespace

UniqueDrawing note_drawing(UniqueImages& images, int32_t object)
{
    if (object <= 0)
        return DRAWING_UNTRACKED;
    if (images.capacity > 0 &&
        images.slots[find_slot(images.slots, images.capacity, object)].object == object)
        return DRAWING_LATER;
    // At most half the slots taken, so that every search ends soon.
    if ((images.count + 1) * 2 > images.capacity && !grow_slots(images))
        return DRAWING_UNTRACKED;
    images.slots[find_slot(images.slots, images.capacity, object)] = {object, -1};
    ++images.count;
    return DRAWING_FIRST;
}

const char* unique_written_name(const UniqueImages& images, int32_t object)
{
    if (object <= 0 || images.capacity == 0)
        return nullptr;
    const UniqueImage& slot = images.slots[find_slot(images.slots, images.capacity, object)];
    if (slot.object != object || slot.name_at < 0)
        return nullptr;
    return images.names + slot.name_at;
}

void remember_unique_name(UniqueImages& images, int32_t object, const char* name)
{
    if (object <= 0 || images.capacity == 0)
        return;
    UniqueImage& slot = images.slots[find_slot(images.slots, images.capacity, object)];
    if (slot.object != object || slot.name_at >= 0)
        return;
    std::size_t length = std::strlen(name) + 1;
    if (images.names_used + length > images.names_capacity) {
        std::size_t capacity = images.names_capacity == 0 ? 4096 : images.names_capacity * 2;
        while (capacity < images.names_used + length)
            capacity *= 2;
        char* names = static_cast<char*>(heap_alloc(capacity));
        if (names == nullptr)
            return;
        if (images.names_used > 0)
            std::memcpy(names, images.names, images.names_used);
        heap_free(images.names);
        images.names = names;
        images.names_capacity = capacity;
    }
    std::memcpy(images.names + images.names_used, name, length);
    slot.name_at = static_cast<long long>(images.names_used);
    images.names_used += length;
}

void release_unique_images(UniqueImages& images)
{
    heap_free(images.slots);
    heap_free(images.names);
    images = UniqueImages{};
}
