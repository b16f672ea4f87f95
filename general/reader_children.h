// The reader's child processes, as one system starts, limits, feeds and
// ends them: the part of the program's side of the general reader that
// differs from system to system (reader_children_posix.cpp,
// reader_children_windows.cpp). The requests
// themselves, the pool of idle children and the records' exchange are the
// same everywhere (general_module.cpp over the wire of general_wire.h).
#ifndef VEXLOR_GENERAL_READER_CHILDREN_H
#define VEXLOR_GENERAL_READER_CHILDREN_H

#include "general/general_wire.h"

#include <cstddef>

// One child: a process of the reader's program and its end of the channel,
// as numbers the system's own file gives meaning to (a process id and a
// descriptor on POSIX systems, handles on Windows). Either below 0: none.
struct ReaderChild {
    long long process = -1;
    long long channel = -1;
    unsigned long long cpu_limit = 0;  // the CPU seconds it may reach
    long long job = -1;                // Windows: its job object
    void* watch = nullptr;             // Windows: its ReaderWatchBlock, mapped
    // The program's bytes whose file's pages the child maps (a snapshot
    // shared with it, see reader_send_bytes), or null.
    const unsigned char* shared = nullptr;
};

// A document's bytes made ready to hand to a child (a sealed memory file,
// or the program's snapshot of a large file, whose file's pages the child
// maps while the snapshot holds its lease; on Windows a section of the
// paging file): the child sees them and no byte the program does not hold.
struct ReaderBytes {
    long long handle = -1;
    std::size_t size = 0;
    // The program's bytes, when they are a snapshot that may be shared
    // (no handle made yet), or null.
    const unsigned char* snapshot = nullptr;
};

// Writes the reader program's path into `path` (`capacity` bytes): the
// environment's choice (VEXLOR_GENERAL_MODULE), else where it is installed
// beside the program. Result: true; false with `reason`
// (GENERAL_REASON_CAPACITY bytes) filled.
bool reader_find_program(char* path, int capacity, char* reason);

// Starts a child of the program at `path` and waits for its hello, which
// must carry this build's WIRE_VERSION and wire_layout(). Result: true;
// false with `reason` filled (the child ended).
bool reader_child_start(const char* path, ReaderChild& child, char* reason);

// Ends a child and tells how it ended into `how` (GENERAL_REASON_CAPACITY
// bytes: "stack overflow", "memory limit", "time limit", ...); null `how`:
// the child is killed at once and waited for later.
void reader_child_end(ReaderChild& child, char* how);

// Sets the child's limits for its next request: `memory` bytes of address
// space and `seconds` more CPU time.
void reader_child_limit(ReaderChild& child, unsigned long long memory,
                        unsigned long long seconds);

// Makes `in` watch the child while it reads: a child that stalls (silent
// and idle for `stall_seconds`, 0: the wire's default) breaks the frame.
void reader_child_watch(WireIn& in, const ReaderChild& child, int stall_seconds);

// The channel as the wire's routines take it.
int reader_channel(const ReaderChild& child);

// The address space a child may have in any case: half the machine's
// memory, at least 1 GiB.
unsigned long long reader_memory_budget();

// The bytes of the file at `path` (a regular file), or of `size` bytes at
// `data`. Result: GENERAL_OK; GENERAL_FILE_UNREADABLE or GENERAL_NO_MEMORY
// with `reason` (GENERAL_REASON_CAPACITY bytes) filled.
int reader_bytes_from_file(const char* path, ReaderBytes& bytes, char* reason);
int reader_bytes_from_memory(const unsigned char* data, std::size_t size, ReaderBytes& bytes,
                             char* reason);

// Hands the bytes to the child, right after the open request's frame, and
// lets go of them either way. A snapshot's are its file's handle while
// the snapshot still reads the file's pages (the child becomes its
// watcher: killed before the file may change, see reader_child_lost_bytes),
// else a sealed copy. Result: false when the channel failed (or the copy
// could not be made).
bool reader_send_bytes(ReaderChild& child, ReaderBytes& bytes);

// True when the child was killed because the file whose pages it mapped
// was about to be changed (its requests failed for that alone): the
// program's bytes are still the file's as it was read, and a new child
// may be given a copy of them.
bool reader_child_lost_bytes(const ReaderChild& child);

// Lets go of bytes not handed over (none: nothing happens).
void reader_bytes_close(ReaderBytes& bytes);

// Texts shared by the program's side of the reader: `text` copied into
// `out` (`capacity` bytes), cut to fit; a reason formatted into `reason`
// (GENERAL_REASON_CAPACITY bytes), cut to fit, as the paths in it may be
// longer than a reason is kept.
void reader_copy_text(char* out, int capacity, const char* text);
__attribute__((format(printf, 2, 3))) void reader_put_reason(char* reason, const char* format,
                                                             ...);

#endif
