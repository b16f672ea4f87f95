// The program's side of the general reader: the routines of
// general_reader.h that need libqpdf, each a request to a reader process
// (vexlor-reader, see reader_process.h), which parses and decodes under its
// limits and sandbox and hands the records back over its channel
// (general_wire.h). The program keeps every name and writes every file.
// How a system starts, limits and ends a child is reader_children.h's; the
// requests, the pool and the checks of every answer are here.
//
// The reader's program is looked for once per process (see
// general_module_ready), and started once then, to be sure it runs: the
// answer, its path or the reason why there is none, is kept for every later
// call. Children:
//   - a document has a child of its own, from its open to its close: the
//     file's bytes go to it as a copy it cannot change, or the pages of a
//     large file the program holds as a snapshot, which the child is killed
//     before they may change (reader_send_bytes; the document then goes on
//     in a new child from a copy of the program's bytes: open_again), and
//     it dies with the document;
//   - conversions, which the page loop's workers ask for several at once,
//     are served by a pool of children, one request at a time each: a
//     worker takes an idle child (or starts one), and gives it back after
//     its answer. A conversion child holds nothing of a document.
// Before each request the program sets the child's limits: its address
// space (a budget from the machine's memory, never below what the request
// needs) and its CPU time (the time it used so far and a budget). A child
// that dies fails its document (every later request of it answers the
// same) or its conversion with GENERAL_READER_STOPPED and a reason that
// says how it ended.
#include "general/general_reader.h"
#include "general/general_wire.h"
#include "general/reader_children.h"
#include "general/reader_process.h"

#include "platform/heap.h"
#include "platform/platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Longest path looked at, terminator included.
const int PATH_CAPACITY = PLATFORM_MAX_PATH_BYTES + 1;

// ---- Limits -----------------------------------------------------------------------------

// The address space every child may take besides what a request needs: the
// reader's program and its libraries, libqpdf's objects.
const unsigned long long BASE_ADDRESS_SPACE = 512ULL << 20;
// CPU seconds a request may take, besides one for each 16 MiB it handles.
const unsigned long long BASE_CPU_SECONDS = 60;

// The test hooks of the environment, as the program reads them.
struct HookLimits {
    unsigned long long memory = 0;  // 0: the budget
    unsigned long long cpu = 0;     // 0: the budget
    int stall = 0;                  // 0: WIRE_STALL_SECONDS
};

HookLimits hook_limits()
{
    HookLimits limits;
    const char* text = std::getenv(READER_HOOKS_VARIABLE);
    if (text == nullptr)
        return limits;
    const char* memory = std::strstr(text, "memory=");
    if (memory != nullptr)
        limits.memory = std::strtoull(memory + 7, nullptr, 10);
    const char* cpu = std::strstr(text, "cpu=");
    if (cpu != nullptr)
        limits.cpu = std::strtoull(cpu + 4, nullptr, 10);
    const char* stall = std::strstr(text, "stall=");
    if (stall != nullptr)
        limits.stall = static_cast<int>(std::strtol(stall + 6, nullptr, 10));
    return limits;
}

// Sets the child's limits for its next request (the test hooks' instead,
// when they give any).
void set_limits(ReaderChild& child, unsigned long long memory, unsigned long long seconds)
{
    HookLimits hooks = hook_limits();
    reader_child_limit(child, hooks.memory > 0 ? hooks.memory : memory,
                       hooks.cpu > 0 ? hooks.cpu : seconds);
}

// ---- Children ---------------------------------------------------------------------------

// Where the reader's program is, once it was found and started: its path;
// after a search that found none, why.
std::mutex module_lock;
std::atomic<bool> module_found{false};
bool module_searched = false;                       // under module_lock
char module_path[PATH_CAPACITY] = {};               // under module_lock; then read-only
char module_failure[GENERAL_REASON_CAPACITY] = {};  // under module_lock

// Idle children, ready for a request.
const int POOL_CAPACITY = 64;
std::mutex pool_lock;
ReaderChild pool[POOL_CAPACITY];  // under pool_lock
int pool_count = 0;               // under pool_lock

