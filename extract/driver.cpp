// Extraction driver: one run from a PDF file name to the image files.
//
// The order of a run is fixed: reset the run record, load the file, read
// the cross-reference data, check the producer, walk the page tree (and,
// with outline naming, the outline tree), check the page range, then write
// each page of the range: decoded by a pool of workers when the run has
// several, named and written on the calling thread in page order (see "The
// pages of the range" below). Every buffer obtained before the page loop
// hangs off `extraction_run` and is freed by release_run before the answer,
// on every path; a page's own buffers are freed once the page is done.
#include "extract/run.h"

#include "extract/bitmap_writer.h"
#include "extract/image_locator.h"
#include "extract/inflate.h"
#include "extract/outline_names.h"
#include "extract/output_file.h"
#include "extract/output_names.h"
#include "extract/png_writer.h"
#include "extract/producers.h"
#include "pdf/page_tree.h"
#include "pdf/scanner.h"
#include "pdf/text_lines.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"
#include "platform/platform.h"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

ExtractionRun extraction_run;

// Empties the record at the start of a run: no slot arrays, no counts.
// `any_page_written`, `outline_naming`, `flate_format`, `write_nothing` and
// `jobs` are left alone.
static void reset_run()
{
    ExtractionRun& run = extraction_run;
    run.document_count = 1;
    run.document_begin = nullptr;
    run.document_end = nullptr;
    run.xref_begin = nullptr;
    run.xref_end = nullptr;
    run.root_object = nullptr;
    run.info_object = 0;
    run.info_generation = 0;
    run.pages_begin = nullptr;
    run.pages_end = nullptr;
    run.page_count = 0;
    run.outlines = nullptr;
    run.outline_count = nullptr;
    run.page_boxes = nullptr;
    run.node_boxes = nullptr;
    run.node_box_count = 0;
    run.filter_kind = FILTER_FLATE;
    run.range_first = 0;
    run.range_last = -1;
    run.digit_count = 0;
    release_outline_names();
    run.outline_unreadable = false;
    run.decode_calls = 0;
    run.largest_decode_buffer = 0;
    run.workers_started = 0;
    scan_error = 0;
}

// Obtains a slot array of `count` pointers, all empty; null on failure.
template <typename T>
static T* new_slots(int count)
{
    return static_cast<T*>(heap_alloc_zeroed(sizeof(T) * static_cast<std::size_t>(count)));
}

// Frees a slot array (or any one block) and empties the pointer; the
// blocks the array's slots hold are freed first by free_slot_blocks.
template <typename T>
static void release_array(T*& array)
{
    heap_free(array);
    array = nullptr;
}

// Frees the block of each of the `count` slots, and empties them.
template <typename T>
static void free_slot_blocks(T** slots, int count)
{
    if (slots == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        heap_free(slots[i]);
        slots[i] = nullptr;
    }
}

// Frees a span's slots: each begin's block, then the end array (end
// pointers only mark where their blocks end), then the begin array.
static void release_span_slots(Byte**& begins, Byte**& ends, int count)
{
    free_slot_blocks(begins, count);
    release_array(ends);
    release_array(begins);
}

void release_run()
{
    ExtractionRun& run = extraction_run;
    int count = run.document_count;
    release_object_line_index();
    release_span_slots(run.document_begin, run.document_end, count);
    release_span_slots(run.xref_begin, run.xref_end, count);
    release_array(run.root_object);
    release_span_slots(run.pages_begin, run.pages_end, count);
    release_array(run.outline_count);
    free_slot_blocks(run.outlines, count);
    release_array(run.outlines);
    free_slot_blocks(run.page_boxes, count);
    release_array(run.page_boxes);
    release_array(run.node_boxes);
    run.node_box_count = 0;
    release_outline_names();
}

