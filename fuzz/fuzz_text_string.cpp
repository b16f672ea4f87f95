// Fuzz target of the PDF string decoder.
//
// The input is one string token, as an outline title's "/Title" value
// stands in a document. It is decoded into a buffer of the size the outline
// namer uses and into a small one whose size depends on the input, each a
// block of exactly that size so that a write past it is seen. A decoded
// text must be shorter than the buffer and end with its NUL.
#include "extract/page_stages.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "pdf/text_string.h"

#include <climits>
#include <vector>

namespace {

const char TARGET[] = "fuzz_text_string";

int decode_into(const Byte* token, int length, int capacity)
{
    std::vector<char> buffer(static_cast<std::size_t>(capacity));
    int result = decode_text_string(token, length, buffer.data(), capacity);
    if (result >= capacity)
        return fuzzing::fuzz_failure(TARGET, "a decoded text as long as its buffer");
    if (result >= 0 && buffer[static_cast<std::size_t>(result)] != '\0')
        return fuzzing::fuzz_failure(TARGET, "a decoded text without its NUL");
    if (result < -7 || result == -6)
        return fuzzing::fuzz_failure(TARGET, "a failure code outside -1 to -5 and -7");
    return 0;
}

}  // namespace

int fuzz_text_string(const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t>(INT_MAX))
        return 0;
    fuzzing::SavedState saved = fuzzing::save_state();
    int length = static_cast<int>(size);
    int failed = decode_into(data, length, NAME_BUFFER_SIZE);
    if (failed == 0)
        failed = decode_into(data, length, 1 + length % 16);
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_text_string)
