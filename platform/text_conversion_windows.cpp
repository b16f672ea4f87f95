// Narrow text on Windows: file names are in the system's ANSI code page (see
// text_conversion.h).
//
// UTF-16 text is converted by WideCharToMultiByte into the ANSI code page
// with composite checking, so a base letter and a combining mark become the
// code page's precomposed letter where it has one. Double-byte code pages
// (Shift-JIS) put bytes such as 0x5C ('\\') in the second byte of a
// character, so a title is walked character by character before a byte is
// taken as a separator. Names compare as NTFS compares them: the UTF-16
// forms, ordinally, without regard to letter case.
#include "platform/text_conversion.h"

#include <cstddef>
#include <cstring>

#include <windows.h>

int narrow_from_utf16(const uint16_t* units, int count, char* out, int capacity)
{
    if (out == nullptr || capacity < 1)
        return -1;
    int length = 0;
    while (length < count && units[length] != 0)
        ++length;
    if (length == 0) {
        out[0] = '\0';
        return 0;
    }
    // The text is converted without its terminator into all but the last
    // byte, which then takes the NUL: the same outcome as converting the
    // terminated text into the whole buffer.
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(units);
    int written =
        WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, wide, length, out, capacity - 1, NULL, NULL);
    // Code pages such as UTF-8 refuse every flag; they get the plain form.
    if (written == 0 && GetLastError() == ERROR_INVALID_FLAGS)
        written = WideCharToMultiByte(CP_ACP, 0, wide, length, out, capacity - 1, NULL, NULL);
    if (written <= 0)
        return -1;
    out[written] = '\0';
    return written;
}

int narrow_directory_length(const char* path)
{
    if (path == nullptr)
        return 0;
    int directory = 0;
    int i = 0;
    while (path[i] != '\0') {
        unsigned char b = static_cast<unsigned char>(path[i]);
        if (IsDBCSLeadByteEx(CP_ACP, b)) {
            // The byte after it is passed over, but never the terminator.
            i += path[i + 1] != '\0' ? 2 : 1;
            continue;
        }
        if (b == '\\' || b == '/')
            directory = i + 1;
        ++i;
    }
    return directory;
}

int narrow_cut_length(const char*, int length, int limit)
{
    if (limit <= 0)
        return 0;
    return length <= limit ? length : limit;
}

// ASCII letter folded to upper case; other bytes unchanged.
static unsigned char upper_ascii(unsigned char b)
{
    return b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - 'a' + 'A') : b;
}

// True when the `length` bytes at `text` equal the upper-case ASCII `word`
// without regard to letter case.
static bool equals_word(const char* text, int length, const char* word)
{
    int i = 0;
    for (; i < length && word[i] != '\0'; ++i) {
        if (upper_ascii(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(word[i]))
            return false;
    }
    return i == length && word[i] == '\0';
}

// True when the `length` bytes at `text` are one digit of a COM or LPT port:
// 0 to 9, or the superscripts one, two and three of the code page.
static bool is_port_digit(const char* text, int length)
{
    if (length == 1 && text[0] >= '0' && text[0] <= '9')
        return true;
    if (length < 1 || length > 2)
        return false;
    wchar_t wide[2];
    int got = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, length, wide, 2);
    return got == 1 && (wide[0] == 0x00B9 || wide[0] == 0x00B2 || wide[0] == 0x00B3);
}

// True when a file name beginning with the `length` bytes at `text` opens a
// device instead of a file: the part before the first '.', without trailing
// spaces, is a reserved device name.
static bool names_device(const char* text, int length)
{
    int stem = 0;
    while (stem < length && text[stem] != '.')
        ++stem;
    while (stem > 0 && text[stem - 1] == ' ')
        --stem;
    if (stem < 3 || stem > 5)
        return false;
    if (stem == 3)
        return equals_word(text, 3, "CON") || equals_word(text, 3, "PRN") ||
               equals_word(text, 3, "AUX") || equals_word(text, 3, "NUL");
    return (equals_word(text, 3, "COM") || equals_word(text, 3, "LPT")) &&
           is_port_digit(text + 3, stem - 3);
}

bool narrow_name_leaves_folder(const char* text, int length)
{
    int i = 0;
    while (i < length) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (IsDBCSLeadByteEx(CP_ACP, b) && i + 1 < length) {
            i += 2;
            continue;
        }
        if (b == '\\' || b == '/' || b == ':')
            return true;
        ++i;
    }
    return names_device(text, length);
}

