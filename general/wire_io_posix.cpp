// The wire's channel on a POSIX system (wire_io.h): a stream socket, read
// with poll and read, written with send; a watched writer's CPU time from
// its CPU clock.
#include "general/wire_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The CPU time `pid` used so far, in milliseconds (-1 when it cannot be
// told).
long long cpu_milliseconds(int pid)
{
    clockid_t clock;
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1;
    return static_cast<long long>(used.tv_sec) * 1000 + used.tv_nsec / 1000000;
}

// Waits until the channel has bytes (or its end) for a watched writer.
// Result: false when the writer stalled: silent and idle for the stall
// time (a writer that computes takes CPU time, and is waited for; its own
// CPU limit ends it).
bool readable(const WireIn& in)
{
    if (in.watch_pid <= 0)
        return true;
    long long before = cpu_milliseconds(in.watch_pid);
    while (true) {
        pollfd watched = {in.fd, POLLIN, 0};
        int ready = poll(&watched, 1, in.stall_seconds * 1000);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
        if (ready < 0)
            continue;
        long long now = cpu_milliseconds(in.watch_pid);
        if (now < 0 || now == before)
            return false;
        before = now;
    }
}

}  // namespace

long long wire_io_read(WireIn& in, void* to, std::size_t size)
{
    if (!readable(in))
        return 0;
    while (true) {
        ssize_t got = read(in.fd, to, size);
        if (got < 0 && errno == EINTR)
            continue;
        return got;
    }
}

bool wire_io_send(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}
