// The line reader over the XrefText and the PageList (see text_lines.h).
//
// The indexes keep positions as 32-bit offsets from the text's start (a
// line of the XrefText takes about 20 bytes, so its index adds about 40 %
// to it). The object index follows the scan of find_object_line step by
// step: the scan reads a number where a line starts and goes on after the
// next line feed that follows the number, so the positions it visits, the
// numbers it reads there and the way it stops are the same for every object
// it looks for. The index records them once; a look-up then needs only the
// first recorded number not below the one asked for, and the recorded stop
// when that is not the number.
#include "pdf/text_lines.h"

#include "platform/heap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Offsets must fit 32 bits, one past the text's end included.
const std::size_t LONGEST_INDEXED_TEXT = 0xFFFFFFFEu;

}  // namespace

// The number of line feeds in [begin, end).
static std::size_t count_line_feeds(const Byte* begin, const Byte* end)
{
    std::size_t feeds = 0;
    const Byte* p = begin;
    while (p < end) {
        const Byte* feed =
            static_cast<const Byte*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (feed == nullptr)
            break;
        ++feeds;
        p = feed + 1;
    }
    return feeds;
}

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

bool find_last_line(const Byte* begin, const Byte* end, const Byte*& line_begin,
                    const Byte*& line_end)
{
    if (begin == end)
        return false;
    // A final line feed ends the last line; otherwise the line runs to the end.
    const Byte* stop = end[-1] == '\n' ? end - 1 : end;
    const Byte* p = stop;
    while (p > begin && p[-1] != '\n')
        --p;
    line_begin = p;
    line_end = stop;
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

int scan_for_object_line(const Byte* begin, const Byte* end, int object_number,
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

// The offsets of an index's starts block.
static const uint32_t* starts_of(const Block& starts)
{
    return reinterpret_cast<const uint32_t*>(starts.data);
}

int find_object_line(const Byte* begin, const Byte* end, int object_number,
                     const Byte*& line_begin, const Byte*& line_end,
                     const ObjectLineIndex* object_index)
{
    if (object_index == nullptr || object_index->starts.empty() || begin != object_index->begin ||
        end != object_index->end)
        return scan_for_object_line(begin, end, object_number, line_begin, line_end);
    const ObjectLineIndex& index = *object_index;
    const int32_t* first = reinterpret_cast<const int32_t*>(index.numbers.data);
    const int32_t* last = first + index.count;
    const int32_t* found = std::lower_bound(first, last, object_number);
    if (found != last && *found == object_number) {
        std::size_t k = static_cast<std::size_t>(found - first);
        const uint32_t* starts = starts_of(index.starts);
        line_begin = begin + starts[k];
        line_end = begin + starts[k + 1] - 1;
        return 0;
    }
    return index.stop_code;
}

LineIndexAnswer index_object_lines(const Byte* begin, const Byte* end, ObjectLineIndex& index)
{
    if (!index.starts.empty())
        return begin == index.begin && end == index.end ? LINE_INDEX_PRESENT : LINE_INDEX_NONE;
    if (begin == nullptr || static_cast<std::size_t>(end - begin) > LONGEST_INDEXED_TEXT)
        return LINE_INDEX_NONE;

    // Every step but the last moves past a line feed.
    std::size_t most_steps = count_line_feeds(begin, end) + 1;
    uint32_t* starts =
        static_cast<uint32_t*>(heap_alloc_optional((most_steps + 1) * sizeof(uint32_t)));
    int32_t* numbers = static_cast<int32_t*>(heap_alloc_optional(most_steps * sizeof(int32_t)));
    if (starts == nullptr || numbers == nullptr) {
        heap_free(starts);
        heap_free(numbers);
        return LINE_INDEX_NONE;
    }

    std::size_t count = 0;
    bool ascending = true;
    const Byte* line = begin;
    for (;;) {
        const Byte* cursor = line;
        int number = read_number(cursor, end);
        if (number < 0) {
            index.stop_code = OBJECT_LINE_NOT_FOUND;
            starts[count] = static_cast<uint32_t>(line - begin);
            break;
        }
        if (count > 0 && number < numbers[count - 1]) {
            ascending = false;
            break;
        }
        starts[count] = static_cast<uint32_t>(line - begin);
        numbers[count] = number;
        ++count;
        std::size_t rest = static_cast<std::size_t>(end - cursor);
        const Byte* feed = static_cast<const Byte*>(std::memchr(cursor, '\n', rest));
        if (feed == nullptr) {
            // The unended last line runs to the end: its end is one byte
            // before the offset one past the end.
            index.stop_code = OBJECT_LINE_UNENDED;
            starts[count] = static_cast<uint32_t>(end - begin) + 1;
            break;
        }
        line = feed + 1;
    }
    if (!ascending) {
        heap_free(starts);
        heap_free(numbers);
        return LINE_INDEX_NONE;
    }
    index.begin = begin;
    index.end = end;
    index.starts = Block(starts, (most_steps + 1) * sizeof(uint32_t));
    index.numbers = Block(numbers, most_steps * sizeof(int32_t));
    index.count = count;
    return LINE_INDEX_BUILT;
}
