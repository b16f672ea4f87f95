// The "/MediaBox" reader of the page tree walk and the number parser (see
// page_boxes.h).
#include "pdf/page_boxes.h"

#include <climits>
#include <cstdint>
#include <limits>

// Appends `digit` to `mantissa` while fewer than 19 significant digits are
// kept (`kept` counts them from the first one that is not 0).
// Result: true when the digit was kept.
static bool keep_digit(std::uint64_t& mantissa, int& kept, Byte digit)
{
    // Nineteen digits give at most 10^19 - 1, which fits in 64 unsigned bits; a twentieth could
    // overflow the mantissa.
    if (kept >= 19)
        return false;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(digit - '0');
    // Leading zeros leave the mantissa at 0 and use up none of the 19 places, but still count as
    // kept, so the caller moves the exponent for zeros after the point: ".05" gives mantissa 5 and
    // exponent -2.
    if (mantissa != 0)
        ++kept;
    return true;
}

float decimal_real(const Byte* cursor, const Byte* end)
{
    static const double POWERS_OF_TEN[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const Byte* p = cursor;
    while (p != end && is_white_space(*p))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }

    // Up to 19 significant digits are kept; the value is mantissa * 10^exponent.
    std::uint64_t mantissa = 0;
    int kept = 0;
    long exponent = 0;
    bool any_digit = false;
    while (p != end && is_digit(*p)) {
        any_digit = true;
        // A dropped digit before the point still scales the value by ten, so the exponent makes up
        // for it; one dropped after the point needs no adjustment.
        if (!keep_digit(mantissa, kept, *p))
            ++exponent;
        ++p;
    }
    if (p != end && *p == '.') {
        ++p;
        while (p != end && is_digit(*p)) {
            any_digit = true;
            if (keep_digit(mantissa, kept, *p))
                --exponent;
            ++p;
        }
    }
    if (!any_digit)
        return 0.0f;

    // The exponent is read through a second pointer and counts only if a digit follows, so "2e" or
    // "2e+" is read as 2.
    if (p != end && (*p == 'e' || *p == 'E')) {
        const Byte* q = p + 1;
        bool exponent_negative = false;
        if (q != end && (*q == '+' || *q == '-')) {
            exponent_negative = *q == '-';
            ++q;
        }
        if (q != end && is_digit(*q)) {
            long written = 0;
            while (q != end && is_digit(*q)) {
                // Further digits are stepped over once the value reaches 100000, which keeps it
                // below 1000000 and `long` from overflowing.
                if (written < 100000)
                    written = written * 10 + (*q - '0');
                ++q;
            }
            exponent += exponent_negative ? -written : written;
        }
    }

    double value = static_cast<double>(mantissa);
    // A zero mantissa skips the scaling, and with it the table look-up, whatever its exponent.
    if (mantissa != 0) {
        // Beyond these the result is 0 or infinity in single precision anyway.
        if (exponent > 400)
            exponent = 400;
        if (exponent < -400)
            exponent = -400;
        // These loops bring the exponent within the table's -22 to 22: 50 becomes 28, then 6.
        while (exponent > 22) {
            value *= 1e22;
            exponent -= 22;
        }
        while (exponent < -22) {
            value /= 1e22;
            exponent += 22;
        }
        value = exponent >= 0 ? value * POWERS_OF_TEN[exponent] : value / POWERS_OF_TEN[-exponent];
    }
    // From 2^128 - 2^103 on, rounding to single precision gives infinity.
    const double SINGLE_OVERFLOW = 0x1.ffffffp127;
    // The comparison comes first because converting a double beyond float's range is undefined.
    float single = value >= SINGLE_OVERFLOW ? std::numeric_limits<float>::infinity()
                                             : static_cast<float>(value);
    return negative ? -single : single;
}

int read_media_box(const Byte* key, const Byte* document_end, float box[4])
{
    const Byte* cursor = key + 9;
    SkipAnswer skipped = skip_white_space(cursor, document_end, true);
    if (skipped != SKIP_AT_BYTE)
        return skipped == SKIP_END_IN_SPACE ? BOX_CUT_IN_SPACE : BOX_CUT_IN_COMMENT;
    if (*cursor != '[')
        return MEDIA_BOX_NOT_ARRAY;
    ++cursor;
    if (cursor == document_end)
        return BOX_CUT_IN_COMMENT;
    float numbers[4];
    for (int i = 0; i < 4; ++i) {
        skipped = skip_white_space(cursor, document_end, true);
        if (skipped != SKIP_AT_BYTE)
            return skipped == SKIP_END_IN_SPACE ? BOX_CUT_IN_SPACE : BOX_CUT_IN_COMMENT;
        numbers[i] = decimal_real(cursor, document_end);
        if (i < 3) {
            while (cursor != document_end && !is_white_space(*cursor))
                ++cursor;
            if (cursor == document_end)
                return BOX_CUT_IN_SPACE;
        }
    }
    for (int i = 0; i < 4; ++i)
        box[i] = numbers[i];
    return MEDIA_BOX_READ;
}

int check_media_box(const Byte* key, const Byte* document_end)
{
    float box[4];
    return read_media_box(key, document_end, box);
}