// Producer check on the information dictionary `info_object`.
// Result: 0 accepted; -14 the object is not in the cross-reference text;
// -15 it cannot be opened; -16 a "/Producer" key is followed by a value
// that matches no accepted entry.
static int check_producer(const Byte* document_begin, const Byte* document_end,
                          const Byte* xref_begin, const Byte* xref_end, int info_object)
{
    int offset = lookup_object_offset(xref_begin, xref_end, info_object);
    if (offset < 0)
        return RUN_INFO_NOT_LISTED;
    const Byte* body = open_object(document_begin, document_end, offset, info_object);
    if (body == nullptr)
        return RUN_INFO_NOT_OPENED;
    // The scan runs on past the dictionary, to the end of the file; a key is
    // tried only where a whole entry's compare length fits after it.
    const Byte* key = nullptr;
    for (const Byte* p = body; document_end - p > PRODUCER_SCAN_MARGIN; ++p) {
        if (std::memcmp(p, PRODUCER_KEY, PRODUCER_KEY_LENGTH) == 0) {
            key = p;
            break;
        }
    }
    if (key == nullptr)
        return 0;
    const Byte* value = key + PRODUCER_KEY_LENGTH;
    for (int i = 0; i < ACCEPTED_PRODUCER_COUNT; ++i) {
        int length = 0;
        const char* entry = accepted_producer(i, length);
        if (length >= PRODUCER_COMPARE_LENGTH &&
            std::memcmp(value, entry, PRODUCER_COMPARE_LENGTH) == 0)
            return 0;
    }
    return RUN_PRODUCER_REFUSED;
}

// Bytes of samples a Flate image promises: row bytes times height (at most
// 2^40, far beyond any buffer), or -1 when its parameters promise nothing
// sensible.
static long long promised_sample_bytes(int32_t width, int32_t height, int32_t bits, int32_t gray)
{
    if (width <= 0 || height <= 0 || bits <= 0 || bits > 16)
        return -1;
    const long long most = 1LL << 40;
    long long components = gray != 0 ? 1 : 3;
    long long row_bytes = (static_cast<long long>(width) * components * bits + 7) / 8;
    return row_bytes > most / height ? most : row_bytes * height;
}

// Bytes the decoder may have decoded but not yet delivered when it answers
// "too small": one output chunk. Below the capacity less this much, the
// destination always holds decoded data.
static const long long DECODE_CHUNK = 1024;

// A zlib stream cannot inflate to more than about 1032 times its length, so
// a factor of the schedule beyond this one is never needed to hold what the
// data can give, whatever the image's dimensions promise.
static const long long DEFLATE_LIMIT_FACTOR = 1040;

// True when a Flate image of depth `bits` promises `promised` bytes of
// samples that a stream of `length` bytes could never inflate to. Missing
// samples are zeros, which suits a stream cut short; but a few bytes
// declaring an image of tens of thousands of pixels square would make a
// bitmap of gigabytes that holds nothing. Depths the writers refuse, and
// empty streams, are left to the decoder and the writers as before.
static bool promises_far_more_than_the_data(long long promised, int32_t length, int32_t bits)
{
    if (promised < 0 || length <= 0)
        return false;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
        return false;
    return promised > DEFLATE_LIMIT_FACTOR * length;
}

// First decode factor of a Flate page. The schedule is 20, 30, 40, ...
// times the compressed length; a page whose own dimensions promise more
// samples than 20 times would hold starts at the first factor of the
// schedule that holds them (and one chunk more, see decode_flate_page),
// instead of decoding again and again. The factors tried later are those
// of the schedule.
static long long first_decode_factor(int32_t length, long long promised)
{
    long long factor = DECODE_FACTOR_START;
    if (length <= 0 || promised < 0)
        return factor;
    // Smallest factor f of the schedule with f * length > promised + chunk.
    long long needed = (promised + DECODE_CHUNK) / length + 1;
    if (needed > factor)
        factor += (needed - factor + DECODE_FACTOR_STEP - 1) / DECODE_FACTOR_STEP *
                  DECODE_FACTOR_STEP;
    // Dimensions that promise more than the data can hold do not size the
    // buffer: a few bytes claiming 20000 x 30000 pixels get a small one.
    if (factor > DEFLATE_LIMIT_FACTOR)
        factor = DEFLATE_LIMIT_FACTOR;
    // Beyond what a 32-bit capacity can describe: keep to the schedule from
    // its start and let the data decide.
    if (factor * length > INT32_MAX)
        return DECODE_FACTOR_START;
    return factor;
}

