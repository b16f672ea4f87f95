// The general reader's serving loop (reader_serve.h): the same on every
// system, over the routines of the system's own file that hand the
// document's bytes over and end the child.
#include "general/reader_serve.h"
#include "general/general_reader.h"
#include "general/general_wire.h"
#include "general/reader_process.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// ---- Test hooks --------------------------------------------------------------------

struct Hooks {
    // Negative means off, because 0 is a real setting: it ends the child at its very first image
    // request.
    long die_after = -1;
    bool spin = false;
    bool overflow = false;
    bool sleep = false;
    bool try_open = false;
    bool try_socket = false;
    bool try_signal = false;
    bool fault = false;
};

// Splits the text at spaces and matches whole words, the length being checked before the letters,
// so a longer word that starts with "spin" does not set spin. Unknown words are skipped, and null
// gives every hook off. For example, "die-after=2 spin" gives die_after 2 and spin true.
Hooks read_hooks(const char* text)
{
    Hooks hooks;
    if (text == nullptr)
        return hooks;
    const char* at = text;
    while (*at != '\0') {
        while (*at == ' ')
            ++at;
        const char* end = at;
        while (*end != '\0' && *end != ' ')
            ++end;
        // Trailing spaces leave a word of length 0 here, which matches nothing and ends the outer
        // loop.
        std::size_t length = static_cast<std::size_t>(end - at);
        // The length must exceed 10, so "die-after=" with nothing behind it is ignored. strtol
        // stops at the space after the digits; a value without digits reads as 0.
        if (length > 10 && std::strncmp(at, "die-after=", 10) == 0)
            hooks.die_after = std::strtol(at + 10, nullptr, 10);
        else if (length == 4 && std::strncmp(at, "spin", 4) == 0)
            hooks.spin = true;
        else if (length == 5 && std::strncmp(at, "sleep", 5) == 0)
            hooks.sleep = true;
        else if (length == 8 && std::strncmp(at, "overflow", 8) == 0)
            hooks.overflow = true;
        else if (length == 4 && std::strncmp(at, "open", 4) == 0)
            hooks.try_open = true;
        else if (length == 6 && std::strncmp(at, "socket", 6) == 0)
            hooks.try_socket = true;
        else if (length == 6 && std::strncmp(at, "signal", 6) == 0)
            hooks.try_signal = true;
        else if (length == 5 && std::strncmp(at, "fault", 5) == 0)
            hooks.fault = true;
        at = end;
    }
    return hooks;
}

// Recurses until the stack overflows (the overflow hook), as a parser
// without a depth limit would on nesting deep enough.
int overflow_stack(volatile int depth)
{
    // A volatile 4096-byte array makes each call take real stack.
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    // Far past any stack: the fault comes first.
    if (depth > 1000000000)
        return frame[0];
    // Reading the frame after the inner call keeps it in use until then, so the recursion cannot
    // be turned into a loop.
    return depth + overflow_stack(depth + 1) + frame[0];
}

// ---- Serving ---------------------------------------------------------------------

// An image's span, as general_image_span answers it.
struct ImageSpan {
    bool found = false;
    std::size_t offset = 0;
    std::size_t length = 0;
};

// What lasts from one request to the next. The document is opened from the view in bytes, so it
// must be closed before that view is unmapped.
struct Served {
    int channel = -1;
    GeneralDocument* document = nullptr;
    void* bytes = nullptr;
    std::size_t size = 0;
    Hooks hooks;
    // Images handed back over the child's whole life: spans found, fetches and conversions that
    // succeeded. Opening another document does not reset it.
    long images = 0;
};

// A block or record of the child's own that cannot be had is the memory
// limit; a code GENERAL_NO_MEMORY answered by the reader means the same.
void answer(WireOut& out, int code, int channel)
{
    // Checked before sending, so the program gets no frame for this request, only the exit status.
    if (code == GENERAL_NO_MEMORY || out.failed)
        std::_Exit(READER_EXIT_MEMORY);
    // With the channel gone nobody is left to answer, so the child ends with plain status 0.
    if (wire_send(out, channel) != WIRE_OK)
        std::_Exit(0);
}

// The hook that kills the child at its image request after the first K it
// handed back.
void image_request(const Served& served)
{
    // With die-after=2 the requests made while images is 0 or 1 pass, and the next one after the
    // second success kills the child.
    if (served.hooks.die_after >= 0 && served.images >= served.hooks.die_after)
        reader_die();
}

