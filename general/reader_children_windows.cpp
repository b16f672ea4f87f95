// The reader's children on Windows (reader_children.h): each a process of
// the program's own executable (see reader_process.h) started with
// READER_CHILD_ARGUMENT, its channel one end of a duplex byte pipe it
// inherits (the program keeps the other, both for overlapped use), in a
// job object of its own whose limits are set before each request (its
// committed memory and CPU time) and written into the watch block the two
// share, for Wine, which keeps neither; with a restricted token at low
// integrity (restricted_token); handed a document's bytes as a
// section of the paging file duplicated into it with read access only;
// terminated when it is ended (its handles closed at once: there is
// nothing to wait for later).
#include "general/reader_children.h"
#include "general/general_reader.h"
#include "general/general_wire.h"
#include "general/reader_process.h"

#include "platform/platform.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>

namespace {

// Longest path looked at, terminator included.
const int PATH_CAPACITY = PLATFORM_MAX_PATH_BYTES + 1;

// A handle from the number a ReaderChild or ReaderBytes holds it as, and
// back (handle values fit in 32 bits, for 32-bit processes' sake).
HANDLE as_handle(long long value)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(value));
}

long long as_number(HANDLE handle)
{
    return static_cast<long long>(reinterpret_cast<intptr_t>(handle));
}

// The system's words for the last error, on one line, into `out`.
void system_words(char* out, int capacity)
{
    DWORD error = GetLastError();
    char words[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                  words, sizeof words, nullptr);
    while (length > 0 && (words[length - 1] == '\n' || words[length - 1] == '\r' ||
                          words[length - 1] == ' ' || words[length - 1] == '.'))
        words[--length] = '\0';
    if (length == 0)
        std::snprintf(out, static_cast<std::size_t>(capacity), "error %lu",
                      static_cast<unsigned long>(error));
    else
        std::snprintf(out, static_cast<std::size_t>(capacity), "%s", words);
}

// `text` (UTF-8) as UTF-16 into `out` (`capacity` characters). Result:
// false when it cannot be converted or does not fit.
bool widen(const char* text, wchar_t* out, int capacity)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, capacity) > 0;
}

// The CPU time (user and kernel) a child used so far, in milliseconds: the
// system's count or the child's own in its watch block, the larger.
unsigned long long cpu_milliseconds(const ReaderChild& child)
{
    unsigned long long used = 0;
    FILETIME created, ended, kernel, user;
    if (child.process >= 0 &&
        GetProcessTimes(as_handle(child.process), &created, &ended, &kernel, &user)) {
        ULARGE_INTEGER k, u;
        k.LowPart = kernel.dwLowDateTime;
        k.HighPart = kernel.dwHighDateTime;
        u.LowPart = user.dwLowDateTime;
        u.HighPart = user.dwHighDateTime;
        used = (k.QuadPart + u.QuadPart) / 10000;
    }
    const ReaderWatchBlock* watch = static_cast<const ReaderWatchBlock*>(child.watch);
    if (watch != nullptr && watch->cpu_used_ms > 0 &&
        static_cast<unsigned long long>(watch->cpu_used_ms) > used)
        used = static_cast<unsigned long long>(watch->cpu_used_ms);
    return used;
}

// Sets the job's limits: `memory` bytes of committed memory, user time up
// to `cpu_seconds` (0: the memory limit only).
bool set_job_limits(HANDLE job, unsigned long long memory, unsigned long long cpu_seconds)
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                              JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                                              JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(memory);
    if (cpu_seconds > 0) {
        limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_TIME;
        limits.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart =
            static_cast<LONGLONG>(cpu_seconds) * 10000000LL;
    }
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits) != 0;
}