// Decodes a Flate page's stream into a new decode buffer, growing it while
// the decoder answers "too small". Result: 0 with `decoded` a heap block
// of which `decoded_length` bytes hold the samples; PAGE_NO_DECODE_BUFFER
// when a buffer cannot be obtained (or its size does not fit a 32-bit
// capacity); another negative code from inflate_image. Each call of the
// decoder adds one to `decode_calls`, and `largest_buffer` is raised to
// every buffer size asked for: the page's own counts, which the calling
// thread adds to the run's diagnostics.
//
// The bitmap uses only the samples the image's dimensions promise. When
// the decoder answers "too small" although the buffer is larger than those
// samples by a chunk, the samples are all in place and the rest of the
// stream would never be used: the page counts as decoded with exactly the
// promised samples. Without this, a small stream that inflates to
// gigabytes (far more than its image needs) would be decoded again for
// every step of the schedule, for minutes or hours, to write the same file.
static int decode_flate_page(const Byte* stream, int32_t length, long long promised, Byte*& decoded,
                             int32_t& decoded_length, int& decode_calls, long long& largest_buffer)
{
    decoded = nullptr;
    long long factor = first_decode_factor(length, promised);
    for (;;) {
        long long size = factor * length;
        if (size > INT32_MAX)
            return PAGE_NO_DECODE_BUFFER;
        if (size > largest_buffer)
            largest_buffer = size;
        decoded = static_cast<Byte*>(heap_alloc_zeroed(static_cast<std::size_t>(size)));
        if (decoded == nullptr)
            return PAGE_NO_DECODE_BUFFER;
        int32_t capacity = static_cast<int32_t>(size);
        ++decode_calls;
        int result = inflate_image(stream, length, decoded, capacity);
        if (result == 0) {
            decoded_length = capacity;
            return 0;
        }
        if (result == INFLATE_TOO_SMALL && promised >= 0 && size >= promised + DECODE_CHUNK) {
            decoded_length = static_cast<int32_t>(promised);
            return 0;
        }
        heap_free(decoded);
        decoded = nullptr;
        if (result != INFLATE_TOO_SMALL)
            return result;
        factor += DECODE_FACTOR_STEP;
    }
}

// Names a page to be written: the outline name when outline naming is on
// and it gives one (the bookmark title goes to `title`), else the
// numbered name. Result: true with `name` set, false when no name fits.
static bool make_page_name(int page_index, const char* base, bool base_ok, int digit_count,
                           const char* extension, char* name, char* title)
{
    title[0] = '\0';
    if (!base_ok)
        return false;
    int length = extraction_run.outline_naming
                     ? outline_output_name(base, page_index, extension, name)
                     : 0;
    if (length > 0) {
        int start = directory_part(name);
        int end = length - static_cast<int>(std::strlen(extension));
        if (end > start) {
            std::memcpy(title, name + start, static_cast<std::size_t>(end - start));
            title[end - start] = '\0';
        }
        return true;
    }
    return numbered_output_name(base, page_index, digit_count, extension, name) == 0;
}

