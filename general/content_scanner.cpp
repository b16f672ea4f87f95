// The content scanner (see content_scanner.h): a cursor over decoded
// content, byte classes from one table, nothing allocated.
#include "general/content_scanner.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

const unsigned char WHITE = 1;
const unsigned char DELIMITER = 2;

// The class of every byte: NUL, tab, LF, FF, CR and space are white space;
// ( ) < > [ ] { } / % delimiters; the others regular.
struct ByteClasses {
    unsigned char of[256] = {};
    ByteClasses()
    {
        const unsigned char white[] = {0, 9, 10, 12, 13, 32};
        for (unsigned char b : white)
            of[b] = WHITE;
        const char delimiters[] = "()<>[]{}/%";
        for (const char* d = delimiters; *d != '\0'; ++d)
            of[static_cast<unsigned char>(*d)] = DELIMITER;
    }
};

const ByteClasses classes;

inline bool white(unsigned char b)
{
    return classes.of[b] == WHITE;
}

inline bool regular(unsigned char b)
{
    return classes.of[b] == 0;
}

// Longest number text read as a number; longer runs are other operands.
const size_t MAX_NUMBER_TEXT = 64;
// Nesting of arrays and dictionaries skipped, and of a literal string's
// brackets, kept in a count: no stack.

// Moves past white space and comments.
void skip_space(const unsigned char*& at, const unsigned char* end)
{
    while (at < end) {
        if (white(*at)) {
            ++at;
        } else if (*at == '%') {
            while (at < end && *at != '\n' && *at != '\r')
                ++at;
        } else {
            return;
        }
    }
}

// Moves past a literal string whose '(' is at `at`.
void skip_literal(const unsigned char*& at, const unsigned char* end)
{
    long depth = 0;
    while (at < end) {
        unsigned char b = *at++;
        if (b == '\\') {
            if (at < end)
                ++at;
        } else if (b == '(') {
            ++depth;
        } else if (b == ')') {
            if (--depth == 0)
                return;
        }
    }
}

// Moves past a hex string whose '<' is at `at`.
void skip_hex(const unsigned char*& at, const unsigned char* end)
{
    ++at;
    while (at < end && *at != '>')
        ++at;
    if (at < end)
        ++at;
}

// Moves past a run of regular bytes.
void skip_regular(const unsigned char*& at, const unsigned char* end)
{
    while (at < end && regular(*at))
        ++at;
}

// Moves past an array or dictionary whose first bracket is at `at`, with
// whatever it holds, nested in any mix; an unbalanced close ends it.
void skip_compound(const unsigned char*& at, const unsigned char* end)
{
    long depth = 0;
    while (at < end) {
        unsigned char b = *at;
        if (b == '[') {
            ++depth;
            ++at;
        } else if (b == ']') {
            ++at;
            if (--depth <= 0)
                return;
        } else if (b == '<' && at + 1 < end && at[1] == '<') {
            ++depth;
            at += 2;
        } else if (b == '>' && at + 1 < end && at[1] == '>') {
            at += 2;
            if (--depth <= 0)
                return;
        } else if (b == '<') {
            skip_hex(at, end);
        } else if (b == '(') {
            skip_literal(at, end);
        } else if (b == '%') {
            skip_space(at, end);
        } else {
            ++at;
        }
    }
}

// Reads a number token [begin, end): an optional sign, digits with at most
// one point, at least one digit. Result: false when it is not one.
bool number_of(const unsigned char* begin, const unsigned char* end, double& value)
{
    size_t length = static_cast<size_t>(end - begin);
    if (length == 0 || length > MAX_NUMBER_TEXT)
        return false;
    const unsigned char* at = begin;
    bool negative = false;
    if (*at == '+' || *at == '-') {
        negative = *at == '-';
        ++at;
    }
    const unsigned char* digits = at;
    int points = 0;
    int count = 0;
    for (const unsigned char* p = at; p < end; ++p) {
        if (*p == '.')
            ++points;
        else if (*p >= '0' && *p <= '9')
            ++count;
        else
            return false;
    }
    if (count == 0 || points > 1)
        return false;
    double read = 0;
    const char* first = reinterpret_cast<const char*>(digits);
    const char* last = reinterpret_cast<const char*>(end);
    std::from_chars_result parsed = std::from_chars(first, last, read, std::chars_format::fixed);
    if (parsed.ec != std::errc() || parsed.ptr != last || !std::isfinite(read))
        return false;
    value = negative ? -read : read;
    return true;
}