// The reader's program, found and started once, the first time; null when
// there is none, with the reason in `error` when it is given.
const char* reader_program(GeneralError* error)
{
    if (module_found.load(std::memory_order_acquire))
        return module_path;
    std::lock_guard<std::mutex> hold(module_lock);
    if (!module_searched) {
        module_searched = true;
        module_failure[0] = '\0';
        char path[PATH_CAPACITY];
        ReaderChild child;
        if (reader_find_program(path, PATH_CAPACITY, module_failure) && reader_child_start(path, child, module_failure)) {
            reader_copy_text(module_path, PATH_CAPACITY, path);
            // The first child serves the first request.
            std::lock_guard<std::mutex> hold_pool(pool_lock);
            if (pool_count < POOL_CAPACITY)
                pool[pool_count++] = child;
            else
                reader_child_end(child, nullptr);
            module_found.store(true, std::memory_order_release);
        }
    }
    if (module_found.load(std::memory_order_relaxed))
        return module_path;
    if (error != nullptr) {
        error->code = GENERAL_MODULE_MISSING;
        reader_copy_text(error->reason, GENERAL_REASON_CAPACITY, module_failure);
    }
    return nullptr;
}

// An idle child, or a new one. Result: true; false with `error` set.
bool take_child(ReaderChild& child, GeneralError& error)
{
    const char* path = reader_program(&error);
    if (path == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> hold(pool_lock);
        if (pool_count > 0) {
            child = pool[--pool_count];
            return true;
        }
    }
    char reason[GENERAL_REASON_CAPACITY];
    if (reader_child_start(path, child, reason))
        return true;
    error.code = GENERAL_READER_STOPPED;
    reader_copy_text(error.reason, GENERAL_REASON_CAPACITY, reason);
    return false;
}

void give_back(ReaderChild& child)
{
    {
        std::lock_guard<std::mutex> hold(pool_lock);
        if (pool_count < POOL_CAPACITY) {
            pool[pool_count++] = child;
            child = ReaderChild();
            return;
        }
    }
    reader_child_end(child, nullptr);
}

// Fills `error` for a child that ended (or broke the channel's rules) and
// ends it. Result: GENERAL_READER_STOPPED.
int stopped(ReaderChild& child, int wire_status, GeneralError& error)
{
    char how[GENERAL_REASON_CAPACITY];
    if (wire_status == WIRE_MALFORMED) {
        reader_child_end(child, nullptr);
        reader_put_reason(how, "%s", "its answer broke the channel's rules");
    } else {
        reader_child_end(child, how);
    }
    error.code = GENERAL_READER_STOPPED;
    reader_put_reason(error.reason, "the general reader stopped: %s", how);
    return GENERAL_READER_STOPPED;
}

// Makes `in` watch `child` while it reads: a child that stalls (silent and
// idle) breaks the frame.
void watch(WireIn& in, const ReaderChild& child)
{
    reader_child_watch(in, child, hook_limits().stall);
}

// Sends `out` and reads the answer's header into `in` (of the same kind).
// Result: WIRE_OK, or the wire's code.
int exchange(ReaderChild& child, WireOut& out, WireIn& in, uint64_t block_limit)
{
    int sent = wire_send(out, reader_channel(child));
    if (sent != WIRE_OK)
        return sent;
    int kind = out.buffer != nullptr ? out.buffer[0] : 0;
    watch(in, child);
    int got = wire_receive(in, reader_channel(child), WIRE_MAX_FRAME, block_limit);
    if (got == WIRE_OK && in.kind != kind)
        return WIRE_MALFORMED;
    return got;
}

// The code and reason at the head of every answer, checked: a code of the
// reader's own list.
void answer_head(WireIn& in, int& code, GeneralError& error)
{
    wire_field(in, code);
    wire_error(in, error);
    // A code of the reader's list (codes added to it later among them),
    // but none a child never answers.
    if (in.status == WIRE_OK && (code > 0 || code < -999 || code == GENERAL_READER_STOPPED ||
                                 code == GENERAL_MODULE_MISSING))
        in.status = WIRE_MALFORMED;
    error.code = code;
}

}  // namespace

