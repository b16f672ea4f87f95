// The general reader's child on Windows (see reader_process.h): a process
// of the program's own executable started with READER_CHILD_ARGUMENT. The
// program's entry calls reader_child_entry first; a child sets itself up
// and serves the program through the loop every system shares
// (reader_serve.h), and never returns to the program's own code.
//
// Its setup, before the hello:
//   - no dialog for a fault or a missing file (SetErrorMode), and no
//     debugger: an unhandled exception ends it with the exception's code
//     as its exit code (its own filter; the job's setting does the same on
//     Windows), which the program tells;
//   - a stack overflow (EXCEPTION_STACK_OVERFLOW, seen by a vectored
//     handler on the stack the system keeps for it) is told as
//     READER_EXIT_STACK; an allocation that fails, as READER_EXIT_MEMORY
//     (the job's memory limit is its only reason to be refused a block);
//   - the mitigations a decoder does not need: no extension points (no
//     hooks or input methods loaded into it), no image from a remote or
//     low-integrity place, no dynamic code, strict handle checks. Wine
//     accepts these and enforces none of them;
//   - a watch thread that writes the CPU time the serving thread used into
//     the watch block, and ends it past the limits the program wrote there
//     (READER_EXIT_TIME, READER_EXIT_MEMORY): Windows' job ends it first,
//     Wine's keeps neither limit.
// The document's bytes: the handle of a section the program duplicated
// into it with read access only, in a frame after the open request.
#include "general/reader_child_entry.h"
#include "general/general_reader.h"
#include "general/general_wire.h"
#include "general/reader_process.h"
#include "general/reader_serve.h"

#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <new>

namespace {

ReaderWatchBlock* watch_block = nullptr;

// A handle from the number the command line or a frame gave it as.
HANDLE as_handle(unsigned long long value)
{
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
}

// Ends the child at once with exit code `code`, running nothing more of
// its own (no atexit routine, no destructor).
[[noreturn]] void end_now(unsigned code)
{
    TerminateProcess(GetCurrentProcess(), code);
    std::_Exit(static_cast<int>(code));
}

// Sees every exception first: a stack overflow ends the child as
// READER_EXIT_STACK; anything else goes on to its handlers.
LONG WINAPI on_exception(EXCEPTION_POINTERS* info)
{
    if (info->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW)
        end_now(READER_EXIT_STACK);
    return EXCEPTION_CONTINUE_SEARCH;
}

// Any other exception nothing handled ends the child with its code, at
// once: no debugger is started for it (Wine's default would start one and
// say so on the program's own standard error).
LONG WINAPI on_unhandled(EXCEPTION_POINTERS* info)
{
    end_now(static_cast<unsigned>(info->ExceptionRecord->ExceptionCode));
}

// The new-handler: a block that cannot be had is the memory limit.
void on_no_memory()
{
    end_now(READER_EXIT_MEMORY);
}

// The serving thread, for its CPU time.
HANDLE serving_thread = nullptr;

// The kernel and user time of FILETIMEs, in milliseconds.
long long milliseconds(const FILETIME& kernel, const FILETIME& user)
{
    ULARGE_INTEGER k, u;
    k.LowPart = kernel.dwLowDateTime;
    k.HighPart = kernel.dwHighDateTime;
    u.LowPart = user.dwLowDateTime;
    u.HighPart = user.dwHighDateTime;
    return static_cast<long long>((k.QuadPart + u.QuadPart) / 10000);
}

// Every 20 ms: the serving thread's CPU time, written for the program (this
// thread's own is left out, so that a child that waits counts none), and
// the limits the program set, against the whole process's.
DWORD WINAPI watch_limits(void*)
{
    while (true) {
        FILETIME created, ended, kernel, user;
        if (GetThreadTimes(serving_thread, &created, &ended, &kernel, &user))
            watch_block->cpu_used_ms = milliseconds(kernel, user);
        if (GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) {
            long long limit = watch_block->cpu_limit_ms;
            if (limit > 0 && milliseconds(kernel, user) >= limit)
                end_now(READER_EXIT_TIME);
        }
        PROCESS_MEMORY_COUNTERS counters{};
        long long memory = watch_block->memory_limit;
        if (memory > 0 && GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) &&
            static_cast<long long>(counters.PagefileUsage) > memory)
            end_now(READER_EXIT_MEMORY);
        Sleep(20);
    }
}