bool word_is(const unsigned char* begin, const unsigned char* end, const char* word)
{
    size_t length = std::strlen(word);
    return static_cast<size_t>(end - begin) == length && std::memcmp(begin, word, length) == 0;
}

void push_operand(ContentScan& scan, const ContentOperand& operand)
{
    if (scan.operand_count >= CONTENT_KEPT_OPERANDS) {
        std::memmove(&scan.operands[0], &scan.operands[1],
                     sizeof(ContentOperand) * (CONTENT_KEPT_OPERANDS - 1));
        scan.operands[CONTENT_KEPT_OPERANDS - 1] = operand;
    } else {
        scan.operands[scan.operand_count] = operand;
    }
    if (scan.operand_count < 1000000)
        ++scan.operand_count;
}

void push_other(ContentScan& scan)
{
    ContentOperand operand;
    push_operand(scan, operand);
}

int kept(const ContentScan& scan)
{
    return scan.operand_count < CONTENT_KEPT_OPERANDS ? scan.operand_count
                                                      : CONTENT_KEPT_OPERANDS;
}

// ---- Inline images ------------------------------------------------------------------

// What the data's end needs from an inline image's dictionary.
struct InlineHints {
    long long width = -1;
    long long height = -1;
    long long bits = -1;
    long long length = -1;   // /L or /Length
    int components = 0;      // from a device space, Indexed or a mask; 0 unknown
    bool mask = false;
    int filters = 0;         // how many filters
    bool hex = false;        // the one filter is ASCIIHex
    bool a85 = false;        // the one filter is ASCII85
};

bool name_is(ContentSpan name, const char* a, const char* b)
{
    return word_is(name.begin, name.end, a) || (b != nullptr && word_is(name.begin, name.end, b));
}

// Reads a name token at `at` ('/'), moving past it.
ContentSpan read_name(const unsigned char*& at, const unsigned char* end)
{
    ContentSpan name;
    ++at;
    name.begin = at;
    skip_regular(at, end);
    name.end = at;
    return name;
}

void note_filter(InlineHints& hints, ContentSpan name)
{
    ++hints.filters;
    hints.hex = hints.filters == 1 && name_is(name, "AHx", "ASCIIHexDecode");
    hints.a85 = hints.filters == 1 && name_is(name, "A85", "ASCII85Decode");
}

int components_of(ContentSpan name)
{
    if (name_is(name, "G", "DeviceGray"))
        return 1;
    if (name_is(name, "RGB", "DeviceRGB"))
        return 3;
    if (name_is(name, "CMYK", "DeviceCMYK"))
        return 4;
    return 0;
}

// Reads the dictionary of an inline image from `at` up to its ID (the
// cursor then after ID). Result: false when the bytes end first.
bool read_inline_dict(const unsigned char*& at, const unsigned char* end, InlineHints& hints,
                      ContentSpan& dict)
{
    dict.begin = at;
    ContentSpan key;
    bool have_key = false;
    while (true) {
        skip_space(at, end);
        if (at >= end)
            return false;
        const unsigned char* token = at;
        unsigned char b = *at;
        ContentSpan value_name;
        bool is_name = false;
        bool is_number = false;
        double number = 0;
        if (b == '/') {
            value_name = read_name(at, end);
            is_name = true;
        } else if (b == '(') {
            skip_literal(at, end);
        } else if (b == '<' && !(at + 1 < end && at[1] == '<')) {
            skip_hex(at, end);
        } else if (b == '[') {
            // A filter chain or a colour space array: its names matter.
            const unsigned char* inner = at + 1;
            skip_compound(at, end);
            if (have_key && name_is(key, "F", "Filter")) {
                for (const unsigned char* p = inner; p < at;) {
                    if (*p == '/') {
                        note_filter(hints, read_name(p, at));
                    } else {
                        ++p;
                    }
                }
            } else if (have_key && name_is(key, "CS", "ColorSpace")) {
                const unsigned char* p = inner;
                skip_space(p, at);
                if (p < at && *p == '/') {
                    ContentSpan head = read_name(p, at);
                    if (name_is(head, "I", "Indexed"))
                        hints.components = 1;
                }
            }
            have_key = false;
            continue;
        } else if (b == '<' || b == ']' || b == '>' || b == '{' || b == '}' || b == ')') {
            if (b == '<')
                skip_compound(at, end);
            else
                ++at;
        } else {
            skip_regular(at, end);
            if (word_is(token, at, "ID")) {
                dict.end = token;
                return true;
            }
            is_number = number_of(token, at, number);
        }
        if (!have_key) {
            if (is_name) {
                key = value_name;
                have_key = true;
            }
            continue;
        }
        have_key = false;
        long long integer = is_number && number >= 0 && number < 1e15 && number == std::floor(number)
                                ? static_cast<long long>(number)
                                : -1;
        if (name_is(key, "W", "Width"))
            hints.width = integer;
        else if (name_is(key, "H", "Height"))
            hints.height = integer;
        else if (name_is(key, "BPC", "BitsPerComponent"))
            hints.bits = integer;
        else if (name_is(key, "L", "Length"))
            hints.length = integer;
        else if (name_is(key, "IM", "ImageMask"))
            hints.mask = word_is(token, at, "true");
        else if (name_is(key, "F", "Filter") && is_name)
            note_filter(hints, value_name);
        else if (name_is(key, "CS", "ColorSpace") && is_name)
            hints.components = components_of(value_name);
    }
}

