// The accepted producers (see producers.h).
#include "extract/producers.h"

#include "pdf/reader_rules.h"
#include "pdf/text_string.h"
#include "platform/heap.h"
#include "platform/text_conversion.h"

#include <cstring>

// The setting: plain tool names, in comparison order.
const char* const ACCEPTED_PRODUCER_NAMES[ACCEPTED_PRODUCER_COUNT] = {
    "Tarnel",
    "Veskor",
    "Lumbra",
    "Quindar",
};

// Appends `text` at out[at]; answers the new position.
static int append(char* out, int at, const char* text)
{
    while (*text != '\0')
        out[at++] = *text++;
    // No terminator is written and no room is checked; build_producer_entry checks the room
    // beforehand and ends the string itself.
    return at;
}

int build_producer_entry(const char* name, char* out)
{
    int name_length = 0;
    while (name[name_length] != '\0')
        ++name_length;
    // The sum is the space and parenthesis, the mark, six bytes a character, the tail and the NUL.
    // "Tarnel" gives 2 + 8 + 36 + 5 = 51 bytes before its NUL; 16 characters fill the 112 bytes
    // exactly. This must come before the first append.
    if (2 + 8 + name_length * 6 + 5 + 1 > PRODUCER_ENTRY_CAPACITY)
        return -1;
    int at = append(out, 0, " (\\376\\377");
    for (int i = 0; i < name_length; ++i) {
        // Unsigned, so that a byte from 0x80 up is not sign-extended into a wrong first digit. "T"
        // is 84, octal 124, and becomes \0\124.
        unsigned code = static_cast<unsigned char>(name[i]);
        at = append(out, at, "\\0\\");
        out[at++] = static_cast<char>('0' + ((code >> 6) & 7));
        out[at++] = static_cast<char>('0' + ((code >> 3) & 7));
        out[at++] = static_cast<char>('0' + (code & 7));
    }
    at = append(out, at, "\\0\\40");
    out[at] = '\0';
    return at;
}

const char* accepted_producer(int index, int& length)
{
    // Static storage keeps the returned pointers valid after the call, so callers free nothing. A
    // listed name over 16 characters would get length -1 and an empty entry.
    static char entries[ACCEPTED_PRODUCER_COUNT][PRODUCER_ENTRY_CAPACITY];
    static int lengths[ACCEPTED_PRODUCER_COUNT];
    static bool built = false;
    if (!built) {
        for (int i = 0; i < ACCEPTED_PRODUCER_COUNT; ++i)
            lengths[i] = build_producer_entry(ACCEPTED_PRODUCER_NAMES[i], entries[i]);
        built = true;
    }
    if (index < 0 || index >= ACCEPTED_PRODUCER_COUNT) {
        length = 0;
        return nullptr;
    }
    length = lengths[index];
    return entries[index];
}

int describe_producer(const Byte* value, const Byte* end, char* out)
{
    // Emptied first, so that each early return leaves a valid empty string.
    out[0] = '\0';
    const Byte* token = value;
    if (skip_white_space(token, end, true) <= 0 || (*token != '(' && *token != '<'))
        return 0;
    const Byte* token_end = step_over_string(token, end);
    // token_end is the token's last byte, hence the + 1 below. The bound keeps the token to 65536
    // bytes and the capacity to 196610, well within an int.
    if (token_end == nullptr || token_end - token >= 65536)
        return 0;
    int token_length = static_cast<int>(token_end - token) + 1;
    // Decoded text is never longer than its token; UTF-16 brought into
    // UTF-8 may take three bytes for two.
    int capacity = token_length * 3 + 2;
    char* decoded = static_cast<char*>(heap_alloc(static_cast<std::size_t>(capacity)));
    if (decoded == nullptr)
        return 0;
    int length = decode_text_string(token, token_length, decoded, capacity);
    int result = 0;
    if (length > 0) {
        // The first call only measures; the second must give the same count before the text is
        // used.
        int needed = narrow_from_document_text(decoded, length, nullptr, 0);
        char* text = needed > 0 ? static_cast<char*>(heap_alloc(static_cast<std::size_t>(needed) + 1))
                                : nullptr;
        if (text != nullptr && narrow_from_document_text(decoded, length, text, needed + 1) == needed) {
            for (int i = 0; i < needed; ++i) {
                unsigned char b = static_cast<unsigned char>(text[i]);
                if (b < 0x20 || b == 0x7F)
                    text[i] = ' ';
            }
            int keep = narrow_cut_length(text, needed, PRODUCER_TEXT_LIMIT);
            // Noted before the trimming below, which lowers keep too and would make a whole text
            // look cut.
            bool cut = keep < needed;
            // Trailing and leading blanks say nothing.
            int start = 0;
            while (start < keep && text[start] == ' ')
                ++start;
            while (keep > start && text[keep - 1] == ' ')
                --keep;
            if (keep > start) {
                std::memcpy(out, text + start, static_cast<std::size_t>(keep - start));
                result = keep - start;
                if (cut) {
                    // Fits because the kept text has at most 80 bytes: with the dots and the NUL
                    // that is PRODUCER_TEXT_SIZE, 84.
                    std::memcpy(out + result, "...", 3);
                    result += 3;
                }
                out[result] = '\0';
            }
        }
        heap_free(text);
    }
    heap_free(decoded);
    return result;
}

// A byte that can stand inside a word of a tool's name.
static bool word_byte(char c)
{
    unsigned char b = static_cast<unsigned char>(c);
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 0x80;
}

const char* accepted_producer_in(const char* text)
{
    // List order decides, not position: a text naming Veskor and then Tarnel answers "Tarnel".
    for (int i = 0; i < ACCEPTED_PRODUCER_COUNT; ++i) {
        const char* name = ACCEPTED_PRODUCER_NAMES[i];
        std::size_t length = std::strlen(name);
        for (const char* at = std::strstr(text, name); at != nullptr;
             at = std::strstr(at + 1, name)) {
            // at[-1] is read only past the start, and at[length] is at worst the NUL, which ends a
            // word. "Tarnel 3" matches, "Tarnels" does not, and the search goes on one byte later.
            if ((at == text || !word_byte(at[-1])) && !word_byte(at[length]))
                return name;
        }
    }
    return nullptr;
}