bool narrow_name_has_refused_character(const char* text, int length)
{
    int i = 0;
    while (i < length) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (IsDBCSLeadByteEx(CP_ACP, b) && i + 1 < length) {
            i += 2;
            continue;
        }
        if (b == '*' || b == '?' || b == '"' || b == '<' || b == '>' || b == '|')
            return true;
        ++i;
    }
    return false;
}

bool narrow_is_blank(const char* text, int length)
{
    // Character by character in the ANSI code page: one byte, or a lead
    // byte and its trail byte.
    int i = 0;
    while (i < length) {
        int size = IsDBCSLeadByteEx(CP_ACP, static_cast<unsigned char>(text[i])) && i + 1 < length
                       ? 2
                       : 1;
        wchar_t wide[2];
        int units = MultiByteToWideChar(CP_ACP, 0, text + i, size, wide, 2);
        if (units != 1 || (wide[0] != 0x0020 && wide[0] != 0x00A0 && wide[0] != 0x3000))
            return false;
        i += size;
    }
    return true;
}

int narrow_from_document_text(const char* text, int length, char* out, int capacity)
{
    if (length < 0)
        return -1;
    if (out != nullptr && length < capacity) {
        for (int i = 0; i < length; ++i)
            out[i] = text[i];
        out[length] = '\0';
    }
    return length;
}

// Converts the zero-terminated narrow `name` into `wide` (`size` units).
// Result: the number of units written, terminator included; 0 on failure.
static int widen(const char* name, wchar_t* wide, int size)
{
    return MultiByteToWideChar(CP_ACP, 0, name, -1, wide, size);
}

// Converts the zero-terminated `text` from the code page `from` into the
// code page `to` through UTF-16. Result and `out` as narrow_from_utf8's.
static int convert_code_page(UINT from, UINT to, const char* text, char* out, int capacity)
{
    int units = MultiByteToWideChar(from, 0, text, -1, nullptr, 0);
    if (units <= 0)
        return -1;
    wchar_t* wide = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, sizeof(wchar_t) * units));
    if (wide == nullptr)
        return -1;
    MultiByteToWideChar(from, 0, text, -1, wide, units);
    int needed = WideCharToMultiByte(to, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (needed > 0 && out != nullptr && needed <= capacity)
        WideCharToMultiByte(to, 0, wide, -1, out, capacity, nullptr, nullptr);
    HeapFree(GetProcessHeap(), 0, wide);
    return needed > 0 ? needed - 1 : -1;
}

int narrow_from_utf8(const char* text, char* out, int capacity)
{
    return convert_code_page(CP_UTF8, CP_ACP, text, out, capacity);
}

int narrow_as_utf8(const char* text, char* out, int capacity)
{
    return convert_code_page(CP_ACP, CP_UTF8, text, out, capacity);
}

bool narrow_name_hash(const char* name, uint32_t& hash)
{
    // Letters differing only in case must hash alike, as NTFS compares
    // them; some case pairs cross between ASCII and the rest (U+0131 and
    // 'I', U+212A and 'K'), so every letter and every unit beyond ASCII
    // counts as one and the same letter. Digits, punctuation and the length
    // still tell most names of a book apart.
    wchar_t wide[1024];
    int length = widen(name, wide, 1024);
    if (length == 0)
        return false;
    uint32_t h = 2166136261u;
    for (int i = 0; i < length - 1; ++i) {
        wchar_t unit = wide[i];
        bool letter = unit >= 0x80 || (unit >= 'A' && unit <= 'Z') || (unit >= 'a' && unit <= 'z');
        h ^= letter ? 0xFFu : static_cast<uint32_t>(unit);
        h *= 16777619u;
    }
    hash = h;
    return true;
}

bool narrow_same_name(const char* a, const char* b)
{
    // Names of this program are at most 259 bytes, so at most 259 units.
    wchar_t wide_a[1024];
    wchar_t wide_b[1024];
    int length_a = widen(a, wide_a, 1024);
    int length_b = widen(b, wide_b, 1024);
    if (length_a == 0 || length_b == 0)
        return true;
    return CompareStringOrdinal(wide_a, length_a - 1, wide_b, length_b - 1, TRUE) == CSTR_EQUAL;
}

int narrow_fold_case(const char* name, char* out, int capacity)
{
    std::size_t length = std::strlen(name);
    if (capacity <= 0 || length >= static_cast<std::size_t>(capacity))
        return -1;
    std::memcpy(out, name, length + 1);
    return static_cast<int>(length);
}
