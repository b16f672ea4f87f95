// Windows side of the platform layer (see platform.h): the C runtime's
// low-level file calls and the ANSI forms of Win32.
#include "platform/platform.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

int platform_open_read(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return -1;
    int fd = _open(path, _O_RDONLY | _O_BINARY);
    return fd < 0 ? -1 : fd;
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
