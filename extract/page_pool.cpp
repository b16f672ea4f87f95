// The page pool: runs the stages of a range's pages (page_loop.h) on the
// calling thread alone, or with workers that do the work of the pages
// ahead.
//
// With one worker every stage runs on the calling thread, one page at a
// time. With more, the calling thread still locates every page, names it
// and finishes it, in page order; a pool of threads, started when the
// first page they take is met, converts the pages that need it and, in a
// run that writes, writes each page's file ahead into a file that waits
// for its name (the JPEG pages' too), so that the calling thread only
// names the files. The pages to convert in flight are bounded by count
// (the workers and the page being written) and by their estimated bytes
// (see page_memory_budget); stored files hold no block, only the ring
// bounds them. A page whose worker could not get its memory is converted
// again on the calling thread once it is the oldest page, with no other
// page holding converted bytes, as a run with one worker would have done
// it. Files, codes and observer calls are the same either way.
#include "extract/page_loop.h"
#include "extract/run_test_hooks.h"

#include "platform/heap.h"
#include "platform/platform.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

// Takes the next page of the range from the source into `job`. Result:
// false when the range is done.
static bool next_page(const PageSource& source, PageJob& job)
{
    return source.next_page(source.context, job.page_index);
}

// The pages of the range on the calling thread alone, one after another.
static void run_pages_in_order(const PageSource& source, RangeRun& finish)
{
    PageJob job;
    while (next_page(source, job) && !stop_seen(finish)) {
        if (locate_page(finish, source, job))
            decode_page(job);
        finish_page(finish, job);
    }
}

// Bytes a page to convert may hold at once while it is in flight, as its
// source tells from its image's facts alone.
static long long page_cost(const PageJob& job)
{
    if (job.image.stored_file)
        return 0;  // its bytes stay where they stand in the document
    return job.source->image_cost(job.image, job.flate_format);
}

// A worker's part of a page: its conversion, and its file written ahead.
static void work_page(PageJob& job)
{
    if (!job.image.stored_file)
        decode_page(job);
    prewrite_page(job);
}

// Locates the page the source handed out last into `job`. Result: true for
// a page to hand to the workers: one to convert, or, where the workers write
// the files ahead, a stored file (not a later drawing of an image, which
// the calling thread writes only when no earlier page did).
static bool hand_out(const PageSource& source, RangeRun& run, PageJob& job)
{
    bool to_convert = locate_page(run, source, job);
    if (!to_convert && !(run.prewrite && job.result == 0 && job.image.stored_file &&
                         job.drawing != DRAWING_LATER))
        return false;
    job.prewrite_base = run.prewrite ? run.base : nullptr;
    return true;
}

// Memory budget of the Flate pages in flight when the machine tells
// nothing of its memory.
static const long long DEFAULT_PAGE_BUDGET = 1LL << 30;

// Test support: the budget every run takes instead of the machine's;
// negative: the machine's (see limit_page_memory_budget).
static long long page_budget_limit = -1;

void limit_page_memory_budget(long long bytes)
{
    page_budget_limit = bytes;
}

// The bytes the Flate pages in flight may hold together (by page_cost):
// half of what the process may still obtain when the pool starts
// (platform_memory_available: the machine's available memory, held to the
// limits on the address space and the data the process runs under), the
// other half left to the rest of the machine and to what the estimate
// misses; DEFAULT_PAGE_BUDGET when the system tells nothing. A page is
// handed out whenever no other page is in flight, whatever its cost, so the
// budget is never below one page.
long long page_memory_budget()
{
    if (page_budget_limit >= 0)
        return page_budget_limit;
    long long available = platform_memory_available();
    return available < 0 ? DEFAULT_PAGE_BUDGET : available / 2;
}

// Where a job stands once handed to the workers.
const int JOB_WAITING = 1;   // waits for a worker
const int JOB_DECODING = 2;  // a worker runs decode_page on it
const int JOB_DECODED = 3;   // done; the calling thread's again

// Pages the ring holds: the Flate pages in flight (at most the workers and
// one) and the pages between and after them that wait to be finished.
const int RING_SIZE = 2 * (MAX_WORKERS + 1);

