// Windows side of the platform layer (see platform.h): the C runtime's
// low-level file calls and the wide forms of Win32. Every path comes in and
// goes out in the narrow form of the core, UTF-8 (text_conversion.h), and
// is converted to UTF-16 at each call, so a name of any script works on any
// code page; a path of more units than MAX_PATH leaves out its terminator
// is refused as the ANSI calls refused it (ERROR_FILENAME_EXCED_RANGE).
#include "platform/platform.h"
#include "platform/platform_test_hooks.h"
#include "platform/temporary_notes.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace {

// Units of the UTF-16 form of a path within the system's limit, its
// terminator included, and of a folder's search pattern ("\\*" more).
const int WIDE_PATH_UNITS = MAX_PATH;
const int WIDE_PATTERN_UNITS = MAX_PATH + 8;

// Converts the narrow `path` into `wide` (`capacity` units, terminator
// included). Result: true; false with the thread's last error set when the
// path is not UTF-8 (ERROR_NO_UNICODE_TRANSLATION) or does not fit
// (ERROR_FILENAME_EXCED_RANGE), `wide` then empty.
bool widen_path(const char* path, wchar_t* wide, int capacity)
{
    wide[0] = L'\0';
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, capacity) > 0)
        return true;
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
    wide[0] = L'\0';
    return false;
}

// Writes the zero-terminated UTF-16 `wide` as narrow text into `out`
// (`capacity` bytes). Result: true when it was converted and fits.
bool narrow_path(const wchar_t* wide, char* out, int capacity)
{
    if (capacity <= 0)
        return false;
    int written = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, capacity, nullptr, nullptr);
    if (written <= 0) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// GetFileAttributesW of the narrow `path`; INVALID_FILE_ATTRIBUTES when it
// cannot be converted.
DWORD attributes_of(const char* path)
{
    wchar_t wide[WIDE_PATH_UNITS];
    if (!widen_path(path, wide, WIDE_PATH_UNITS))
        return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(wide);
}

}  // namespace

int platform_open_read(const char* path)
{
    wchar_t wide[WIDE_PATH_UNITS];
    if (!widen_path(path, wide, WIDE_PATH_UNITS))
        return -1;
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return -1;
    int fd = _wopen(wide, _O_RDONLY | _O_BINARY);
    if (fd < 0)
        return -1;
    // Only files on a disk: a pipe or a device (CON, a serial port) would
    // wait for data that may never come.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        _close(fd);
        return -1;
    }
    return fd;
}

long long platform_file_length(int handle)
{
    return _filelengthi64(handle);
}