// The byte count the dictionary gives the data, or -1.
long long known_length(const InlineHints& hints)
{
    if (hints.length >= 0)
        return hints.length;
    if (hints.filters != 0)
        return -1;
    long long bits = hints.mask ? 1 : hints.bits;
    int components = hints.mask ? 1 : hints.components;
    if (hints.width < 1 || hints.height < 1 || bits < 1 || bits > 16 || components < 1)
        return -1;
    const long long limit = 1LL << 40;
    if (hints.width > limit / (bits * components))
        return -1;
    long long row = (hints.width * bits * components + 7) / 8;
    if (hints.height > limit / row)
        return -1;
    return row * hints.height;
}

// True when "EI" stands at `at` as the operator ending an inline image:
// followed by white space, a delimiter or the end, and then by bytes that
// look like content (no control or high bytes in the next few).
bool ei_at(const unsigned char* at, const unsigned char* end)
{
    if (end - at < 2 || at[0] != 'E' || at[1] != 'I')
        return false;
    const unsigned char* after = at + 2;
    if (after < end && regular(*after))
        return false;
    // Up to 16 bytes of plain text, or up to the ID of a next inline image
    // (whose data may follow at once).
    const unsigned char* look = after;
    for (int i = 0; i < 16 && look < end; ++i, ++look) {
        unsigned char b = *look;
        if (b == 'I' && look > after && white(look[-1]) && end - look >= 2 && look[1] == 'D' &&
            (end - look == 2 || !regular(look[2])))
            return true;
        if (b >= 0x80 || (b < 0x20 && !white(b)))
            return false;
    }
    return true;
}

// After the data at `at`: white space, then EI. Result: the place of EI, or null.
const unsigned char* ei_after(const unsigned char* at, const unsigned char* end)
{
    while (at < end && white(*at))
        ++at;
    return ei_at(at, end) ? at : nullptr;
}

// The end of the data from `data` on: `data_end` receives where the data
// stops, `ei` where EI stands. Result: false when no EI is found.
bool find_data_end(const unsigned char* data, const unsigned char* end, const InlineHints& hints,
                   const unsigned char*& data_end, const unsigned char*& ei)
{
    long long length = known_length(hints);
    if (length >= 0 && length <= end - data) {
        const unsigned char* found = ei_after(data + length, end);
        if (found != nullptr) {
            data_end = data + length;
            ei = found;
            return true;
        }
    }
    if (hints.hex || hints.a85) {
        const unsigned char* mark = data;
        while (mark < end) {
            if (hints.hex && *mark == '>')
                break;
            if (hints.a85 && *mark == '~' && mark + 1 < end && mark[1] == '>')
                break;
            ++mark;
        }
        if (mark < end) {
            mark += hints.hex ? 1 : 2;
            const unsigned char* found = ei_after(mark, end);
            if (found != nullptr) {
                data_end = mark;
                ei = found;
                return true;
            }
        }
    }
    for (const unsigned char* at = data; at + 1 < end; ++at) {
        at = static_cast<const unsigned char*>(std::memchr(at, 'E', static_cast<size_t>(end - at)));
        if (at == nullptr)
            return false;
        if (at > data && white(at[-1]) && ei_at(at, end)) {
            data_end = at - 1;
            ei = at;
            return true;
        }
    }
    return false;
}

}  // namespace

void content_start(ContentScan& scan, const unsigned char* begin, const unsigned char* end,
                   long long operators, long long limit)
{
    scan = ContentScan();
    scan.at = begin;
    scan.end = end;
    scan.operators = operators;
    scan.limit = limit;
}

