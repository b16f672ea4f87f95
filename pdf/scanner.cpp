// Document buffer and byte-scanning primitives of the structure reader.
//
// The whole input file lives in one buffer, the document buffer (a heap
// block, or a snapshot of a large file, see load_document), and
// every reader routine walks it with the small scanners of this file: a
// backward keyword search (for "%%EOF" and "startxref"), an unsigned decimal
// number reader, a key search inside a span and a search for the ">>" that
// closes a dictionary, plus the routine that enlarges the reader's growing
// work blocks. None of them builds objects, copies document bytes or reads a
// byte outside the span it is given.
//
// Byte classes are raw bytes, independent of any locale:
//   white space  NUL, tab, LF, FF, CR, space (0x0B is not white space)
//   delimiters   ( ) < > [ ] { } / %
//   line end     LF, CR
//   digit        0..9
// Bytes 0x80..0xFF belong to no class.
//
// Two structures are stepped over the same way everywhere: a comment runs
// from '%' up to, not including, the next line-end byte; a literal string
// runs from '(' to the ')' that brings a nesting counter (starting at 1) to
// 0, a backslash making the byte after it be stepped over unexamined.
//
// Each scanner accepts its own set of bytes around the tokens it looks at
// (always white space plus the bytes listed):
//   find_keyword_backward  before a match: nothing else; after it: '%'
//   read_number            after the digit run: the ten delimiters
//   find_key               gap between tokens: < > [ ] { }
//                          after the key: ( < > [ ] { } % /   (not ')')
//                          end of a skipped token: the ten delimiters
//   find_dict_end          after the close token: ( ) < [ ] { } % /  (not '>')
//                          after the open token:  ( ) > [ ] { } % /  (not '<')
//                          end of a skipped token: ) < > [ ] { } %  (not '(' '/')
//                          separators after a token: ) [ ] { }
// The missing bracket in the two follower sets of find_dict_end makes ">>>"
// (a hex string's '>' followed by the dictionary's ">>") close the
// dictionary at its second and third bytes.
#include "pdf/scanner.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/heap.h"
#include "platform/platform.h"

// ---- Byte classes --------------------------------------------------------------

enum ByteClassBits {
    CLASS_WHITE = 1 << 0,
    CLASS_DELIMITER = 1 << 1,
    CLASS_LINE_END = 1 << 2,
    CLASS_DIGIT = 1 << 3,
    CLASS_KEY_GAP = 1 << 4,            // find_key: skipped between tokens
    CLASS_AFTER_KEY = 1 << 5,          // find_key: may follow the key
    CLASS_AFTER_CLOSE = 1 << 6,        // find_dict_end: may follow ">>"
    CLASS_AFTER_OPEN = 1 << 7,         // find_dict_end: may follow "<<"
    CLASS_DICT_TOKEN_END = 1 << 8,     // find_dict_end: ends a skipped token
    CLASS_DICT_SEPARATOR = 1 << 9      // find_dict_end: skipped after a token
};

struct ClassTable {
    unsigned short bits[256];
};

// Builds the class table at compile time; the bits of each byte are given by
// the lists at the top of the file.
static constexpr ClassTable make_class_table()
{
    ClassTable table{};
    const unsigned short white_based = CLASS_KEY_GAP | CLASS_AFTER_KEY | CLASS_AFTER_CLOSE |
                                       CLASS_AFTER_OPEN | CLASS_DICT_TOKEN_END |
                                       CLASS_DICT_SEPARATOR;
    const Byte white[] = {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20};
    for (Byte b : white)
        table.bits[b] |= CLASS_WHITE | white_based;
    table.bits[0x0A] |= CLASS_LINE_END;
    table.bits[0x0D] |= CLASS_LINE_END;
    for (int b = '0'; b <= '9'; ++b)
        table.bits[b] |= CLASS_DIGIT;

    const char* delimiters = "()<>[]{}/%";
    for (const char* d = delimiters; *d != '\0'; ++d)
        table.bits[static_cast<Byte>(*d)] |= CLASS_DELIMITER;

    struct ExtraSet {
        unsigned short bit;
        const char* bytes;
    };
    const ExtraSet extras[] = {
        {CLASS_KEY_GAP, "<>[]{}"},
        {CLASS_AFTER_KEY, "(<>[]{}%/"},
        {CLASS_AFTER_CLOSE, "()<[]{}%/"},
        {CLASS_AFTER_OPEN, "()>[]{}%/"},
        {CLASS_DICT_TOKEN_END, ")<>[]{}%"},
        {CLASS_DICT_SEPARATOR, ")[]{}"},
    };
    for (const ExtraSet& set : extras)
        for (const char* c = set.bytes; *c != '\0'; ++c)
            table.bits[static_cast<Byte>(*c)] |= set.bit;
    return table;
}