// ---- The pages of the range ------------------------------------------------------
//
// A page goes through two stages. The first (prepare_page) locates its
// image and, for a Flate page, decodes its stream and builds the whole
// output file in memory. It reads only the document's texts, which
// nothing changes during the page loop, and writes only the page's own
// record and heap blocks, so it may run on any thread. The second
// (finish_page) names the page, writes its file, records the name and tells
// the observer. A page's name depends on the pages before it (an outline
// name is tried on the file system and must not be a name written earlier
// in the run), so this stage runs on the calling thread, page after page in
// page order.
//
// With one worker both stages run on the calling thread, one page at a
// time. With more, a pool of threads runs the first stage of the pages
// ahead while the calling thread finishes them in page order; files, codes
// and observer calls are the same either way.

// The document's texts the first stage reads.
struct PageSource {
    const Byte* document_begin;
    const Byte* document_end;
    const Byte* xref_begin;
    const Byte* xref_end;
    const Byte* pages_end;
};

// One page of the range on its way through the two stages.
struct PageJob {
    int page_index;
    const Byte* page_line;  // the start of the page's PageList line
    // Set by prepare_page.
    int result;             // 0 when the page goes on to be named, else its code
    PageOutcome outcome;    // the stage `result` belongs to (PAGE_WRITE_FAILED
                            // once the page goes on to be named)
    const Byte* data;       // the bytes to write: the JPEG stream where it
                            // stands in the document, or
    std::size_t data_size;  // the whole file of a Flate page; null when none
    Byte* owned;            // the block `data` lies in when it is the page's own
    int prepared;           // 0, or the writer's code for a Flate page whose
                            // file cannot be built; reported only once the
                            // page has a name, as writing it would have been
    PageFacts facts;        // what was learnt of the page's image
    int decode_calls;       // the page's share of the run's diagnostics
    long long largest_decode_buffer;
    bool done;              // the first stage is over (pool only, under its lock)
};

// The format of the files of decoded Flate pages: the extension of their
// names and the step that builds a page's whole file in memory. The run's
// flate_format chooses: bitmaps, or PNG files (whose writer has the bitmap
// writer's codes, and whose files write_built_file writes as it writes
// bitmaps).
static const char* flate_extension()
{
    return extraction_run.flate_format == FLATE_AS_PNG ? ".png" : ".bmp";
}

static int build_flate_file(const Byte* samples, int32_t samples_length, int32_t width,
                            int32_t height, int32_t bits, int32_t gray, Byte*& file,
                            std::size_t& file_size)
{
    if (extraction_run.flate_format == FLATE_AS_PNG)
        return build_png(samples, samples_length, width, height, bits, gray, file, file_size);
    return build_bmp(samples, samples_length, width, height, bits, gray, file, file_size);
}


// First stage of a page: fills `job` from its page_index and page_line
// (the locator, given the list from that line on with index 0, finds the
// page's line at once). A page whose image cannot be located or decoded
// gets its code and stage; any other page goes on with PAGE_WRITE_FAILED as
// its stage and its bytes in `data`, or, for a Flate file that cannot be
// built, the writer's code in `prepared`. Touches nothing shared but the
// heap.
static void prepare_page(const PageSource& source, PageJob& job)
{
    job.result = 0;
    job.outcome = PAGE_LOCATE_FAILED;
    job.facts = PageFacts{};
    // -1 until the locator has read the filter.
    job.facts.filter_kind = -1;
    job.data = nullptr;
    job.data_size = 0;
    job.owned = nullptr;
    job.prepared = 0;
    job.decode_calls = 0;
    job.largest_decode_buffer = 0;
    // The stream is read where it stands in the document, which nothing
    // changes during the page loop: a JPEG page is written from there and
    // a Flate page decoded from there, without a copy of its own.
    Byte* no_copy = nullptr;  // stays null: the locator copies nothing here
    const Byte* stream = nullptr;
    int32_t length = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    int32_t gray = 0;
    int result = locate_page_image(source.document_begin, source.document_end, 0,
                                   source.xref_begin, source.xref_end, job.page_line,
                                   source.pages_end, no_copy, length, width, height, bits, gray,
                                   job.facts.filter_kind, &job.facts.image_object, &stream);
    job.facts.width = width;
    job.facts.height = height;
    job.facts.bits = bits;
    job.facts.gray = gray;
    job.facts.length = length;
    if (result != 0) {
        job.result = result;
        return;
    }
    if (job.facts.filter_kind == FILTER_DCT) {
        job.outcome = PAGE_WRITE_FAILED;
        job.data = stream;
        job.data_size = static_cast<std::size_t>(length);
        return;
    }

    job.outcome = PAGE_DECODE_FAILED;
    long long promised = promised_sample_bytes(width, height, bits, gray);
    if (promises_far_more_than_the_data(promised, length, bits)) {
        job.result = PAGE_DATA_FAR_TOO_SHORT;
        return;
    }
    Byte* decoded = nullptr;
    int32_t decoded_length = 0;
    result = decode_flate_page(stream, length, promised, decoded, decoded_length, job.decode_calls,
                               job.largest_decode_buffer);
    if (result != 0) {
        job.result = result;
        return;
    }
    job.outcome = PAGE_WRITE_FAILED;
    job.prepared = build_flate_file(decoded, decoded_length, width, height, bits, gray, job.owned,
                                    job.data_size);
    job.data = job.owned;
    heap_free(decoded);
}

