// JBIG2 data fed to jbig2dec (see jbig2_feed.h).
//
// jbig2dec decodes generic, refinement, text and halftone regions with
// their symbol and pattern dictionaries. What it is given here:
//   - the stream as an embedded one (no file header), with a globals
//     context made from /JBIG2Globals, whose dictionaries the page's
//     regions may refer to;
//   - an allocator held to what the segments declare: a stream can
//     declare a page far larger than the image that holds it, and the
//     dictionaries and region grids it declares are what it may really
//     need beyond the page, so the limit is read from the headers before
//     anything is decoded;
//   - no segment that declares more than its content can hold (a region
//     larger than the page may be, more symbol instances than a region
//     has pixels, ...), nor what follows it: jbig2dec's time follows the
//     declarations, not the data, so such a segment of a few bytes could
//     take it minutes; the globals only up to their dictionaries;
//   - a page of unknown height with the height its segments come to
//     written in, so that jbig2dec does not grow it by a copy a region;
//   - a message callback that keeps its last messages of every severity,
//     so that a refusal says what jbig2dec answered, and that counts the
//     segments it parsed, so that a stream it stops in partway keeps the
//     rows above the segment it stopped at.
// jbig2_complete_page is called after the data whether or not it held an
// end-of-page segment, and whether or not jbig2dec stopped early: what it
// decoded before stopping is the page.
#include "general/jbig2_feed.h"
#include "general/general_internal.h"

#include "platform/heap.h"