// The pages between the calling thread and the workers. Pages `finished`
// to `added - 1` of the range's walk are in the ring (the p-th in
// jobs[p % RING_SIZE]), in page order; the Flate pages among them are
// handed to the workers, which take them in page order from the list of
// waiting pages (`waiting`, ring positions `waiting_taken` to
// `waiting_added - 1`, at most RING_SIZE of them). The list, `busy`,
// `paused`, `closed` and each handed job's `state` are guarded by `lock`.
// A handed job's other fields belong to its worker from JOB_DECODING to
// JOB_DECODED, and to the calling thread otherwise; jobs not handed are the
// calling thread's alone.
struct PageQueue {
    std::mutex lock;
    std::condition_variable page_added;  // a page waits, the pause ended, or the queue closed
    std::condition_variable page_done;   // a worker set a job's JOB_DECODED
    PageJob jobs[RING_SIZE];
    long long waiting[RING_SIZE];
    long long waiting_taken;
    long long waiting_added;
    int busy;     // workers running decode_page
    int storing;  // those of them writing a stored file ahead
    bool paused;  // workers take no page (a page is being decoded again)
    bool closed;  // no page will be added any more: the workers end
};

// A worker: takes the oldest waiting page, decodes it and marks it
// decoded, until the queue is closed.
static void page_worker(PageQueue* queue)
{
    for (;;) {
        PageJob* job = nullptr;
        {
            std::unique_lock<std::mutex> hold(queue->lock);
            while (queue->paused || queue->waiting_taken == queue->waiting_added) {
                if (queue->closed)
                    return;
                queue->page_added.wait(hold);
            }
            long long position = queue->waiting[queue->waiting_taken % RING_SIZE];
            ++queue->waiting_taken;
            job = &queue->jobs[position % RING_SIZE];
            job->state = JOB_DECODING;
            ++queue->busy;
            if (job->image.stored_file)
                ++queue->storing;
        }
        work_page(*job);
        {
            std::lock_guard<std::mutex> hold(queue->lock);
            job->state = JOB_DECODED;
            --queue->busy;
            if (job->image.stored_file)
                --queue->storing;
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

// Decodes the oldest page of the ring (ring position `front`), whose worker
// could not get its memory, again on the calling thread: the workers are
// paused and waited for, every later page a worker has decoded gives its
// blocks back and waits to be decoded again, so that no other page holds
// decoded bytes while this one is decoded; then the later pages are handed
// out again in page order and the workers go on.
static void decode_again_here(PageQueue& queue, long long front, long long added,
                              RunReport& report)
{
    {
        std::unique_lock<std::mutex> hold(queue.lock);
        queue.paused = true;
        while (queue.busy > 0)
            queue.page_done.wait(hold);
    }
    // No worker holds a job until the pause ends.
    for (long long p = front + 1; p < added; ++p) {
        PageJob& later = queue.jobs[p % RING_SIZE];
        if (later.handed && later.state == JOB_DECODED) {
            undo_decode(later);
            later.state = JOB_WAITING;
        }
    }
    work_page(queue.jobs[front % RING_SIZE]);
    ++report.pages_retried;
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.waiting_taken = 0;
        queue.waiting_added = 0;
        for (long long p = front + 1; p < added; ++p) {
            PageJob& later = queue.jobs[p % RING_SIZE];
            if (later.handed && later.state == JOB_WAITING)
                queue.waiting[queue.waiting_added++ % RING_SIZE] = p;
        }
        queue.paused = false;
    }
    queue.page_added.notify_all();
}

// The pages of the range with up to `wanted` (2 to MAX_WORKERS) workers
// decoding the Flate pages and the calling thread doing everything else in
// page order. The pages before the first Flate page are done as with one
// worker, and the workers start only then (as many as the pages left, at
// most `wanted`); with fewer started the run goes on with those, with none
// on the calling thread alone.
static void run_pages_in_pool(const PageSource& source, RangeRun& finish,
                              int wanted)
{
    RunReport& run = *finish.report;
    PageJob first;
    for (;;) {
        if (!next_page(source, first) || stop_seen(finish))
            return;
        if (hand_out(source, finish, first))
            break;
        finish_page(finish, first);
    }
    int pages_left = run.range_last - first.page_index + 1;
    int workers = wanted < pages_left ? wanted : pages_left;
    PageQueue queue;
    queue.waiting_taken = 0;
    queue.waiting_added = 0;
    queue.busy = 0;
    queue.storing = 0;
    queue.paused = false;
    queue.closed = false;
    std::thread threads[MAX_WORKERS];
    int started = workers > 1 ? start_workers(queue, threads, workers) : 0;
    run.workers_started = started;
    if (started == 0) {
        work_page(first);
        finish_page(finish, first);
        run_pages_in_order(source, finish);
        return;
    }
    // Measured once the workers' stacks are mapped.
    long long budget = page_memory_budget();
    run.memory_budget = budget;

    queue.jobs[0] = first;
    queue.jobs[0].cost = page_cost(first);
    bool located = true;  // jobs[added % RING_SIZE] holds a Flate page not yet handed out
    bool more = true;     // the walk may hand out more pages
    long long added = 0;
    long long finished = 0;
    int in_flight = 0;           // Flate pages handed out and not yet finished
    long long bytes_in_flight = 0;
    for (;;) {
        // Finish the oldest pages while they are done.
        while (finished < added) {
            PageJob& job = queue.jobs[finished % RING_SIZE];
            if (job.handed) {
                bool decoded;
                {
                    std::lock_guard<std::mutex> hold(queue.lock);
                    decoded = job.state == JOB_DECODED;
                }
                if (!decoded)
                    break;
                if (short_of_memory(job)) {
                    // Less memory than the budget supposed: hold the pages
                    // in flight from now on to half of what they held.
                    decode_again_here(queue, finished, added, run);
                    budget = bytes_in_flight / 2;
                }
                if (!job.image.stored_file)
                    --in_flight;
                bytes_in_flight -= job.cost;
            }
            if (stop_seen(finish)) {
                // Asked to stop: the pages ahead are dropped once their
                // workers are done with them, and none is added any more.
                more = false;
                drop_page_blocks(job);
            } else {
                finish_page(finish, job);
            }
            ++finished;
        }
        // Locate and hand out the pages ahead while the ring, the count and
        // the budget let them.
        bool progressed = false;
        while (added - finished < RING_SIZE) {
            PageJob& job = queue.jobs[added % RING_SIZE];
            if (!located) {
                if (!more || !next_page(source, job) || stop_seen(finish)) {
                    more = false;
                    break;
                }
                located = hand_out(source, finish, job);
                if (!located) {
                    ++added;
                    progressed = true;
                    continue;
                }
                job.cost = page_cost(job);
            }
            // A stored file holds nothing but its waiting file while in
            // flight: only the ring bounds those.
            const bool counted = !job.image.stored_file;
            if (finish.stopped || (counted && in_flight > started) ||
                (counted && in_flight > 0 && job.cost > budget - bytes_in_flight))
                break;
            job.handed = true;
            if (counted)
                ++in_flight;
            bytes_in_flight += job.cost;
            if (bytes_in_flight > run.most_bytes_in_flight)
                run.most_bytes_in_flight = bytes_in_flight;
            // A stored file wakes no worker while two are writing stored
            // files already: they take it next, so that the files of a book
            // of small pages go through them without a wake-up each (more
            // workers writing small files into one folder only wait for its
            // lock, and on a machine of few processors for each other).
            bool wake = true;
            {
                std::lock_guard<std::mutex> hold(queue.lock);
                job.state = JOB_WAITING;
                queue.waiting[queue.waiting_added++ % RING_SIZE] = added;
                wake = counted || queue.storing < 2;
            }
            if (wake)
                queue.page_added.notify_one();
            located = false;
            ++added;
            progressed = true;
        }
        if (finished == added && !more && (!located || finish.stopped)) {
            // A located page never handed out holds nothing of a worker's.
            if (located) {
                PageJob& left = queue.jobs[added % RING_SIZE];
                drop_page_blocks(left);
            }
            break;
        }
        if (progressed)
            continue;
        // Nothing more can be handed out until the oldest page, a handed
        // one, is decoded.
        PageJob& oldest = queue.jobs[finished % RING_SIZE];
        std::unique_lock<std::mutex> hold(queue.lock);
        while (oldest.state != JOB_DECODED)
            queue.page_done.wait(hold);
    }

    {
        std::lock_guard<std::mutex> hold(queue.lock);
        queue.closed = true;
    }
    queue.page_added.notify_all();
    for (int i = 0; i < started; ++i)
        threads[i].join();
}

// Its contract is told in page_loop.h.
int worker_count(int jobs, int pages)
{
    int workers = jobs > 0 ? jobs : platform_core_count();
    if (workers > MAX_WORKERS)
        workers = MAX_WORKERS;
    if (workers > pages)
        workers = pages;
    return workers < 1 ? 1 : workers;
}

// Its contract is told in page_loop.h.
void run_range_pages(const PageSource& source, RangeRun& run, int workers)
{
    if (workers > 1)
        run_pages_in_pool(source, run, workers);
    else
        run_pages_in_order(source, run);
}