// What the second stage needs besides the page, and the first failure of
// the range so far.
struct PageFinish {
    const char* base;
    bool base_ok;
    int digit_count;
    PageObserver observer;
    void* observer_context;
    int first_failure;
    bool stopped;   // the run's stop_requested was seen set: no page starts any more
};

// True when the run was asked to stop, which `finish` then remembers:
// looked at before each page of the range is started.
static bool stop_seen(PageFinish& finish)
{
    const std::atomic<bool>* flag = extraction_run.stop_requested;
    if (!finish.stopped && flag != nullptr && flag->load())
        finish.stopped = true;
    return finish.stopped;
}

// Second stage of a page, on the calling thread in page order: names the
// page, writes its bytes, remembers the name, frees the page's bytes, adds
// its counts to the run's diagnostics and tells the observer.
static void finish_page(PageFinish& finish, PageJob& job)
{
    ExtractionRun& run = extraction_run;
    // A page that failed before its filter was read shows FILTER_FLATE, as
    // the record always has.
    run.filter_kind = job.facts.filter_kind == FILTER_DCT ? FILTER_DCT : FILTER_FLATE;
    run.decode_calls += job.decode_calls;
    if (job.largest_decode_buffer > run.largest_decode_buffer)
        run.largest_decode_buffer = job.largest_decode_buffer;

    char name[NAME_BUFFER_SIZE];
    char title[NAME_BUFFER_SIZE];
    name[0] = '\0';
    title[0] = '\0';
    PageOutcome outcome = job.outcome;
    int result = job.result;
    if (result == 0) {
        bool flate = run.filter_kind == FILTER_FLATE;
        if (!make_page_name(job.page_index, finish.base, finish.base_ok, finish.digit_count,
                            flate ? flate_extension() : ".jpg", name, title)) {
            result = PAGE_NAME_TOO_LONG;
        } else if (flate && job.prepared != 0) {
            result = job.prepared;
        } else if (run.write_nothing) {
            // A listing: the page would be written; nothing is.
        } else if (flate) {
            // The block is the page's own; write_built_file frees it.
            result = write_built_file(name, job.owned, job.data_size);
            job.owned = nullptr;
        } else {
            int written = write_output_file(name, job.data, job.data_size);
            if (written != 0)
                result = written == OUTPUT_CANNOT_CREATE ? PAGE_JPEG_CANNOT_CREATE
                                                         : PAGE_JPEG_CANNOT_WRITE;
        }
    }
    heap_free(job.owned);
    job.owned = nullptr;
    job.data = nullptr;

    if (result == 0) {
        outcome = PAGE_WRITTEN;
        job.facts.bytes_written = static_cast<long long>(job.data_size);
        if (!run.write_nothing)
            run.any_page_written = true;
        // Every name written in this run is remembered, numbered ones
        // included, so that no later bookmark title replaces a file this run
        // wrote. Numbered names never meet one another, nor a bookmark name
        // (a title equal to a numbered name of the range is not used), so
        // without outline naming there is nothing to check.
        if (run.outline_naming)
            remember_outline_name(name);
    } else if (finish.first_failure == 0) {
        finish.first_failure = result;
    }
    if (finish.observer != nullptr)
        finish.observer(finish.observer_context, job.page_index, run.page_count, outcome, name,
                        title, result, job.facts);
}