extern "C" {
#include <jbig2.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace {

// ---- Bounded reads and saturating sizes -----------------------------------------------

uint32_t get32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint32_t get16(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

uint64_t add_sat(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t mul_sat(uint64_t a, uint64_t b)
{
    if (a != 0 && b > UINT64_MAX / a)
        return UINT64_MAX;
    return a * b;
}

// A Jbig2Image record, its data block and the allocator's two block headers.
const uint64_t IMAGE_OVERHEAD = 96;

// The bytes jbig2dec takes for a bitmap of `width` x `height`.
uint64_t image_bytes(uint64_t width, uint64_t height)
{
    if (width == 0 || height == 0)
        return IMAGE_OVERHEAD;
    return add_sat(mul_sat((width + 7) / 8, height), IMAGE_OVERHEAD);
}

// The buffer jbig2dec copies `size` bytes of data into: a power of two of
// at least 1024, twice that while it grows.
uint64_t data_buffer_bytes(size_t size)
{
    uint64_t buffer = 1024;
    while (buffer < size && buffer < (UINT64_MAX >> 2))
        buffer <<= 1;
    return 2 * buffer;
}

// A region segment's width, height and top row (its data's first 12 bytes).
bool region_info(const Jbig2SegmentHeader& header, uint32_t& width, uint32_t& height,
                 uint32_t& y)
{
    if (header.length < 17)
        return false;
    width = get32(header.data);
    height = get32(header.data + 4);
    y = get32(header.data + 12);
    return true;
}

bool is_region(int type)
{
    switch (type) {
    case JBIG2_TEXT_INTERMEDIATE: case JBIG2_TEXT_IMMEDIATE: case JBIG2_TEXT_LOSSLESS:
    case JBIG2_HALFTONE_INTERMEDIATE: case JBIG2_HALFTONE_IMMEDIATE: case JBIG2_HALFTONE_LOSSLESS:
    case JBIG2_GENERIC_INTERMEDIATE: case JBIG2_GENERIC_IMMEDIATE: case JBIG2_GENERIC_LOSSLESS:
    case JBIG2_REFINEMENT_INTERMEDIATE: case JBIG2_REFINEMENT_IMMEDIATE:
    case JBIG2_REFINEMENT_LOSSLESS:
        return true;
    default:
        return false;
    }
}

bool is_intermediate(int type)
{
    return type == JBIG2_TEXT_INTERMEDIATE || type == JBIG2_HALFTONE_INTERMEDIATE ||
           type == JBIG2_GENERIC_INTERMEDIATE || type == JBIG2_REFINEMENT_INTERMEDIATE;
}

// ---- The plan ---------------------------------------------------------------------------

// What the walk over both streams has gathered so far.
struct PlanState {
    uint64_t kept = 0;            // dictionaries and intermediate regions
    uint64_t largest_immediate = 0;
    uint64_t segments = 0;        // records and referred-to lists
    uint64_t symbols = 0;         // symbols exported by every symbol dictionary
    uint64_t new_symbols = 0;     // new symbols of every symbol dictionary
    bool symbol_dictionary = false;
    uint32_t most_patterns = 1;   // the largest pattern dictionary's count
    uint64_t image_pixels = 0;    // at least those of the image's own size
    uint64_t page_allowance = 0;  // the most bytes a page's bitmap may take
    std::unordered_set<uint32_t> numbers;  // of the segments read so far
};

// The `i`th number `header` refers to.
uint32_t referred_number(const Jbig2SegmentHeader& header, uint32_t i)
{
    const unsigned char* p = header.referred + static_cast<size_t>(i) * header.referred_size;
    return header.referred_size == 1 ? p[0] : header.referred_size == 2 ? get16(p) : get32(p);
}

// Fewest new symbols a dictionary may declare whatever the image's size.
const uint64_t FEWEST_SYMBOLS_ALLOWED = 65536;

// Adds one segment of the data to `plan` and `state`. Result: null, or
// what it declares beyond what its content can hold (see Jbig2Plan).
const char* plan_segment(const Jbig2SegmentHeader& header, bool on_page, Jbig2Plan& plan,
                  PlanState& state)
{
    state.segments = add_sat(state.segments, 160 + 4 * static_cast<uint64_t>(header.referred_count));
    const unsigned char* d = header.data;
    size_t n = header.length;
    switch (header.type) {
    case JBIG2_PAGE_INFORMATION:
        if (on_page && n >= 19 && !plan.page_seen) {
            plan.page_seen = true;
            plan.page_width = get32(d);
            plan.page_height = get32(d + 4);
            plan.default_black = (d[16] & 4) != 0;
            uint32_t striping = get16(d + 17);
            plan.striped = (striping & 0x8000) != 0;
            plan.stripe_size = striping & 0x7FFF;
            if (plan.page_height == 0xFFFFFFFFu && !plan.striped) {
                plan.striped = true;
                plan.stripe_size = 0x7FFF;
            }
        }
        return nullptr;
    case JBIG2_END_OF_STRIPE:
        if (on_page && n >= 4) {
            plan.end_row_seen = true;
            plan.last_end_row = get32(d);
        }
        return nullptr;
    case JBIG2_SYMBOL_DICTIONARY: {
        // Flags (2 bytes), the adaptive pixels the flags call for, then
        // the exported and the new symbols' counts.
        if (n < 2)
            return nullptr;
        uint32_t flags = get16(d);
        size_t at = 2;
        bool huffman = (flags & 1) != 0;
        bool refine = (flags & 2) != 0;
        if (!huffman)
            at += ((flags >> 10) & 3) == 0 ? 8 : 2;
        if (refine && ((flags >> 12) & 1) == 0)
            at += 4;
        if (n < at + 8)
            return nullptr;
        uint64_t exported = get32(d + at);
        uint64_t fresh = get32(d + at + 4);
        // New symbols, in all the dictionaries together, no more than the
        // image has pixels (and 65536 whatever its size); the exported ones
        // are among the new ones and those of the dictionaries before.
        uint64_t allowed = state.image_pixels > FEWEST_SYMBOLS_ALLOWED ? state.image_pixels
                                                                       : FEWEST_SYMBOLS_ALLOWED;
        uint64_t all_new = add_sat(state.new_symbols, fresh);
        if (all_new > allowed || exported > all_new)
            return "more symbols than the image has pixels";
        state.symbol_dictionary = true;
        state.new_symbols = all_new;
        state.symbols = add_sat(state.symbols, exported);
        // A record and a bitmap header for each new symbol, a reference for
        // each exported one.
        state.kept = add_sat(state.kept, add_sat(mul_sat(fresh, IMAGE_OVERHEAD + 16),
                                                 mul_sat(exported, 16)));
        return nullptr;
    }
    case JBIG2_PATTERN_DICTIONARY: {
        if (n < 7)
            return nullptr;
        uint64_t width = d[1];
        uint64_t height = d[2];
        uint64_t count = static_cast<uint64_t>(get32(d + 3)) + 1;
        if (count > state.most_patterns)
            state.most_patterns = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
        // Their collective bitmap while it is cut up; each pattern its own
        // bitmap, kept.
        uint64_t collective = image_bytes(mul_sat(count, width), height);
        if (collective > state.page_allowance)
            return "patterns of more pixels than the page may have";
        state.kept = add_sat(state.kept, mul_sat(count, image_bytes(width, height) + 8));
        if (collective > state.largest_immediate)
            state.largest_immediate = collective;
        return nullptr;
    }
    default:
        break;
    }
    if (!is_region(header.type))
        return nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t y = 0;
    if (!region_info(header, width, height, y))
        return nullptr;
    if (header.type == JBIG2_TEXT_INTERMEDIATE || header.type == JBIG2_TEXT_IMMEDIATE ||
        header.type == JBIG2_TEXT_LOSSLESS) {
        // Its flags, the Huffman flags and refinement pixels they call
        // for, then the count of symbol instances.
        if (n >= 19) {
            uint32_t flags = get16(d + 17);
            size_t at = 19;
            if ((flags & 1) != 0)
                at += 2;
            if ((flags & 2) != 0 && (flags & 0x8000) == 0)
                at += 4;
            if (n >= at + 4 &&
                get32(d + at) > mul_sat(width, height == 0xFFFFFFFFu ? 0 : height))
                return "more symbol instances than its region has pixels";
        }
    }
    if (on_page && width > 0 && height > 0 && height != 0xFFFFFFFFu) {
        uint64_t bottom = static_cast<uint64_t>(y) + height;
        if (bottom > plan.region_bottom)
            plan.region_bottom = bottom;
    }
    // A region of unknown height (an immediate generic region that ends at
    // its marker) is cut at the page's height.
    uint64_t rows = height;
    if (height == 0xFFFFFFFFu)
        rows = plan.page_height != 0xFFFFFFFFu ? plan.page_height : plan.stripe_size;
    uint64_t working = image_bytes(width, rows);
    // Decoding takes the time of the region's pixels: no more of them than
    // the page may have.
    if (working > state.page_allowance)
        return "a region of more pixels than the page may have";
    if (header.type == JBIG2_TEXT_INTERMEDIATE || header.type == JBIG2_TEXT_IMMEDIATE ||
        header.type == JBIG2_TEXT_LOSSLESS) {
        // The symbols of the dictionaries it refers to, listed together.
        working = add_sat(working, mul_sat(state.symbols, 16));
    } else if (header.type == JBIG2_HALFTONE_INTERMEDIATE ||
               header.type == JBIG2_HALFTONE_IMMEDIATE || header.type == JBIG2_HALFTONE_LOSSLESS) {
        // Its grid: one plane a bit of the pattern index, a skip plane, and
        // the grid's values in two bytes each.
        if (n >= 18 + 8) {
            uint64_t grid_w = get32(d + 18);
            uint64_t grid_h = get32(d + 22);
            uint64_t bits = 1;
            while (bits < 32 && (1ull << bits) < state.most_patterns)
                ++bits;
            uint64_t planes = mul_sat(bits + 1, image_bytes(grid_w, grid_h));
            if (planes > state.page_allowance)
                return "a halftone grid of more pixels than the page may have";
            working = add_sat(working, planes);
            working = add_sat(working, mul_sat(grid_w, add_sat(mul_sat(grid_h, 2), 32)));
        }
    }
    if (is_intermediate(header.type))
        state.kept = add_sat(state.kept, working);
    else if (working > state.largest_immediate)
        state.largest_immediate = working;
    return nullptr;
}

// True for the kinds of segment a globals stream holds: dictionaries, code
// tables, profiles, extensions and its end.
bool global_kind(int type)
{
    return type == JBIG2_SYMBOL_DICTIONARY || type == JBIG2_PATTERN_DICTIONARY ||
           type == JBIG2_END_OF_FILE || type == 52 || type == 53 || type == 62;
}

// Walks `data` into `plan` and `state`; false when a header cannot be read.
bool plan_stream(const unsigned char* data, size_t size, bool on_page, Jbig2Plan& plan,
                 PlanState& state)
{
    if (data == nullptr || size == 0)
        return true;
    Jbig2Walk walk;
    walk.at = data;
    walk.end = data + size;
    Jbig2SegmentHeader header;
    for (uint64_t index = 0;; ++index) {
        const unsigned char* start = walk.at;
        int read = jbig2_next_segment(walk, header);
        if (read == 0)
            return true;
        if (read < 0)
            return false;
        bool page_before = plan.page_seen;
        if (!on_page && !global_kind(header.type)) {
            // The globals hold dictionaries: a page or a region there
            // would be decoded with no bound of the page's.
            plan.globals_fed = static_cast<size_t>(start - data);
            return true;
        }
        const char* beyond = plan_segment(header, on_page, plan, state);
        if (!page_before && plan.page_seen)
            plan.page_height_offset = static_cast<size_t>(header.data + 4 - data);
        if (beyond != nullptr) {
            if (!on_page) {
                plan.globals_fed = static_cast<size_t>(start - data);
                return true;
            }
            plan.overdeclared = true;
            plan.overdeclared_segment = header.number;
            plan.overdeclared_index = index;
            plan.overdeclared_offset = static_cast<size_t>(start - data);
            plan.overdeclared_what = beyond;
            return true;
        }
        if (on_page && !plan.lacks_segment && is_region(header.type)) {
            for (uint32_t i = 0; i < header.referred_count; ++i) {
                uint32_t number = referred_number(header, i);
                if (state.numbers.count(number) == 0) {
                    plan.lacks_segment = true;
                    plan.lacking_region = header.number;
                    plan.lacking_index = index;
                    plan.lacked = number;
                    break;
                }
            }
        }
        state.numbers.insert(header.number);
        if (header.cut && on_page) {
            plan.cut = true;
            plan.cut_segment = header.number;
            plan.cut_index = index;
        }
        if (header.cut)
            return true;
    }
}

// ---- jbig2dec's memory and messages --------------------------------------------------

// jbig2dec's memory, from malloc with a size before each block, stopping at
// `limit` bytes in use.
struct CountingAllocator {
    Jbig2Allocator base;
    uint64_t in_use = 0;
    uint64_t limit = 0;
};

const size_t BLOCK_HEADER = 16;

void* alloc_block(Jbig2Allocator* allocator, size_t size)
{
    CountingAllocator* counting = reinterpret_cast<CountingAllocator*>(allocator);
    if (size > counting->limit || counting->in_use + size > counting->limit)
        return nullptr;
    unsigned char* block = static_cast<unsigned char*>(std::malloc(size + BLOCK_HEADER));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    counting->in_use += size;
    return block + BLOCK_HEADER;
}

void free_block(Jbig2Allocator* allocator, void* pointer)
{
    if (pointer == nullptr)
        return;
    CountingAllocator* counting = reinterpret_cast<CountingAllocator*>(allocator);
    unsigned char* block = static_cast<unsigned char*>(pointer) - BLOCK_HEADER;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    counting->in_use -= size;
    std::free(block);
}

void* realloc_block(Jbig2Allocator* allocator, void* pointer, size_t size)
{
    if (pointer == nullptr)
        return alloc_block(allocator, size);
    unsigned char* block = static_cast<unsigned char*>(pointer) - BLOCK_HEADER;
    size_t old_size = 0;
    std::memcpy(&old_size, block, sizeof old_size);
    void* grown = alloc_block(allocator, size);
    if (grown == nullptr)
        return nullptr;
    std::memcpy(grown, pointer, old_size < size ? old_size : size);
    free_block(allocator, pointer);
    return grown;
}

const int KEPT_MESSAGES = 8;
const int MESSAGE_CAPACITY = 200;
const uint32_t NO_SEGMENT = 0xFFFFFFFFu;

struct Message {
    int severity = 0;
    uint32_t segment = NO_SEGMENT;
    char text[MESSAGE_CAPACITY] = {};
};

// jbig2dec's last messages of every severity (a ring), the last fatal one,
// and the segments it began to parse.
struct Messages {
    Message ring[KEPT_MESSAGES];
    int total = 0;
    Message fatal;
    bool fatal_seen = false;
    uint64_t parsed = 0;
};

void keep_message(void* data, const char* text, Jbig2Severity severity, uint32_t segment)
{
    if (data == nullptr || text == nullptr)
        return;
    Messages& messages = *static_cast<Messages*>(data);
    // jbig2dec opens each segment it parses with this line.
    if (severity == JBIG2_SEVERITY_INFO && std::strncmp(text, "segment ", 8) == 0 &&
        std::strstr(text, "data_length=") != nullptr)
        ++messages.parsed;
    Message& slot = messages.ring[messages.total % KEPT_MESSAGES];
    slot.severity = severity;
    slot.segment = segment;
    std::snprintf(slot.text, sizeof slot.text, "%s", text);
    ++messages.total;
    if (severity == JBIG2_SEVERITY_FATAL) {
        messages.fatal = slot;
        messages.fatal_seen = true;
    }
}

// The message that tells why jbig2dec stopped: of the warnings and fatal
// messages at the end of the ring that belong to one failure (one segment,
// or none named), the first; a fatal one seen earlier where the ring holds
// none. Null when jbig2dec said nothing of weight.
const Message* cause_of(const Messages& messages)
{
    const Message* cause = nullptr;
    uint32_t segment = NO_SEGMENT;
    int kept = messages.total < KEPT_MESSAGES ? messages.total : KEPT_MESSAGES;
    for (int i = 0; i < kept; ++i) {
        const Message& m = messages.ring[(messages.total - 1 - i) % KEPT_MESSAGES];
        if (m.severity < JBIG2_SEVERITY_WARNING) {
            if (cause != nullptr)
                break;
            continue;
        }
        if (cause != nullptr && m.segment != NO_SEGMENT && segment != NO_SEGMENT &&
            m.segment != segment)
            break;
        if (m.segment != NO_SEGMENT)
            segment = m.segment;
        cause = &m;
    }
    if (cause == nullptr && messages.fatal_seen)
        cause = &messages.fatal;
    return cause;
}

// "jbig2dec: MESSAGE" into `out`, or `fallback` when there is none.
void reason_of(const Messages& messages, const char* fallback, char (&out)[GENERAL_REASON_CAPACITY])
{
    const Message* cause = cause_of(messages);
    if (cause == nullptr)
        std::snprintf(out, sizeof out, "%s", fallback);
    else if (cause->segment != NO_SEGMENT)
        std::snprintf(out, sizeof out, "jbig2dec: %s (segment %u)", cause->text, cause->segment);
    else
        std::snprintf(out, sizeof out, "jbig2dec: %s", cause->text);
}

// The bytes of a 1-bit bitmap of `width` x `height`, false past the
// picture limit.
bool bitmap_bytes(long long width, long long height, uint64_t& bytes)
{
    if (width <= 0 || height <= 0)
        return false;
    uint64_t row = (static_cast<uint64_t>(width) + 7) / 8;
    if (static_cast<uint64_t>(height) > (GENERAL_MAX_PICTURE_BYTES - 1) / row)
        return false;
    bytes = row * static_cast<uint64_t>(height);
    return true;
}

// A page of jbig2dec's and its owner context, released on every exit.
struct Decoder {
    CountingAllocator allocator;
    Messages global_messages;
    Messages messages;
    Jbig2GlobalCtx* globals = nullptr;
    Jbig2Ctx* context = nullptr;
    Jbig2Image* page = nullptr;
    ~Decoder()
    {
        if (page != nullptr)
            jbig2_release_page(context, page);
        if (context != nullptr)
            jbig2_ctx_free(context);
        if (globals != nullptr)
            jbig2_global_ctx_free(globals);
    }
};

// Copies `page` (jbig2dec's, 1 black) into `picture` as `height` rows
// (those past the page's filled with its default pixel), inverted unless
// `black_is_one`, the padding bits zero.
int copy_page(const Jbig2Image& page, uint64_t height, bool default_black, bool black_is_one,
              GeneralPicture& picture, GeneralError& error)
{
    uint64_t total = 0;
    if (!bitmap_bytes(page.width, static_cast<long long>(height), total))
        return general_set_error(error, GENERAL_IMAGE_TOO_LARGE,
                                 "the decoded image would be 2 GiB or larger");
    uint64_t row = (static_cast<uint64_t>(page.width) + 7) / 8;
    if (row > page.stride)
        return general_set_error(error, GENERAL_IMAGE_DATA, "jbig2dec's page rows are too short");
    picture.bytes = static_cast<unsigned char*>(heap_alloc(total));
    if (picture.bytes == nullptr)
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    unsigned tail = page.width % 8;
    unsigned char tail_mask =
        static_cast<unsigned char>(tail == 0 ? 0xFFu : (0xFFu << (8 - tail)) & 0xFFu);
    unsigned char flip = black_is_one ? 0x00 : 0xFF;
    unsigned char fill = static_cast<unsigned char>((default_black ? 0xFF : 0x00) ^ flip);
    for (uint64_t y = 0; y < height; ++y) {
        unsigned char* out = picture.bytes + y * row;
        if (y < page.height) {
            const unsigned char* in = page.data + y * page.stride;
            for (uint64_t i = 0; i < row; ++i)
                out[i] = static_cast<unsigned char>(in[i] ^ flip);
        } else {
            std::memset(out, fill, row);
        }
        out[row - 1] &= tail_mask;
    }
    picture.form = GENERAL_PICTURE_SAMPLES;
    picture.size = total;
    picture.width = page.width;
    picture.height = static_cast<long long>(height);
    picture.channels = 1;
    picture.depth = 1;
    picture.row_bytes = row;
    picture.rows_decoded = static_cast<long long>(height);
    return GENERAL_OK;
}

}  // namespace

int jbig2_next_segment(Jbig2Walk& walk, Jbig2SegmentHeader& header)
{
    header = Jbig2SegmentHeader();
    if (walk.at == nullptr || walk.at >= walk.end)
        return 0;
    size_t left = static_cast<size_t>(walk.end - walk.at);
    if (left < 11)
        return 0;
    const unsigned char* p = walk.at;
    header.number = get32(p);
    if (header.number == 0xFFFFFFFFu)
        return -1;
    unsigned flags = p[4];
    header.type = static_cast<int>(flags & 63);
    uint64_t offset = 0;
    uint64_t count = 0;
    if ((p[5] & 0xE0) == 0xE0) {
        count = get32(p + 5) & 0x1FFFFFFFu;
        offset = 5 + 4 + (count + 1) / 8;
    } else {
        count = p[5] >> 5;
        offset = 6;
    }
    uint64_t number_size = header.number <= 256 ? 1 : header.number <= 65536 ? 2 : 4;
    uint64_t page_size = (flags & 0x40) != 0 ? 4 : 1;
    uint64_t header_size = offset + count * number_size + page_size + 4;
    if (header_size > left)
        return -1;
    header.referred_count = static_cast<uint32_t>(count);
    header.referred = p + offset;
    header.referred_size = static_cast<int>(number_size);
    offset += count * number_size;
    header.page = page_size == 4 ? get32(p + offset) : p[offset];
    offset += page_size;
    uint32_t length = get32(p + offset);
    const unsigned char* data = p + header_size;
    size_t available = left - static_cast<size_t>(header_size);
    header.data = data;
    if (length == JBIG2_UNKNOWN_LENGTH) {
        // An immediate generic region ends after its closing marker (0x00
        // 0x00 for MMR data, 0xFF 0xAC else) and a row count; other kinds,
        // and a region whose marker the data lacks, take what is left, as
        // jbig2dec does when the data ends.
        size_t end = available;
        if (header.type == JBIG2_GENERIC_IMMEDIATE && available >= 18) {
            bool mmr = (data[17] & 1) != 0;
            unsigned char first = mmr ? 0x00 : 0xFF;
            unsigned char second = mmr ? 0x00 : 0xAC;
            for (size_t i = 18; i + 1 < available; ++i) {
                if (data[i] == first && data[i + 1] == second) {
                    if (i + 2 + 4 <= available)
                        end = i + 2 + 4;
                    break;
                }
            }
        }
        header.length = end;
        walk.at = data + end;
        return 1;
    }
    if (length > available) {
        header.length = available;
        header.cut = true;
        walk.at = walk.end;
        return 1;
    }
    header.length = length;
    walk.at = data + length;
    return 1;
}

void jbig2_plan_data(const unsigned char* globals, size_t globals_size,
                     const unsigned char* stream, size_t stream_size, uint64_t image_bitmap,
                     Jbig2Plan& plan)
{
    plan = Jbig2Plan();
    PlanState state;
    state.image_pixels = mul_sat(image_bitmap, 8);
    state.page_allowance = add_sat(mul_sat(image_bitmap, 4), JBIG2_PAGE_SLACK);
    plan.page_allowance = state.page_allowance;
    plan.globals_fed = globals_size;
    bool globals_read = plan_stream(globals, globals_size, false, plan, state);
    bool stream_read = plan_stream(stream, stream_size, true, plan, state);
    plan.readable = globals_read && stream_read;
    uint64_t height = plan.page_height;
    if (plan.page_height == 0xFFFFFFFFu) {
        // A page told by its stripes grows to its lowest region and ends
        // at its last stripe.
        height = plan.stripe_size;
        if (plan.region_bottom > height)
            height = plan.region_bottom;
        if (plan.end_row_seen && static_cast<uint64_t>(plan.last_end_row) + 1 > height)
            height = static_cast<uint64_t>(plan.last_end_row) + 1;
    }
    plan.page_rows = height;
    plan.page_bytes = plan.page_seen ? image_bytes(plan.page_width, height) : 0;
    uint64_t working = JBIG2_FIXED_SLACK;
    working = add_sat(working, data_buffer_bytes(stream_size));
    working = add_sat(working, data_buffer_bytes(globals_size));
    working = add_sat(working, mul_sat(plan.page_bytes, 2));
    working = add_sat(working, state.segments);
    working = add_sat(working, state.kept);
    working = add_sat(working, state.largest_immediate);
    if (state.symbol_dictionary)
        working = add_sat(working, image_bitmap);
    plan.working_bytes = working;
}

uint64_t jbig2_rows_before(const unsigned char* stream, size_t stream_size, uint64_t index,
                           uint64_t page_height)
{
    Jbig2Walk walk;
    walk.at = stream;
    walk.end = stream + stream_size;
    Jbig2SegmentHeader header;
    for (uint64_t i = 0; jbig2_next_segment(walk, header) > 0; ++i) {
        if (i < index || !is_region(header.type))
            continue;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t y = 0;
        if (!region_info(header, width, height, y))
            return 0;
        return y < page_height ? y : page_height;
    }
    return page_height;
}

int jbig2_feed_decode(const Jbig2Input& input, GeneralPicture& picture, GeneralError& error)
{
    picture = GeneralPicture();
    uint64_t image_bitmap = 0;
    if (!bitmap_bytes(input.image_width, input.image_height, image_bitmap))
        image_bitmap = 0;
    Jbig2Plan plan;
    jbig2_plan_data(input.globals, input.globals_size, input.stream, input.stream_size,
                    image_bitmap, plan);
    char reason[GENERAL_REASON_CAPACITY];
    // The page itself may be larger than the image says, but not without
    // bound.
    if (plan.page_seen && plan.page_bytes > plan.page_allowance) {
        std::snprintf(reason, sizeof reason,
                      "the JBIG2 page of %u x %llu is far larger than the image of %lld x %lld",
                      plan.page_width, static_cast<unsigned long long>(plan.page_rows),
                      input.image_width, input.image_height);
        return general_set_error(error, GENERAL_IMAGE_DATA, reason);
    }
    uint64_t limit = plan.working_bytes;
    if (!plan.readable)
        limit = add_sat(limit, plan.page_allowance);  // what the walk could not read
    if (limit >= input.most_working) {
        std::snprintf(reason, sizeof reason,
                      "the JBIG2 data declares %llu MiB or more of working memory (%llu MiB)",
                      static_cast<unsigned long long>(input.most_working >> 20),
                      static_cast<unsigned long long>(limit >> 20));
        return general_set_error(error, GENERAL_IMAGE_DATA, reason);
    }

    Decoder decoder;
    decoder.allocator.base.alloc = alloc_block;
    decoder.allocator.base.free = free_block;
    decoder.allocator.base.realloc = realloc_block;
    decoder.allocator.limit = limit;
    if (input.globals != nullptr && input.globals_size > 0) {
        Jbig2Ctx* global_context = jbig2_ctx_new(&decoder.allocator.base, JBIG2_OPTIONS_EMBEDDED,
                                                 nullptr, keep_message, &decoder.global_messages);
        if (global_context != nullptr) {
            // A dictionary the globals cannot give is told by the region
            // that refers to it.
            jbig2_data_in(global_context, input.globals, plan.globals_fed);
            decoder.globals = jbig2_make_global_ctx(global_context);
        }
    }
    decoder.context = jbig2_ctx_new(&decoder.allocator.base, JBIG2_OPTIONS_EMBEDDED,
                                    decoder.globals, keep_message, &decoder.messages);
    if (decoder.context == nullptr) {
        reason_of(decoder.messages, "jbig2dec could not start", reason);
        return general_set_error(error, GENERAL_NO_MEMORY, reason);
    }
    int fed = 0;
    size_t feeding = plan.overdeclared ? plan.overdeclared_offset : input.stream_size;
    const unsigned char* fed_bytes = input.stream;
    Block patched;
    if (plan.page_seen && plan.page_height == 0xFFFFFFFFu && plan.page_rows > 0 &&
        plan.page_rows < 0xFFFFFFFFu && plan.page_height_offset + 4 <= feeding) {
        // The height the page comes to, so that jbig2dec holds it at once
        // instead of growing it by a copy for each region that reaches
        // further down.
        patched = Block(heap_alloc(feeding), feeding);
        if (patched.empty())
            return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
        std::memcpy(patched.data, input.stream, feeding);
        unsigned char* at = patched.data + plan.page_height_offset;
        const uint64_t rows = plan.page_rows;
        at[0] = static_cast<unsigned char>(rows >> 24);
        at[1] = static_cast<unsigned char>(rows >> 16);
        at[2] = static_cast<unsigned char>(rows >> 8);
        at[3] = static_cast<unsigned char>(rows);
        fed_bytes = patched.data;
    }
    if (feeding > 0)
        fed = jbig2_data_in(decoder.context, fed_bytes, feeding);
    // The segment jbig2dec stopped at: the last it began to parse.
    uint64_t stopped_at = decoder.messages.parsed > 0 ? decoder.messages.parsed - 1 : 0;
    char stop_reason[GENERAL_REASON_CAPACITY];
    reason_of(decoder.messages, "jbig2dec stopped", stop_reason);
    jbig2_complete_page(decoder.context);
    decoder.page = jbig2_page_out(decoder.context);
    if (decoder.page == nullptr || decoder.page->width == 0 || decoder.page->height == 0) {
        if (fed < 0)
            return general_set_error(error, GENERAL_IMAGE_DATA, stop_reason);
        reason_of(decoder.messages, "the JBIG2 data holds no page", reason);
        return general_set_error(error, GENERAL_IMAGE_DATA, reason);
    }
    uint64_t height = decoder.page->height;
    if (plan.page_seen && plan.page_height == 0xFFFFFFFFu && plan.end_row_seen)
        height = static_cast<uint64_t>(plan.last_end_row) + 1;
    int result = copy_page(*decoder.page, height, plan.default_black, input.black_is_one,
                           picture, error);
    if (result != GENERAL_OK)
        return result;

    // Rows lost to a segment jbig2dec stopped at, that the data cuts, or
    // that refers to a segment the data lacks: the fewest rows kept.
    uint64_t whole = height;
    if (fed < 0 && decoder.messages.parsed > 0)
        whole = jbig2_rows_before(input.stream, input.stream_size, stopped_at, height);
    if (plan.cut) {
        uint64_t before = jbig2_rows_before(input.stream, input.stream_size, plan.cut_index, height);
        if (before < whole) {
            whole = before;
            std::snprintf(stop_reason, sizeof stop_reason,
                          "the JBIG2 data ends inside segment %u", plan.cut_segment);
        }
    }
    if (plan.overdeclared) {
        uint64_t before =
            jbig2_rows_before(input.stream, input.stream_size, plan.overdeclared_index, height);
        if (before < whole) {
            whole = before;
            std::snprintf(stop_reason, sizeof stop_reason, "JBIG2 segment %u declares %s",
                          plan.overdeclared_segment, plan.overdeclared_what);
        }
    }
    if (plan.lacks_segment) {
        uint64_t before =
            jbig2_rows_before(input.stream, input.stream_size, plan.lacking_index, height);
        if (before < whole) {
            whole = before;
            std::snprintf(stop_reason, sizeof stop_reason,
                          "JBIG2 segment %u refers to segment %u, which neither the data nor "
                          "its globals hold",
                          plan.lacking_region, plan.lacked);
        }
    }
    if (whole >= height)
        return GENERAL_OK;
    if (whole == 0) {
        heap_free(picture.bytes);
        picture = GeneralPicture();
        return general_set_error(error, GENERAL_IMAGE_DATA, stop_reason);
    }
    picture.rows_decoded = static_cast<long long>(whole);
    // Cut at the reason's capacity by general_set_error.
    char partial[2 * GENERAL_REASON_CAPACITY];
    std::snprintf(partial, sizeof partial, "%llu of %llu rows decoded: %s",
                  static_cast<unsigned long long>(whole), static_cast<unsigned long long>(height),
                  stop_reason);
    return general_set_error(error, GENERAL_IMAGE_PARTIAL, partial);
}
