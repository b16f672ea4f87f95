/*
 * Derives output names from a base string: make_base_name cuts a final ".pdf", and
 * numbered_output_name adds a dash, the zero-padded page number and an extension. Both check
 * lengths before they copy, so a name that is too long leaves an empty string, not a cut one. The
 * functions share no state.
 */
#include "extract/output_names.h"

#include "extract/page_stages.h"
#include "platform/platform.h"
#include "platform/text_conversion.h"

#include <cstddef>
#include <cstring>

bool has_pdf_ending(const char* name, std::size_t length)
{
    if (length < 4)
        return false;
    const char* tail = name + length - 4;
    // OR with 0x20 folds an ASCII capital to its small letter: 'P' (0x50) becomes 'p' (0x70).
    return tail[0] == '.' && (tail[1] | 0x20) == 'p' && (tail[2] | 0x20) == 'd' &&
           (tail[3] | 0x20) == 'f';
}

int make_base_name(const char* output_base, char* base)
{
    std::size_t length = std::strlen(output_base);
    // Measured with the ending still on, so a name that would fit only without its ".pdf" is
    // refused.
    if (name_too_long(output_base, length)) {
        base[0] = '\0';
        return MADE_NAME_TOO_LONG;
    }
    std::memcpy(base, output_base, length + 1);
    if (has_pdf_ending(base, length))
        base[length - 4] = '\0';
    return 0;
}

int page_number_digits(int value)
{
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

int numbered_output_name(const char* base, int page_index, int digit_count, const char* extension,
                         char* name)
{
    int page_number = page_index + 1;
    int number_digits = page_number_digits(page_number);
    // Page index 6 with digit_count 3 gives two zeros and "007"; a number wider than digit_count
    // is written in full.
    int zeros = digit_count > number_digits ? digit_count - number_digits : 0;
    std::size_t base_length = std::strlen(base);
    std::size_t extension_length = std::strlen(extension);
    std::size_t total = base_length + 1 + static_cast<std::size_t>(zeros + number_digits) +
                        extension_length;
    // The limits count the base's characters as narrow_measure does; the
    // number and the extension are ASCII.
    std::size_t folder = static_cast<std::size_t>(directory_part(base));
    std::size_t base_measure = static_cast<std::size_t>(narrow_measure(base, static_cast<int>(base_length)));
    std::size_t folder_measure = static_cast<std::size_t>(narrow_measure(base, static_cast<int>(folder)));
    // Swaps the base's byte count for its measure; `total` stays in bytes for the byte limit
    // below.
    std::size_t measure = total - base_length + base_measure;
    std::size_t entry = measure - folder_measure;
    if (total > static_cast<std::size_t>(PLATFORM_MAX_PATH_BYTES) ||
        measure > static_cast<std::size_t>(MAX_NAME_LENGTH) ||
        entry > static_cast<std::size_t>(PLATFORM_MAX_ENTRY_LENGTH)) {
        name[0] = '\0';
        return MADE_NAME_TOO_LONG;
    }
    char* at = name;
    std::memcpy(at, base, base_length);
    at += base_length;
    *at++ = '-';
    for (int i = 0; i < zeros; ++i)
        *at++ = '0';
    char digits[16];
    int count = 0;
    // Digits come out lowest first, so the next loop copies them backwards.
    for (int value = page_number; count == 0 || value > 0; value /= 10)
        digits[count++] = static_cast<char>('0' + value % 10);
    while (count > 0)
        *at++ = digits[--count];
    // The extra byte is the extension's terminator, which ends the name.
    std::memcpy(at, extension, extension_length + 1);
    return 0;
}

int directory_part(const char* path)
{
    return narrow_directory_length(path);
}
