// Writes to the command line's streams with their answers kept (see streams.h).
#include "cli/streams.h"

#include "platform/platform.h"
#include "platform/text_conversion.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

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

// Writes `length` bytes of `text`, in UTF-8 when `utf8` and else in the
// narrow form of names: to a console as its wide characters (Windows); to
// anything else UTF-8 as it is and narrow text in the system's encoding
// for files and pipes (narrow_to_system: the ANSI code page on Windows).
// Result as note_answer's.
bool write_text(CliStream& stream, const char* text, std::size_t length, bool utf8)
{
    clear_errors();
    int console = platform_write_console(stream.file, text, length, utf8);
    if (console != 0)
        return note_answer(stream, console > 0);
    if (!utf8 && length <= 0x7FFFFFFF) {
        int size = static_cast<int>(length);
        char buffer[8192];
        int needed = narrow_to_system(text, size, buffer, sizeof buffer);
        if (needed >= 0 && needed < static_cast<int>(sizeof buffer))
            return note_answer(stream, std::fwrite(buffer, 1, static_cast<std::size_t>(needed),
                                                   stream.file) == static_cast<std::size_t>(needed));
        if (needed >= 0) {
            char* whole = static_cast<char*>(std::malloc(static_cast<std::size_t>(needed) + 1));
            if (whole == nullptr) {
                stream.error = ENOMEM;
                return false;
            }
            narrow_to_system(text, size, whole, needed + 1);
            bool ok = std::fwrite(whole, 1, static_cast<std::size_t>(needed), stream.file) ==
                      static_cast<std::size_t>(needed);
            std::free(whole);
            return note_answer(stream, ok);
        }
    }
    return note_answer(stream, std::fwrite(text, 1, length, stream.file) == length);
}

}  // namespace

bool stream_puts(CliStream& stream, const char* text)
{
    if (stream.error != 0)
        return false;
#ifdef _WIN32
    return write_text(stream, text, std::strlen(text), false);
#else
    clear_errors();
    return note_answer(stream, std::fputs(text, stream.file) != EOF);
#endif
}

bool stream_puts_utf8(CliStream& stream, const char* text)
{
    if (stream.error != 0)
        return false;
    return write_text(stream, text, std::strlen(text), true);
}

bool stream_puts_own(CliStream& stream, const char* text)
{
#ifdef _WIN32
    char buffer[8192];
    int length = narrow_from_utf8(text, buffer, sizeof buffer);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof buffer)
        return stream_puts(stream, buffer);
#endif
    return stream_puts(stream, text);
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
#ifdef _WIN32
    // Formatted first, so that a console gets the line as wide characters.
    char buffer[8192];
    int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length < 0) {
        stream.error = EILSEQ;
        return false;
    }
    if (static_cast<std::size_t>(length) < sizeof buffer)
        return write_text(stream, buffer, static_cast<std::size_t>(length), false);
    char* whole = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
    if (whole == nullptr) {
        stream.error = ENOMEM;
        return false;
    }
    va_start(arguments, format);
    std::vsnprintf(whole, static_cast<std::size_t>(length) + 1, format, arguments);
    va_end(arguments);
    bool ok = write_text(stream, whole, static_cast<std::size_t>(length), false);
    std::free(whole);
    return ok;
#else
    clear_errors();
    int written = std::vfprintf(stream.file, format, arguments);
    bool ok = note_answer(stream, written >= 0);
    va_end(arguments);
    return ok;
#endif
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