// The token a child runs with: the program's own with every privilege but
// the one to be told of changes removed, at low integrity, so that even a
// child that a hostile file took over cannot write where the user's own
// programs keep their files or open the program's objects for writing (its
// channel, its standard handles and its sections it holds as handles, which
// need no such check). Null when it cannot be made. Wine keeps no token
// apart and enforces neither.
HANDLE restricted_token()
{
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(),
                          TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY |
                              TOKEN_ADJUST_DEFAULT,
                          &own))
        return nullptr;
    HANDLE token = nullptr;
    BOOL made = CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, 0, nullptr, 0, nullptr, 0,
                                      nullptr, &token);
    CloseHandle(own);
    if (!made)
        return nullptr;
    SID_IDENTIFIER_AUTHORITY label = SECURITY_MANDATORY_LABEL_AUTHORITY;
    PSID low = nullptr;
    if (AllocateAndInitializeSid(&label, 1, SECURITY_MANDATORY_LOW_RID, 0, 0, 0, 0, 0, 0, 0,
                                 &low)) {
        TOKEN_MANDATORY_LABEL level{};
        level.Label.Attributes = SE_GROUP_INTEGRITY;
        level.Label.Sid = low;
        SetTokenInformation(token, TokenIntegrityLevel, &level,
                            sizeof level + GetLengthSid(low));
        FreeSid(low);
    }
    return token;
}

// Children are started one at a time: each one's inheritable handles are
// made inheritable only while it is started, so that no other child
// inherits them where the list of handles to inherit is not kept.
std::mutex start_lock;
std::atomic<unsigned long> pipe_count{0};

// Closes `handle` unless it is none (null or INVALID_HANDLE_VALUE), and
// makes it none.
void close_handle(HANDLE& handle)
{
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    handle = nullptr;
}

}  // namespace

// The environment's choice, else the program itself.
bool reader_find_program(char* path, int capacity, char* reason)
{
    const char* chosen = std::getenv("VEXLOR_GENERAL_MODULE");
    if (chosen != nullptr && chosen[0] != '\0') {
        reader_copy_text(path, capacity, chosen);
        return true;
    }
    char program[PATH_CAPACITY];
    if (platform_program_path(program, PATH_CAPACITY) != 0) {
        reader_copy_text(reason, GENERAL_REASON_CAPACITY,
                         "the program's own path cannot be told, so its general reader "
                         "cannot be started");
        return false;
    }
    reader_copy_text(path, capacity, program);
    return true;
}

// Half the machine's memory, and at least 1 GiB.
unsigned long long reader_memory_budget()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    unsigned long long budget = GlobalMemoryStatusEx(&status) ? status.ullTotalPhys / 2 : 0;
    return budget < (1ULL << 30) ? 1ULL << 30 : budget;
}

// The job's limits and the watch block's: the CPU time from what the
// child used so far.
void reader_child_limit(ReaderChild& child, unsigned long long memory,
                        unsigned long long seconds)
{
    unsigned long long used = cpu_milliseconds(child) / 1000;
    child.cpu_limit = used + seconds;
    if (child.job >= 0)
        set_job_limits(as_handle(child.job), memory, child.cpu_limit);
    ReaderWatchBlock* watch = static_cast<ReaderWatchBlock*>(child.watch);
    if (watch != nullptr) {
        watch->memory_limit = static_cast<long long>(memory);
        watch->cpu_limit_ms = static_cast<long long>(child.cpu_limit * 1000);
    }
}

void reader_child_watch(WireIn& in, const ReaderChild& child, int stall_seconds)
{
    in.watch_pid = child.process >= 0 ? static_cast<int>(GetProcessId(as_handle(child.process)))
                                      : 0;
    const ReaderWatchBlock* watch = static_cast<const ReaderWatchBlock*>(child.watch);
    in.watch_cpu = watch != nullptr ? &watch->cpu_used_ms : nullptr;
    if (stall_seconds > 0)
        in.stall_seconds = stall_seconds;
}

int reader_channel(const ReaderChild& child)
{
    return static_cast<int>(child.channel);
}

