// What differs between Windows and Linux, behind one small interface.
//
// platform_windows.cpp implements it with the Windows C runtime and Win32;
// platform_posix.cpp with POSIX. Nothing else in the core includes a system
// header that exists on only one of the two.
#ifndef VEXLOR_PLATFORM_PLATFORM_H
#define VEXLOR_PLATFORM_PLATFORM_H

#include <cstddef>

// --- Reading a whole input file -------------------------------------------

// Opens an existing regular file read-only in binary mode. Never blocks (a
// FIFO or device is refused rather than waited on) and refuses directories.
// Result: a handle of 0 or more, or -1 when the file cannot be opened.
int platform_open_read(const char* path);

// Length in bytes of the file behind `handle`, or -1 when it cannot be told.
long long platform_file_length(int handle);

// Reads up to `count` bytes into `buffer`, going on after short reads until
// `count` bytes have arrived, the file ends or an error occurs.
// Result: the number of bytes read (0 to count), or -1 on an error before any
// byte arrived.
long long platform_read(int handle, void* buffer, std::size_t count);

void platform_close(int handle);

// True when `path` names a file that platform_open_read would open.
bool platform_can_open_read(const char* path);

// --- Paths -------------------------------------------------------------------

// The separator this system writes between folder names: '\\' on Windows,
// '/' elsewhere.
char platform_path_separator();

// True for every byte this system takes as a folder separator in a path:
// '\\' and '/' on Windows, '/' elsewhere.
bool platform_is_path_separator(char c);

// True when `path` names an existing directory.
bool platform_is_directory(const char* path);

// Creates the directory `path` (its parent must exist). Result: 0 when it was
// made or already exists as a directory, -1 otherwise.
int platform_make_directory(const char* path);

// --- Console and environment -------------------------------------------------

// True when standard error is an interactive terminal.
bool platform_stderr_is_terminal();

// Makes the console show the UTF-8 text this program prints (a no-op where
// terminals already take UTF-8).
void platform_prepare_utf8_console();

// The user's default interface language: 1 for Japanese, 0 for anything else.
int platform_default_language_is_japanese();

#endif
