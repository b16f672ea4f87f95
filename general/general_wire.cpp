// The general reader's records on the channel (see general_wire.h).
#include "general/general_wire.h"
#include "general/wire_io.h"

#include "platform/heap.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

// Builds a frame in a growing buffer and reads one back, with a shared set of templates walking
// each record's fields in both directions. The overloads for WireOut append and those for WireIn
// take, so the order of lines in a template is the order of bytes in the frame. A writer calls
// wire_begin, then the record routines, then wire_send; a reader calls wire_receive, the same
// record routines, then wire_end. Failures are sticky: `failed` on the writing side and `status`
// on the reading side turn the calls that follow into no-ops, so callers may check once at the
// end.
const std::size_t HEADER_SIZE = 16;
// Blocks from this size on are sent from where they lie, not copied.
const std::size_t EXTERNAL_FROM = 65536;

// Makes room for `more` bytes after `used` by doubling the capacity, starting at 1024. With 1000
// bytes used, a capacity of 1024 and 3000 more asked for, 2048 is still below 4000, so the new
// block has 4096.
bool reserve(WireOut& out, std::size_t more)
{
    if (out.failed)
        return false;
    if (out.used + more <= out.capacity)
        return true;
    std::size_t wanted = out.capacity < 1024 ? 1024 : out.capacity * 2;
    while (wanted < out.used + more)
        wanted *= 2;
    // The new block is obtained before the old one is freed, so on failure the buffer is still
    // valid and is left to the destructor.
    unsigned char* grown = static_cast<unsigned char*>(heap_alloc(wanted));
    if (grown == nullptr) {
        out.failed = true;
        return false;
    }
    if (out.used > 0)
        std::memcpy(grown, out.buffer, out.used);
    heap_free(out.buffer);
    out.buffer = grown;
    out.capacity = wanted;
    return true;
}

// Appends to the buffer, or does nothing once the frame has failed; the gap this leaves is
// harmless because wire_send refuses a failed frame.
void put_bytes(WireOut& out, const void* data, std::size_t size)
{
    if (!reserve(out, size))
        return;
    // An empty block or text may come with a null pointer, which memcpy must not be given even for
    // 0 bytes.
    if (size > 0)
        std::memcpy(out.buffer + out.used, data, size);
    out.used += size;
    // Counted apart from `used`, which includes the header but not the blocks sent from their own
    // place; `payload` is the reverse.
    out.payload += size;
}

void put_u64(WireOut& out, uint64_t value)
{
    put_bytes(out, &value, sizeof value);
}

// Fills the buffer from the channel, no further than the frame.
bool refill(WireIn& in)
{
    // Asking for no more than `left` keeps the next frame's header out of this buffer, where
    // wire_receive would lose it by resetting `at` and `end`. Callers come here with `left` above
    // 0 and the buffer used up, since the read overwrites it from the start.
    std::size_t wanted = in.left < sizeof in.buffer ? static_cast<std::size_t>(in.left)
                                                    : sizeof in.buffer;
    long long got = wire_io_read(in, in.buffer, wanted);
    if (got <= 0)
        return false;
    in.at = 0;
    in.end = static_cast<std::size_t>(got);
    in.left -= static_cast<uint64_t>(got);
    return true;
}

// Takes `size` bytes of the frame into `data` (null: dropped).
bool take(WireIn& in, void* data, std::size_t size)
{
    if (in.status != WIRE_OK)
        return false;
    // The frame's rest is what is buffered plus what is still on the channel. The check comes
    // before any copying, so with 100 bytes buffered and 50 left, a field of 200 is refused with
    // nothing taken.
    if (size > in.end - in.at + in.left) {
        in.status = WIRE_MALFORMED;
        return false;
    }
    unsigned char* to = static_cast<unsigned char*>(data);
    while (size > 0) {
        if (in.at == in.end) {
            // A large remainder goes straight into its place.
            if (to != nullptr && size >= sizeof in.buffer) {
                // The buffer is empty and `size` fits in the rest, so this read cannot run into
                // the next frame. A short read just goes round again: if 15000 of 20000 bytes
                // came, the remaining 5000 are below the buffer's 8192 and go through refill.
                long long got = wire_io_read(in, to, size);
                if (got <= 0) {
                    in.status = WIRE_BROKEN;
                    return false;
                }
                to += got;
                size -= static_cast<std::size_t>(got);
                in.left -= static_cast<uint64_t>(got);
                continue;
            }
            if (!refill(in)) {
                in.status = WIRE_BROKEN;
                return false;
            }
        }
        std::size_t part = in.end - in.at < size ? in.end - in.at : size;
        if (to != nullptr) {
            std::memcpy(to, in.buffer + in.at, part);
            to += part;
        }
        in.at += part;
        size -= part;
    }
    return true;
}