// A document: its child, what its open told, and, once the child stopped,
// why (every later request answers it).
struct GeneralDocument {
    ReaderChild child;
    int page_count = 0;
    long warnings = 0;
    bool from_memory = false;
    std::size_t size = 0;
    GeneralError stop;
    // What a document opened from the program's bytes is opened again with
    // when its child was killed because the file was about to change (see
    // reader_child_lost_bytes): the bytes (the caller's, which outlive the
    // document), the password and the name. The new child's warnings are
    // told on from the count the first reached (`warning_offset` added), and
    // the request that failed is sent again (`retry`).
    const unsigned char* data = nullptr;
    char password[GENERAL_REASON_CAPACITY] = {};
    char name[4096] = {};
    long warning_offset = 0;
    bool retry = false;
    // The spans of the images of the page read last, as its child answered
    // them with the page, in the order they are asked: entry `span_next`
    // answers the next span request of that page (its list's images block
    // tells it), until any other request. A heap block of `span_count`.
    const GeneralImage* span_images = nullptr;
    int span_count = 0;
    int span_next = 0;
    struct Span {
        bool found;
        std::size_t offset;
        std::size_t length;
    }* spans = nullptr;
};

namespace {

// Opens the document whose bytes are `file` (let go of here) in a new
// child, which is `child` once the document is open; `password` and `name`
// are blocks of GENERAL_REASON_CAPACITY and 4096 bytes. A child killed
// because the file it mapped was about to change is replaced once by one
// given a copy of `data`'s bytes (`data` null: the bytes are not the
// program's). Result: the open's code, with `pages` and `warnings`; a
// stopped child's GENERAL_READER_STOPPED with `error` set.
int open_child(ReaderBytes& file, const unsigned char* data, char* password, char* name,
               ReaderChild& child, int& pages, long& warnings, GeneralError& error)
{
    std::size_t size = file.size;
    for (int attempt = 0;; ++attempt) {
        if (!take_child(child, error)) {
            reader_bytes_close(file);
            return error.code;
        }
        set_limits(child, reader_memory_budget() > BASE_ADDRESS_SPACE + 8ULL * size
                              ? reader_memory_budget()
                              : BASE_ADDRESS_SPACE + 8ULL * size,
                   BASE_CPU_SECONDS + (size >> 24));
        WireOut out;
        wire_begin(out, WIRE_OPEN);
        wire_text(out, password, GENERAL_REASON_CAPACITY);
        wire_text(out, name, 4096);
        wire_field(out, size);
        if (out.failed) {
            reader_bytes_close(file);
            give_back(child);
            error.code = GENERAL_NO_MEMORY;
            reader_copy_text(error.reason, GENERAL_REASON_CAPACITY, "not enough memory");
            return GENERAL_NO_MEMORY;
        }
        WireIn in;
        int sent = wire_send(out, reader_channel(child));
        if (sent == WIRE_OK && !reader_send_bytes(child, file))
            sent = WIRE_BROKEN;
        reader_bytes_close(file);
        watch(in, child);
        int status = sent == WIRE_OK ? wire_receive(in, reader_channel(child), 65536, 0) : sent;
        if (status == WIRE_OK && in.kind != WIRE_OPEN)
            status = WIRE_MALFORMED;
        int code = GENERAL_INTERNAL;
        pages = 0;
        warnings = 0;
        if (status == WIRE_OK) {
            answer_head(in, code, error);
            wire_field(in, pages);
            wire_field(in, warnings);
            status = wire_end(in);
        }
        if (status == WIRE_OK)
            return code;
        if (attempt == 0 && data != nullptr && reader_child_lost_bytes(child)) {
            reader_child_end(child, nullptr);
            // No longer a snapshot that reads the file: a copy this time.
            char reason[GENERAL_REASON_CAPACITY];
            if (reader_bytes_from_memory(data, size, file, reason) == GENERAL_OK)
                continue;
        }
        error = GeneralError();
        return stopped(child, status, error);
    }
}

// Opens the document whose bytes are `file` (let go of here) in a child;
// `data`: the program's bytes the file holds, or null.
int open_in_child(ReaderBytes& file, const unsigned char* data, const char* password,
                  const char* name, GeneralDocument*& document, GeneralError& error)
{
    std::size_t size = file.size;
    char password_text[GENERAL_REASON_CAPACITY];
    char name_text[4096];
    reader_copy_text(password_text, sizeof password_text, password != nullptr ? password : "");
    reader_copy_text(name_text, sizeof name_text, name != nullptr ? name : "");
    ReaderChild child;
    int pages = 0;
    long warnings = 0;
    int code = open_child(file, data, password_text, name_text, child, pages, warnings, error);
    if (code == GENERAL_READER_STOPPED || code == GENERAL_MODULE_MISSING ||
        (code == GENERAL_NO_MEMORY && child.process < 0))
        return code;
    if (code != GENERAL_OK) {
        reader_child_end(child, nullptr);
        return code;
    }
    void* block = heap_alloc(sizeof(GeneralDocument));
    if (block == nullptr) {
        reader_child_end(child, nullptr);
        error.code = GENERAL_NO_MEMORY;
        reader_copy_text(error.reason, GENERAL_REASON_CAPACITY, "not enough memory");
        return GENERAL_NO_MEMORY;
    }
    document = new (block) GeneralDocument();
    document->child = child;
    document->page_count = pages < 0 ? 0 : pages;
    document->warnings = warnings;
    document->size = size;
    document->data = data;
    reader_copy_text(document->password, sizeof document->password, password_text);
    reader_copy_text(document->name, sizeof document->name, name_text);
    return GENERAL_OK;
}

// Opens the document again in a new child, given a copy of the program's
// bytes, when its child was killed because the file was about to change.
// Result: true when the document goes on in the new child (the request
// that failed is to be sent again).
bool open_again(GeneralDocument& document)
{
    if (document.data == nullptr || !reader_child_lost_bytes(document.child))
        return false;
    reader_child_end(document.child, nullptr);
    ReaderBytes file;
    char reason[GENERAL_REASON_CAPACITY];
    if (reader_bytes_from_memory(document.data, document.size, file, reason) != GENERAL_OK)
        return false;
    ReaderChild child;
    int pages = 0;
    long warnings = 0;
    GeneralError error;
    int code = open_child(file, document.data, document.password, document.name, child, pages,
                          warnings, error);
    if (code != GENERAL_OK || pages != document.page_count) {
        if (code != GENERAL_READER_STOPPED)
            reader_child_end(child, nullptr);
        return false;
    }
    document.child = child;
    document.warning_offset = document.warnings - warnings;
    return true;
}

// True once, after a request of the document failed only because its child
// was replaced (open_again): the request is to be sent again.
bool take_retry(GeneralDocument& document)
{
    bool retry = document.retry;
    document.retry = false;
    return retry;
}

// Starts a request of the document. Result: false when its child stopped
// before (error set).
bool document_request(GeneralDocument& document, WireOut& out, int kind, GeneralError& error)
{
    document.span_next = document.span_count;
    if (document.stop.code != GENERAL_OK) {
        error = document.stop;
        return false;
    }
    if (wire_begin(out, kind) != WIRE_OK) {
        error.code = GENERAL_NO_MEMORY;
        reader_copy_text(error.reason, GENERAL_REASON_CAPACITY, "not enough memory");
        return false;
    }
    return true;
}

// Sends the document's request and reads its answer's head. Result: WIRE_OK
// with `code` and `error` read, or the document's stop (error set,
// GENERAL_READER_STOPPED in `code`), or GENERAL_NO_MEMORY in `code` for a
// request that could not be held.
int document_exchange(GeneralDocument& document, WireOut& out, WireIn& in, int& code,
                      GeneralError& error, uint64_t block_limit)
{
    if (out.failed) {
        code = GENERAL_NO_MEMORY;
        error.code = code;
        reader_copy_text(error.reason, GENERAL_REASON_CAPACITY, "not enough memory");
        return WIRE_NO_MEMORY;
    }
    int status = exchange(document.child, out, in, block_limit);
    if (status == WIRE_OK && in.kind != WIRE_SPAN)
        answer_head(in, code, error);
    return status == WIRE_OK ? in.status : status;
}

// Ends a document's answer: its warning count, and the frame's end. A
// failed frame stops the document. Result: `code`, or the stop's code.
int document_answered(GeneralDocument& document, WireIn& in, int status, int code,
                      GeneralError& error)
{
    if (status == WIRE_OK) {
        long warnings = document.warnings - document.warning_offset;
        wire_field(in, warnings);
        document.warnings = warnings + document.warning_offset;
        status = wire_end(in);
    }
    if (status == WIRE_OK)
        return code;
    if (status == WIRE_NO_MEMORY) {
        error.code = GENERAL_NO_MEMORY;
        reader_copy_text(error.reason, GENERAL_REASON_CAPACITY, "not enough memory");
        // The answer was skipped whole, and the channel is in step, unless
        // the frame was short of its warnings.
        return GENERAL_NO_MEMORY;
    }
    error = GeneralError();
    if (open_again(document)) {
        document.retry = true;
        return GENERAL_READER_STOPPED;
    }
    if (document.child.process < 0) {
        // Ended for a change of the file, and not opened again.
        error.code = GENERAL_READER_STOPPED;
        reader_copy_text(error.reason, GENERAL_REASON_CAPACITY,
                         "the general reader stopped: the file changed while it was read, and "
                         "its bytes could not be handed over again");
    } else {
        stopped(document.child, status, error);
    }
    document.stop = error;
    return GENERAL_READER_STOPPED;
}

}  // namespace

