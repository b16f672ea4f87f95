// Writes to the command line's streams with their answers kept (see streams.h).
#include "cli/streams.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {

#ifdef _WIN32
// The system's codes of a write into a pipe whose reader went away, which
// the C runtime tells as EINVAL: ERROR_BROKEN_PIPE, ERROR_NO_DATA and
// ERROR_PIPE_NOT_CONNECTED (the one Wine gives).
const unsigned long PIPE_READER_GONE_CODES[] = {109, 232, 233};
#endif

// Zeroes the error numbers a failing write sets.
void clear_errors()
{
    errno = 0;
#ifdef _WIN32
    _doserrno = 0;
#endif
}

// The error number of the write that just failed: errno, with a pipe whose
// reader went away told as EPIPE on Windows too.
int last_error()
{
    int error = errno;
#ifdef _WIN32
    for (unsigned long code : PIPE_READER_GONE_CODES) {
        if (static_cast<unsigned long>(_doserrno) == code)
            return EPIPE;
    }
#endif
    return error;
}

// Notes the answer of one write: `ok` false, or the stream's error flag
// set, records the system's error number of the write (clear_errors was
// called before it) unless an earlier one is recorded already.
bool note_answer(CliStream& stream, bool ok)
{
    int error = last_error();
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
    clear_errors();
    return note_answer(stream, std::fputs(text, stream.file) != EOF);
}

bool stream_putc(CliStream& stream, char c)
{
    if (stream.error != 0)
        return false;
    clear_errors();
    return note_answer(stream, std::fputc(static_cast<unsigned char>(c), stream.file) != EOF);
}

bool stream_printf(CliStream& stream, const char* format, ...)
{
    if (stream.error != 0)
        return false;
    std::va_list arguments;
    va_start(arguments, format);
    clear_errors();
    int written = std::vfprintf(stream.file, format, arguments);
    bool ok = note_answer(stream, written >= 0);
    va_end(arguments);
    return ok;
}

bool stream_flush(CliStream& stream)
{
    if (stream.error != 0)
        return false;
    clear_errors();
    return note_answer(stream, std::fflush(stream.file) == 0);
}

bool stream_close(CliStream& stream)
{
    bool ok = stream_flush(stream);
    clear_errors();
    // The stream's own error flag tells of a write this record did not make.
    bool flagged = std::ferror(stream.file) != 0;
    bool closed = std::fclose(stream.file) == 0;
    int error = last_error();
    stream.file = nullptr;
    if (ok && !flagged && closed)
        return true;
    if (stream.error == 0)
        stream.error = error != 0 ? error : EIO;
    return false;
}
