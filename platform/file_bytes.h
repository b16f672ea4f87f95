// The bytes of one input file, with one owner.
//
// Either a heap block (small files, bytes handed over from memory, every
// file on Windows) or a snapshot of a large file (platform_map_snapshot,
// platform.h), which reads like the block would have: the bytes the file
// had when it was opened, whatever happens to it afterwards. Readers see
// only `data` and `size`; which of the two owns them matters only when
// they go back.
#ifndef VEXLOR_PLATFORM_FILE_BYTES_H
#define VEXLOR_PLATFORM_FILE_BYTES_H

#include <cstddef>

#include "platform/heap.h"
#include "platform/platform.h"

struct FileBytes;

// Gives the bytes of `file` back now and leaves it empty.
void file_bytes_free(FileBytes& file);

// `data` (null when empty) and `size`; `snapshot.slot` is -1 for a heap
// block. The bytes go back (heap_free, or platform_unmap_snapshot) when
// the FileBytes goes or is given others; a move hands them on and leaves
// the source empty, and a FileBytes cannot be copied, as a Block.
struct FileBytes {
    unsigned char* data = nullptr;
    std::size_t size = 0;
    MappedSnapshot snapshot = {nullptr, 0, -1};

    FileBytes() = default;
    // Takes over the heap block of `block`, leaving it empty.
    FileBytes(Block&& block) : data(block.data), size(block.size)
    {
        block.data = nullptr;
        block.size = 0;
    }
    // Takes over the snapshot `taken` (from platform_map_snapshot).
    explicit FileBytes(const MappedSnapshot& taken)
        : data(taken.data), size(taken.size), snapshot(taken)
    {
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    FileBytes(FileBytes&& other) noexcept
        : data(other.data), size(other.size), snapshot(other.snapshot)
    {
        other.forget();
    }
    FileBytes& operator=(FileBytes&& other) noexcept
    {
        if (this != &other) {
            file_bytes_free(*this);
            data = other.data;
            size = other.size;
            snapshot = other.snapshot;
            other.forget();
        }
        return *this;
    }
    FileBytes& operator=(Block&& block) noexcept
    {
        file_bytes_free(*this);
        data = block.data;
        size = block.size;
        block.data = nullptr;
        block.size = 0;
        return *this;
    }
    ~FileBytes() { file_bytes_free(*this); }

    // One past the last byte.
    unsigned char* end() const { return data + size; }
    bool empty() const { return data == nullptr; }
    // True for a snapshot, false for a heap block or none.
    bool mapped() const { return snapshot.slot >= 0; }

    // Leaves the FileBytes empty without giving anything back.
    void forget()
    {
        data = nullptr;
        size = 0;
        snapshot = MappedSnapshot{nullptr, 0, -1};
    }
};

inline void file_bytes_free(FileBytes& file)
{
    if (file.snapshot.slot >= 0)
        platform_unmap_snapshot(file.snapshot);
    else
        heap_free(file.data);
    file.forget();
}

#endif