// Gives 0 when the reading had already failed or the frame is too short. A channel that breaks
// inside the number may leave some of its bytes in the value, so callers must look at the status
// before relying on it.
uint64_t get_u64(WireIn& in)
{
    uint64_t value = 0;
    take(in, &value, sizeof value);
    return value;
}

// A count of entries of `entry_size` bytes each that must fit in the
// frame's rest, and in an int.
bool counted(WireIn& in, long long count, std::size_t entry_size)
{
    // After a failed read the count may be 0, which would otherwise pass for an empty list.
    if (in.status != WIRE_OK)
        return false;
    // Dividing the rest, rather than multiplying the count, cannot overflow. With 1000 bytes left
    // and entries of 64, a count of 15 passes and 16 is malformed.
    uint64_t rest = in.end - in.at + in.left;
    if (count < 0 || count > 0x7FFFFFFF || static_cast<uint64_t>(count) > rest / entry_size) {
        in.status = WIRE_MALFORMED;
        return false;
    }
    return true;
}

// Drops the rest of the frame first, then marks the status, so that the next wire_receive starts
// at a header. If the channel breaks while skipping, WIRE_BROKEN stands instead, and an earlier
// failure is kept as it is.
void short_of_memory(WireIn& in)
{
    if (in.status == WIRE_OK) {
        wire_skip(in);
        if (in.status == WIRE_OK)
            in.status = WIRE_NO_MEMORY;
    }
}

// ---- The records' fields, for both directions ----------------------------------------

// The entries of an array field, the most its count may say.
template <class Entry, std::size_t N> constexpr int entries_of(const Entry (&)[N])
{
    // Taken from the array's type, so the limit given to wire_count follows a change of the
    // array's size by itself.
    return static_cast<int>(N);
}

template <class Wire> void error_fields(Wire& wire, GeneralError& error)
{
    wire_field(wire, error.code);
    wire_text(wire, error.reason, GENERAL_REASON_CAPACITY);
}

// An image takes at least 192 bytes: 24 numbers or text lengths of 8 bytes each. The bound of 64
// that wire_page uses for its count must stay at or below this when fields are removed.
template <class Wire> void image_fields(Wire& wire, GeneralImage& image)
{
    wire_field(wire, image.object_number);
    wire_field(wire, image.generation);
    wire_field(wire, image.width);
    wire_field(wire, image.height);
    wire_field(wire, image.bits);
    wire_field(wire, image.image_mask);
    wire_text(wire, image.colour_space, GENERAL_NAME_CAPACITY);
    wire_text(wire, image.base_space, GENERAL_NAME_CAPACITY);
    wire_field(wire, image.family);
    wire_field(wire, image.indexed);
    wire_field(wire, image.components);
    wire_text(wire, image.filters, GENERAL_FILTERS_CAPACITY);
    wire_field(wire, image.kind);
    wire_field(wire, image.x_ppi);
    wire_field(wire, image.y_ppi);
    wire_field(wire, image.mask_kind);
    wire_field(wire, image.mask_width);
    wire_field(wire, image.mask_height);
    wire_field(wire, image.mask_bits);
    wire_field(wire, image.mask_coding);
    wire_field(wire, image.inline_image);
    wire_field(wire, image.inline_number);
    wire_field(wire, image.annotation);
    wire_field(wire, image.drawn);
}

// The page's fields besides its list.
template <class Wire> void page_fields(Wire& wire, GeneralPage& page)
{
    wire_field(wire, page.inline_images);
    wire_field(wire, page.forms_too_deep);
}

// A heap block of `count` records of type T, sent as a block of bytes; a
// block read that holds no whole number of records (or more than a count
// can say) is given its whole records only, which the reader's own checks
// of the records then hold against their limits.
template <class Wire, class T, class Count> void wire_records(Wire& wire, T*& records, Count& count)
{
    unsigned char* bytes = reinterpret_cast<unsigned char*>(records);
    // Meaningful for writing; when reading, wire_block sets the size to 0 before it does anything
    // else.
    std::size_t size = static_cast<std::size_t>(count) * sizeof(T);
    wire_block(wire, bytes, size);
    // The bytes read become the records as they lie, with no constructor run, so T must be a type
    // that can be copied byte by byte.
    records = reinterpret_cast<T*>(bytes);
    std::size_t whole = size / sizeof(T);
    // With records of 8 bytes, a block of 20 gives a count of 2. Where the count becomes 0, the
    // block still hangs on `records` and has to be freed with it.
    count = whole > static_cast<std::size_t>(INT_MAX) ? 0 : static_cast<Count>(whole);
}

