// Decoding of PDF string tokens into narrow text (see text_string.h).
//
// A literal string "( ... )" holds its bytes directly, a backslash starting
// an escape: n r t b f stand for LF, CR, tab, backspace and form feed; one to
// three octal digits give a byte (modulo 256); before any other byte (line
// ends and parentheses included) the backslash is dropped and the byte kept.
// Line ends are not normalised. A hex string "< ... >" holds two hex digits
// per byte, with white space allowed anywhere; a lone last digit stands for
// its byte's high half. Decoded bytes that begin with FE FF are UTF-16BE
// text, converted into the narrow character set of file names; any other
// bytes are the text as they are.
#include "pdf/text_string.h"

#include <cstddef>
#include <cstdint>

#include "platform/heap.h"
#include "platform/text_conversion.h"

// Value of a hex digit (0 to 15), or -1 for any other byte.
static int hex_value(Byte b)
{
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    return -1;
}

static bool is_octal_digit(Byte b)
{
    return b >= '0' && b <= '7';
}

// Where decoded bytes go: `out` of `capacity` bytes, `stored` used so far.
struct DecodeSink {
    Byte* out;
    int capacity;
    int stored;
};

// Appends one byte. Result: true, or false when `capacity` bytes are stored.
static bool put_byte(DecodeSink& sink, Byte b)
{
    if (sink.stored >= sink.capacity)
        return false;
    sink.out[sink.stored] = b;
    ++sink.stored;
    return true;
}

// Decodes the content of the literal string token [token, token + length).
// Result: 0, TEXT_BAD_LITERAL or TEXT_TOO_LONG.
static int decode_literal(const Byte* token, int length, DecodeSink& sink)
{
    if (length < 2 || token[length - 1] != ')')
        return TEXT_BAD_LITERAL;
    const int last = length - 1;  // the closing parenthesis
    int i = 1;
    while (i < last) {
        Byte b = token[i];
        ++i;
        if (b == '\\') {
            // A backslash before the closing parenthesis takes it as its
            // escaped byte, so i may reach `last` here but never pass it.
            Byte escaped = token[i];
            ++i;
            switch (escaped) {
            case 'n': b = 0x0A; break;
            case 'r': b = 0x0D; break;
            case 't': b = 0x09; break;
            case 'b': b = 0x08; break;
            case 'f': b = 0x0C; break;
            default:
                if (is_octal_digit(escaped)) {
                    unsigned value = escaped - '0';
                    for (int digits = 1; digits < 3 && i < last && is_octal_digit(token[i]);
                         ++digits) {
                        value = value * 8 + (token[i] - '0');
                        ++i;
                    }
                    b = static_cast<Byte>(value & 0xFF);
                } else {
                    b = escaped;
                }
                break;
            }
        }
        if (!put_byte(sink, b))
            return TEXT_TOO_LONG;
    }
    return 0;
}

// Decodes the content of the hex string token [token, token + length).
// Result: 0, TEXT_BAD_HEX_TOKEN, TEXT_BAD_HEX_DIGIT or TEXT_TOO_LONG.
static int decode_hex(const Byte* token, int length, DecodeSink& sink)
{
    if (length < 2 || token[length - 1] != '>')
        return TEXT_BAD_HEX_TOKEN;
    const int last = length - 1;  // the closing angle bracket
    int i = 1;
    while (i < last) {
        if (is_white_space(token[i])) {
            ++i;
            continue;
        }
        int high = hex_value(token[i]);
        if (high < 0)
            return TEXT_BAD_HEX_DIGIT;
        ++i;
        // The skip stops at `last` at the latest: '>' is no white space.
        while (i < last && is_white_space(token[i]))
            ++i;
        int low = 0;
        if (token[i] != '>') {
            low = hex_value(token[i]);
            if (low < 0)
                return TEXT_BAD_HEX_DIGIT;
        }
        // A '>' in place of the second digit counts as 0 and is consumed;
        // decoding goes on after it.
        ++i;
        if (!put_byte(sink, static_cast<Byte>(high * 16 + low)))
            return TEXT_TOO_LONG;
    }
    return 0;
}

// Converts the m decoded bytes in `buffer`, FE FF and UTF-16BE code units,
// into narrow text in the same buffer. Result: the text's length, -1 when
// the conversion fails, TEXT_NO_MEMORY.
static int convert_utf16(char* buffer, int m, int capacity)
{
    uint16_t* units = static_cast<uint16_t*>(heap_alloc(static_cast<std::size_t>(m) + 2));
    if (units == nullptr)
        return TEXT_NO_MEMORY;
    const Byte* bytes = reinterpret_cast<const Byte*>(buffer);
    // The pairs after the mark; a last odd byte is ignored.
    const int count = m / 2 - 1;
    for (int j = 0; j < count; ++j)
        units[j] = static_cast<uint16_t>((bytes[2 + 2 * j] << 8) | bytes[3 + 2 * j]);
    units[count] = 0;
    int result = narrow_from_utf16(units, count, buffer, capacity);
    heap_free(units);
    return result < 0 ? TEXT_NOT_A_STRING : result;
}

int decode_text_string(const Byte* token, int token_length, char* buffer, int capacity)
{
    if (token == nullptr || token_length < 1)
        return TEXT_NOT_A_STRING;
    DecodeSink sink;
    sink.out = reinterpret_cast<Byte*>(buffer);
    sink.capacity = buffer == nullptr || capacity < 0 ? 0 : capacity;
    sink.stored = 0;

    int code;
    if (token[0] == '(')
        code = decode_literal(token, token_length, sink);
    else if (token[0] == '<')
        code = decode_hex(token, token_length, sink);
    else
        return TEXT_NOT_A_STRING;
    if (code != 0)
        return code;

    const int m = sink.stored;
    if (m >= 2 && sink.out[0] == 0xFE && sink.out[1] == 0xFF)
        return convert_utf16(buffer, m, sink.capacity);
    // Single-byte text as it is; its terminator needs one more byte.
    if (m >= sink.capacity)
        return TEXT_TOO_LONG;
    sink.out[m] = 0;
    return m;
}
