// Heap blocks with request counting and one switchable failure (see heap.h).
#include "platform/heap.h"

#include <cstdlib>

static long request_count = 0;
static long fail_request = 0;
static long live_blocks = 0;
static bool refuse_optional = false;

// Counts one request and tells whether it is the one chosen to fail.
static bool request_fails()
{
    ++request_count;
    return fail_request > 0 && request_count == fail_request;
}

void* heap_alloc(std::size_t size)
{
    if (request_fails())
        return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr)
        ++live_blocks;
    return block;
}

void* heap_alloc_zeroed(std::size_t size)
{
    if (request_fails())
        return nullptr;
    void* block = std::calloc(size == 0 ? 1 : size, 1);
    if (block != nullptr)
        ++live_blocks;
    return block;
}

void* heap_alloc_optional(std::size_t size)
{
    if (refuse_optional)
        return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr)
        ++live_blocks;
    return block;
}

void heap_free(void* block)
{
    if (block == nullptr)
        return;
    --live_blocks;
    std::free(block);
}

void heap_fail_at(long k)
{
    fail_request = k;
    request_count = 0;
}

void heap_refuse_optional(bool refuse)
{
    refuse_optional = refuse;
}

void heap_reset_counts()
{
    request_count = 0;
}

long heap_requests()
{
    return request_count;
}

long heap_live_blocks()
{
    return live_blocks;
}