int content_next(ContentScan& scan)
{
    const unsigned char* end = scan.end;
    if (scan.limit < 0)
        return CONTENT_BUDGET;
    while (true) {
        skip_space(scan.at, end);
        if (scan.at >= end)
            return CONTENT_END;
        const unsigned char* token = scan.at;
        unsigned char b = *token;
        if (b == '/') {
            ContentOperand operand;
            operand.type = CONTENT_OPERAND_NAME;
            operand.name = read_name(scan.at, end);
            push_operand(scan, operand);
            continue;
        }
        if (b == '(') {
            skip_literal(scan.at, end);
            push_other(scan);
            continue;
        }
        if (b == '<') {
            if (token + 1 < end && token[1] == '<')
                skip_compound(scan.at, end);
            else
                skip_hex(scan.at, end);
            push_other(scan);
            continue;
        }
        if (b == '[') {
            skip_compound(scan.at, end);
            push_other(scan);
            continue;
        }
        if (!regular(b)) {
            // A stray close or brace: nothing to keep.
            ++scan.at;
            continue;
        }
        skip_regular(scan.at, end);
        const unsigned char* token_end = scan.at;
        ContentOperand operand;
        if (number_of(token, token_end, operand.number)) {
            operand.type = CONTENT_OPERAND_NUMBER;
            push_operand(scan, operand);
            continue;
        }
        if (word_is(token, token_end, "true") || word_is(token, token_end, "false") ||
            word_is(token, token_end, "null")) {
            push_other(scan);
            continue;
        }
        // An operator.
        if (scan.operators >= scan.limit) {
            scan.at = end;
            scan.limit = -1;
            return CONTENT_BUDGET;
        }
        ++scan.operators;
        int count = kept(scan);
        int event = -1;
        size_t length = static_cast<size_t>(token_end - token);
        if (length == 1 && b == 'q') {
            event = CONTENT_SAVE;
        } else if (length == 1 && b == 'Q') {
            event = CONTENT_RESTORE;
        } else if (length == 2 && b == 'c' && token[1] == 'm') {
            if (count == CONTENT_KEPT_OPERANDS) {
                event = CONTENT_MATRIX;
                for (int i = 0; i < 6; ++i) {
                    if (scan.operands[i].type != CONTENT_OPERAND_NUMBER) {
                        event = -1;
                        break;
                    }
                    scan.matrix[i] = scan.operands[i].number;
                }
            }
        } else if (length == 2 && b == 'D' && token[1] == 'o') {
            if (count > 0 && scan.operands[count - 1].type == CONTENT_OPERAND_NAME) {
                scan.name = scan.operands[count - 1].name;
                event = CONTENT_DRAW;
            }
        } else if (length == 2 && b == 'g' && token[1] == 's') {
            if (count > 0 && scan.operands[count - 1].type == CONTENT_OPERAND_NAME) {
                scan.name = scan.operands[count - 1].name;
                event = CONTENT_STATE;
            }
        } else if (length == 2 && b == 'B' && token[1] == 'I') {
            InlineHints hints;
            const unsigned char* data_end = nullptr;
            const unsigned char* ei = nullptr;
            if (!read_inline_dict(scan.at, end, hints, scan.inline_dict) || scan.at >= end) {
                scan.at = end;
                return CONTENT_END;
            }
            // One white space byte after ID, then the data.
            const unsigned char* data = scan.at;
            if (white(*data))
                ++data;
            if (!find_data_end(data, end, hints, data_end, ei)) {
                scan.at = end;
                return CONTENT_END;
            }
            scan.inline_data.begin = data;
            scan.inline_data.end = data_end;
            scan.at = ei + 2;
            event = CONTENT_INLINE;
        }
        scan.operand_count = 0;
        if (event >= 0)
            return event;
    }
}

int content_name_text(ContentSpan name, char* out, int capacity)
{
    if (capacity < 2)
        return -1;
    int length = 0;
    out[length++] = '/';
    for (const unsigned char* at = name.begin; at < name.end; ++at) {
        unsigned char b = *at;
        if (b == '#' && name.end - at >= 3) {
            auto hex = [](unsigned char h) {
                return h >= '0' && h <= '9'   ? h - '0'
                       : h >= 'a' && h <= 'f' ? h - 'a' + 10
                       : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                              : -1;
            };
            int high = hex(at[1]);
            int low = hex(at[2]);
            if (high >= 0 && low >= 0) {
                b = static_cast<unsigned char>(high * 16 + low);
                at += 2;
            }
        }
        if (length + 1 >= capacity)
            return -1;
        out[length++] = static_cast<char>(b);
    }
    out[length] = '\0';
    return length;
}
