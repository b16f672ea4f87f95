// Growing texts and tables of the structure reader (see work_text.h).
#include "pdf/work_text.h"

#include "platform/heap.h"

#include <cstring>

int make_room(WorkText& text, std::size_t margin, int obtain_code, int grow_code)
{
    if (text.begin == nullptr) {
        text.begin = static_cast<Byte*>(heap_alloc(GROW_STEP));
        if (text.begin == nullptr)
            return obtain_code;
        text.end = text.begin + GROW_STEP;
        text.used = 0;
        return 0;
    }
    std::size_t size = static_cast<std::size_t>(text.end - text.begin);
    if (text.used + margin >= size) {
        std::size_t extra = size > static_cast<std::size_t>(GROW_STEP)
                                ? size
                                : static_cast<std::size_t>(GROW_STEP);
        if (grow_buffer(text.begin, text.end, extra) != 0)
            return grow_code;
    }
    return 0;
}

void put_bytes(WorkText& text, const void* bytes, std::size_t size)
{
    std::memcpy(text.begin + text.used, bytes, size);
    text.used += size;
}

void put_decimal(Byte*& write, long long value)
{
    Byte digits[20];
    int count = 0;
    unsigned long long rest = static_cast<unsigned long long>(value);
    do {
        digits[count++] = static_cast<Byte>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    while (count > 0)
        *write++ = digits[--count];
}

Byte* copy_text(const WorkText& text)
{
    Byte* copy = static_cast<Byte*>(heap_alloc(text.used));
    if (copy != nullptr && text.used > 0)
        std::memcpy(copy, text.begin, text.used);
    return copy;
}

void free_text(WorkText& text)
{
    heap_free(text.begin);
    text.begin = nullptr;
    text.end = nullptr;
    text.used = 0;
}