// The walk over the PageList that hands out the pages of the range in
// order. Pages come in ascending order, so one walk finds every page's
// line; a tree that lists a million pages is not walked from its first
// line a million times.
struct RangeWalk {
    int next_index;    // the next page to hand out
    int last_index;    // the range's last page
    const Byte* line;  // the start of line `line_index`, or the list's end
    int line_index;
    bool ended;        // the list ended: no page is handed out any more
};

// Hands out the next page of the range: its index and line into `job`.
// Result: false when the range is done. A "/Count" larger than the tree:
// every page past the list's last line fails the same way (-1), so the
// first of them is handed out and the rest of the range is not (up to two
// thousand million of them).
static bool next_page(RangeWalk& walk, const Byte* pages_end, PageJob& job)
{
    if (walk.ended || walk.next_index > walk.last_index)
        return false;
    int page_index = walk.next_index++;
    const Byte* line_begin = nullptr;
    const Byte* line_end = nullptr;
    while (walk.line_index < page_index && next_line(walk.line, pages_end, line_begin, line_end))
        ++walk.line_index;
    job.page_index = page_index;
    job.page_line = walk.line;
    if (walk.line >= pages_end)
        walk.ended = true;
    return true;
}

// The pages of the range on the calling thread alone, one after another.
static void run_pages_in_order(const PageSource& source, RangeWalk& walk, PageFinish& finish)
{
    PageJob job;
    while (next_page(walk, source.pages_end, job) && !stop_seen(finish)) {
        prepare_page(source, job);
        finish_page(finish, job);
    }
}

// The pages between the calling thread and the workers: a ring of `window`
// jobs, one more than the workers, so that no more pages hold buffers at a
// time than the workers and the page being written. Pages `finished` to
// `added - 1` are in the ring (page p in jobs[p % window]); the workers take
// them in order from `taken` on. `added`, `taken`, `closed` and each job's
// `done` are guarded by `lock`. A job's other fields belong to the calling
// thread until the job is added, to its worker from taken to done, and to
// the calling thread again once it has seen `done`.
struct PageQueue {
    std::mutex lock;
    std::condition_variable page_added;  // a page was added, or the queue closed
    std::condition_variable page_done;   // a worker set a job's `done`
    const PageSource* source;
    PageJob jobs[MAX_WORKERS + 1];
    int window;
    long long added;
    long long taken;
    bool closed;  // no page will be added any more: the workers end
};

// A worker: takes the oldest page not yet taken, runs its first stage and
// marks it done, until the queue is closed and nothing is left to take.
static void page_worker(PageQueue* queue)
{
    for (;;) {
        PageJob* job = nullptr;
        {
            std::unique_lock<std::mutex> hold(queue->lock);
            while (queue->taken == queue->added && !queue->closed)
                queue->page_added.wait(hold);
            if (queue->taken == queue->added)
                return;
            job = &queue->jobs[queue->taken % queue->window];
            ++queue->taken;
        }
        prepare_page(*queue->source, *job);
        {
            std::lock_guard<std::mutex> hold(queue->lock);
            job->done = true;
        }
        queue->page_done.notify_one();
    }
}

// Worker threads a run may start before the next start is made to fail;
// negative: no limit (see fail_worker_starts_after).
static int worker_start_limit = -1;

