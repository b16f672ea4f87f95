// Narrow text on Linux: file names are UTF-8 (see text_conversion.h).
//
// UTF-16 text becomes UTF-8 in normalisation form C, the counterpart of the
// composition Windows applies when it converts to its code page: the units
// are first encoded as UTF-8 (surrogate pairs joined, a lone surrogate
// replaced by U+FFFD), then utf8proc decomposes the text canonically, puts
// combining marks in their canonical order, composes it again and encodes
// the result. Both work blocks come from platform/heap.h; utf8proc is only
// given blocks of ours and obtains none itself on this path.
#include "platform/text_conversion.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include <utf8proc.h>

#include "platform/heap.h"

static const utf8proc_option_t NFC_OPTIONS =
    static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE | UTF8PROC_STABLE);

static const int32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Most code points the canonical decomposition of one code point can give
// (Unicode keeps it at 4); room to spare.
static const int DECOMPOSITION_ROOM = 32;

// Most combining marks in a row that text may hold. Putting a run of marks
// in canonical order costs the square of its length, so a title made of a
// hundred thousand marks would take minutes; no writing system stacks more
// than a few, and Unicode's own stream-safe limit is 30.
static const int LONGEST_MARK_RUN = 30;

// Writes `code` (a scalar value, not a surrogate) as UTF-8 at `out`, which
// has room for 4 bytes. Result: the number of bytes written (1 to 4).
static int put_utf8(int32_t code, utf8proc_uint8_t* out)
{
    if (code < 0x80) {
        out[0] = static_cast<utf8proc_uint8_t>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<utf8proc_uint8_t>(0xC0 | (code >> 6));
        out[1] = static_cast<utf8proc_uint8_t>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<utf8proc_uint8_t>(0xE0 | (code >> 12));
        out[1] = static_cast<utf8proc_uint8_t>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<utf8proc_uint8_t>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<utf8proc_uint8_t>(0xF0 | (code >> 18));
    out[1] = static_cast<utf8proc_uint8_t>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<utf8proc_uint8_t>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<utf8proc_uint8_t>(0x80 | (code & 0x3F));
    return 4;
}

// Reads the code point that starts at unit `at` of `units` (`count` units).
// Result: the code point, U+FFFD for a surrogate without its partner; `at`
// is moved past the units used (one or two).
static int32_t next_code_point(const uint16_t* units, int count, int& at)
{
    int32_t unit = units[at];
    ++at;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (at < count && units[at] >= 0xDC00 && units[at] <= 0xDFFF) {
            int32_t low = units[at];
            ++at;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        return REPLACEMENT_CHARACTER;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF)
        return REPLACEMENT_CHARACTER;
    return unit;
}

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
    // Each unit gives at most 3 bytes of UTF-8 (a pair gives 4 for 2 units).
    if (length > (INT_MAX - 1) / 3)
        return -1;
    std::size_t utf8_size = static_cast<std::size_t>(length) * 3 + 1;
    utf8proc_uint8_t* utf8 = static_cast<utf8proc_uint8_t*>(heap_alloc(utf8_size));
    if (utf8 == nullptr)
        return -1;

    // One pass encodes the UTF-8 text and counts the code points its
    // decomposition will hold, so the second block has exactly that size.
    std::size_t utf8_length = 0;
    std::size_t decomposed_count = 0;
    int32_t scratch[DECOMPOSITION_ROOM];
    int boundary_class = 0;
    int mark_run = 0;
    int at = 0;
    while (at < length) {
        int32_t code = next_code_point(units, length, at);
        utf8_length += static_cast<std::size_t>(put_utf8(code, utf8 + utf8_length));
        utf8proc_ssize_t pieces =
            utf8proc_decompose_char(code, scratch, DECOMPOSITION_ROOM, NFC_OPTIONS, &boundary_class);
        if (pieces < 0 || pieces > DECOMPOSITION_ROOM) {
            heap_free(utf8);
            return -1;
        }
        for (utf8proc_ssize_t i = 0; i < pieces; ++i) {
            mark_run = utf8proc_get_property(scratch[i])->combining_class != 0 ? mark_run + 1 : 0;
            if (mark_run > LONGEST_MARK_RUN) {
                heap_free(utf8);
                return -1;
            }
        }
        decomposed_count += static_cast<std::size_t>(pieces);
    }

    // The block also takes the UTF-8 re-encoding in place, which needs up to
    // 4 bytes per code point and one more byte: one spare element.
    utf8proc_int32_t* codes = static_cast<utf8proc_int32_t*>(
        heap_alloc((decomposed_count + 1) * sizeof(utf8proc_int32_t)));
    if (codes == nullptr) {
        heap_free(utf8);
        return -1;
    }
    utf8proc_ssize_t decomposed =
        utf8proc_decompose(utf8, static_cast<utf8proc_ssize_t>(utf8_length), codes,
                           static_cast<utf8proc_ssize_t>(decomposed_count), NFC_OPTIONS);
    heap_free(utf8);
    if (decomposed < 0 || static_cast<std::size_t>(decomposed) != decomposed_count) {
        heap_free(codes);
        return -1;
    }
    // Composes and writes the UTF-8 bytes, zero-terminated, over the codes.
    utf8proc_ssize_t composed = utf8proc_reencode(codes, decomposed, NFC_OPTIONS);
    if (composed < 0 || composed > capacity - 1) {
        heap_free(codes);
        return -1;
    }
    std::memcpy(out, codes, static_cast<std::size_t>(composed));
    out[composed] = '\0';
    heap_free(codes);
    return static_cast<int>(composed);
}

