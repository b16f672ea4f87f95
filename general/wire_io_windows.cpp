// The wire's channel on Windows (wire_io.h): one end of a duplex byte pipe
// opened for overlapped use, whose handle value is the channel's number.
// Every read and write is overlapped and waited for on an event of the
// calling thread's own, so that a watched writer can be waited for with a
// timeout: a writer silent and idle (its CPU time, by the system or by its
// own count, grew by less than a hundredth of the time) for the stall time
// has stalled, and the read is cancelled.
#include "general/wire_io.h"

#include <windows.h>

#include <cstdint>

namespace {

// The pipe's handle from the channel's number (a handle value, which
// always fits in 32 bits).
HANDLE channel_handle(int fd)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

// An event of a thread's own, closed when the thread ends.
struct ThreadEvent {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~ThreadEvent()
    {
        if (event != nullptr)
            CloseHandle(event);
    }
};

// The calling thread's event for its overlapped calls (null when none can
// be made: the call then fails).
HANDLE thread_event()
{
    thread_local ThreadEvent own;
    return own.event;
}

// The CPU time (user and kernel) the process `pid` used so far, in
// milliseconds: the system's count or the process's own, the larger; -1
// when neither can be told.
long long cpu_milliseconds(int pid, const volatile long long* own)
{
    long long used = -1;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process != nullptr) {
        FILETIME created, ended, kernel, user;
        if (GetProcessTimes(process, &created, &ended, &kernel, &user)) {
            ULARGE_INTEGER k, u;
            k.LowPart = kernel.dwLowDateTime;
            k.HighPart = kernel.dwHighDateTime;
            u.LowPart = user.dwLowDateTime;
            u.HighPart = user.dwHighDateTime;
            used = static_cast<long long>((k.QuadPart + u.QuadPart) / 10000);
        }
        CloseHandle(process);
    }
    if (own != nullptr && *own > used)
        used = *own;
    return used;
}

}  // namespace

long long wire_io_read(WireIn& in, void* to, std::size_t size)
{
    HANDLE channel = channel_handle(in.fd);
    OVERLAPPED pending{};
    pending.hEvent = thread_event();
    if (pending.hEvent == nullptr)
        return -1;
    DWORD wanted = size > (1u << 30) ? 1u << 30 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(channel, to, wanted, nullptr, &pending) && GetLastError() != ERROR_IO_PENDING)
        return -1;
    if (in.watch_pid > 0) {
        long long before = cpu_milliseconds(in.watch_pid, in.watch_cpu);
        DWORD wait = static_cast<DWORD>(in.stall_seconds) * 1000;
        while (WaitForSingleObject(pending.hEvent, wait) == WAIT_TIMEOUT) {
            // Idle: less than a hundredth of the time on a processor (a
            // child's own watch thread takes a little, waking).
            long long now = cpu_milliseconds(in.watch_pid, in.watch_cpu);
            if (now < 0 || now - before < static_cast<long long>(in.stall_seconds) * 10) {
                CancelIoEx(channel, &pending);
                GetOverlappedResult(channel, &pending, &got, TRUE);
                return 0;
            }
            before = now;
        }
    }
    if (!GetOverlappedResult(channel, &pending, &got, TRUE))
        return -1;
    return static_cast<long long>(got);
}

bool wire_io_send(int fd, const unsigned char* data, std::size_t size)
{
    HANDLE channel = channel_handle(fd);
    OVERLAPPED pending{};
    pending.hEvent = thread_event();
    if (pending.hEvent == nullptr)
        return false;
    while (size > 0) {
        DWORD part = size > (1u << 30) ? 1u << 30 : static_cast<DWORD>(size);
        DWORD sent = 0;
        if (!WriteFile(channel, data, part, nullptr, &pending) && GetLastError() != ERROR_IO_PENDING)
            return false;
        if (!GetOverlappedResult(channel, &pending, &sent, TRUE) || sent == 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}
