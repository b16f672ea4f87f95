// The texts of the program's side of the general reader (reader_children.h):
// shared by the requests and by each system's children, apart from both.
#include "general/reader_children.h"
#include "general/general_reader.h"

#include <cstdarg>
#include <cstdio>

void reader_copy_text(char* out, int capacity, const char* text)
{
    if (capacity > 0)
        std::snprintf(out, static_cast<std::size_t>(capacity), "%s", text);
}

void reader_put_reason(char* reason, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, GENERAL_REASON_CAPACITY, format, arguments);
    va_end(arguments);
}
