// Writes to the command line's streams with their answers kept (see streams.h).
#include "cli/streams.h"

#include <cerrno>
#include <cstdarg>

namespace {

// Notes the answer of one write: `ok` false, or the stream's error flag
// set, records the system's error number of the write (`errno` was zeroed
// before it) unless an earlier one is recorded already.
bool note_answer(CliStream& stream, bool ok)
{
    int error = errno;
    if (ok && std::ferror(stream.file) == 0)
        return true;
    if (stream.error == 0)
        stream.error = error != 0 ? error : EIO;
    return false;
}

}  // namespace

bool stream_puts(CliStream& stream, const char* text)
{
    if (stream.error != 0)
        return false;
    errno = 0;
    return note_answer(stream, std::fputs(text, stream.file) != EOF);
}

bool stream_putc(CliStream& stream, char c)
{
    if (stream.error != 0)
        return false;
    errno = 0;
    return note_answer(stream, std::fputc(static_cast<unsigned char>(c), stream.file) != EOF);
}

bool stream_printf(CliStream& stream, const char* format, ...)
{
    if (stream.error != 0)
        return false;
    std::va_list arguments;
    va_start(arguments, format);
    errno = 0;
    int written = std::vfprintf(stream.file, format, arguments);
    bool ok = note_answer(stream, written >= 0);
    va_end(arguments);
    return ok;
}

bool stream_flush(CliStream& stream)
{
    if (stream.error != 0)
        return false;
    errno = 0;
    return note_answer(stream, std::fflush(stream.file) == 0);
}

bool stream_close(CliStream& stream)
{
    bool ok = stream_flush(stream);
    errno = 0;
    // The stream's own error flag tells of a write this record did not make.
    bool flagged = std::ferror(stream.file) != 0;
    bool closed = std::fclose(stream.file) == 0;
    int error = errno;
    stream.file = nullptr;
    if (ok && !flagged && closed)
        return true;
    if (stream.error == 0)
        stream.error = error != 0 ? error : EIO;
    return false;
}