static constexpr ClassTable CLASS_TABLE = make_class_table();

static bool has_class(Byte b, unsigned short bits)
{
    return (CLASS_TABLE.bits[b] & bits) != 0;
}

bool is_white_space(Byte b)
{
    return has_class(b, CLASS_WHITE);
}

bool is_delimiter(Byte b)
{
    return has_class(b, CLASS_DELIMITER);
}

bool is_line_end(Byte b)
{
    return has_class(b, CLASS_LINE_END);
}

bool is_digit(Byte b)
{
    return has_class(b, CLASS_DIGIT);
}

// ---- Shared helpers ------------------------------------------------------------------

bool bytes_equal(const Byte* at, const Byte* end, const char* text)
{
    std::size_t n = std::strlen(text);
    if (at > end || static_cast<std::size_t>(end - at) < n)
        return false;
    return std::memcmp(at, text, n) == 0;
}

SkipAnswer skip_white_space(const Byte*& cursor, const Byte* end, bool comments)
{
    while (cursor < end) {
        if (is_white_space(*cursor)) {
            ++cursor;
        } else if (comments && *cursor == '%') {
            while (cursor < end && !is_line_end(*cursor))
                ++cursor;
            if (cursor >= end)
                return SKIP_END_IN_COMMENT;
        } else {
            return SKIP_AT_BYTE;
        }
    }
    return SKIP_END_IN_SPACE;
}

const Byte* step_over_literal_string(const Byte* at, const Byte* end)
{
    int depth = 1;
    const Byte* p = at + 1;
    while (p < end) {
        Byte b = *p;
        if (b == '\\') {
            if (end - p < 2)
                return nullptr;
            p += 2;
            continue;
        }
        if (b == ')') {
            if (--depth == 0)
                return p;
        } else if (b == '(') {
            ++depth;
        }
        ++p;
    }
    return nullptr;
}

// ---- Document buffer -------------------------------------------------------------

int load_document(const char* path, FileBytes& file)
{
    file_bytes_free(file);
    int handle = platform_open_read(path);
    if (handle < 0)
        return LOAD_CANNOT_OPEN;

    long long length = platform_file_length(handle);
    // A length that cannot be told, or that no span could describe, is
    // treated like a block that cannot be obtained.
    if (length < 0 ||
        static_cast<unsigned long long>(length) > static_cast<unsigned long long>(PTRDIFF_MAX)) {
        platform_close(handle);
        return LOAD_CANNOT_READ;
    }
    std::size_t size = static_cast<std::size_t>(length);

    // A large file is mapped rather than read: its pages come from the
    // file cache instead of being cleared and copied into. When no
    // snapshot can be made it is read like the others.
    if (size >= PLATFORM_SNAPSHOT_THRESHOLD) {
        MappedSnapshot snapshot;
        if (platform_map_snapshot(handle, size, snapshot) == 0) {
            platform_close(handle);
            file = FileBytes(snapshot);
            return 0;
        }
    }

    Block block = block_alloc(size);
    if (block.empty()) {
        platform_close(handle);
        return LOAD_CANNOT_READ;
    }

    long long got = platform_read(handle, block.data, size);
    platform_close(handle);
    if (got != length)
        return LOAD_CANNOT_READ;
    file = std::move(block);
    return 0;
}

// ---- find_keyword_backward ----------------------------------------------------------