// Has eight wire_block fields, counting the two lists of records, which is exactly
// WireOut::MAX_EXTERNAL. All of them can be sent from where they lie when the frame holds one such
// record; a ninth large one would be copied into the buffer.
template <class Wire> void image_data_fields(Wire& wire, GeneralImageData& data)
{
    image_fields(wire, data.facts);
    wire_block(wire, data.data, data.size);
    wire_heap_text(wire, data.filter_text);
    wire_heap_text(wire, data.parms_text);
    wire_block(wire, data.palette, data.palette_size);
    wire_field(wire, data.palette_high);
    // The whole array travels whatever the count says, so the position of later fields does not
    // depend on the count. The other fixed arrays below are sent the same way.
    for (double& number : data.decode)
        wire_field(wire, number);
    wire_count(wire, data.decode_count, entries_of(data.decode));
    wire_field(wire, data.ccitt_k);
    wire_field(wire, data.ccitt_columns);
    wire_field(wire, data.ccitt_rows);
    wire_field(wire, data.ccitt_black_is_1);
    wire_field(wire, data.ccitt_byte_align);
    wire_field(wire, data.ccitt_end_of_line);
    wire_field(wire, data.ccitt_end_of_block);
    wire_field(wire, data.ccitt_damaged_rows);
    wire_block(wire, data.jbig2_globals, data.jbig2_globals_size);
    wire_block(wire, data.mask_data, data.mask_size);
    wire_heap_text(wire, data.mask_filter_text);
    wire_heap_text(wire, data.mask_parms_text);
    for (double& number : data.mask_decode)
        wire_field(wire, number);
    wire_count(wire, data.mask_decode_count, entries_of(data.mask_decode));
    for (double& number : data.matte)
        wire_field(wire, number);
    wire_count(wire, data.matte_count, entries_of(data.matte));
    for (long long& value : data.color_key)
        wire_field(wire, value);
    wire_count(wire, data.color_key_count, entries_of(data.color_key));
    wire_block(wire, data.profile, data.profile_size);
    wire_field(wire, data.profile_state);
    // A colour space of the reader's own conversions, its tint transform's
    // flattened function set.
    wire_field(wire, data.space);
    wire_field(wire, data.space_components);
    wire_field(wire, data.tint_special);
    wire_field(wire, data.alternate_family);
    wire_field(wire, data.alternate_lab);
    for (double& number : data.lab_white)
        wire_field(wire, number);
    for (double& number : data.lab_range)
        wire_field(wire, number);
    wire_records(wire, data.functions, data.function_count);
    wire_records(wire, data.function_numbers, data.function_number_count);
    wire_block(wire, data.function_bytes, data.function_byte_count);
}

template <class Wire> void picture_fields(Wire& wire, GeneralPicture& picture)
{
    wire_field(wire, picture.form);
    wire_field(wire, picture.width);
    wire_field(wire, picture.height);
    wire_field(wire, picture.channels);
    wire_field(wire, picture.depth);
    wire_field(wire, picture.row_bytes);
    wire_field(wire, picture.from_cmyk);
    wire_field(wire, picture.rows_decoded);
    wire_block(wire, picture.bytes, picture.size);
    wire_block(wire, picture.alpha, picture.alpha_size);
    wire_field(wire, picture.mask_kind);
    wire_field(wire, picture.mask_unread);
    wire_block(wire, picture.profile, picture.profile_size);
    wire_field(wire, picture.profile_state);
}

// The title's length, the depth and the page index make at least 24 bytes, the bound wire_outlines
// uses for its count.
template <class Wire> void outline_fields(Wire& wire, GeneralOutline& outline)
{
    // The record keeps an int while wire_block needs a std::size_t, so the size goes through a
    // local and is stored back after the call.
    std::size_t size = static_cast<std::size_t>(outline.title_size);
    wire_block(wire, outline.title, size);
    outline.title_size = size <= 0x7FFFFFFF ? static_cast<int>(size) : 0;
    wire_field(wire, outline.depth);
    wire_field(wire, outline.page_index);
}

}  // namespace

