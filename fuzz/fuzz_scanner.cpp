// Fuzz target of the scanning primitives.
//
// The input is any byte span. The keyword search runs backwards from the
// end for the keywords the cross-reference reader looks for, numbers are
// read from the first positions, keys and dictionary ends are searched from
// the start. Every cursor and every found position must lie inside the span,
// and every match must be the bytes looked for.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include <cstring>

namespace {

const char TARGET[] = "fuzz_scanner";

// Start positions tried for read_number, at most.
const long MOST_NUMBER_STARTS = 512;

int check_keywords(const Byte* begin, const Byte* end)
{
    for (const char* keyword : {"startxref", "%%EOF", "xref", "trailer"}) {
        std::size_t length = std::strlen(keyword);
        const Byte* cursor = end;
        // Every match from the end backwards, as a reader looking for an
        // older one would go on.
        for (int round = 0; round < 64; ++round) {
            if (find_keyword_backward(begin, cursor, end, keyword) != 0)
                break;
            if (cursor < begin || end - cursor < static_cast<std::ptrdiff_t>(length) ||
                std::memcmp(cursor, keyword, length) != 0)
                return fuzzing::fuzz_failure(TARGET, "a keyword match that is not the keyword");
        }
    }
    return 0;
}

int check_numbers(const Byte* begin, const Byte* end)
{
    for (const Byte* start = begin; start < end && start - begin < MOST_NUMBER_STARTS; ++start) {
        const Byte* cursor = start;
        int code = 0;
        int value = read_number(cursor, end, code);
        if (value >= 0) {
            if (cursor <= start || cursor > end || !is_digit(cursor[-1]) || code != 0)
                return fuzzing::fuzz_failure(TARGET, "a number's cursor is not after its digits");
        } else if (value != -1 || code < NUMBER_TOO_LARGE || code > NUMBER_AT_END) {
            return fuzzing::fuzz_failure(TARGET, "a number failure outside -9 to -14");
        }
    }
    return 0;
}

int check_keys_and_dictionaries(const Byte* begin, const Byte* end)
{
    for (const char* key : {"/Kids", "/Type", "/Root", "/Names"}) {
        std::size_t length = std::strlen(key);
        int code = 0;
        const Byte* found = find_key(key, begin, end, code);
        if (found != nullptr &&
            (found < begin || end - found < static_cast<std::ptrdiff_t>(length) ||
             std::memcmp(found, key, length) != 0))
            return fuzzing::fuzz_failure(TARGET, "a key match that is not the key");
        if ((found == nullptr) != (code == KEY_RUNS_OUT || code == KEY_CUT_IN_TOKEN))
            return fuzzing::fuzz_failure(TARGET,
                                         "a key search whose code disagrees with its answer");
    }
    for (const Byte* start = begin; start < end && start - begin < 4; ++start) {
        const Byte* close = find_dict_end(start, end, ">>", "<<");
        if (close != nullptr && (close < start || end - close < 2 || close[0] != '>' || close[1] != '>'))
            return fuzzing::fuzz_failure(TARGET, "a dictionary end that is not \">>\"");
    }
    for (bool comments : {false, true}) {
        const Byte* cursor = begin;
        int result = skip_white_space(cursor, end, comments);
        if (cursor < begin || cursor > end || (result == 1 && (cursor == end || is_white_space(*cursor))))
            return fuzzing::fuzz_failure(TARGET, "a white-space skip stopped in the wrong place");
    }
    return 0;
}

}  // namespace

int fuzz_scanner(const uint8_t* data, size_t size)
{
    fuzzing::SavedState saved = fuzzing::save_state();
    const Byte* begin = data;
    const Byte* end = data + size;
    int failed = check_keywords(begin, end);
    if (failed == 0)
        failed = check_numbers(begin, end);
    if (failed == 0)
        failed = check_keys_and_dictionaries(begin, end);
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_scanner)
