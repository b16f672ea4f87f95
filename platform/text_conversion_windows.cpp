// Narrow text on Windows: UTF-8 (see text_conversion.h). The platform layer
// hands every name to the system through its wide calls, so a name of any
// script stands, whatever the system's ANSI code page.
//
// What earlier versions decided by the ANSI code page is still decided by
// it, so that nothing changes for a name the code page holds: a bookmark
// title is brought through the code page (a character it lacks becomes
// its default character, which no name takes, so the title gives the
// numbered name; a base letter and a combining mark become the code page's
// precomposed letter), PDF's byte strings are taken in it, and a name's
// length is measured by its bytes in it (narrow_measure). Names compare as
// NTFS compares them: the UTF-16 forms, ordinally, without regard to
// letter case.
#include "platform/text_conversion.h"

#include <cstddef>
#include <cstring>

#include <windows.h>

namespace {

// Length in bytes of the UTF-8 character that starts with `lead`: 1 for
// ASCII and for a byte that starts none (each then stands alone).
int utf8_size(unsigned char lead)
{
    return lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Converts the `length` bytes of `text` from the code page `from` into the
// code page `to` through UTF-16, with `flags` for the conversion into
// `to`. Result: the length of the result without a NUL, or -1 when the
// conversion failed; the result and a NUL are written into `out` only when
// both fit in `capacity` (`out` may be null with `capacity` 0).
int convert_code_page(UINT from, UINT to, DWORD flags, const char* text, int length, char* out,
                      int capacity)
{
    if (length == 0) {
        if (out != nullptr && capacity > 0)
            out[0] = '\0';
        return 0;
    }
    int units = MultiByteToWideChar(from, 0, text, length, nullptr, 0);
    if (units <= 0)
        return -1;
    wchar_t* wide = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, sizeof(wchar_t) * units));
    if (wide == nullptr)
        return -1;
    MultiByteToWideChar(from, 0, text, length, wide, units);
    int needed = WideCharToMultiByte(to, flags, wide, units, nullptr, 0, nullptr, nullptr);
    // Code pages such as UTF-8 refuse every flag; they get the plain form.
    if (needed == 0 && flags != 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        needed = WideCharToMultiByte(to, 0, wide, units, nullptr, 0, nullptr, nullptr);
    }
    if (needed > 0 && out != nullptr && needed < capacity) {
        WideCharToMultiByte(to, flags, wide, units, out, capacity, nullptr, nullptr);
        out[needed] = '\0';
    }
    HeapFree(GetProcessHeap(), 0, wide);
    return needed > 0 ? needed : -1;
}

}  // namespace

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
    // Through the ANSI code page first, with composite checking, as names
    // were made before they were UTF-8: the code page decides which
    // characters a title may hold.
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(units);
    DWORD flags = WC_COMPOSITECHECK;
    int ansi = WideCharToMultiByte(CP_ACP, flags, wide, length, nullptr, 0, NULL, NULL);
    if (ansi == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        ansi = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, NULL, NULL);
    }
    if (ansi <= 0)
        return -1;
    char* bytes = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(ansi)));
    if (bytes == nullptr)
        return -1;
    WideCharToMultiByte(CP_ACP, flags, wide, length, bytes, ansi, NULL, NULL);
    int written = convert_code_page(CP_ACP, CP_UTF8, 0, bytes, ansi, out, capacity);
    HeapFree(GetProcessHeap(), 0, bytes);
    return written >= 0 && written < capacity ? written : -1;
}

int narrow_directory_length(const char* path)
{
    if (path == nullptr)
        return 0;
    // No byte of a UTF-8 sequence is a separator.
    int directory = 0;
    for (int i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '\\' || path[i] == '/')
            directory = i + 1;
    }
    return directory;
}

