// Fuzz target of the general reader's content scanner (general/
// content_scanner.h).
//
// The input is decoded content, as a page's streams decode to. It is
// scanned to its end with a limit of operators that depends on its size
// (so that the budget's end is reached too), from a block of exactly its
// size. Checked: the cursor only moves forward and stays in the input,
// every span an event gives lies inside it, the operator count never
// passes the limit, a cm's numbers are finite, the scan ends within as
// many events as the input has bytes, and a name decodes into a buffer of
// any size without passing it.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "general/content_scanner.h"

#include <cmath>
#include <vector>

namespace {

const char TARGET[] = "fuzz_content";

bool inside(ContentSpan span, const unsigned char* begin, const unsigned char* end)
{
    return span.begin != nullptr && span.begin >= begin && span.end >= span.begin &&
           span.end <= end;
}

int scan_all(const unsigned char* begin, const unsigned char* end, long long limit)
{
    ContentScan scan;
    content_start(scan, begin, end, 0, limit);
    const unsigned char* last = begin;
    size_t events = 0;
    const size_t most = static_cast<size_t>(end - begin) + 1;
    while (true) {
        int event = content_next(scan);
        if (scan.at < last || scan.at > end)
            return fuzzing::fuzz_failure(TARGET, "the cursor moved back or out of the input");
        last = scan.at;
        if (scan.operators > limit)
            return fuzzing::fuzz_failure(TARGET, "more operators than the limit");
        if (event == CONTENT_END || event == CONTENT_BUDGET)
            return 0;
        if (++events > most)
            return fuzzing::fuzz_failure(TARGET, "more events than bytes");
        switch (event) {
        case CONTENT_SAVE:
        case CONTENT_RESTORE: break;
        case CONTENT_MATRIX:
            for (double value : scan.matrix)
                if (!std::isfinite(value))
                    return fuzzing::fuzz_failure(TARGET, "a cm number that is not finite");
            break;
        case CONTENT_DRAW:
        case CONTENT_STATE: {
            if (!inside(scan.name, begin, end))
                return fuzzing::fuzz_failure(TARGET, "a name outside the input");
            size_t capacity = 1 + static_cast<size_t>(scan.name.end - scan.name.begin) % 9;
            std::vector<char> small(capacity);
            int length = content_name_text(scan.name, small.data(), static_cast<int>(capacity));
            if (length >= static_cast<int>(capacity) ||
                (length >= 0 && small[static_cast<size_t>(length)] != '\0'))
                return fuzzing::fuzz_failure(TARGET, "a name past its buffer");
            break;
        }
        case CONTENT_INLINE:
            if (!inside(scan.inline_dict, begin, end) || !inside(scan.inline_data, begin, end) ||
                scan.inline_dict.end > scan.inline_data.begin)
                return fuzzing::fuzz_failure(TARGET, "an inline image outside the input");
            break;
        default: return fuzzing::fuzz_failure(TARGET, "an event outside the list");
        }
    }
}

}  // namespace

int fuzz_content(const uint8_t* data, size_t size)
{
    fuzzing::SavedState saved = fuzzing::save_state();
    // The block of exactly the input's size, so that a read past it is seen.
    std::vector<unsigned char> block(data, data + size);
    const unsigned char* begin = block.data();
    const unsigned char* end = begin + block.size();
    int failed = scan_all(begin, end, 1LL << 40);
    if (failed == 0)
        failed = scan_all(begin, end, static_cast<long long>(size % 7));
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_content)