// Test support (declared in tests/support/general_module_testing.h): the
// next call searches again, reading VEXLOR_GENERAL_MODULE anew. Idle
// children end; documents keep theirs.
void general_module_forget()
{
    std::lock_guard<std::mutex> hold(module_lock);
    module_searched = false;
    module_failure[0] = '\0';
    module_found.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> hold_pool(pool_lock);
    while (pool_count > 0)
        reader_child_end(pool[--pool_count], nullptr);
}

int general_module_ready(char* reason, int capacity)
{
    GeneralError error;
    if (reader_program(&error) != nullptr) {
        reader_copy_text(reason, capacity, "");
        return GENERAL_OK;
    }
    reader_copy_text(reason, capacity, error.reason);
    return GENERAL_MODULE_MISSING;
}

int general_open(const char* path, const char* password, GeneralDocument*& document,
                 GeneralError& error)
{
    document = nullptr;
    error = GeneralError();
    if (reader_program(&error) == nullptr)
        return error.code;
    ReaderBytes file;
    error.code = reader_bytes_from_file(path, file, error.reason);
    if (error.code != GENERAL_OK)
        return error.code;
    return open_in_child(file, nullptr, password, path, document, error);
}

int general_open_memory(const unsigned char* data, size_t size, const char* password,
                        GeneralDocument*& document, GeneralError& error, const char* name)
{
    document = nullptr;
    error = GeneralError();
    if (reader_program(&error) == nullptr)
        return error.code;
    ReaderBytes file;
    error.code = reader_bytes_from_memory(data, size, file, error.reason);
    if (error.code != GENERAL_OK)
        return error.code;
    int opened = open_in_child(file, data, password, name, document, error);
    if (opened == GENERAL_OK)
        document->from_memory = true;
    return opened;
}