// Ends a child and tells how it ended into `how`; null `how`: terminated
// at once. Its handles are closed either way (the job's last one ends it
// too).
void reader_child_end(ReaderChild& child, char* how)
{
    HANDLE channel = as_handle(child.channel);
    if (child.channel >= 0)
        close_handle(channel);
    HANDLE process = child.process >= 0 ? as_handle(child.process) : nullptr;
    HANDLE job = child.job >= 0 ? as_handle(child.job) : nullptr;
    if (process != nullptr && how == nullptr) {
        TerminateProcess(process, 1);
    } else if (process != nullptr) {
        // A child whose channel ended is ending: its end is waited for,
        // half a second at most, then it is terminated. A child that ended
        // itself keeps its own code.
        DWORD waited = WaitForSingleObject(process, 500);
        unsigned long long seconds = cpu_milliseconds(child) / 1000;
        bool over_time = child.cpu_limit > 0 && seconds >= child.cpu_limit;
        DWORD code = 0;
        if (waited != WAIT_OBJECT_0) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
            reader_put_reason(how, "%s", over_time ? "time limit" : "it stopped answering");
        } else if (!GetExitCodeProcess(process, &code)) {
            reader_put_reason(how, "%s", "it cannot be waited for");
        } else if (code == READER_EXIT_STACK || code == static_cast<DWORD>(STATUS_STACK_OVERFLOW)) {
            reader_put_reason(how, "%s", "stack overflow");
        } else if (code == READER_EXIT_MEMORY || code == static_cast<DWORD>(STATUS_NO_MEMORY)) {
            reader_put_reason(how, "%s", "memory limit");
        } else if (code == READER_EXIT_TIME || code == ERROR_NOT_ENOUGH_QUOTA || over_time) {
            reader_put_reason(how, "%s", "time limit");
        } else if (code == static_cast<DWORD>(STATUS_ACCESS_VIOLATION)) {
            reader_put_reason(how, "%s", "access violation");
        } else if (code >= 0xC0000000u) {
            reader_put_reason(how, "exception 0x%08lX", static_cast<unsigned long>(code));
        } else {
            reader_put_reason(how, "exit code %lu", static_cast<unsigned long>(code));
        }
    }
    close_handle(process);
    close_handle(job);
    if (child.watch != nullptr)
        UnmapViewOfFile(child.watch);
    child = ReaderChild();
}