// The mitigations of the file's comment, where the system has the call.
void mitigate()
{
    using SetPolicy = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    SetPolicy set = kernel != nullptr
                        ? reinterpret_cast<SetPolicy>(reinterpret_cast<void*>(
                              GetProcAddress(kernel, "SetProcessMitigationPolicy")))
                        : nullptr;
    if (set == nullptr)
        return;
    PROCESS_MITIGATION_EXTENSION_POINT_DISABLE_POLICY extensions{};
    extensions.DisableExtensionPoints = 1;
    set(ProcessExtensionPointDisablePolicy, &extensions, sizeof extensions);
    PROCESS_MITIGATION_IMAGE_LOAD_POLICY images{};
    images.NoRemoteImages = 1;
    images.NoLowMandatoryLabelImages = 1;
    set(ProcessImageLoadPolicy, &images, sizeof images);
    PROCESS_MITIGATION_DYNAMIC_CODE_POLICY code{};
    code.ProhibitDynamicCode = 1;
    set(ProcessDynamicCodePolicy, &code, sizeof code);
    PROCESS_MITIGATION_STRICT_HANDLE_CHECK_POLICY handles{};
    handles.RaiseExceptionOnInvalidHandleReference = 1;
    handles.HandleExceptionsPermanentlyEnabled = 1;
    set(ProcessStrictHandleCheckPolicy, &handles, sizeof handles);
}

}  // namespace

// ---- What the serving loop asks of the system ------------------------------------

long long reader_receive_document(int channel)
{
    WireIn in;
    long long section = -1;
    if (wire_receive(in, channel, 64, 0) == WIRE_OK && in.kind == WIRE_OPEN)
        wire_field(in, section);
    if (wire_end(in) != WIRE_OK || in.kind != WIRE_OPEN || section < 0)
        return -1;
    return section;
}

bool reader_map_document(long long bytes, std::size_t size, void*& view)
{
    HANDLE section = as_handle(static_cast<unsigned long long>(bytes));
    view = nullptr;
    if (size == 0) {
        if (section != nullptr)
            CloseHandle(section);
        return true;
    }
    if (section == nullptr)
        return false;
    view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, size);
    CloseHandle(section);
    return view != nullptr;
}

void reader_unmap_document(void* view, std::size_t)
{
    UnmapViewOfFile(view);
}

void reader_die()
{
    end_now(9);
}

void reader_try_forbidden(bool, bool, bool)
{
}

// ---- The entry ---------------------------------------------------------------------

void reader_child_entry()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr)
        return;
    if (count < 2 || std::wcscmp(arguments[1], L"" READER_CHILD_ARGUMENT) != 0) {
        LocalFree(arguments);
        return;
    }
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ULONG guarantee = 65536;
    SetThreadStackGuarantee(&guarantee);
    AddVectoredExceptionHandler(1, on_exception);
    SetUnhandledExceptionFilter(on_unhandled);
    std::set_new_handler(on_no_memory);
    unsigned long long channel = count > 2 ? std::wcstoull(arguments[2], nullptr, 10) : 0;
    unsigned long long watch = count > 3 ? std::wcstoull(arguments[3], nullptr, 10) : 0;
    char hooks[512] = {};
    if (count > 4)
        WideCharToMultiByte(CP_UTF8, 0, arguments[4], -1, hooks, sizeof hooks - 1, nullptr,
                            nullptr);
    LocalFree(arguments);
    if (channel == 0 || channel > 0x7FFFFFFFu || watch == 0)
        end_now(1);
    watch_block = static_cast<ReaderWatchBlock*>(
        MapViewOfFile(as_handle(watch), FILE_MAP_WRITE, 0, 0, sizeof(ReaderWatchBlock)));
    CloseHandle(as_handle(watch));
    if (watch_block == nullptr)
        end_now(1);
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                         &serving_thread, THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0))
        end_now(1);
    HANDLE thread = CreateThread(nullptr, 65536, watch_limits, nullptr,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        end_now(1);
    CloseHandle(thread);
    mitigate();
    reader_serve(static_cast<int>(channel), hooks);
}