void general_close(GeneralDocument* document)
{
    if (document == nullptr)
        return;
    reader_child_end(document->child, nullptr);
    heap_free(document->spans);
    document->~GeneralDocument();
    heap_free(document);
}

int general_page_count(const GeneralDocument& document)
{
    return document.page_count;
}

long general_warning_count(const GeneralDocument& document)
{
    return document.warnings;
}

namespace {
int read_page_once(GeneralDocument& document, int page_index, GeneralPage& page,
                   GeneralError& error);
int fetch_image_once(GeneralDocument& document, const GeneralPage& page, int image_index,
                     GeneralImageData& data, GeneralError& error);
int read_outlines_once(GeneralDocument& document, GeneralOutlines& outlines,
                       GeneralError& error);
}  // namespace

// Each document request is sent again when it failed only because the
// document went on in a new child (take_retry).
int general_read_page(GeneralDocument& document, int page_index, GeneralPage& page,
                      GeneralError& error)
{
    int code = read_page_once(document, page_index, page, error);
    while (take_retry(document))
        code = read_page_once(document, page_index, page, error);
    return code;
}

int general_fetch_image(GeneralDocument& document, const GeneralPage& page, int image_index,
                        GeneralImageData& data, GeneralError& error)
{
    int code = fetch_image_once(document, page, image_index, data, error);
    while (take_retry(document))
        code = fetch_image_once(document, page, image_index, data, error);
    return code;
}