int find_keyword_backward(const Byte* begin, const Byte*& cursor, const Byte* document_end,
                          const char* keyword)
{
    for (;;) {
        std::size_t n = std::strlen(keyword);
        if (n == 0)
            return KEYWORD_EMPTY;

        std::size_t span = static_cast<std::size_t>(cursor - begin);
        if (span < n)
            return KEYWORD_NOT_FOUND;

        // Candidates are walked by index so no pointer before `begin` is
        // ever formed.
        std::size_t found = 0;
        bool accepted = false;
        for (std::size_t i = span - n + 1; i-- > 0;) {
            const Byte* at = begin + i;
            if (std::memcmp(at, keyword, n) != 0)
                continue;
            if (i > 0 && !is_white_space(begin[i - 1]))
                continue;
            if (document_end - at > static_cast<std::ptrdiff_t>(n)) {
                Byte after = at[n];
                if (!is_white_space(after) && after != '%')
                    continue;
            }
            found = i;
            accepted = true;
            break;
        }
        if (!accepted)
            return KEYWORD_NOT_FOUND;

        // Comment test: a '%' between the start of the line and the match.
        std::size_t percent = 0;
        bool commented = false;
        for (std::size_t i = found; i-- > 0;) {
            Byte b = begin[i];
            if (is_line_end(b))
                break;
            if (b == '%') {
                percent = i;
                commented = true;
                break;
            }
        }
        if (commented) {
            cursor = begin + percent;
            continue;
        }

        cursor = begin + found;
        return 0;
    }
}

// ---- read_number --------------------------------------------------------------------

int read_number(const Byte*& cursor, const Byte* end, int& code)
{
    code = 0;
    if (cursor >= end) {
        code = NUMBER_AT_END;
        return -1;
    }
    if (skip_white_space(cursor, end, true) != SKIP_AT_BYTE) {
        code = NUMBER_CUT_IN_SPACE;
        return -1;
    }
    if (!is_digit(*cursor)) {
        code = NUMBER_NOT_DIGIT;
        return -1;
    }

    // The run and the byte that ends it are judged before its value.
    const Byte* p = cursor;
    while (p < end && is_digit(*p))
        ++p;
    if (p >= end) {
        code = NUMBER_CUT_IN_DIGITS;
        return -1;
    }
    if (!is_white_space(*p) && !is_delimiter(*p)) {
        code = NUMBER_BAD_END;
        return -1;
    }

    const int LIMIT = 2147483647;
    int value = 0;
    for (const Byte* d = cursor; d < p; ++d) {
        int digit = *d - '0';
        if (value > (LIMIT - digit) / 10) {
            code = NUMBER_TOO_LARGE;
            return -1;
        }
        value = value * 10 + digit;
    }
    cursor = p;
    return value;
}

int read_number(const Byte*& cursor, const Byte* end)
{
    int code = 0;
    return read_number(cursor, end, code);
}

// ---- find_key -----------------------------------------------------------------------

const Byte* find_key(const char* key, const Byte* start, const Byte* end, int& code)
{
    code = 0;
    std::size_t n_size = std::strlen(key);
    // An empty key is never found.
    if (n_size == 0) {
        code = KEY_RUNS_OUT;
        return nullptr;
    }
    std::ptrdiff_t n = static_cast<std::ptrdiff_t>(n_size);
    const Byte* cursor = start;

    for (;;) {
        // Gap bytes between tokens; every step keeps room for the key and
        // the byte after it, so each read below lies before `end`.
        for (;;) {
            if (end - cursor <= n) {
                code = KEY_RUNS_OUT;
                return nullptr;
            }
            if (!has_class(*cursor, CLASS_KEY_GAP))
                break;
            ++cursor;
        }

        if (*cursor == '%') {
            while (!is_line_end(*cursor)) {
                ++cursor;
                if (end - cursor <= n) {
                    code = KEY_RUNS_OUT;
                    return nullptr;
                }
            }
            continue;
        }

        if (*cursor == '(') {
            // The string may run up to `end`. Its closing ')' then counts as
            // the first byte of the next token.
            cursor = step_over_literal_string(cursor, end);
            if (cursor == nullptr) {
                code = KEY_RUNS_OUT;
                return nullptr;
            }
            continue;
        }

        if (std::memcmp(cursor, key, n_size) == 0 && has_class(cursor[n], CLASS_AFTER_KEY))
            return cursor;

        // Step over the token: its first byte, then up to white space or a
        // delimiter.
        ++cursor;
        for (;;) {
            if (end - cursor <= n) {
                code = KEY_CUT_IN_TOKEN;
                return nullptr;
            }
            if (is_white_space(*cursor) || is_delimiter(*cursor))
                break;
            ++cursor;
        }
    }
}