void fail_worker_starts_after(int count)
{
    worker_start_limit = count;
}

// Starts up to `wanted` workers on `queue` into `threads`.
// Result: the number started (0 to wanted).
static int start_workers(PageQueue& queue, std::thread* threads, int wanted)
{
    int started = 0;
    while (started < wanted) {
        if (worker_start_limit >= 0 && started >= worker_start_limit)
            break;
        // std::thread reports a thread the system cannot start (too many
        // threads, no memory) by throwing std::system_error. This is the one
        // place the program catches an exception: the run goes on with the
        // workers started so far, or on the calling thread alone.
        try {
            threads[started] = std::thread(page_worker, &queue);
        } catch (const std::system_error&) {
            break;
        }
        ++started;
    }
    return started;
}

// The pages of the range with `workers` (2 to MAX_WORKERS) threads running
// their first stage and the calling thread finishing them in page order.
// With fewer threads started, the run goes on with those; with none, on
// the calling thread alone.
static void run_pages_in_pool(const PageSource& source, RangeWalk& walk, PageFinish& finish,
                              int workers)
{
    PageQueue queue;
    queue.source = &source;
    queue.window = 1;
    queue.added = 0;
    queue.taken = 0;
    queue.closed = false;
    std::thread threads[MAX_WORKERS];
    int started = start_workers(queue, threads, workers);
    extraction_run.workers_started = started;
    if (started == 0) {
        run_pages_in_order(source, walk, finish);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.window = started + 1;
    }
    const int window = started + 1;

    long long added = 0;
    long long finished = 0;
    bool more = true;
    for (;;) {
        // Keep the ring full.
        while (more && added - finished < window) {
            PageJob& job = queue.jobs[added % window];
            if (!next_page(walk, source.pages_end, job)) {
                more = false;
                break;
            }
            {
                std::lock_guard<std::mutex> hold(queue.lock);
                job.done = false;
                queue.added = ++added;
            }
            queue.page_added.notify_one();
        }
        if (finished == added)
            break;
        PageJob& job = queue.jobs[finished % window];
        {
            std::unique_lock<std::mutex> hold(queue.lock);
            while (!job.done)
                queue.page_done.wait(hold);
        }
        if (stop_seen(finish)) {
            // Asked to stop: no page is added any more, and the pages in the
            // ring are dropped once their workers are done with them.
            more = false;
            heap_free(job.owned);
            job.owned = nullptr;
        } else {
            finish_page(finish, job);
        }
        ++finished;
    }

    {
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.closed = true;
    }
    queue.page_added.notify_all();
    for (int i = 0; i < started; ++i)
        threads[i].join();
}

// Workers for a range of `pages` pages: `jobs`, or one per processor for 0
// (or less), held to MAX_WORKERS and to the number of pages.
static int worker_count(int jobs, int pages)
{
    int workers = jobs > 0 ? jobs : platform_core_count();
    if (workers > MAX_WORKERS)
        workers = MAX_WORKERS;
    if (workers > pages)
        workers = pages;
    return workers < 1 ? 1 : workers;
}

