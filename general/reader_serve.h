// The general reader's child, as every system runs it (reader_serve.cpp):
// its hello on the channel, then one request after another (at most one
// document open, opened from the bytes the program hands it, and any
// number of conversions of GeneralImageData records), and the test hooks
// of READER_HOOKS_VARIABLE. A system's own file sets up the process and
// its sandbox first (reader_main.cpp on POSIX systems,
// reader_child_windows.cpp on Windows) and implements the routines below.
#ifndef VEXLOR_GENERAL_READER_SERVE_H
#define VEXLOR_GENERAL_READER_SERVE_H

#include <cstddef>

// Serves the program on `channel` (the wire's number for it) with the test
// hooks `hooks` (null or empty: none). Never returns: the child ends when
// the channel ends or breaks the rules, or when a block cannot be had
// (READER_EXIT_MEMORY).
[[noreturn]] void reader_serve(int channel, const char* hooks);

// ---- What the system's file gives the loop ------------------------------------------

// Receives what the program sent after an open request to stand for the
// document's bytes (a descriptor, a handle). Result: it, or -1 when none
// came.
long long reader_receive_document(int channel);

// Maps `size` bytes of what reader_receive_document answered, read-only,
// into `view` (null for 0 bytes), and lets go of it either way. Result:
// false when they cannot be mapped.
bool reader_map_document(long long bytes, std::size_t size, void*& view);

// Unmaps a view of reader_map_document.
void reader_unmap_document(void* view, std::size_t size);

// Ends the child at once, as the program would kill it (the die-after
// hook).
[[noreturn]] void reader_die();

// Tries what the sandbox forbids (the open, socket and signal hooks): a
// file opened, a socket made, another process signalled. Where the system
// has no filter of calls, nothing.
void reader_try_forbidden(bool open_file, bool make_socket, bool signal_other);

#endif
