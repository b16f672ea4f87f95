// The reading rules shared by the structure readers (see reader_rules.h).
#include "pdf/reader_rules.h"

#include "pdf/document.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"

#include <cstring>

// Low-level steps that move through the raw document bytes and report trouble as codes, many of
// them chosen by the caller. An indirect value is resolved by reading its object number and
// generation, then checking the "R", looking up the offset and opening the object there; the
// resulting position can go on to the dictionary steps. Separately, a bit set remembers which
// numbers were met: it must be opened before use and closed to free its block.
int skip_space_or_fail(const Byte*& cursor, const Byte* document_end, int white_code,
                       int comment_code)
{
    SkipAnswer skipped = skip_white_space(cursor, document_end, true);
    if (skipped == SKIP_END_IN_SPACE)
        return white_code;
    if (skipped == SKIP_END_IN_COMMENT)
        return comment_code;
    return 0;
}

// Expects `cursor` just after the generation number. The cursor is already past the "R" when the
// look-up or the opening fails.
int open_reference_end(const Document& document, int number, const Byte*& cursor,
                       const Byte*& body)
{
    int code = skip_space_or_fail(cursor, document.end(), REFERENCE_CUT_IN_SPACE,
                                  REFERENCE_CUT_IN_COMMENT);
    if (code != 0)
        return code;
    if (*cursor != 'R')
        return REFERENCE_NO_R;
    ++cursor;
    int offset = lookup_object_offset(document.xref_begin(), document.xref_end(), number,
                                      &document.xref_index);
    if (offset < 0)
        return REFERENCE_NOT_OPENED;
    body = open_object(document.begin(), document.end(), offset, number);
    if (body == nullptr)
        return REFERENCE_NOT_OPENED;
    return 0;
}

int follow_reference(const Document& document, const Byte* cursor, const Byte* bound,
                     const Byte*& value, int& object_number)
{
    const Byte* end = document.end();
    int code = skip_space_or_fail(cursor, end, REFERENCE_CUT_IN_SPACE, REFERENCE_CUT_IN_COMMENT);
    if (code != 0)
        return code;
    const Byte* p = cursor;
    // Only the object number is bounded by `bound`; the generation and the "R" may be read up to
    // the document's end.
    int number = read_number(p, bound);
    if (number <= 0) {
        // No object number: the value stands here, where the number read stopped.
        value = p;
        object_number = 0;
        return 0;
    }
    if (read_number(p, end) < 0)
        return REFERENCE_CUT_IN_SPACE;
    const Byte* body = nullptr;
    code = open_reference_end(document, number, p, body);
    if (code != 0)
        return code;
    value = body;
    object_number = number;
    return 0;
}

int enter_dictionary(const Byte* value, const Byte* document_end, const Byte*& start,
                     const DictionaryCodes& codes)
{
    if (value >= document_end || value[0] != '<')
        return codes.not_open;
    if (document_end - value < 2)
        return codes.cut_in_open;
    if (value[1] != '<')
        return codes.second_byte;
    // A third byte must exist so that `start` points at a readable byte: "<<" as the document's
    // last two bytes gives cut_after_open.
    if (document_end - value < 3)
        return codes.cut_after_open;
    start = value + 2;
    return 0;
}

int open_dictionary(const Byte* value, const Byte* document_end, const Byte*& start,
                    const Byte*& end, const DictionaryCodes& codes)
{
    const Byte* inside = nullptr;
    int code = enter_dictionary(value, document_end, inside, codes);
    if (code != 0)
        return code;
    const Byte* close = find_dict_end(inside, document_end, ">>", "<<");
    if (close == nullptr)
        return codes.no_end;
    // Both outputs are written only here, so a failure leaves the caller's pointers as they were.
    start = inside;
    end = close;
    return 0;
}

// The target is tested before the comment rule, and bytes within a comment are passed over:
// seeking '>' in "41%>" , a line end and "42>" finds the second one.
const Byte* step_to_byte(const Byte* at, const Byte* end, Byte target)
{
    const Byte* p = at;
    while (p < end) {
        if (*p == target)
            return p;
        if (*p == '%') {
            while (p < end && !is_line_end(*p))
                ++p;
            continue;
        }
        ++p;
    }
    return nullptr;
}

// For a string opened by '<' the result is the closing '>' itself, not the byte after it.
const Byte* step_over_string(const Byte* at, const Byte* end)
{
    if (at >= end)
        return nullptr;
    if (*at == '(')
        return step_over_literal_string(at, end);
    if (*at == '<')
        return step_to_byte(at + 1, end, '>');
    return nullptr;
}

bool ends_name(Byte b)
{
    return is_white_space(b) || (is_delimiter(b) && b != '/');
}

int open_visited_set(VisitedObjects& set, std::size_t largest)
{
    // Numbers run from 0 to `largest` inclusive, hence the extra byte: 16 needs bit 0 of byte 2,
    // and 16 / 8 + 1 gives 3 bytes.
    set.bits = static_cast<Byte*>(heap_alloc_zeroed(largest / 8 + 1));
    set.largest = largest;
    return set.bits != nullptr ? 0 : VISITED_NO_BLOCK;
}

// True only on the first visit. False means a repeat, a number above `largest` or a set without a
// block, so callers cannot tell these apart. Number 13 uses byte 1, mask 32.
bool visit_object(VisitedObjects& set, std::size_t number)
{
    if (set.bits == nullptr || number > set.largest)
        return false;
    Byte mask = static_cast<Byte>(1u << (number % 8));
    Byte& cell = set.bits[number / 8];
    if ((cell & mask) != 0)
        return false;
    cell = static_cast<Byte>(cell | mask);
    return true;
}

void clear_visited_set(VisitedObjects& set)
{
    if (set.bits != nullptr)
        std::memset(set.bits, 0, set.largest / 8 + 1);
}

void close_visited_set(VisitedObjects& set)
{
    heap_free(set.bits);
    set.bits = nullptr;
    set.largest = 0;
}
