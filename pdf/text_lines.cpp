// The line reader over the XrefText and the PageList (see text_lines.h).
#include "pdf/text_lines.h"

#include <cstring>

bool next_line(const Byte*& p, const Byte* end, const Byte*& line_begin, const Byte*& line_end)
{
    if (p == end)
        return false;
    line_begin = p;
    const Byte* feed =
        static_cast<const Byte*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    line_end = feed != nullptr ? feed : end;
    p = feed != nullptr ? feed + 1 : end;
    return true;
}

bool find_line(const Byte* begin, const Byte* end, int index, const Byte*& line_begin,
               const Byte*& line_end)
{
    if (index < 0)
        return false;
    const Byte* p = begin;
    for (int line = 0; next_line(p, end, line_begin, line_end); ++line) {
        if (line == index)
            return true;
    }
    return false;
}

int count_lines(const Byte* begin, const Byte* end)
{
    int count = 0;
    const Byte* p = begin;
    const Byte* line_begin = nullptr;
    const Byte* line_end = nullptr;
    while (next_line(p, end, line_begin, line_end))
        ++count;
    return count;
}

int find_object_line(const Byte* begin, const Byte* end, int object_number,
                     const Byte*& line_begin, const Byte*& line_end)
{
    const Byte* line = begin;
    for (;;) {
        const Byte* cursor = line;
        int number = read_number(cursor, end);
        if (number < 0)
            return OBJECT_LINE_NOT_FOUND;
        std::size_t rest = static_cast<std::size_t>(end - cursor);
        const Byte* feed = static_cast<const Byte*>(std::memchr(cursor, '\n', rest));
        if (number == object_number) {
            line_begin = line;
            line_end = feed != nullptr ? feed : end;
            return 0;
        }
        if (feed == nullptr)
            return OBJECT_LINE_UNENDED;
        line = feed + 1;
    }
}