int general_read_outlines(GeneralDocument& document, GeneralOutlines& outlines,
                          GeneralError& error)
{
    int code = read_outlines_once(document, outlines, error);
    while (take_retry(document))
        code = read_outlines_once(document, outlines, error);
    return code;
}

namespace {

int read_page_once(GeneralDocument& document, int page_index, GeneralPage& page,
                   GeneralError& error)
{
    page = GeneralPage();
    error = GeneralError();
    WireOut out;
    if (!document_request(document, out, WIRE_READ_PAGE, error))
        return error.code;
    wire_field(out, page_index);
    WireIn in;
    int code = GENERAL_INTERNAL;
    int status = document_exchange(document, out, in, code, error, 0);
    if (status == WIRE_NO_MEMORY && out.failed)
        return code;
    heap_free(document.spans);
    document.spans = nullptr;
    document.span_count = 0;
    document.span_next = 0;
    int spans = 0;
    if (status == WIRE_OK) {
        wire_page(in, page);
        wire_field(in, spans);
        // At most one a listed image, each of 24 bytes.
        if (in.status == WIRE_OK && (spans < 0 || spans > page.count))
            in.status = WIRE_MALFORMED;
    }
    if (in.status == WIRE_OK && spans > 0) {
        // A block that only saves requests: without it each span is asked.
        document.spans = static_cast<GeneralDocument::Span*>(heap_alloc_optional(
            sizeof(GeneralDocument::Span) * static_cast<std::size_t>(spans)));
        for (int i = 0; i < spans && in.status == WIRE_OK; ++i) {
            GeneralDocument::Span span = {false, 0, 0};
            wire_field(in, span.found);
            wire_field(in, span.offset);
            wire_field(in, span.length);
            if (document.spans != nullptr)
                document.spans[i] = span;
        }
        if (document.spans != nullptr)
            document.span_count = spans;
    }
    code = document_answered(document, in, in.status != WIRE_OK ? in.status : status, code,
                             error);
    if (code != GENERAL_OK) {
        general_free_page(page);
        document.span_count = 0;
    }
    document.span_images = page.images;
    return code;
}

int fetch_image_once(GeneralDocument& document, const GeneralPage& page, int image_index,
                     GeneralImageData& data, GeneralError& error)
{
    data = GeneralImageData();
    error = GeneralError();
    WireOut out;
    if (!document_request(document, out, WIRE_FETCH, error))
        return error.code;
    wire_page(out, const_cast<GeneralPage&>(page));
    wire_field(out, image_index);
    WireIn in;
    int code = GENERAL_INTERNAL;
    int status = document_exchange(document, out, in, code, error, GENERAL_MAX_PICTURE_BYTES);
    if (status == WIRE_NO_MEMORY && out.failed)
        return code;
    if (status == WIRE_OK)
        wire_image_data(in, data);
    code = document_answered(document, in, in.status != WIRE_OK ? in.status : status, code,
                             error);
    if (code != GENERAL_OK)
        general_free_image_data(data);
    return code;
}

bool ask_span(GeneralDocument& document, const GeneralPage& page, int image_index, bool& found,
              std::size_t& at, std::size_t& count);

}  // namespace

bool general_image_span(GeneralDocument& document, const GeneralPage& page, int image_index,
                        size_t& offset, size_t& length)
{
    offset = 0;
    length = 0;
    if (!document.from_memory)
        return false;
    bool found = false;
    std::size_t at = 0;
    std::size_t count = 0;
    if (page.images != nullptr && page.images == document.span_images &&
        document.span_next < document.span_count && image_index == document.span_next &&
        document.stop.code == GENERAL_OK) {
        const GeneralDocument::Span& span = document.spans[document.span_next++];
        found = span.found;
        at = span.offset;
        count = span.length;
    } else {
        bool asked = ask_span(document, page, image_index, found, at, count);
        while (take_retry(document))
            asked = ask_span(document, page, image_index, found, at, count);
        if (!asked)
            return false;
    }
    // A span the document's bytes do not hold is none.
    if (!found || count == 0 || at > document.size || count > document.size - at)
        return false;
    offset = at;
    length = count;
    return true;
}

