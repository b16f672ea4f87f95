// Fuzz target of the general reader's CCITT fax decoder.
//
// The input's first CCITT_HEADER_BYTES bytes are the parameters, the rest
// the fax data:
//   byte 0     the coding: low two bits 0 group 4, 1 group 3
//              one-dimensional, 2 and 3 mixed rows with k = 1 + (byte >> 2)
//   bytes 1-2  columns - 1 (big-endian: 1 to 65536)
//   bytes 3-4  rows - 1 (1 to 65536, held to CCITT_MOST_BYTES of rows)
//   byte 5     bit 0 rows on bytes, bit 1 end-of-line codes expected,
//              bit 2 an end-of-block code expected, bits 3-7 the damaged
//              rows allowed (0 to 31)
// The rows go into a block of exactly their size, so that a write past it
// is seen. Checked: the code is one of the documented ones; the rows
// written are no more than asked for; a damaged decoding tells its fault
// and every fault text ends inside its room; the bits past the columns are
// zero in every row written and no row past them is touched; the same data
// decoded into rows of one byte more gives the same rows; no block is left
// live.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "general/ccitt_decoder.h"
#include "platform/heap.h"

#include <cstring>
#include <vector>

namespace {

const char TARGET[] = "fuzz_ccitt";

// The parameter bytes before the data.
const size_t CCITT_HEADER_BYTES = 6;

// Rows are asked for only while they take at most this many bytes.
const size_t CCITT_MOST_BYTES = 1u << 18;

// A byte no decoded row ends on by chance often: what the untouched part
// of the block holds.
const unsigned char UNTOUCHED = 0xA5;

CcittParams params_of(const uint8_t* head)
{
    CcittParams params;
    switch (head[0] & 3) {
    case 0: params.k = -1; break;
    case 1: params.k = 0; break;
    default: params.k = 1 + (head[0] >> 2); break;
    }
    params.columns = ((static_cast<long long>(head[1]) << 8) | head[2]) + 1;
    params.rows = ((static_cast<long long>(head[3]) << 8) | head[4]) + 1;
    params.byte_align = (head[5] & 1) != 0;
    params.end_of_line = (head[5] & 2) != 0;
    params.end_of_block = (head[5] & 4) != 0;
    params.damaged_rows = head[5] >> 3;
    long long row_bytes = (params.columns + 7) / 8;
    long long most_rows = static_cast<long long>(CCITT_MOST_BYTES) / row_bytes;
    if (params.rows > most_rows)
        params.rows = most_rows;
    return params;
}

// Decodes `data` into rows of `row_bytes` (at least the columns' bytes) and
// checks the answer; `rows` receives the rows written, `out` the block.
int decode_checked(const uint8_t* data, size_t size, const CcittParams& params, size_t row_bytes,
                   std::vector<unsigned char>& out, CcittDecoded& decoded)
{
    out.assign(row_bytes * static_cast<size_t>(params.rows), UNTOUCHED);
    decoded = CcittDecoded();
    int code = ccitt_decode(data, size, params, out.data(), row_bytes, decoded);
    if (code != CCITT_OK && code != CCITT_BAD_PARAMS && code != CCITT_NO_MEMORY)
        return fuzzing::fuzz_failure(TARGET, "a code outside the documented ones");
    if (std::memchr(decoded.fault, '\0', sizeof decoded.fault) == nullptr)
        return fuzzing::fuzz_failure(TARGET, "a fault text without its end");
    if (code != CCITT_OK)
        return 0;
    if (decoded.rows < 0 || decoded.rows > params.rows)
        return fuzzing::fuzz_failure(TARGET, "more rows written than asked for");
    if (decoded.damaged && decoded.fault[0] == '\0')
        return fuzzing::fuzz_failure(TARGET, "a damaged decoding without its fault");
    const size_t used = static_cast<size_t>((params.columns + 7) / 8);
    const unsigned tail = static_cast<unsigned>(params.columns % 8);
    const unsigned char padding = static_cast<unsigned char>(tail == 0 ? 0 : 0xFFu >> tail);
    for (long long y = 0; y < decoded.rows; ++y) {
        const unsigned char* row = out.data() + static_cast<size_t>(y) * row_bytes;
        if ((row[used - 1] & padding) != 0)
            return fuzzing::fuzz_failure(TARGET, "bits past the columns set");
    }
    const size_t written = static_cast<size_t>(decoded.rows) * row_bytes;
    for (size_t i = written; i < out.size(); ++i) {
        if (out[i] != UNTOUCHED)
            return fuzzing::fuzz_failure(TARGET, "a row past the rows written touched");
    }
    return 0;
}

}  // namespace

int fuzz_ccitt(const uint8_t* data, size_t size)
{
    if (size < CCITT_HEADER_BYTES)
        return 0;
    fuzzing::SavedState saved = fuzzing::save_state();
    const CcittParams params = params_of(data);
    const uint8_t* fax = data + CCITT_HEADER_BYTES;
    const size_t fax_size = size - CCITT_HEADER_BYTES;
    const size_t row_bytes = static_cast<size_t>((params.columns + 7) / 8);
    std::vector<unsigned char> out;
    CcittDecoded decoded;
    int failed = decode_checked(fax, fax_size, params, row_bytes, out, decoded);
    if (failed == 0) {
        // Rows of one byte more: the same rows, the extra byte untouched
        // past the ones written.
        std::vector<unsigned char> wide;
        CcittDecoded wide_decoded;
        failed = decode_checked(fax, fax_size, params, row_bytes + 1, wide, wide_decoded);
        if (failed == 0 && (wide_decoded.rows != decoded.rows ||
                            wide_decoded.damaged != decoded.damaged ||
                            std::strcmp(wide_decoded.fault, decoded.fault) != 0))
            failed = fuzzing::fuzz_failure(TARGET, "another answer for wider rows");
        for (long long y = 0; failed == 0 && y < decoded.rows; ++y) {
            if (std::memcmp(out.data() + static_cast<size_t>(y) * row_bytes,
                            wide.data() + static_cast<size_t>(y) * (row_bytes + 1),
                            row_bytes) != 0)
                failed = fuzzing::fuzz_failure(TARGET, "other rows for wider rows");
        }
    }
    return fuzzing::restore_state(saved, TARGET) | failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_ccitt)