// Its result codes are listed in run.h.
int extract_pages(const char* input_path, int first_page, int last_page, const char* output_base,
                  PageObserver observer, void* observer_context)
{
    ExtractionRun& run = extraction_run;
    run.any_page_written = false;

    if (!platform_can_open_read(input_path))
        return RUN_CANNOT_OPEN;

    reset_run();

    run.document_begin = new_slots<Byte*>(run.document_count);
    if (run.document_begin == nullptr)
        return -2;
    run.document_end = new_slots<Byte*>(run.document_count);
    if (run.document_end == nullptr) {
        heap_free(run.document_begin);
        run.document_begin = nullptr;
        return -3;
    }

    if (!load_document(input_path, run.document_begin[0], run.document_end[0])) {
        release_run();
        return RUN_CANNOT_LOAD;
    }
    const Byte* document_begin = run.document_begin[0];
    const Byte* document_end = run.document_end[0];

    run.xref_end = new_slots<Byte*>(run.document_count);
    if (run.xref_end == nullptr) {
        release_run();
        return -5;
    }
    run.xref_begin = new_slots<Byte*>(run.document_count);
    if (run.xref_begin == nullptr) {
        release_run();
        return -6;
    }
    run.root_object = new_slots<int>(run.document_count);
    if (run.root_object == nullptr) {
        release_run();
        return -7;
    }

    run.info_object = 0;
    run.info_generation = 0;
    int root_generation = 0;
    if (!read_xref(document_begin, document_end, run.xref_begin[0], run.xref_end[0],
                   run.root_object[0], root_generation, run.info_object, run.info_generation)) {
        release_run();
        return RUN_BROKEN_XREF;
    }
    index_object_lines(run.xref_begin[0], run.xref_end[0]);

    if (run.info_object > 0) {
        int producer = check_producer(document_begin, document_end, run.xref_begin[0],
                                      run.xref_end[0], run.info_object);
        if (producer != 0) {
            release_run();
            return producer;
        }
    }

    run.pages_end = new_slots<Byte*>(run.document_count);
    if (run.pages_end == nullptr) {
        release_run();
        return -9;
    }
    run.pages_begin = new_slots<Byte*>(run.document_count);
    run.outlines = run.pages_begin == nullptr ? nullptr
                                              : new_slots<OutlineEntry*>(run.document_count);
    run.outline_count = run.outlines == nullptr ? nullptr : new_slots<int>(run.document_count);
    run.page_boxes = run.outline_count == nullptr ? nullptr
                                                  : new_slots<PageBox*>(run.document_count);
    if (run.page_boxes == nullptr) {
        release_run();
        return -10;
    }

    run.page_count = read_page_tree(document_begin, document_end, run.root_object[0],
                                    run.xref_begin[0], run.xref_end[0], run.pages_begin[0],
                                    run.pages_end[0], run.outlines[0], run.outline_count[0],
                                    run.page_boxes[0], run.outline_naming, run.node_boxes,
                                    run.node_box_count);
    if (run.page_count < 1) {
        // The page list is delivered even when the outline reader, called
        // last, fails: then the outline tree alone is at fault.
        run.outline_unreadable = run.outline_naming && run.page_count < 0 &&
                                 run.pages_begin[0] != nullptr &&
                                 run.pages_end[0] > run.pages_begin[0];
        release_run();
        return RUN_BROKEN_PAGE_TREE;
    }
    if (first_page < 0 || last_page < 0 || first_page > run.page_count ||
        last_page > run.page_count) {
        release_run();
        return RUN_PAGE_OUT_OF_RANGE;
    }
    int first = first_page == 0 ? 1 : first_page;
    int last = last_page == 0 ? run.page_count : last_page;
    if (first > last) {
        int swap = first;
        first = last;
        last = swap;
    }

    char base[NAME_BUFFER_SIZE];
    bool base_ok = make_base_name(output_base, base) == 0;
    int digit_count = page_number_digits(run.page_count);
    run.range_first = first - 1;
    run.range_last = last - 1;
    run.digit_count = digit_count;

    PageSource source = {run.document_begin[0], run.document_end[0], run.xref_begin[0],
                         run.xref_end[0], run.pages_end[0]};
    RangeWalk walk = {first - 1, last - 1, run.pages_begin[0], 0, false};
    PageFinish finish = {base, base_ok, digit_count, observer, observer_context, 0, false};
    int workers = worker_count(run.jobs, last - first + 1);
    if (workers > 1)
        run_pages_in_pool(source, walk, finish, workers);
    else
        run_pages_in_order(source, walk, finish);

    release_run();
    if (finish.stopped)
        return RUN_STOPPED;
    return finish.first_failure != 0 ? RUN_PAGES_FAILED : 0;
}