void serve_open(Served& served, WireIn& in, WireOut& out)
{
    char password[GENERAL_REASON_CAPACITY];
    char name[4096];
    std::size_t size = 0;
    wire_text(in, password, sizeof password);
    wire_text(in, name, sizeof name);
    wire_field(in, size);
    // The request must be decoded whole and end exactly here before anything acts on it.
    if (wire_end(in) != WIRE_OK)
        std::_Exit(0);
    // Taken before the hooks act, so they run with the document already handed over. A -1 is not
    // handled here: it skips the mapping below and leaves the prepared error standing.
    long long bytes = reader_receive_document(served.channel);
    // The volatile counter keeps the endless loop from being optimised away. This hook burns
    // processor time, while the sleep hook below stays silent and idle, which is what a watching
    // reader of the channel counts as stalled.
    if (served.hooks.spin)
        for (volatile unsigned long turn = 0;; turn = turn + 1) {
        }
    while (served.hooks.sleep)
        std::this_thread::sleep_for(std::chrono::hours(1));
    if (served.hooks.overflow)
        static_cast<void>(overflow_stack(0));
    if (served.hooks.fault) {
        // Volatile on both the pointer and its target keeps the compiler from dropping the write
        // through null.
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
    }
    // Unlike the hooks above, this one lets the open go on if the call returns.
    if (served.hooks.try_open || served.hooks.try_socket || served.hooks.try_signal)
        reader_try_forbidden(served.hooks.try_open, served.hooks.try_socket,
                             served.hooks.try_signal);
    GeneralError error;
    // Set in advance for two failures: no document received and bytes that cannot be mapped.
    // Reaching general_open_memory replaces the code.
    int code = GENERAL_FILE_UNREADABLE;
    std::snprintf(error.reason, sizeof error.reason, "%s", "the file's bytes cannot be read");
    error.code = code;
    // The previous document goes first, then its view, even if the new open fails afterwards; this
    // keeps at most one open.
    general_close(served.document);
    served.document = nullptr;
    if (served.bytes != nullptr)
        reader_unmap_document(served.bytes, served.size);
    served.bytes = nullptr;
    if (bytes >= 0) {
        void* mapped = nullptr;
        // The call lets go of the received bytes whether it succeeds or not, so a failure needs no
        // clean-up here.
        if (reader_map_document(bytes, size, mapped)) {
            served.bytes = mapped;
            served.size = size;
            static const unsigned char none = 0;
            // The view of 0 bytes is null, so the address of a static byte stands in for it with
            // size 0. An empty password or name is passed as null, meaning none.
            code = general_open_memory(size > 0 ? static_cast<unsigned char*>(mapped) : &none,
                                       size, password[0] != '\0' ? password : nullptr,
                                       served.document, error, name[0] != '\0' ? name : nullptr);
        }
    }
    // Both counts are 0 without a document, so a failed open is answered with the same fields as a
    // successful one.
    int pages = served.document != nullptr ? general_page_count(*served.document) : 0;
    long warnings = served.document != nullptr ? general_warning_count(*served.document) : 0;
    wire_begin(out, WIRE_OPEN);
    wire_field(out, code);
    wire_error(out, error);
    wire_field(out, pages);
    wire_field(out, warnings);
    answer(out, code, served.channel);
}

// The document's warnings after each document request.
void end_document_answer(Served& served, WireOut& out, int code)
{
    // Asked after the request has run, so warnings it raised are counted. Conversions bypass this
    // function, as they use no document.
    long warnings = served.document != nullptr ? general_warning_count(*served.document) : 0;
    wire_field(out, warnings);
    answer(out, code, served.channel);
}

