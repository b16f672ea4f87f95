// The general reader's records on the channel between the program and its
// reader process (general_module.cpp, reader_main.cpp): one routine per
// record of general_reader.h, each field one line, the same routine for both
// directions.
//
// A message is a frame: a 16-byte header (its kind and the payload's byte
// count) and the payload, the fields of the records in order, little-endian
// as the machine holds them (both ends are the same build on the same
// machine). Numbers are 8 bytes; a text is its length and its bytes; a
// block is its length and its bytes.
//
// The program reads what a reader process sends as hostile: a frame
// longer than its kind may be is refused before anything is read, every
// length inside a frame is checked against what is left of the frame and
// against the field's own limit (a text against its capacity, a block
// against the limit the caller sets) before a byte is obtained for it, and
// a count of entries against the bytes the entries need. Blocks are read
// straight into heap blocks of the reading side (platform/heap.h); a block
// that cannot be obtained leaves the frame to be skipped and the reading
// marked short of memory, so that the channel stays in step.
#ifndef VEXLOR_GENERAL_GENERAL_WIRE_H
#define VEXLOR_GENERAL_GENERAL_WIRE_H

#include "general/general_reader.h"

#include <cstddef>
#include <cstdint>

// The kinds of frames. A request and its answer have the same kind.
enum WireKind {
    WIRE_HELLO = 1,      // reader -> program, once: its version and layout
    WIRE_OPEN = 2,       // the document's bytes travel as a descriptor beside it
    WIRE_READ_PAGE = 3,
    WIRE_FETCH = 4,
    WIRE_SPAN = 5,
    WIRE_OUTLINES = 6,
    WIRE_CONVERT = 7,
};

// Raised whenever a record's fields or a frame's layout change.
const int WIRE_VERSION = 2;

// A sum over the sizes of the records both ends hand each other, which the
// reader's hello carries: a reader built from other headers is refused even
// where WIRE_VERSION was not raised.
constexpr long long wire_layout()
{
    return static_cast<long long>(sizeof(GeneralError) + 3 * sizeof(GeneralImage) +
                                  5 * sizeof(GeneralPage) + 7 * sizeof(GeneralImageData) +
                                  11 * sizeof(GeneralPicture) + 13 * sizeof(GeneralOutline));
}

// A frame's payload is refused from this size on (the largest picture and
// its facts).
const uint64_t WIRE_MAX_FRAME = GENERAL_MAX_PICTURE_BYTES + 65536;

// The codes of the wire's routines.
const int WIRE_OK = 0;
const int WIRE_BROKEN = -1;      // the channel ended or failed (the other end is gone)
const int WIRE_MALFORMED = -2;   // a frame or a field breaks its limits
const int WIRE_NO_MEMORY = -3;   // a block cannot be obtained (the frame was skipped)

// A frame being written: its fields in a growing heap block, and large
// blocks referred to where they lie, written after the fields before them.
struct WireOut {
    unsigned char* buffer = nullptr;  // heap block: the header, then fields
    std::size_t used = 0;
    std::size_t capacity = 0;
    // Large blocks: where each goes in the frame (after `at` bytes of the
    // buffer), and where its bytes are.
    static const int MAX_EXTERNAL = 8;
    struct External {
        std::size_t at;
        const unsigned char* data;
        std::size_t size;
    } external[MAX_EXTERNAL] = {};
    int external_count = 0;
    uint64_t payload = 0;   // bytes of the payload so far
    bool failed = false;    // a block could not be obtained
    WireOut() = default;
    WireOut(const WireOut&) = delete;
    WireOut& operator=(const WireOut&) = delete;
    ~WireOut();
};

// How long a watched writer may be silent and idle, by default.
const int WIRE_STALL_SECONDS = 10;

