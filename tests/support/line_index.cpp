// The tests' index of a text's lines (see line_index.h).
#include "tests/support/line_index.h"

#include <cstdint>
#include <cstring>

namespace fixture {

namespace {

// Offsets must fit 32 bits, one past the text's end included.
const std::size_t LONGEST_INDEXED_TEXT = 0xFFFFFFFEu;

// The offsets of an index's starts block.
const uint32_t* starts_of(const Block& starts)
{
    return reinterpret_cast<const uint32_t*>(starts.data);
}

// True when `lines` indexes exactly [begin, end).
bool indexes(const LineIndex* lines, const Byte* begin, const Byte* end)
{
    // The span is matched by address, not by content, so an equal text held elsewhere is not
    // covered by the index.
    return lines != nullptr && !lines->starts.empty() && begin == lines->begin &&
           end == lines->end;
}

}  // namespace

int scan_line_count(const Byte* begin, const Byte* end)
{
    int count = 0;
    const Byte* p = begin;
    const Byte* line_begin = nullptr;
    const Byte* line_end = nullptr;
    while (next_line(p, end, line_begin, line_end))
        ++count;
    return count;
}

bool find_indexed_line(const Byte* begin, const Byte* end, int index, const Byte*& line_begin,
                       const Byte*& line_end, const LineIndex* lines)
{
    if (!indexes(lines, begin, end))
        return find_line(begin, end, index, line_begin, line_end);
    // The bound also keeps starts[index + 1] inside the block, and a refused index leaves both
    // outputs untouched.
    if (index < 0 || index >= lines->count)
        return false;
    const uint32_t* starts = starts_of(lines->starts);
    line_begin = begin + starts[index];
    line_end = begin + starts[index + 1] - 1;
    return true;
}

int count_lines(const Byte* begin, const Byte* end, const LineIndex* lines)
{
    if (!indexes(lines, begin, end))
        return scan_line_count(begin, end);
    return lines->count;
}

LineIndexAnswer index_lines(const Byte* begin, const Byte* end, LineIndex& lines)
{
    // A filled index is never rebuilt or replaced; asking again for its own span costs no scan.
    if (!lines.starts.empty())
        return begin == lines.begin && end == lines.end ? LINE_INDEX_PRESENT : LINE_INDEX_NONE;
    if (begin == nullptr || static_cast<std::size_t>(end - begin) > LONGEST_INDEXED_TEXT)
        return LINE_INDEX_NONE;
    std::size_t feeds = 0;
    for (const Byte* p = begin; p < end; ++p) {
        const Byte* feed =
            static_cast<const Byte*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (feed == nullptr)
            break;
        ++feeds;
        // The loop's own increment then steps past this feed.
        p = feed;
    }
    // The emptiness test comes first because end[-1] does not exist in an empty text.
    bool unended = begin != end && end[-1] != '\n';
    std::size_t count = feeds + (unended ? 1 : 0);
    if (count > 2147483647u)
        return LINE_INDEX_NONE;
    uint32_t* starts = static_cast<uint32_t*>(heap_alloc_optional((count + 1) * sizeof(uint32_t)));
    if (starts == nullptr)
        return LINE_INDEX_NONE;
    std::size_t k = 0;
    const Byte* p = begin;
    const Byte* line_begin = nullptr;
    const Byte* line_end = nullptr;
    // The block was sized from the feed count, so next_line must split by the same rule: one line
    // per feed, plus an unended tail.
    while (next_line(p, end, line_begin, line_end))
        starts[k++] = static_cast<uint32_t>(line_begin - begin);
    // One past the last line's line feed, or one past the end when it has none.
    starts[count] = static_cast<uint32_t>(end - begin) + (unended ? 1 : 0);
    // The fields are set only after the last early return, so LINE_INDEX_NONE leaves the caller's
    // index as it was.
    lines.begin = begin;
    lines.end = end;
    lines.starts = Block(starts, (count + 1) * sizeof(uint32_t));
    lines.count = static_cast<int>(count);
    return LINE_INDEX_BUILT;
}

}  // namespace fixture