int narrow_directory_length(const char* path)
{
    if (path == nullptr)
        return 0;
    int directory = 0;
    for (int i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '/')
            directory = i + 1;
    }
    return directory;
}

int narrow_measure(const char*, int length)
{
    return length > 0 ? length : 0;
}

int narrow_cut_length(const char* text, int length, int limit)
{
    if (limit <= 0)
        return 0;
    if (length <= limit)
        return length;
    // A byte 10xxxxxx continues a UTF-8 character; the cut moves back to the
    // first byte of that character. Text that is not UTF-8 moves it at most
    // three bytes.
    int cut = limit;
    for (int back = 0; back < 3 && cut > 0; ++back) {
        unsigned char next = static_cast<unsigned char>(text[cut]);
        if ((next & 0xC0) != 0x80)
            break;
        --cut;
    }
    return cut;
}

bool narrow_name_leaves_folder(const char* text, int length)
{
    return length > 0 && std::memchr(text, '/', static_cast<std::size_t>(length)) != nullptr;
}

bool narrow_is_blank(const char* text, int length)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int i = 0;
    while (i < length) {
        if (p[i] == 0x20) {
            i += 1;
        } else if (i + 1 < length && p[i] == 0xC2 && p[i + 1] == 0xA0) {
            i += 2;   // U+00A0
        } else if (i + 2 < length && p[i] == 0xE3 && p[i + 1] == 0x80 && p[i + 2] == 0x80) {
            i += 3;   // U+3000
        } else {
            return false;
        }
    }
    return true;
}

// Length of the valid UTF-8 sequence at `p` (of `left` bytes), or 0 when
// none starts there: no overlong forms, no surrogates, nothing above
// U+10FFFF.
static int utf8_sequence_length(const unsigned char* p, int left)
{
    unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    int size = 0;
    int32_t code = 0;
    int32_t least = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        size = 2;
        code = b & 0x1F;
        least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        size = 3;
        code = b & 0x0F;
        least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        size = 4;
        code = b & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (left < size)
        return 0;
    for (int i = 1; i < size; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return size;
}

// The characters of PDF's single-byte text encoding where they differ from
// ISO 8859-1: 0x18 to 0x1F and 0x80 to 0xA0; 0 where the encoding leaves
// the byte undefined (0x7F, 0x9F and 0xAD are handled by the caller).
static const uint16_t DOCUMENT_ENCODING_LOW[8] = {
    0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC,
};
static const uint16_t DOCUMENT_ENCODING_HIGH[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 0x80
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,  // 0x88
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,  // 0x90
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000,  // 0x98
    0x20AC,                                                          // 0xA0
};

// The character byte `b` stands for in PDF's single-byte text encoding.
static int32_t document_encoding_character(unsigned char b)
{
    if (b >= 0x18 && b <= 0x1F)
        return DOCUMENT_ENCODING_LOW[b - 0x18];
    if (b >= 0x80 && b <= 0xA0) {
        int32_t code = DOCUMENT_ENCODING_HIGH[b - 0x80];
        return code != 0 ? code : REPLACEMENT_CHARACTER;
    }
    if (b == 0x7F || b == 0xAD)
        return REPLACEMENT_CHARACTER;
    return b;
}

int narrow_from_document_text(const char* text, int length, char* out, int capacity)
{
    if (length < 0 || length > (INT_MAX - 1) / 3)
        return -1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    bool valid = true;
    for (int i = 0; i < length && valid;) {
        int size = utf8_sequence_length(p + i, length - i);
        valid = size > 0;
        i += size;
    }
    if (valid) {
        if (out != nullptr && length < capacity) {
            std::memcpy(out, text, static_cast<std::size_t>(length));
            out[length] = '\0';
        }
        return length;
    }
    int needed = 0;
    for (int i = 0; i < length; ++i) {
        int32_t code = document_encoding_character(p[i]);
        needed += code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
    }
    if (out != nullptr && needed < capacity) {
        utf8proc_uint8_t* at = reinterpret_cast<utf8proc_uint8_t*>(out);
        for (int i = 0; i < length; ++i)
            at += put_utf8(document_encoding_character(p[i]), at);
        *at = '\0';
    }
    return needed;
}

bool narrow_name_has_refused_character(const char*, int)
{
    return false;
}

int narrow_from_utf8(const char* text, char* out, int capacity)
{
    std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(INT_MAX) - 1)
        return -1;
    if (out != nullptr && static_cast<std::size_t>(capacity) > length)
        std::memcpy(out, text, length + 1);
    return static_cast<int>(length);
}

