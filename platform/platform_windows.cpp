// Windows side of the platform layer (see platform.h): the C runtime's
// low-level file calls and the ANSI forms of Win32.
#include "platform/platform.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

int platform_open_read(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return -1;
    int fd = _open(path, _O_RDONLY | _O_BINARY);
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
        unsigned int piece = left > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(left);
        int got = _read(handle, at + done, piece);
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
    DWORD attributes = GetFileAttributesA(path);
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
    char pattern[MAX_PATH + 8];
    int written = std::snprintf(pattern, sizeof pattern, "%s\\*", path);
    if (written < 0 || written >= static_cast<int>(sizeof pattern))
        return -1;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return -1;
    do {
        const char* name = found.cFileName;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        DWORD attributes = found.dwFileAttributes;
        bool is_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        PathKind kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PATH_DIRECTORY
                        : (attributes & FILE_ATTRIBUTE_DEVICE) != 0  ? PATH_OTHER
                                                                      : PATH_REGULAR;
        visit(context, name, kind, is_link);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return 0;
}

int platform_real_path(const char* path, char* out, int capacity)
{
    DWORD length = GetFullPathNameA(path, static_cast<DWORD>(capacity), out, nullptr);
    return length > 0 && length < static_cast<DWORD>(capacity) ? 0 : -1;
}

bool platform_name_exists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

int platform_create_new(const char* path)
{
    // CREATE_NEW fails when anything of that name exists, a reparse point
    // included, so no existing file is opened or emptied.
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileA(path);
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

int platform_replace_file(const char* from, const char* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

void platform_remove_file(const char* path)
{
    DeleteFileA(path);
}

int platform_remove_empty_directory(const char* path)
{
    return RemoveDirectoryA(path) ? 0 : -1;
}

char platform_path_separator()
{
    return '\\';
}

bool platform_is_path_separator(char c)
{
    return c == '\\' || c == '/';
}

bool platform_is_directory(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int platform_make_directory(const char* path)
{
    if (CreateDirectoryA(path, nullptr))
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

void platform_prepare_utf8_console()
{
    SetConsoleOutputCP(CP_UTF8);
}

int platform_default_language_is_japanese()
{
    return PRIMARYLANGID(GetUserDefaultLangID()) == LANG_JAPANESE ? 1 : 0;
}

long long platform_memory_available()
{
    MEMORYSTATUSEX status;
    std::memset(&status, 0, sizeof status);
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return -1;
    unsigned long long available = status.ullAvailPhys;
    if (status.ullAvailVirtual < available)
        available = status.ullAvailVirtual;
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
