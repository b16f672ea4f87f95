// The few calls of the records' wire (general_wire.cpp) that differ from
// system to system: reading a channel while its writer is watched, and
// writing one whole. A channel is a number the system's file gives meaning
// to: a descriptor of a stream socket on POSIX systems (wire_io_posix.cpp),
// the handle of a duplex pipe opened for overlapped use on Windows
// (wire_io_windows.cpp).
#ifndef VEXLOR_GENERAL_WIRE_IO_H
#define VEXLOR_GENERAL_WIRE_IO_H

#include "general/general_wire.h"

#include <cstddef>

// Reads up to `size` bytes of the channel `in.fd` into `to`, waiting until
// it has some (or ends). A watched writer (in.watch_pid) that stays silent
// and idle for in.stall_seconds has stalled. Result: the bytes read (more
// than 0); 0 or less when the channel ended or failed, or the writer
// stalled.
long long wire_io_read(WireIn& in, void* to, std::size_t size);

// Writes the `size` bytes at `data` whole on the channel `fd` (no SIGPIPE
// when the other end is gone). Result: false when the channel failed.
bool wire_io_send(int fd, const unsigned char* data, std::size_t size);

#endif