int narrow_as_utf8(const char* text, char* out, int capacity)
{
    static const char HEX[] = "0123456789ABCDEF";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int length = static_cast<int>(std::strlen(text));
    long long needed = 0;
    for (int i = 0; i < length;) {
        int size = utf8_sequence_length(p + i, length - i);
        needed += size > 0 ? size : 4;
        i += size > 0 ? size : 1;
    }
    if (needed > INT_MAX - 1)
        return -1;
    if (out != nullptr && needed < capacity) {
        char* at = out;
        for (int i = 0; i < length;) {
            int size = utf8_sequence_length(p + i, length - i);
            if (size > 0) {
                std::memcpy(at, p + i, static_cast<std::size_t>(size));
                at += size;
                i += size;
            } else {
                *at++ = '\\';
                *at++ = 'x';
                *at++ = HEX[p[i] >> 4];
                *at++ = HEX[p[i] & 15];
                ++i;
            }
        }
        *at = '\0';
    }
    return static_cast<int>(needed);
}

int narrow_to_system(const char* text, int length, char* out, int capacity)
{
    if (length < 0)
        return -1;
    if (out != nullptr && length < capacity) {
        std::memcpy(out, text, static_cast<std::size_t>(length));
        out[length] = '\0';
    }
    return length;
}

bool narrow_name_hash(const char* name, uint32_t& hash)
{
    // FNV-1a over the bytes: names compare byte for byte here.
    uint32_t h = 2166136261u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
        h ^= *p;
        h *= 16777619u;
    }
    hash = h;
    return true;
}

bool narrow_same_name(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// Folds the ASCII letters of `name` into `out` (the fallback of
// narrow_fold_case for text that is not UTF-8).
static int fold_ascii(const char* name, char* out, int capacity)
{
    std::size_t length = std::strlen(name);
    if (length >= static_cast<std::size_t>(capacity))
        return -1;
    for (std::size_t i = 0; i < length; ++i) {
        char c = name[i];
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[length] = '\0';
    return static_cast<int>(length);
}

int narrow_fold_case(const char* name, char* out, int capacity)
{
    if (capacity <= 0)
        return -1;
    const utf8proc_option_t options = static_cast<utf8proc_option_t>(
        UTF8PROC_CASEFOLD | UTF8PROC_COMPOSE | UTF8PROC_STABLE);
    std::size_t length = std::strlen(name);
    if (length > static_cast<std::size_t>(INT_MAX / 8))
        return -1;
    const utf8proc_uint8_t* text = reinterpret_cast<const utf8proc_uint8_t*>(name);
    utf8proc_ssize_t needed =
        utf8proc_decompose(text, static_cast<utf8proc_ssize_t>(length), nullptr, 0, options);
    if (needed < 0)
        return fold_ascii(name, out, capacity);
    // Room for the decomposed code points, and for utf8proc_reencode, which
    // writes the UTF-8 into the same block.
    std::size_t slots = static_cast<std::size_t>(needed) + 1;
    utf8proc_int32_t* codes =
        static_cast<utf8proc_int32_t*>(heap_alloc(slots * sizeof(utf8proc_int32_t)));
    if (codes == nullptr)
        return -1;
    utf8proc_ssize_t decomposed = utf8proc_decompose(
        text, static_cast<utf8proc_ssize_t>(length), codes, needed, options);
    utf8proc_ssize_t composed =
        decomposed < 0 || decomposed > needed ? -1 : utf8proc_reencode(codes, decomposed, options);
    int result = -1;
    if (composed >= 0 && composed < capacity) {
        std::memcpy(out, codes, static_cast<std::size_t>(composed));
        out[composed] = '\0';
        result = static_cast<int>(composed);
    }
    heap_free(codes);
    return result;
}