// Starts a child of the program at `path` and waits for its hello. Result:
// true; false with `reason` filled (the child ended).
bool reader_child_start(const char* path, ReaderChild& child, char* reason)
{
    child = ReaderChild();
    wchar_t wide_path[PATH_CAPACITY];
    if (!widen(path, wide_path, PATH_CAPACITY)) {
        reader_put_reason(reason, "the general reader cannot be started: its path cannot be "
                                  "converted (for %s)", path);
        return false;
    }
    char words[160];
    // The channel: a pipe of a name no other process is given, one
    // instance, local clients only.
    wchar_t name[96];
    std::swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\pipe\\vexlor-reader-%lu-%lu-%llu",
                  static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long>(pipe_count.fetch_add(1)),
                  static_cast<unsigned long long>(GetTickCount64()));
    HANDLE ours = CreateNamedPipeW(name,
                                   PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                                       FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                       PIPE_REJECT_REMOTE_CLIENTS,
                                   1, 65536, 65536, 0, nullptr);
    if (ours == INVALID_HANDLE_VALUE) {
        system_words(words, sizeof words);
        reader_put_reason(reason, "the general reader cannot be started: %s", words);
        return false;
    }
    HANDLE theirs = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     0, nullptr);
    HANDLE watch_section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                              4096, nullptr);
    void* watch = watch_section != nullptr
                      ? MapViewOfFile(watch_section, FILE_MAP_WRITE, 0, 0, sizeof(ReaderWatchBlock))
                      : nullptr;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (theirs == INVALID_HANDLE_VALUE || null_device == INVALID_HANDLE_VALUE ||
        watch == nullptr || job == nullptr ||
        !set_job_limits(job, reader_memory_budget(), 0)) {
        system_words(words, sizeof words);
        reader_put_reason(reason, "the general reader cannot be started: %s", words);
        close_handle(ours);
        close_handle(theirs);
        close_handle(null_device);
        if (watch != nullptr)
            UnmapViewOfFile(watch);
        close_handle(watch_section);
        close_handle(job);
        return false;
    }
    // The hooks as one argument: no quote inside it.
    wchar_t hooks[512] = {};
    const char* hook_text = std::getenv(READER_HOOKS_VARIABLE);
    if (hook_text != nullptr)
        MultiByteToWideChar(CP_UTF8, 0, hook_text, -1, hooks, sizeof hooks / sizeof hooks[0] - 1);
    for (wchar_t& c : hooks)
        if (c == L'"' || c == L'\\')
            c = L' ';
    wchar_t command[PATH_CAPACITY + 700];
    PROCESS_INFORMATION started{};
    BOOL made = FALSE;
    DWORD start_error = 0;
    {
        std::lock_guard<std::mutex> hold(start_lock);
        HANDLE inherited[] = {theirs, null_device, watch_section};
        for (HANDLE handle : inherited)
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        std::swprintf(command, sizeof command / sizeof command[0],
                      L"\"%ls\" " L"" READER_CHILD_ARGUMENT L" %llu %llu \"%ls\"", wide_path,
                      static_cast<unsigned long long>(as_number(theirs)),
                      static_cast<unsigned long long>(as_number(watch_section)), hooks);
        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_HIDE;
        startup.StartupInfo.hStdInput = null_device;
        startup.StartupInfo.hStdOutput = null_device;
        startup.StartupInfo.hStdError = null_device;
        // Only these three are inherited, where the system keeps the list.
        SIZE_T list_size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
        alignas(16) unsigned char list_block[256];
        LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
        if (list_size <= sizeof list_block &&
            InitializeProcThreadAttributeList(
                reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_block), 1, 0, &list_size)) {
            list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_block);
            if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                           sizeof inherited, nullptr, nullptr)) {
                DeleteProcThreadAttributeList(list);
                list = nullptr;
            }
        }
        startup.lpAttributeList = list;
        // No console (DETACHED_PROCESS): the child writes to none, and a
        // console of its own would be one more process, a console host, to
        // start with it and to outlive it.
        DWORD flags = CREATE_SUSPENDED | DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT |
                      (list != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
        HANDLE token = restricted_token();
        made = token != nullptr &&
               CreateProcessAsUserW(token, wide_path, command, nullptr, nullptr, TRUE, flags,
                                    nullptr, nullptr, &startup.StartupInfo, &started);
        close_handle(token);
        // A system that refuses the restricted token still gets a child in
        // its job, with the program's own token.
        if (!made)
            made = CreateProcessW(wide_path, command, nullptr, nullptr, TRUE, flags, nullptr,
                                  nullptr, &startup.StartupInfo, &started);
        start_error = GetLastError();
        if (list != nullptr)
            DeleteProcThreadAttributeList(list);
        close_handle(theirs);
        close_handle(null_device);
        close_handle(watch_section);
    }
    if (!made) {
        SetLastError(start_error);
        system_words(words, sizeof words);
        reader_put_reason(reason, "the general reader cannot be started: %s (for %s)", words,
                          path);
        close_handle(ours);
        UnmapViewOfFile(watch);
        close_handle(job);
        return false;
    }
    // No request is served outside the job.
    if (!AssignProcessToJobObject(job, started.hProcess)) {
        system_words(words, sizeof words);
        TerminateProcess(started.hProcess, 1);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        close_handle(ours);
        UnmapViewOfFile(watch);
        close_handle(job);
        reader_put_reason(reason, "the general reader cannot be started: its limits cannot be "
                                  "set (%s)", words);
        return false;
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    child.process = as_number(started.hProcess);
    child.channel = as_number(ours);
    child.job = as_number(job);
    child.watch = watch;
    // A program that is silent and idle instead of saying hello (another
    // program that holds the pipe) is not waited for past the stall time.
    WireIn in;
    reader_child_watch(in, child, 0);
    int version = 0;
    long long layout = 0;
    if (wire_receive(in, reader_channel(child), 64, 0) == WIRE_OK && in.kind == WIRE_HELLO) {
        wire_field(in, version);
        wire_field(in, layout);
    }
    if (wire_end(in) == WIRE_OK && in.kind == WIRE_HELLO) {
        if (version == WIRE_VERSION && layout == wire_layout())
            return true;
        reader_child_end(child, nullptr);
        reader_put_reason(reason, "%s belongs to another build of vexlor: its interface differs",
                          path);
        return false;
    }
    char how[GENERAL_REASON_CAPACITY];
    reader_child_end(child, how);
    reader_put_reason(reason, "%s is not the general reader: it ended (%s) before it answered",
                      path, how);
    return false;
}