namespace {

// Asks the document's child for a span. Result: false when the request or
// its answer fails.
bool ask_span(GeneralDocument& document, const GeneralPage& page, int image_index, bool& found,
              std::size_t& at, std::size_t& count)
{
    GeneralError error;
    WireOut out;
    if (!document_request(document, out, WIRE_SPAN, error))
        return false;
    wire_page(out, const_cast<GeneralPage&>(page));
    wire_field(out, image_index);
    WireIn in;
    int code = GENERAL_OK;
    int status = document_exchange(document, out, in, code, error, 0);
    if (status == WIRE_NO_MEMORY && out.failed)
        return false;
    if (status == WIRE_OK) {
        wire_field(in, found);
        wire_field(in, at);
        wire_field(in, count);
    }
    code = document_answered(document, in, in.status != WIRE_OK ? in.status : status, code,
                             error);
    return code == GENERAL_OK;
}

}  // namespace

int general_convert_image(const GeneralImageData& data, GeneralPicture& picture,
                          GeneralError& error)
{
    picture = GeneralPicture();
    error = GeneralError();
    ReaderChild child;
    if (!take_child(child, error))
        return error.code;
    // What the samples may take: up to the size limit, and the stored bytes.
    unsigned long long need = BASE_ADDRESS_SPACE + 2ULL * data.size;
    if (data.facts.width > 0 && data.facts.height > 0) {
        double samples = static_cast<double>(data.facts.width) *
                         static_cast<double>(data.facts.height) * 6.0;
        need += samples < static_cast<double>(GENERAL_MAX_PICTURE_BYTES)
                    ? 3ULL * static_cast<unsigned long long>(samples)
                    : 3ULL * GENERAL_MAX_PICTURE_BYTES;
    }
    unsigned long long budget = reader_memory_budget();
    set_limits(child, need > budget ? need : budget, BASE_CPU_SECONDS + (need >> 24));
    WireOut out;
    wire_begin(out, WIRE_CONVERT);
    wire_image_data(out, const_cast<GeneralImageData&>(data));
    if (out.failed) {
        give_back(child);
        error.code = GENERAL_NO_MEMORY;
        reader_copy_text(error.reason, GENERAL_REASON_CAPACITY, "not enough memory");
        return GENERAL_NO_MEMORY;
    }
    WireIn in;
    int code = GENERAL_INTERNAL;
    int status = exchange(child, out, in, GENERAL_MAX_PICTURE_BYTES);
    if (status == WIRE_OK) {
        answer_head(in, code, error);
        wire_picture(in, picture);
        status = wire_end(in);
    }
    if (status == WIRE_OK) {
        give_back(child);
        // A partial picture is delivered with its code.
        if (code != GENERAL_OK && code != GENERAL_IMAGE_PARTIAL)
            general_free_picture(picture);
        return code;
    }
    general_free_picture(picture);
    if (status == WIRE_NO_MEMORY) {
        give_back(child);
        error.code = GENERAL_NO_MEMORY;
        reader_copy_text(error.reason, GENERAL_REASON_CAPACITY, "not enough memory");
        return GENERAL_NO_MEMORY;
    }
    error = GeneralError();
    return stopped(child, status, error);
}

namespace {

int read_outlines_once(GeneralDocument& document, GeneralOutlines& outlines,
                       GeneralError& error)
{
    outlines = GeneralOutlines();
    error = GeneralError();
    WireOut out;
    if (!document_request(document, out, WIRE_OUTLINES, error))
        return error.code;
    WireIn in;
    int code = GENERAL_INTERNAL;
    int status = document_exchange(document, out, in, code, error, 1 << 20);
    if (status == WIRE_NO_MEMORY && out.failed)
        return code;
    if (status == WIRE_OK)
        wire_outlines(in, outlines);
    code = document_answered(document, in, in.status != WIRE_OK ? in.status : status, code,
                             error);
    if (code != GENERAL_OK)
        general_free_outlines(outlines);
    return code;
}

}  // namespace
