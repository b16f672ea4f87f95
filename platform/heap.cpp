// Heap blocks with request counting and one switchable failure (see heap.h).
//
// The pages of a run are decoded by several threads at once, so the
// counters are atomic: every request is counted once, and the one chosen to
// fail fails once, whichever thread makes it. Which request that is depends
// on how the threads interleave; the tests that sweep the failure over
// every request run with one worker.
#include "platform/heap.h"

#include <atomic>
#include <cstdlib>

#include "platform/platform.h"

static std::atomic<long> request_count{0};
static std::atomic<long> fail_request{0};
static std::atomic<long> live_blocks{0};
static std::atomic<bool> refuse_optional{false};
static std::atomic<long> off_thread_fail{0};
static std::atomic<long> off_thread_count{0};
// Set on the thread that called heap_fail_off_thread.
static thread_local bool spared_thread = false;

// Blocks from this size on are offered huge pages (the document, decode
// buffers, whole image files).
static const std::size_t LARGE_BLOCK = std::size_t(8) << 20;

// Prepares the allocator for large blocks once, whichever thread comes first.
static void prepare_large_blocks()
{
    static const bool prepared = (platform_prepare_large_blocks(), true);
    (void)prepared;
}

// Counts one request and tells whether it is the one chosen to fail.
static bool request_fails()
{
    prepare_large_blocks();
    long number = request_count.fetch_add(1) + 1;
    long chosen = fail_request.load();
    if (chosen > 0 && number == chosen)
        return true;
    long off = off_thread_fail.load();
    if (off == 0 || spared_thread)
        return false;
    return off < 0 || off_thread_count.fetch_add(1) + 1 == off;
}

void* heap_alloc(std::size_t size)
{
    if (request_fails())
        return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        live_blocks.fetch_add(1);
        if (size >= LARGE_BLOCK)
            platform_advise_large_block(block, size);
    }
    return block;
}

void* heap_alloc_zeroed(std::size_t size)
{
    if (request_fails())
        return nullptr;
    void* block = std::calloc(size == 0 ? 1 : size, 1);
    if (block != nullptr) {
        live_blocks.fetch_add(1);
        if (size >= LARGE_BLOCK)
            platform_advise_large_block(block, size);
    }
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
    live_blocks.fetch_sub(1);
    std::free(block);
}

void heap_fail_at(long k)
{
    fail_request.store(k);
    request_count.store(0);
}

void heap_fail_off_thread(long k)
{
    spared_thread = k != 0;
    off_thread_count.store(0);
    off_thread_fail.store(k);
}

void heap_refuse_optional(bool refuse)
{
    refuse_optional = refuse;
}

void heap_reset_counts()
{
    request_count.store(0);
}

long heap_requests()
{
    return request_count.load();
}

long heap_live_blocks()
{
    return live_blocks.load();
}

Block block_alloc(std::size_t size)
{
    void* data = heap_alloc(size);
    return Block(data, data != nullptr ? size : 0);
}

Block block_alloc_zeroed(std::size_t size)
{
    void* data = heap_alloc_zeroed(size);
    return Block(data, data != nullptr ? size : 0);
}

void block_free(Block& block)
{
    heap_free(block.data);
    block.data = nullptr;
    block.size = 0;
}
