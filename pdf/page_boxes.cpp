// The box tables of the page tree walk and the number parser (see
// page_boxes.h).
#include "pdf/page_boxes.h"

#include "platform/heap.h"

#include <climits>
#include <cstdint>
#include <limits>

// The shortest page reference "N G R" takes five bytes of the document.
const long long SHORTEST_REFERENCE = 5;

// Appends `digit` to `mantissa` while fewer than 19 significant digits are
// kept (`kept` counts them from the first one that is not 0).
// Result: true when the digit was kept.
static bool keep_digit(std::uint64_t& mantissa, int& kept, Byte digit)
{
    if (kept >= 19)
        return false;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(digit - '0');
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
                if (written < 100000)
                    written = written * 10 + (*q - '0');
                ++q;
            }
            exponent += exponent_negative ? -written : written;
        }
    }

    double value = static_cast<double>(mantissa);
    if (mantissa != 0) {
        // Beyond these the result is 0 or infinity in single precision anyway.
        if (exponent > 400)
            exponent = 400;
        if (exponent < -400)
            exponent = -400;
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
    float single = value >= SINGLE_OVERFLOW ? std::numeric_limits<float>::infinity()
                                             : static_cast<float>(value);
    return negative ? -single : single;
}

int read_media_box(const Byte* key, const Byte* document_end, float box[4])
{
    const Byte* cursor = key + 9;
    int skipped = skip_white_space(cursor, document_end, true);
    if (skipped != 1) {
        scan_error = skipped == 0 ? -154 : -155;
        return -1;
    }
    if (*cursor != '[')
        return 0;
    ++cursor;
    if (cursor == document_end) {
        scan_error = -155;
        return -1;
    }
    float numbers[4];
    for (int i = 0; i < 4; ++i) {
        skipped = skip_white_space(cursor, document_end, true);
        if (skipped != 1) {
            scan_error = skipped == 0 ? -154 : -155;
            return -1;
        }
        numbers[i] = decimal_real(cursor, document_end);
        if (i < 3) {
            while (cursor != document_end && !is_white_space(*cursor))
                ++cursor;
            if (cursor == document_end) {
                scan_error = -154;
                return -1;
            }
        }
    }
    for (int i = 0; i < 4; ++i)
        box[i] = numbers[i];
    return 1;
}


std::size_t box_records(int page_count, int largest_object, std::size_t document_length)
{
    long long count = page_count >= 0 ? page_count : largest_object;
    if (count < 0)
        count = 0;
    long long most = static_cast<long long>(document_length) / SHORTEST_REFERENCE;
    if (count > most)
        count = most;
    unsigned long long records = static_cast<unsigned long long>(count) + 1;
    if (records > SIZE_MAX / sizeof(NodeBox) || records > static_cast<unsigned long long>(INT_MAX))
        return 0;
    return static_cast<std::size_t>(records);
}

int open_box_tables(std::size_t records, NodeBox*& node_boxes, PageBox*& page_boxes)
{
    node_boxes = static_cast<NodeBox*>(heap_alloc(records * sizeof(NodeBox)));
    if (node_boxes == nullptr)
        return 0;
    page_boxes = static_cast<PageBox*>(heap_alloc(records * sizeof(PageBox)));
    if (page_boxes == nullptr)
        return 0;
    for (std::size_t r = 0; r < records; ++r)
        for (int k = 0; k < 4; ++k)
            page_boxes[r].box[k] = -1.0f;
    return 1;
}

void add_node_box(NodeBox* node_boxes, int& count, int capacity, int object_number,
                  const float box[4])
{
    if (count >= capacity)
        return;
    NodeBox& record = node_boxes[count];
    record.object_number = object_number;
    for (int k = 0; k < 4; ++k)
        record.box[k] = box[k];
    ++count;
}

void inherited_box(const NodeBox* node_boxes, int count, int holder, float box[4])
{
    for (int n = 0; n < count; ++n) {
        if (node_boxes[n].object_number == holder) {
            for (int k = 0; k < 4; ++k)
                box[k] = node_boxes[n].box[k];
            return;
        }
    }
}
