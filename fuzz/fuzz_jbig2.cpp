// Fuzz target of the general reader's JBIG2 feed (general/jbig2_feed.cpp):
// its walk over the segment headers, the working memory it grants
// jbig2dec, and what it makes of the page jbig2dec answers.
//
// The input's first JBIG2_HEADER_BYTES bytes are the image's size and the
// split of the rest:
//   bytes 0-1  the image's width - 1, bytes 2-3 its height - 1 (each held
//              to 1 to 4096, so that the page jbig2dec may hold stays far
//              under the run's memory)
//   bytes 4-5  the length of the /JBIG2Globals data that follows (held to
//              what is left), then the image's stream
// jbig2dec is granted at most 512 MiB, so that the run stays under its
// memory limit with the sanitizers' own.
// Checked: the code is one of the documented ones, with a reason exactly
// when it is not GENERAL_OK; a picture is 1-bit samples whose size fits
// its rows, whose padding bits are zero and whose rows decoded are the
// height (GENERAL_OK) or fewer but some (GENERAL_IMAGE_PARTIAL); a refusal
// delivers no bytes; the same input with JBIG2's 1 kept for black gives
// the same answer and each byte inverted; no block is left live.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "general/general_reader.h"
#include "general/jbig2_feed.h"
#include "platform/heap.h"

#include <cstring>
#include <new>

namespace {

const char TARGET[] = "fuzz_jbig2";

const size_t JBIG2_HEADER_BYTES = 6;
const long long JBIG2_MOST_SIDE = 4096;

bool known_code(int code)
{
    return code == GENERAL_OK || code == GENERAL_IMAGE_PARTIAL || code == GENERAL_IMAGE_DATA ||
           code == GENERAL_IMAGE_TOO_LARGE || code == GENERAL_NO_MEMORY;
}

int check_answer(int code, const GeneralError& error, const GeneralPicture& picture)
{
    if (!known_code(code) || error.code != code)
        return fuzzing::fuzz_failure(TARGET, "a code outside the documented ones");
    if ((code == GENERAL_OK) != (error.reason[0] == '\0'))
        return fuzzing::fuzz_failure(TARGET, "a reason without a failure, or none with one");
    if (code != GENERAL_OK && code != GENERAL_IMAGE_PARTIAL) {
        if (picture.bytes != nullptr)
            return fuzzing::fuzz_failure(TARGET, "a refusal with bytes");
        return 0;
    }
    if (picture.form != GENERAL_PICTURE_SAMPLES || picture.depth != 1 || picture.channels != 1 ||
        picture.bytes == nullptr || picture.width < 1 || picture.height < 1)
        return fuzzing::fuzz_failure(TARGET, "a picture that is not 1-bit samples");
    const unsigned long long row = (static_cast<unsigned long long>(picture.width) + 7) / 8;
    if (picture.row_bytes != row ||
        picture.size != row * static_cast<unsigned long long>(picture.height))
        return fuzzing::fuzz_failure(TARGET, "samples whose size does not fit their rows");
    if (code == GENERAL_OK ? picture.rows_decoded != picture.height
                           : picture.rows_decoded < 1 || picture.rows_decoded >= picture.height)
        return fuzzing::fuzz_failure(TARGET, "rows decoded that do not fit the code");
    const unsigned tail = static_cast<unsigned>(picture.width % 8);
    if (tail != 0) {
        const unsigned char padding = static_cast<unsigned char>(0xFFu >> tail);
        for (long long y = 0; y < picture.height; ++y) {
            if ((picture.bytes[static_cast<size_t>(y) * row + row - 1] & padding) != 0)
                return fuzzing::fuzz_failure(TARGET, "padding bits set");
        }
    }
    return 0;
}

int run(const uint8_t* data, size_t size)
{
    Jbig2Input input;
    // Far under the run's memory, whatever the declarations add up to.
    input.most_working = 512u << 20;
    input.image_width = (((static_cast<long long>(data[0]) << 8) | data[1]) % JBIG2_MOST_SIDE) + 1;
    input.image_height = (((static_cast<long long>(data[2]) << 8) | data[3]) % JBIG2_MOST_SIDE) + 1;
    size_t rest = size - JBIG2_HEADER_BYTES;
    size_t globals = (static_cast<size_t>(data[4]) << 8) | data[5];
    if (globals > rest)
        globals = rest;
    input.globals = globals > 0 ? data + JBIG2_HEADER_BYTES : nullptr;
    input.globals_size = globals;
    input.stream = data + JBIG2_HEADER_BYTES + globals;
    input.stream_size = rest - globals;

    GeneralPicture picture;
    GeneralError error;
    int code = jbig2_feed_decode(input, picture, error);
    int failed = check_answer(code, error, picture);
    if (failed == 0) {
        Jbig2Input kept = input;
        kept.black_is_one = true;
        GeneralPicture other;
        GeneralError other_error;
        int other_code = jbig2_feed_decode(kept, other, other_error);
        if (other_code != code || std::strcmp(other_error.reason, error.reason) != 0 ||
            other.size != picture.size || other.rows_decoded != picture.rows_decoded) {
            failed = fuzzing::fuzz_failure(TARGET, "another answer with 1 kept for black");
        } else if (picture.bytes != nullptr) {
            const size_t row = picture.row_bytes;
            const unsigned tail = static_cast<unsigned>(picture.width % 8);
            const unsigned char last = static_cast<unsigned char>(tail == 0 ? 0xFF : 0xFF << (8 - tail));
            for (size_t i = 0; failed == 0 && i < picture.size; ++i) {
                unsigned char want = static_cast<unsigned char>(~picture.bytes[i]);
                if (i % row == row - 1)
                    want &= last;
                if (other.bytes[i] != want)
                    failed = fuzzing::fuzz_failure(TARGET, "bytes not the inverse with 1 kept for black");
            }
        }
        general_free_picture(other);
    }
    general_free_picture(picture);
    return failed;
}

}  // namespace

int fuzz_jbig2(const uint8_t* data, size_t size)
{
    if (size < JBIG2_HEADER_BYTES)
        return 0;
    fuzzing::SavedState saved = fuzzing::save_state();
    int failed = 0;
    try {
        failed = run(data, size);
    } catch (const std::bad_alloc&) {
        // The feed's walk keeps the numbers it has seen; the reader turns
        // this into GENERAL_NO_MEMORY.
    }
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_jbig2)
