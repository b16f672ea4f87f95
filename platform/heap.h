// Heap blocks for the whole program.
//
// Every buffer of the core is obtained here, one block at a time, and given
// back with heap_free. A failed request answers null and the caller turns it
// into its own result code; nothing aborts. The counters and the failure
// switch exist so the tests can make the k-th request of a run fail and check
// that every path releases what it obtained. Every routine here may be
// called from several threads at once.
#ifndef VEXLOR_PLATFORM_HEAP_H
#define VEXLOR_PLATFORM_HEAP_H

#include <cstddef>

// Obtains a block of `size` bytes (contents undefined). A request for 0
// bytes is served as a 1-byte block, so null always means failure.
void* heap_alloc(std::size_t size);

// Obtains a block of `size` bytes filled with zeros; null on failure.
void* heap_alloc_zeroed(std::size_t size);

// Obtains a block that only saves time (an index over a text that can also
// be scanned): the caller does without it when the answer is null. Such a
// request is not counted among heap_requests() and heap_fail_at never makes
// it fail, so a sweep over the counted requests finds the same answers with
// the block as without; heap_refuse_optional makes every one of them fail
// instead, for the tests of the way without. The block is live like any
// other and goes back with heap_free.
void* heap_alloc_optional(std::size_t size);

// Gives a block back. Null is accepted and ignored.
void heap_free(void* block);

// Test support. heap_fail_at(k) with k >= 1 makes the k-th request from now
// on fail (and only that one); 0 switches failure off. heap_requests()
// counts the requests made since the last heap_fail_at or heap_reset_counts;
// heap_live_blocks() is the number of blocks obtained and not yet freed.
// Requests from several threads are counted in the order they arrive, so
// the k-th request is only the same one from run to run when a single
// thread makes them (a run with one worker).
void heap_fail_at(long k);

// Test support for the requests of threads other than the one that calls
// it (the workers of a run, when the calling thread runs the run): with
// k >= 1 the k-th such request from now on fails, once; with k < 0 every
// one fails; 0 switches this off. The calling thread's own requests never
// fail by it. Which worker request is the k-th depends on how the workers
// interleave; a run must answer the same whichever it is.
void heap_fail_off_thread(long k);
void heap_refuse_optional(bool refuse);
void heap_reset_counts();
long heap_requests();
long heap_live_blocks();

// A heap block with one owner: `data` (null when empty) and `size`, the
// bytes of it that count (for a text, where it ends; at most what was
// obtained). The block goes back with heap_free when its Block goes or is
// given another block; a move hands it on and leaves the source empty, and
// a Block cannot be copied. Obtained only through this file's routines, so
// the counted requests and the failure switches above see every one.
struct Block {
    unsigned char* data = nullptr;
    std::size_t size = 0;

    Block() = default;
    // Takes over `block` (from heap_alloc and its kind, or null), of which
    // `bytes` count.
    Block(void* block, std::size_t bytes) : data(static_cast<unsigned char*>(block)), size(bytes) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&& other) noexcept : data(other.data), size(other.size)
    {
        other.data = nullptr;
        other.size = 0;
    }
    Block& operator=(Block&& other) noexcept
    {
        if (this != &other) {
            heap_free(data);
            data = other.data;
            size = other.size;
            other.data = nullptr;
            other.size = 0;
        }
        return *this;
    }
    ~Block() { heap_free(data); }

    // One past the last byte that counts.
    unsigned char* end() const { return data + size; }
    bool empty() const { return data == nullptr; }
};

// Obtains a Block of `size` bytes (heap_alloc; contents undefined), or of
// `size` zeros (heap_alloc_zeroed); an empty Block on failure.
Block block_alloc(std::size_t size);
Block block_alloc_zeroed(std::size_t size);

// Frees the block of `block` now and leaves it empty.
void block_free(Block& block);

#endif