const Byte* find_key(const char* key, const Byte* start, const Byte* end)
{
    int code = 0;
    return find_key(key, start, end, code);
}

// ---- find_dict_end ------------------------------------------------------------------

// One scan of find_dict_end. `skip_leading` runs the initial skip of white
// space and comments. Then, token by token: a close token with an allowed
// follower ends the scan at depth 0 (or lowers the depth), an open token with
// an allowed follower raises it; a literal string starting a token is
// stepped over, any other token up to a byte that ends a skipped token; then
// separators and comments. Every step keeps room for the close token and one
// byte after it. Result: the close token's first byte, or null.
static const Byte* scan_dict_end(const Byte* start, const Byte* end, const char* close_token,
                                 const char* open_token, bool skip_leading)
{
    std::ptrdiff_t c = static_cast<std::ptrdiff_t>(std::strlen(close_token));
    std::ptrdiff_t o = static_cast<std::ptrdiff_t>(std::strlen(open_token));
    const Byte* cursor = start;
    int depth = 0;

    if (skip_leading && skip_white_space(cursor, end, true) != SKIP_AT_BYTE)
        return nullptr;

    for (;;) {
        // Room for the close token and the byte after it.
        if (cursor >= end || end - cursor <= c)
            return nullptr;
        if (std::memcmp(cursor, close_token, static_cast<std::size_t>(c)) == 0 &&
            has_class(cursor[c], CLASS_AFTER_CLOSE)) {
            if (depth == 0)
                return cursor;
            --depth;
        }

        if (o > 0) {
            if (end - cursor <= o)
                return nullptr;
            if (std::memcmp(cursor, open_token, static_cast<std::size_t>(o)) == 0 &&
                has_class(cursor[o], CLASS_AFTER_OPEN))
                ++depth;
        }

        if (*cursor == '(') {
            cursor = step_over_literal_string(cursor, end);
            if (cursor == nullptr)
                return nullptr;
        } else {
            ++cursor;
            for (;;) {
                if (end - cursor <= c)
                    return nullptr;
                if (has_class(*cursor, CLASS_DICT_TOKEN_END))
                    break;
                ++cursor;
            }
        }

        // Separators and comments before the next token.
        for (;;) {
            if (end - cursor <= c)
                return nullptr;
            if (has_class(*cursor, CLASS_DICT_SEPARATOR)) {
                ++cursor;
            } else if (*cursor == '%') {
                while (cursor < end && !is_line_end(*cursor))
                    ++cursor;
                if (cursor >= end)
                    return nullptr;
            } else {
                break;
            }
        }
    }
}

// When the first scan fails, a second one from `start` without the initial
// skip has the final word: the byte at `start` is then the first byte of a
// token even when it is white space or '%'.
const Byte* find_dict_end(const Byte* start, const Byte* end, const char* close_token,
                          const char* open_token)
{
    const Byte* found = scan_dict_end(start, end, close_token, open_token, true);
    if (found != nullptr)
        return found;
    return scan_dict_end(start, end, close_token, open_token, false);
}

// ---- grow_buffer --------------------------------------------------------------------

// Replaces the whole block [begin, end) by a copy `extra` bytes larger
// (see scanner.h).
int grow_buffer(Byte*& begin, Byte*& end, std::size_t extra)
{
    std::size_t old_size = static_cast<std::size_t>(end - begin);
    if (extra > static_cast<std::size_t>(PTRDIFF_MAX) - old_size)
        return BUFFER_CANNOT_GROW;
    std::size_t new_size = old_size + extra;
    Byte* block = static_cast<Byte*>(heap_alloc(new_size));
    if (block == nullptr)
        return BUFFER_CANNOT_GROW;
    if (old_size > 0)
        std::memcpy(block, begin, old_size);
    heap_free(begin);
    begin = block;
    end = block + new_size;
    return 0;
}