// Frees the field buffer alone; the blocks listed in `external` still belong to the records they
// came from.
WireOut::~WireOut()
{
    heap_free(buffer);
}

// Must come before the first field, as fields are appended behind the header's 16 bytes. The
// buffer and its capacity are kept from the last frame, so one WireOut can send several frames
// without obtaining memory each time.
int wire_begin(WireOut& out, int kind)
{
    out.used = 0;
    out.payload = 0;
    out.external_count = 0;
    out.failed = false;
    if (!reserve(out, HEADER_SIZE))
        return WIRE_NO_MEMORY;
    // The second number is the payload's size, unknown until the fields are in; wire_send fills it
    // in.
    uint64_t header[2] = {static_cast<uint64_t>(kind), 0};
    std::memcpy(out.buffer, header, HEADER_SIZE);
    out.used = HEADER_SIZE;
    return WIRE_OK;
}

int wire_send(WireOut& out, int fd)
{
    if (out.failed || out.buffer == nullptr)
        return WIRE_NO_MEMORY;
    // The size goes into bytes 8 to 15, behind the 8-byte kind.
    std::memcpy(out.buffer + 8, &out.payload, sizeof out.payload);
    std::size_t from = 0;
    // Sends buffer and blocks in turn. If a block of 100000 bytes was noted at 24 and the buffer
    // holds 40, what goes out is 24 bytes of buffer, the block, then the last 16 bytes. The
    // offsets rise because blocks are noted in the order of their fields.
    for (int i = 0; i < out.external_count; ++i) {
        const WireOut::External& block = out.external[i];
        if (!wire_io_send(fd, out.buffer + from, block.at - from) ||
            !wire_io_send(fd, block.data, block.size))
            return WIRE_BROKEN;
        from = block.at;
    }
    return wire_io_send(fd, out.buffer + from, out.used - from) ? WIRE_OK : WIRE_BROKEN;
}

int wire_receive(WireIn& in, int fd, uint64_t limit, uint64_t block_limit)
{
    in.fd = fd;
    in.at = 0;
    in.end = 0;
    in.status = WIRE_OK;
    in.block_limit = block_limit;
    // The header is read as if it were a small frame of 16 bytes, so refill takes nothing of the
    // payload before its size has been checked.
    in.left = HEADER_SIZE;
    uint64_t header[2] = {0, 0};
    if (!take(in, header, sizeof header))
        return in.status = WIRE_BROKEN;
    // On refusal `left` stays 0 and the payload remains on the channel, so what follows there is
    // no longer at a header.
    if (header[0] < WIRE_HELLO || header[0] > WIRE_CONVERT || header[1] > limit)
        return in.status = WIRE_MALFORMED;
    in.kind = static_cast<int>(header[0]);
    in.left = header[1];
    return WIRE_OK;
}

// Neither looks at the status nor changes it on success, which lets short_of_memory skip first and
// set its own code afterwards.
int wire_skip(WireIn& in)
{
    in.at = in.end;
    while (in.left > 0) {
        if (!refill(in)) {
            in.status = WIRE_BROKEN;
            return WIRE_BROKEN;
        }
        in.at = in.end;
    }
    return WIRE_OK;
}

int wire_end(WireIn& in)
{
    // Bytes left over mean that the sender wrote more fields than were read. They are not skipped
    // here.
    if (in.status == WIRE_OK && (in.left > 0 || in.at != in.end))
        in.status = WIRE_MALFORMED;
    return in.status;
}

void wire_field(WireOut& out, long long& value)
{
    put_u64(out, static_cast<uint64_t>(value));
}

void wire_field(WireIn& in, long long& value)
{
    value = static_cast<long long>(get_u64(in));
}

void wire_field(WireOut& out, int& value)
{
    // Widened with its sign, so -1 travels as the same eight bytes as a long long of -1.
    put_u64(out, static_cast<uint64_t>(static_cast<long long>(value)));
}

void wire_field(WireIn& in, int& value)
{
    long long held = static_cast<long long>(get_u64(in));
    // The lower bound is -2147483648. A value of 2147483648 breaks the frame and reads as 0, but
    // an earlier failure is not overwritten.
    if (held < -0x7FFFFFFFLL - 1 || held > 0x7FFFFFFF) {
        if (in.status == WIRE_OK)
            in.status = WIRE_MALFORMED;
        held = 0;
    }
    value = static_cast<int>(held);
}

