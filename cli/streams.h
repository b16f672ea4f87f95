// The command line's standard output and standard error, with the answer
// of every write kept.
//
// The first write that fails on a stream (a full disk, /dev/full, a closed
// descriptor, a reader that went away) is remembered with the system's
// error number, and later writes to that stream are not tried. A run whose
// stream failed stops before its next file and ends with exit code 2: a
// manifest or listing cut short is never reported as complete.
#ifndef VEXLOR_CLI_STREAMS_H
#define VEXLOR_CLI_STREAMS_H

#include <cstdio>

#if defined(__GNUC__)
#define VEXLOR_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((__format__(__printf__, format_index, first_argument)))
#else
#define VEXLOR_PRINTF_FORMAT(format_index, first_argument)
#endif

// One stream the command line prints to.
struct CliStream {
    std::FILE* file;
    // 0 while every write has succeeded; else the system's error number
    // of the first write that failed (EIO when the C library told none).
    int error;
    // Set by the caller once it has printed why the stream failed.
    bool told;
};

// Each writes to `stream` like its C library namesake, unless a write to
// it has failed before. The text is in the narrow form of names (UTF-8, see
// platform/text_conversion.h); on Windows a console gets it as wide
// characters and a file or pipe in the system's ANSI code page. Result: true when written, false when this write
// or an earlier one failed (stream.error tells why).
bool stream_puts(CliStream& stream, const char* text);
// The same for text in UTF-8 (the JSON lines), which stays UTF-8 in a file
// or pipe whatever the system's code page.
bool stream_puts_utf8(CliStream& stream, const char* text);
// The same for the program's own texts kept in UTF-8 (the catalogue's
// messages, the help), which are brought into the narrow form first, as
// cli_text brings its texts.
bool stream_puts_own(CliStream& stream, const char* text);
bool stream_putc(CliStream& stream, char c);
bool stream_printf(CliStream& stream, const char* format, ...) VEXLOR_PRINTF_FORMAT(2, 3);

// Hands what the stream holds to the system. Result as above.
bool stream_flush(CliStream& stream);

// Flushes `stream` and closes its file, as a program does with its
// standard output before it ends: the close may tell a write error that
// no write did. The file is closed even when an earlier write failed.
// Result as above.
bool stream_close(CliStream& stream);

#endif