long long platform_read(int handle, void* buffer, std::size_t count)
{
    unsigned char* at = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        std::size_t left = count - done;
        // _read takes an unsigned int and answers with an int, so one call asks for at most 1 GiB.
        // A request for 2.5 GiB goes as 1, 1 and 0.5 GiB when each call is filled; a short read
        // just goes round again.
        unsigned int piece = left > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(left);
        int got = _read(handle, at + done, piece);
        // An error after some bytes have arrived returns those bytes as a short count; -1 means
        // that nothing was read.
        if (got < 0)
            return done == 0 ? -1 : static_cast<long long>(done);
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

void platform_close(int handle)
{
    _close(handle);
}

bool platform_can_open_read(const char* path)
{
    int fd = platform_open_read(path);
    if (fd < 0)
        return false;
    _close(fd);
    return true;
}

PathKind platform_path_kind(const char* path)
{
    DWORD attributes = attributes_of(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PATH_MISSING;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return PATH_DIRECTORY;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
        return PATH_OTHER;
    return PATH_REGULAR;
}

int platform_list_folder(const char* path, FolderVisitor visit, void* context)
{
    wchar_t pattern[WIDE_PATTERN_UNITS];
    if (!widen_path(path, pattern, WIDE_PATTERN_UNITS - 2))
        return -1;
    std::size_t length = std::wcslen(pattern);
    pattern[length] = L'\\';
    pattern[length + 1] = L'*';
    pattern[length + 2] = L'\0';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return -1;
    // A name of MAX_PATH units takes at most three bytes a unit.
    char name[3 * MAX_PATH + 1];
    do {
        if (!narrow_path(found.cFileName, name, sizeof name))
            continue;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        DWORD attributes = found.dwFileAttributes;
        bool is_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        PathKind kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PATH_DIRECTORY
                        : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? PATH_OTHER
                                                                      : PATH_REGULAR;
        visit(context, name, kind, is_link);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return 0;
}

int platform_real_path(const char* path, char* out, int capacity)
{
    wchar_t wide[WIDE_PATH_UNITS];
    if (!widen_path(path, wide, WIDE_PATH_UNITS))
        return -1;
    wchar_t full[WIDE_PATH_UNITS];
    DWORD length = GetFullPathNameW(wide, WIDE_PATH_UNITS, full, nullptr);
    if (length == 0 || length >= static_cast<DWORD>(WIDE_PATH_UNITS))
        return -1;
    return narrow_path(full, out, capacity) ? 0 : -1;
}

bool platform_name_exists(const char* path)
{
    return attributes_of(path) != INVALID_FILE_ATTRIBUTES;
}

int platform_create_new(const char* path)
{
    // CREATE_NEW fails when anything of that name exists, a reparse point
    // included, so no existing file is opened or emptied.
    wchar_t wide[WIDE_PATH_UNITS];
    if (!widen_path(path, wide, WIDE_PATH_UNITS))
        return -1;
    HANDLE handle = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileW(wide);
        return -1;
    }
    return fd;
}

bool platform_write_all(int handle, const void* data, std::size_t count)
{
    const unsigned char* at = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < count) {
        std::size_t left = count - done;
        unsigned int piece = left > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(left);
        int put = _write(handle, at + done, piece);
        // Zero counts as failure too, since a call that makes no progress would keep the loop
        // running for ever.
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool platform_close_written(int handle)
{
    return _close(handle) == 0;
}

// MoveFileExW of two narrow paths, replacing what `to` names. Result: as
// MoveFileExW's, with the thread's last error set when it failed.
static bool move_replacing(const char* from, const char* to)
{
    wchar_t wide_from[WIDE_PATH_UNITS];
    wchar_t wide_to[WIDE_PATH_UNITS];
    if (!widen_path(from, wide_from, WIDE_PATH_UNITS) || !widen_path(to, wide_to, WIDE_PATH_UNITS))
        return false;
    return MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// DeleteFileW of a narrow path.
static void delete_file(const char* path)
{
    wchar_t wide[WIDE_PATH_UNITS];
    if (widen_path(path, wide, WIDE_PATH_UNITS))
        DeleteFileW(wide);
}

int platform_replace_file(const char* from, const char* to)
{
    return move_replacing(from, to) ? 0 : -1;
}

// ---- Temporary files in flight -------------------------------------------------
//
// Each note is free, claimed (its name is being created) or armed (the file
// exists under the noted name). The console control handler runs on a
// thread of its own: it marks the process as ending, so that no new note is
// claimed, waits for a claimed note to be armed or freed, removes the armed
// names and lets the default handler end the process.

namespace {

// The clean-up's calls.
void delete_noted(const char* path)
{
    delete_file(path);
}

void pause_a_millisecond()
{
    Sleep(1);
}

BOOL WINAPI remove_temporaries(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT &&
        event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
        return FALSE;
    remove_noted_files(delete_noted, pause_a_millisecond);
    // FALSE passes the event on. Answering TRUE to Ctrl+C would keep the process running with the
    // notes marked as ending, and platform_create_temporary would refuse from then on.
    return FALSE;
}

}  // namespace

bool platform_handle_file_id(int, PlatformFileId&)
{
    return false;
}

bool platform_name_file_id(const char*, PlatformFileId&)
{
    return false;
}

int platform_create_unnamed(const char*)
{
    return -1;
}

int platform_link_unnamed(int, const char*, bool, int& note)
{
    // A negative note is ignored by the note routines, so the caller may still pass it on.
    note = -1;
    return -1;
}

int platform_create_temporary(const char* path, int& note)
{
    // The claim precedes the creation, so an interrupt in between finds the note and waits for it.
    // With -1 the file is still created, only unnoted; with -2 the process is ending and nothing
    // may be created.
    note = claim_note(path);
    if (note == -2) {
        note = -1;
        return -1;
    }
    int fd = platform_create_new(path);
    // Arms the note when the file exists; otherwise frees it and sets `note` to -1.
    settle_note(note, fd >= 0);
    return fd;
}

int platform_rename_temporary(const char* from, const char* to, int& note)
{
    if (move_replacing(from, to)) {
        forget_note(note);
        return 0;
    }
    int answer = platform_naming_answer(static_cast<int>(GetLastError()));
    return answer == PLATFORM_NAME_REFUSED ? answer : -1;
}

void platform_remove_temporary(const char* path, int& note)
{
    delete_file(path);
    forget_note(note);
}

void platform_install_interrupt_cleanup()
{
    SetConsoleCtrlHandler(remove_temporaries, TRUE);
}

void platform_remove_file(const char* path)
{
    delete_file(path);
}

int platform_remove_empty_directory(const char* path)
{
    wchar_t wide[WIDE_PATH_UNITS];
    if (!widen_path(path, wide, WIDE_PATH_UNITS))
        return -1;
    return RemoveDirectoryW(wide) ? 0 : -1;
}

char platform_path_separator()
{
    return '\\';
}

bool platform_is_path_separator(char c)
{
    // Judges a single byte, which cannot show whether it is the second half of a double-byte
    // character; narrow_directory_length is the routine for whole paths.
    return c == '\\' || c == '/';
}

bool platform_is_directory(const char* path)
{
    DWORD attributes = attributes_of(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int platform_make_directory(const char* path)
{
    wchar_t wide[WIDE_PATH_UNITS];
    if (!widen_path(path, wide, WIDE_PATH_UNITS))
        return -1;
    if (CreateDirectoryW(wide, nullptr))
        return 0;
    return platform_is_directory(path) ? 0 : -1;
}

void platform_advise_large_block(void*, std::size_t)
{
}

void platform_prepare_large_blocks()
{
}

bool platform_stderr_is_terminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

int platform_write_console(std::FILE* file, const char* text, std::size_t length, bool utf8)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return 0;
    if (length == 0)
        return 1;
    if (length > 0x7FFFFFFF || std::fflush(file) != 0)
        return -1;
    // Narrow text is UTF-8 too on Windows: both kinds convert alike.
    (void)utf8;
    UINT code_page = CP_UTF8;
    int units = MultiByteToWideChar(code_page, 0, text, static_cast<int>(length), nullptr, 0);
    if (units <= 0)
        return -1;
    wchar_t* wide = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, sizeof(wchar_t) * units));
    if (wide == nullptr)
        return -1;
    MultiByteToWideChar(code_page, 0, text, static_cast<int>(length), wide, units);
    int result = 1;
    for (int done = 0; done < units;) {
        DWORD wrote = 0;
        if (!WriteConsoleW(handle, wide + done, static_cast<DWORD>(units - done), &wrote, nullptr) ||
            wrote == 0) {
            result = -1;
            break;
        }
        done += static_cast<int>(wrote);
    }
    HeapFree(GetProcessHeap(), 0, wide);
    return result;
}

void platform_hold_standard_descriptors()
{
}

int platform_default_language_is_japanese()
{
    // The sublanguage is masked off: 0x0411 becomes 0x11, which is LANG_JAPANESE.
    return PRIMARYLANGID(GetUserDefaultLangID()) == LANG_JAPANESE ? 1 : 0;
}

long long platform_memory_available()
{
    MEMORYSTATUSEX status;
    std::memset(&status, 0, sizeof status);
    // The call fails unless the structure's size is filled in beforehand.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return -1;
    unsigned long long available = status.ullAvailPhys;
    // The smaller figure counts: a 32-bit process with 8 GiB of free memory but 2 GiB of free
    // address space gets 2 GiB.
    if (status.ullAvailVirtual < available)
        available = status.ullAvailVirtual;
    // The cap keeps the signed result positive, so it cannot be mistaken for the -1 of a failure.
    const unsigned long long most = 1ULL << 62;
    return static_cast<long long>(available < most ? available : most);
}

int platform_core_count()
{
    SYSTEM_INFO info;
    std::memset(&info, 0, sizeof info);
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

void platform_failure_reason(char* out, int capacity)
{
    platform_error_text(platform_last_error(), out, capacity);
}

int platform_stderr_columns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    // Both edges are inclusive: columns 0 to 119 make 120. This is the visible window, not the
    // wider scroll buffer.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// Runtime errno values travel above this bit, system codes below it.
static const int RUNTIME_ERROR_BIT = 0x20000000;

int platform_last_error()
{
    DWORD code = GetLastError();
    // The mask clears bit 29 and those above it, leaving bit 29 free to mark errno values. An
    // errno of 13 travels as 0x2000000D, and platform_error_text strips the bit to get 13 back.
    if (code != 0)
        return static_cast<int>(code & 0x1FFFFFFF);
    return errno != 0 ? RUNTIME_ERROR_BIT + errno : 0;
}

void platform_error_text(int error, char* out, int capacity)
{
    if (capacity <= 0)
        return;
    out[0] = '\0';
    if (error == 0)
        return;
    if ((error & RUNTIME_ERROR_BIT) != 0) {
        std::snprintf(out, static_cast<std::size_t>(capacity), "%s",
                      std::strerror(error & ~RUNTIME_ERROR_BIT));
        return;
    }
    wchar_t words[512];
    DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 static_cast<DWORD>(error), 0, words, 512, nullptr);
    if (units == 0 || units >= 512)
        return;
    words[units] = L'\0';
    // The system's text in the narrow form, cut at a whole character when
    // it does not fit.
    char narrow[2048];
    int length = WideCharToMultiByte(CP_UTF8, 0, words, -1, narrow, sizeof narrow, nullptr, nullptr);
    if (length <= 0)
        return;
    length -= 1;
    if (length >= capacity) {
        length = capacity - 1;
        while (length > 0 && (static_cast<unsigned char>(narrow[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(out, narrow, static_cast<std::size_t>(length));
    out[length] = '\0';
    // The system's text ends in a line break and often a full stop.
    while (length > 0 && (out[length - 1] == '\r' || out[length - 1] == '\n' ||
                          out[length - 1] == '.' || out[length - 1] == ' '))
        out[--length] = '\0';
}

// Large inputs are read into a heap block, as every other file: no
// snapshots here.
int platform_map_snapshot(int, std::size_t, MappedSnapshot& snapshot)
{
    // Filled in although the call fails, so the caller holds a definite empty snapshot.
    snapshot = MappedSnapshot{nullptr, 0, -1};
    return -1;
}

void platform_unmap_snapshot(MappedSnapshot& snapshot)
{
    snapshot = MappedSnapshot{nullptr, 0, -1};
}

int platform_snapshot_state(const MappedSnapshot&)
{
    return 0;
}

bool platform_snapshot_reads_file(const unsigned char*, std::size_t)
{
    return false;
}

int platform_share_snapshot(const unsigned char*, std::size_t, long long)
{
    return -1;
}

bool platform_unshare_snapshot(const unsigned char*, long long)
{
    return false;
}

bool platform_snapshot_watcher_killed(const unsigned char*, long long)
{
    return false;
}

int platform_load_module(const char* path, PlatformModule& module, char* reason, int capacity)
{
    module.handle = nullptr;
    if (capacity > 0)
        reason[0] = '\0';
    // The libraries the module needs are looked for beside it first.
    wchar_t wide[WIDE_PATH_UNITS];
    HMODULE handle = widen_path(path, wide, WIDE_PATH_UNITS)
                         ? LoadLibraryExW(wide, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                         : nullptr;
    if (handle == nullptr) {
        platform_failure_reason(reason, capacity);
        return -1;
    }
    module.handle = handle;
    return 0;
}

PlatformProcedure platform_module_symbol(const PlatformModule& module, const char* name,
                                         char* reason, int capacity)
{
    if (capacity > 0)
        reason[0] = '\0';
    if (module.handle == nullptr) {
        if (capacity > 0)
            std::snprintf(reason, static_cast<std::size_t>(capacity), "no module is loaded");
        return nullptr;
    }
    FARPROC procedure = GetProcAddress(static_cast<HMODULE>(module.handle), name);
    if (procedure == nullptr) {
        platform_failure_reason(reason, capacity);
        return nullptr;
    }
    return reinterpret_cast<PlatformProcedure>(procedure);
}

int platform_program_path(char* out, int capacity)
{
    if (capacity <= 0)
        return -1;
    wchar_t wide[WIDE_PATH_UNITS];
    DWORD length = GetModuleFileNameW(nullptr, wide, WIDE_PATH_UNITS);
    // A path that does not fit is cut and answers the whole capacity.
    if (length == 0 || length >= static_cast<DWORD>(WIDE_PATH_UNITS))
        return -1;
    return narrow_path(wide, out, capacity) ? 0 : -1;
}

int platform_naming_answer(int error)
{
    switch (static_cast<DWORD>(error)) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return PLATFORM_NAME_TAKEN;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_UNICODE_TRANSLATION:
        return PLATFORM_NAME_REFUSED;
    default:
        return -1;
    }
}
