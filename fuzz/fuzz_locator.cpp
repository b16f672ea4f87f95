// Fuzz target of the page image locator.
//
// The input is a whole document in memory, copied into a Document; the
// cross-reference text and the page list come from the product's readers, or
// are made from the object headers when the input's own are broken (see
// fuzz_support.h). Every page of the list (at most MOST_PAGES) and the index
// one past the list are located. A copy must be a block of the answered
// length whose bytes are the document's, and the filter kind must be one of
// the two.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "extract/image_locator.h"
#include "extract/page_stages.h"
#include "platform/heap.h"

#include <cstring>

namespace {

const char TARGET[] = "fuzz_locator";

// Pages located per input, at most.
const int MOST_PAGES = 64;

// Bytes compared at most when a copy is looked for in the document.
const long long MOST_COMPARED = 4000000;

// True when the `length` bytes at `copy` stand somewhere in the document
// (they are a copy of its stream data); also true, after every byte of the
// copy has been read once, when the search would compare too many bytes.
bool copied_from_document(const Byte* copy, int32_t length, const Byte* begin, const Byte* end)
{
    if (length == 0)
        return true;
    if (static_cast<long long>(length) * (end - begin) > MOST_COMPARED) {
        volatile Byte sum = 0;
        for (int32_t i = 0; i < length; ++i)
            sum = static_cast<Byte>(sum + copy[i]);
        return true;
    }
    for (const Byte* p = begin; end - p >= length; ++p)
        if (std::memcmp(p, copy, static_cast<std::size_t>(length)) == 0)
            return true;
    return false;
}

}  // namespace

int fuzz_locator(const uint8_t* data, size_t size)
{
    fuzzing::SavedState saved = fuzzing::save_state();
    int failed = 0;
    {
        Document document;
        int lines = 0;
        if (fuzzing::obtain_document(data, data + size, document))
            fuzzing::obtain_pages(document, lines);
        const Byte* begin = document.begin();
        const Byte* end = document.end();
        int last = lines < MOST_PAGES ? lines : MOST_PAGES;
        for (int page_index = 0;
             !document.file.empty() && page_index <= last && failed == 0; ++page_index) {
            Byte* samples = nullptr;
            PageImage image = PageImage{};
            image.length = -1;
            image.filter_kind = -1;
            int result = locate_page_image(document, page_index, image, samples);
            if (result == 0) {
                if (samples == nullptr || image.length < 0)
                    failed = fuzzing::fuzz_failure(TARGET, "success without a copy");
                else if (image.filter_kind != FILTER_FLATE && image.filter_kind != FILTER_DCT)
                    failed = fuzzing::fuzz_failure(TARGET, "success without a filter kind");
                else if (!copied_from_document(samples, image.length, begin, end))
                    failed = fuzzing::fuzz_failure(TARGET, "the copy is not the document's bytes");
            } else if (result < LOCATE_LENGTH_NOT_AT_END || result > -1) {
                failed = fuzzing::fuzz_failure(TARGET, "a failure code outside -1 to -32");
            } else if (samples != nullptr) {
                failed = fuzzing::fuzz_failure(TARGET, "a failure delivered a copy");
            }
            heap_free(samples);
        }
    }
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_locator)