void wire_field(WireOut& out, long& value)
{
    put_u64(out, static_cast<uint64_t>(value));
}

void wire_field(WireIn& in, long& value)
{
    value = static_cast<long>(get_u64(in));
}

void wire_field(WireOut& out, bool& value)
{
    put_u64(out, value ? 1 : 0);
}

void wire_field(WireIn& in, bool& value)
{
    value = get_u64(in) != 0;
}

void wire_field(WireOut& out, double& value)
{
    put_bytes(out, &value, sizeof value);
}

void wire_field(WireIn& in, double& value)
{
    // take leaves the value untouched when the reading has already failed, so it is given a
    // defined one first.
    value = 0;
    take(in, &value, sizeof value);
}

void wire_field(WireOut& out, std::size_t& value)
{
    put_u64(out, value);
}

void wire_field(WireIn& in, std::size_t& value)
{
    uint64_t held = get_u64(in);
    value = held <= SIZE_MAX ? static_cast<std::size_t>(held) : 0;
}

// The limit matters to the reading side; it is accepted here so that the templates can make one
// call for both directions.
void wire_count(WireOut& out, int& count, int)
{
    wire_field(out, count);
}

void wire_count(WireIn& in, int& count, int most)
{
    wire_field(in, count);
    // For an array of 4, a count of 5 breaks the frame and becomes 0, so a loop up to the count
    // stays inside the array.
    if (count < 0 || count > most) {
        if (in.status == WIRE_OK)
            in.status = WIRE_MALFORMED;
        count = 0;
    }
}

void wire_text(WireOut& out, char* text, int capacity)
{
    // The search stops at `capacity` - 1, so a text without a terminator is cut to the longest
    // length the reader accepts.
    std::size_t length = strnlen(text, static_cast<std::size_t>(capacity - 1));
    put_u64(out, length);
    put_bytes(out, text, length);
}

void wire_text(WireIn& in, char* text, int capacity)
{
    uint64_t length = get_u64(in);
    // Emptied before the checks, so each early return leaves a terminated text.
    text[0] = '\0';
    if (in.status != WIRE_OK)
        return;
    // A length equal to the capacity is refused too, as the zero needs a byte: with a capacity of
    // 8, 7 passes and 8 does not.
    if (length >= static_cast<uint64_t>(capacity)) {
        in.status = WIRE_MALFORMED;
        return;
    }
    if (take(in, text, static_cast<std::size_t>(length)))
        text[length] = '\0';
    else
        text[0] = '\0';
}

void wire_block(WireOut& out, unsigned char*& block, std::size_t& size)
{
    std::size_t length = block != nullptr ? size : 0;
    put_u64(out, length);
    // Only the pointer is noted, so the record must stay alive and unchanged until wire_send is
    // done. `used` already covers the length just written, which puts the block right behind it.
    // Once the list is full, large blocks are copied like small ones.
    if (length >= EXTERNAL_FROM && out.external_count < WireOut::MAX_EXTERNAL) {
        out.external[out.external_count++] = {out.used, block, length};
        out.payload += length;
        return;
    }
    put_bytes(out, block, length);
}

void wire_block(WireIn& in, unsigned char*& block, std::size_t& size)
{
    // The old pointer is overwritten, not freed, so the record must come in empty. The block is
    // handed over only after it was read whole; until then the caller sees null and 0.
    block = nullptr;
    size = 0;
    uint64_t length = get_u64(in);
    if (in.status != WIRE_OK || length == 0)
        return;
    // Checked before memory is obtained, so a false length cannot ask for more than the frame
    // still holds.
    if (length > in.block_limit || length > in.end - in.at + in.left) {
        in.status = WIRE_MALFORMED;
        return;
    }
    unsigned char* held = static_cast<unsigned char*>(heap_alloc(static_cast<std::size_t>(length)));
    if (held == nullptr) {
        short_of_memory(in);
        return;
    }
    if (!take(in, held, static_cast<std::size_t>(length))) {
        heap_free(held);
        return;
    }
    block = held;
    size = static_cast<std::size_t>(length);
}

void wire_heap_text(WireOut& out, char*& text)
{
    // 0 for none, else the length and one.
    std::size_t length = text != nullptr ? std::strlen(text) : 0;
    // Keeps null apart from an empty text: null is sent as 0, an empty text as 1, and "abc" as 4
    // followed by its three bytes.
    put_u64(out, text != nullptr ? length + 1 : 0);
    put_bytes(out, text, length);
}