// Each case decodes its fields, checks the request's end, does the work and answers. A malformed
// request ends the child, while a well-formed one that needs a document when none is open gets an
// answer: GENERAL_INTERNAL, or no span found.
void serve(Served& served, WireIn& in, WireOut& out)
{
    GeneralError error;
    int code = GENERAL_OK;
    switch (in.kind) {
    case WIRE_OPEN:
        serve_open(served, in, out);
        return;
    case WIRE_READ_PAGE: {
        int index = 0;
        wire_field(in, index);
        if (wire_end(in) != WIRE_OK)
            std::_Exit(0);
        GeneralPage page;
        code = served.document != nullptr ? general_read_page(*served.document, index, page, error)
                                          : GENERAL_INTERNAL;
        wire_begin(out, WIRE_READ_PAGE);
        wire_field(out, code);
        wire_error(out, error);
        wire_page(out, page);
        // The spans of the page's images, asked now in the order the
        // program asks them, up to the first that is none (the program
        // fetches that image next, which a later span may depend on).
        std::vector<ImageSpan> spans;
        // A page that could not be read asks for no spans, and a count of 0 is sent.
        bool more = code == GENERAL_OK;
        while (more && static_cast<int>(spans.size()) < page.count) {
            ImageSpan span;
            image_request(served);
            span.found = general_image_span(*served.document, page,
                                            static_cast<int>(spans.size()), span.offset,
                                            span.length);
            // Counted inside the loop, so die-after=1 kills the child before the page's second
            // span is asked.
            served.images += span.found ? 1 : 0;
            spans.push_back(span);
            // The failed span is itself sent as the last entry: with four images of which the
            // third has no span, three entries go out and the fourth image is not asked about.
            more = span.found;
        }
        int span_count = static_cast<int>(spans.size());
        wire_field(out, span_count);
        for (ImageSpan& span : spans) {
            wire_field(out, span.found);
            wire_field(out, span.offset);
            wire_field(out, span.length);
        }
        end_document_answer(served, out, code);
        general_free_page(page);
        return;
    }
    case WIRE_FETCH:
    case WIRE_SPAN: {
        GeneralPage page;
        int index = 0;
        wire_page(in, page);
        wire_field(in, index);
        if (wire_end(in) != WIRE_OK)
            std::_Exit(0);
        image_request(served);
        // The two requests carry the same fields, so they share the decoding, and the answer
        // repeats the kind that came in.
        wire_begin(out, in.kind);
        if (in.kind == WIRE_FETCH) {
            GeneralImageData data;
            code = served.document != nullptr
                       ? general_fetch_image(*served.document, page, index, data, error)
                       : GENERAL_INTERNAL;
            wire_field(out, code);
            wire_error(out, error);
            wire_image_data(out, data);
            served.images += code == GENERAL_OK ? 1 : 0;
            end_document_answer(served, out, code);
            general_free_image_data(data);
        } else {
            std::size_t offset = 0;
            std::size_t length = 0;
            bool span = served.document != nullptr &&
                        general_image_span(*served.document, page, index, offset, length);
            wire_field(out, span);
            wire_field(out, offset);
            wire_field(out, length);
            served.images += span ? 1 : 0;
            // A missing span is a normal answer told by the flag, not an error code, so GENERAL_OK
            // is passed.
            end_document_answer(served, out, GENERAL_OK);
        }
        // This page was decoded from the request, not read from the document, and is released on
        // both paths.
        general_free_page(page);
        return;
    }
    case WIRE_OUTLINES: {
        if (wire_end(in) != WIRE_OK)
            std::_Exit(0);
        GeneralOutlines outlines;
        code = served.document != nullptr ? general_read_outlines(*served.document, outlines, error)
                                          : GENERAL_INTERNAL;
        wire_begin(out, WIRE_OUTLINES);
        wire_field(out, code);
        wire_error(out, error);
        wire_outlines(out, outlines);
        end_document_answer(served, out, code);
        general_free_outlines(outlines);
        return;
    }
    case WIRE_CONVERT: {
        GeneralImageData data;
        wire_image_data(in, data);
        if (wire_end(in) != WIRE_OK)
            std::_Exit(0);
        image_request(served);
        GeneralPicture picture;
        // Works on the record from the request alone, so it needs no open document.
        code = general_convert_image(data, picture, error);
        general_free_image_data(data);
        wire_begin(out, WIRE_CONVERT);
        wire_field(out, code);
        wire_error(out, error);
        wire_picture(out, picture);
        served.images += code == GENERAL_OK ? 1 : 0;
        // Sent directly, so this answer has no warnings field at its end.
        answer(out, code, served.channel);
        general_free_picture(picture);
        return;
    }
    default:
        std::_Exit(0);
    }
}

}  // namespace

void reader_serve(int channel, const char* hooks)
{
    Served served;
    served.channel = channel;
    served.hooks = read_hooks(hooks);
    {
        // The inner scope releases the hello's frame before the loop starts.
        WireOut out;
        int version = WIRE_VERSION;
        long long layout = wire_layout();
        wire_begin(out, WIRE_HELLO);
        wire_field(out, version);
        wire_field(out, layout);
        answer(out, GENERAL_OK, channel);
    }
    while (true) {
        // Both frames are new for each request, so only Served carries state from one to the next.
        WireIn in;
        // The program closing the channel is the ordinary way to finish, and ends with status 0
        // just as a broken frame does.
        if (wire_receive(in, channel, WIRE_MAX_FRAME, WIRE_MAX_FRAME) != WIRE_OK)
            std::_Exit(0);
        WireOut out;
        serve(served, in, out);
    }
}
