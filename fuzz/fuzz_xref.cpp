// Fuzz target of the cross-reference reader.
//
// The input is a whole document in memory. read_xref reads its sections;
// when it succeeds, the delivered text is checked line by line against the
// form every later reader relies on (decimal fields without leading zeros,
// single spaces, a type byte of 'n' or 'f', object numbers strictly
// ascending), every listed object is looked up again through
// lookup_object_offset, which must answer the line's own offset, and opened
// with open_object, whose body must lie inside the document.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "pdf/xref_reader.h"
#include "platform/heap.h"

namespace {

const char TARGET[] = "fuzz_xref";

// Objects looked up and opened per input, at most.
const int MOST_LOOKUPS = 256;

// Reads one field of a line: digits, no leading zero unless alone. Result:
// the value, or -1 when the field is malformed.
long long line_field(const Byte*& p, const Byte* end)
{
    const Byte* start = p;
    long long value = 0;
    while (p < end && is_digit(*p)) {
        value = value * 10 + (*p - '0');
        if (value > 2147483647LL)
            return -1;
        ++p;
    }
    if (p == start || (*start == '0' && p - start > 1))
        return -1;
    return value;
}

// Checks the whole text and looks every line up again. Result 0, or 1
// after printing the fault.
int check_xref_text(const Byte* begin, const Byte* end, const Byte* text, const Byte* text_end)
{
    long long previous = -1;
    int lookups = 0;
    for (const Byte* p = text; p < text_end;) {
        long long fields[3];
        for (int i = 0; i < 3; ++i) {
            fields[i] = line_field(p, text_end);
            if (fields[i] < 0 || p == text_end || *p != ' ')
                return fuzzing::fuzz_failure(TARGET, "a line has a malformed number field");
            ++p;
        }
        if (text_end - p < 2 || (*p != 'n' && *p != 'f') || p[1] != '\n')
            return fuzzing::fuzz_failure(TARGET, "a line does not end in a type byte and a line feed");
        p += 2;
        if (fields[0] <= previous)
            return fuzzing::fuzz_failure(TARGET, "object numbers are not strictly ascending");
        previous = fields[0];
        if (lookups++ >= MOST_LOOKUPS)
            continue;
        int number = static_cast<int>(fields[0]);
        int offset = lookup_object_offset(text, text_end, number);
        if (offset != fields[1])
            return fuzzing::fuzz_failure(TARGET, "lookup_object_offset disagrees with the line");
        const Byte* body = open_object(begin, end, offset, number);
        if (body != nullptr && !fuzzing::span_inside(body, 0, begin, end))
            return fuzzing::fuzz_failure(TARGET, "open_object answered a body outside the document");
    }
    return 0;
}

}  // namespace

int fuzz_xref(const uint8_t* data, size_t size)
{
    fuzzing::SavedState saved = fuzzing::save_state();
    const Byte* begin = data;
    const Byte* end = data + size;
    Byte* text = nullptr;
    Byte* text_end = nullptr;
    TrailerReferences references;
    int failed = 0;
    int code = read_xref(begin, end, text, text_end, references);
    if (code == 0) {
        if (text == nullptr || text_end < text)
            failed = fuzzing::fuzz_failure(TARGET, "success without a text");
        else
            failed = check_xref_text(begin, end, text, text_end);
        // The two objects the driver looks up next.
        if (failed == 0 && text != nullptr) {
            for (int number : {references.root_object, references.info_object}) {
                int offset = lookup_object_offset(text, text_end, number);
                if (offset >= 0)
                    open_object(begin, end, offset, number);
            }
        }
        heap_free(text);
    } else {
        if (text != nullptr)
            failed = fuzzing::fuzz_failure(TARGET, "a failure delivered a text");
        else if (code > 0)
            failed = fuzzing::fuzz_failure(TARGET, "an answer that is neither 0 nor a code");
    }
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_xref)