void wire_heap_text(WireIn& in, char*& text)
{
    text = nullptr;
    uint64_t marked = get_u64(in);
    if (in.status != WIRE_OK || marked == 0)
        return;
    uint64_t length = marked - 1;
    if (length > in.block_limit || length > in.end - in.at + in.left) {
        in.status = WIRE_MALFORMED;
        return;
    }
    // One byte more than was sent, for the zero that does not travel.
    char* held = static_cast<char*>(heap_alloc(static_cast<std::size_t>(length) + 1));
    if (held == nullptr) {
        short_of_memory(in);
        return;
    }
    if (!take(in, held, static_cast<std::size_t>(length))) {
        heap_free(held);
        return;
    }
    // A text ends at its first zero, as the reader's own texts do.
    held[length] = '\0';
    text = held;
}

// ---- Records ----------------------------------------------------------------------------

void wire_error(WireOut& out, GeneralError& error)
{
    // The field templates are local to this file; the pairs of overloads from here on are how
    // other code reaches them.
    error_fields(out, error);
}

void wire_error(WireIn& in, GeneralError& error)
{
    error_fields(in, error);
}

void wire_image(WireOut& out, GeneralImage& image)
{
    image_fields(out, image);
}

void wire_image(WireIn& in, GeneralImage& image)
{
    image_fields(in, image);
}

void wire_page(WireOut& out, GeneralPage& page)
{
    // Without a list the count goes out as 0 whatever the record says, so the loop below does not
    // touch a null pointer.
    long long count = page.images != nullptr ? page.count : 0;
    wire_field(out, count);
    for (int i = 0; i < count; ++i)
        image_fields(out, page.images[i]);
    page_fields(out, page);
}

void wire_page(WireIn& in, GeneralPage& page)
{
    long long count = 0;
    wire_field(in, count);
    // Every image takes more than 64 bytes of the frame.
    if (!counted(in, count, 64))
        return;
    if (count > 0) {
        void* block = heap_alloc(sizeof(GeneralImage) * static_cast<std::size_t>(count));
        if (block == nullptr) {
            short_of_memory(in);
            return;
        }
        // The block is hung on the page before any field is read, so a failure later on leaves it
        // where the page's own freeing routine finds it.
        page.images = static_cast<GeneralImage*>(block);
        for (long long i = 0; i < count; ++i)
            new (&page.images[i]) GeneralImage();
        // Set after all images are constructed, so the count covers no raw memory. Reading stops
        // at the first failure, and the images after it keep their defaults.
        page.count = static_cast<int>(count);
        for (int i = 0; i < page.count && in.status == WIRE_OK; ++i)
            image_fields(in, page.images[i]);
    }
    page_fields(in, page);
}

void wire_image_data(WireOut& out, GeneralImageData& data)
{
    image_data_fields(out, data);
}

void wire_image_data(WireIn& in, GeneralImageData& data)
{
    image_data_fields(in, data);
}

void wire_picture(WireOut& out, GeneralPicture& picture)
{
    picture_fields(out, picture);
}

void wire_picture(WireIn& in, GeneralPicture& picture)
{
    picture_fields(in, picture);
}

void wire_outlines(WireOut& out, GeneralOutlines& outlines)
{
    long long count = outlines.entries != nullptr ? outlines.count : 0;
    wire_field(out, count);
    for (int i = 0; i < count; ++i)
        outline_fields(out, outlines.entries[i]);
}

void wire_outlines(WireIn& in, GeneralOutlines& outlines)
{
    long long count = 0;
    wire_field(in, count);
    // Every entry takes at least 24 bytes of the frame.
    if (!counted(in, count, 24) || count == 0)
        return;
    void* block = heap_alloc_zeroed(sizeof(GeneralOutline) * static_cast<std::size_t>(count));
    if (block == nullptr) {
        short_of_memory(in);
        return;
    }
    // As in wire_page, the list belongs to the record from here on. All entries are constructed
    // before the first is read, so a failure at the third of ten leaves the later ones with their
    // defaults.
    outlines.entries = static_cast<GeneralOutline*>(block);
    outlines.count = static_cast<int>(count);
    for (int i = 0; i < outlines.count; ++i)
        new (&outlines.entries[i]) GeneralOutline();
    for (int i = 0; i < outlines.count && in.status == WIRE_OK; ++i)
        outline_fields(in, outlines.entries[i]);
}