int narrow_measure(const char* text, int length)
{
    if (length <= 0)
        return 0;
    int units = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
    int ansi = convert_code_page(CP_UTF8, CP_ACP, 0, text, length, nullptr, 0);
    int measure = units > ansi ? units : ansi;
    return measure > length || measure <= 0 ? length : measure;
}

int narrow_cut_length(const char* text, int length, int limit)
{
    if (limit <= 0)
        return 0;
    if (narrow_measure(text, length) <= limit)
        return length;
    // Whole characters only, as many as measure `limit` or less.
    int keep = 0;
    while (keep < length) {
        int next = keep + utf8_size(static_cast<unsigned char>(text[keep]));
        if (next > length || narrow_measure(text, next) > limit)
            break;
        keep = next;
    }
    return keep;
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
// 0 to 9, or the superscripts one, two and three.
static bool is_port_digit(const char* text, int length)
{
    if (length == 1 && text[0] >= '0' && text[0] <= '9')
        return true;
    if (length != 2)
        return false;
    // U+00B9, U+00B2 and U+00B3 in UTF-8.
    unsigned char second = static_cast<unsigned char>(text[1]);
    return static_cast<unsigned char>(text[0]) == 0xC2 &&
           (second == 0xB9 || second == 0xB2 || second == 0xB3);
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
    for (int i = 0; i < length; ++i) {
        if (text[i] == '\\' || text[i] == '/' || text[i] == ':')
            return true;
    }
    return names_device(text, length);
}

bool narrow_name_has_refused_character(const char* text, int length)
{
    for (int i = 0; i < length; ++i) {
        char b = text[i];
        if (b == '*' || b == '?' || b == '"' || b == '<' || b == '>' || b == '|')
            return true;
    }
    return false;
}

bool narrow_is_blank(const char* text, int length)
{
    // The space, and the no-break space and ideographic space in UTF-8.
    int i = 0;
    while (i < length) {
        if (text[i] == ' ') {
            i += 1;
        } else if (i + 1 < length && std::memcmp(text + i, "\xC2\xA0", 2) == 0) {
            i += 2;
        } else if (i + 2 < length && std::memcmp(text + i, "\xE3\x80\x80", 3) == 0) {
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

int narrow_from_document_text(const char* text, int length, char* out, int capacity)
{
    if (length < 0)
        return -1;
    // Text a UTF-16 string was decoded into is UTF-8 already and stays;
    // PDF's byte strings have always been taken in the ANSI code page.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, nullptr, 0) > 0 ||
        length == 0) {
        if (out != nullptr && length < capacity) {
            std::memcpy(out, text, static_cast<std::size_t>(length));
            out[length] = '\0';
        }
        return length;
    }
    return convert_code_page(CP_ACP, CP_UTF8, 0, text, length, out, capacity);
}

// Converts the zero-terminated narrow `name` into `wide` (`size` units).
// Result: the number of units written, terminator included; 0 on failure.
static int widen(const char* name, wchar_t* wide, int size)
{
    return MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, size);
}

// Copies the zero-terminated `text` into `out` as narrow_from_utf8 and
// narrow_as_utf8 promise: the length, and the text only where it fits.
static int copy_text(const char* text, char* out, int capacity)
{
    std::size_t length = std::strlen(text);
    if (length > 0x7FFFFFFF)
        return -1;
    if (out != nullptr && length < static_cast<std::size_t>(capacity))
        std::memcpy(out, text, length + 1);
    return static_cast<int>(length);
}

int narrow_from_utf8(const char* text, char* out, int capacity)
{
    return copy_text(text, out, capacity);
}

int narrow_as_utf8(const char* text, char* out, int capacity)
{
    return copy_text(text, out, capacity);
}

int narrow_to_system(const char* text, int length, char* out, int capacity)
{
    return convert_code_page(CP_UTF8, CP_ACP, 0, text, length, out, capacity);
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
    // Names of this program are at most PLATFORM_MAX_PATH_BYTES bytes, so
    // at most as many units.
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