// A frame being read from a descriptor, no further than its payload.
struct WireIn {
    int fd = -1;
    int kind = 0;
    uint64_t left = 0;          // payload bytes not yet taken from the channel
    unsigned char buffer[8192];
    std::size_t at = 0;         // buffered bytes taken
    std::size_t end = 0;        // buffered bytes held
    uint64_t block_limit = 0;   // the largest block a field may hold
    int status = WIRE_OK;       // the first failure met
    // The process that writes the frame, when the reading side watches it
    // (0: none): a writer that sends nothing for `stall_seconds` and takes
    // no CPU time meanwhile has stalled, and the frame is broken.
    int watch_pid = 0;
    int stall_seconds = WIRE_STALL_SECONDS;
    // Where the watched writer keeps its own count of the CPU milliseconds
    // it used (null: none), for a system that cannot tell another process's
    // CPU time (Wine answers 0): the larger count is taken.
    const volatile long long* watch_cpu = nullptr;
};

// Starts a frame of `kind`. Result: WIRE_OK or WIRE_NO_MEMORY.
int wire_begin(WireOut& out, int kind);

// Sends the frame on `fd` (a stream socket: no SIGPIPE when the other end
// is gone). Result: WIRE_OK, WIRE_BROKEN, or WIRE_NO_MEMORY (a field could
// not be held; nothing was sent).
int wire_send(WireOut& out, int fd);

// Reads the next frame's header from `fd` into `in`, refusing a payload
// longer than `limit` bytes; `block_limit` bounds every block of it (and
// in.watch_pid, set before, is kept).
// Result: WIRE_OK, WIRE_BROKEN, WIRE_MALFORMED.
int wire_receive(WireIn& in, int fd, uint64_t limit, uint64_t block_limit);

// Skips what is left of the frame. Result: WIRE_OK or WIRE_BROKEN.
int wire_skip(WireIn& in);

// Ends a frame that must have been read whole: in.status, or
// WIRE_MALFORMED when bytes are left.
int wire_end(WireIn& in);

// ---- Fields: one routine for both directions ------------------------------------------

void wire_field(WireOut& out, long long& value);
void wire_field(WireIn& in, long long& value);
void wire_field(WireOut& out, int& value);
void wire_field(WireIn& in, int& value);
void wire_field(WireOut& out, long& value);
void wire_field(WireIn& in, long& value);
void wire_field(WireOut& out, bool& value);
void wire_field(WireIn& in, bool& value);
void wire_field(WireOut& out, double& value);
void wire_field(WireIn& in, double& value);
void wire_field(WireOut& out, std::size_t& value);
void wire_field(WireIn& in, std::size_t& value);
// A count of the entries of an array of `most` entries: read, one outside
// 0..`most` breaks the frame.
void wire_count(WireOut& out, int& count, int most);
void wire_count(WireIn& in, int& count, int most);
// A zero-terminated text of at most `capacity` - 1 bytes, in place.
void wire_text(WireOut& out, char* text, int capacity);
void wire_text(WireIn& in, char* text, int capacity);
// A heap block of `size` bytes (null with 0 allowed); reading obtains it.
void wire_block(WireOut& out, unsigned char*& block, std::size_t& size);
void wire_block(WireIn& in, unsigned char*& block, std::size_t& size);
// A zero-terminated heap text, or null.
void wire_heap_text(WireOut& out, char*& text);
void wire_heap_text(WireIn& in, char*& text);

// ---- Records ----------------------------------------------------------------------------
// Each reads or writes the whole record; reading fills a record that was
// empty, and leaves whatever blocks it obtained in it (freed by the
// record's general_free_* routine) when a field fails.

void wire_error(WireOut& out, GeneralError& error);
void wire_error(WireIn& in, GeneralError& error);
void wire_image(WireOut& out, GeneralImage& image);
void wire_image(WireIn& in, GeneralImage& image);
void wire_page(WireOut& out, GeneralPage& page);
void wire_page(WireIn& in, GeneralPage& page);
void wire_image_data(WireOut& out, GeneralImageData& data);
void wire_image_data(WireIn& in, GeneralImageData& data);
void wire_picture(WireOut& out, GeneralPicture& picture);
void wire_picture(WireIn& in, GeneralPicture& picture);
void wire_outlines(WireOut& out, GeneralOutlines& outlines);
void wire_outlines(WireIn& in, GeneralOutlines& outlines);

#endif