namespace {

// A section of the paging file of `size` bytes, filled from `data` or,
// when `from` is not null, from that file. Result: the section, or null.
HANDLE filled_section(const unsigned char* data, std::size_t size, HANDLE from)
{
    unsigned long long length = size;
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                        static_cast<DWORD>(length >> 32),
                                        static_cast<DWORD>(length & 0xFFFFFFFFu), nullptr);
    if (section == nullptr)
        return nullptr;
    unsigned char* view = static_cast<unsigned char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0,
                                                                    size));
    bool filled = view != nullptr;
    if (filled && from == nullptr) {
        std::memcpy(view, data, size);
    } else if (filled) {
        std::size_t done = 0;
        while (done < size) {
            DWORD part = size - done > (1u << 30) ? 1u << 30 : static_cast<DWORD>(size - done);
            DWORD got = 0;
            if (!ReadFile(from, view + done, part, &got, nullptr) || got == 0) {
                filled = false;
                break;
            }
            done += got;
        }
    }
    if (view != nullptr)
        UnmapViewOfFile(view);
    if (!filled) {
        CloseHandle(section);
        return nullptr;
    }
    return section;
}

}  // namespace

int reader_bytes_from_file(const char* path, ReaderBytes& bytes, char* reason)
{
    bytes = ReaderBytes();
    wchar_t wide[PATH_CAPACITY];
    HANDLE from = widen(path, wide, PATH_CAPACITY)
                      ? CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                      : INVALID_HANDLE_VALUE;
    LARGE_INTEGER length{};
    if (from == INVALID_HANDLE_VALUE || GetFileType(from) != FILE_TYPE_DISK ||
        !GetFileSizeEx(from, &length) || length.QuadPart < 0) {
        if (from != INVALID_HANDLE_VALUE)
            CloseHandle(from);
        reader_copy_text(reason, GENERAL_REASON_CAPACITY, "the file cannot be opened");
        return GENERAL_FILE_UNREADABLE;
    }
    std::size_t size = static_cast<std::size_t>(length.QuadPart);
    HANDLE section = size > 0 ? filled_section(nullptr, size, from) : nullptr;
    CloseHandle(from);
    if (size > 0 && section == nullptr) {
        reader_copy_text(reason, GENERAL_REASON_CAPACITY, "the file cannot be read");
        return GENERAL_FILE_UNREADABLE;
    }
    bytes.handle = size > 0 ? as_number(section) : -1;
    bytes.size = size;
    return GENERAL_OK;
}

int reader_bytes_from_memory(const unsigned char* data, std::size_t size, ReaderBytes& bytes,
                             char* reason)
{
    bytes = ReaderBytes();
    HANDLE section = size > 0 ? filled_section(data, size, nullptr) : nullptr;
    if (size > 0 && section == nullptr) {
        reader_copy_text(reason, GENERAL_REASON_CAPACITY, "not enough memory");
        return GENERAL_NO_MEMORY;
    }
    bytes.handle = size > 0 ? as_number(section) : -1;
    bytes.size = size;
    return GENERAL_OK;
}

// The section's handle in the child, with read access only, in a frame
// of its own after the open request (0: no bytes, or none could be given).
bool reader_send_bytes(ReaderChild& child, ReaderBytes& bytes)
{
    HANDLE theirs = nullptr;
    if (bytes.handle >= 0 &&
        !DuplicateHandle(GetCurrentProcess(), as_handle(bytes.handle), as_handle(child.process),
                         &theirs, FILE_MAP_READ, FALSE, 0))
        theirs = nullptr;
    reader_bytes_close(bytes);
    WireOut out;
    long long value = as_number(theirs);
    wire_begin(out, WIRE_OPEN);
    wire_field(out, value);
    return wire_send(out, reader_channel(child)) == WIRE_OK;
}

void reader_bytes_close(ReaderBytes& bytes)
{
    if (bytes.handle >= 0)
        CloseHandle(as_handle(bytes.handle));
    bytes.handle = -1;
}

// No snapshot is shared here (the input is read into memory): a child is
// never killed for a change of the file.
bool reader_child_lost_bytes(const ReaderChild&)
{
    return false;
}
