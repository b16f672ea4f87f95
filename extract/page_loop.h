// The page loop's own records, shared by its three files and by nothing
// else: the run's entry (run_entry.cpp) sets a range up, the page stages
// (page_stages.cpp) take one page through locate, decode or convert, name
// and write, and the page pool (page_pool.cpp) runs the stages of a range
// on the calling thread alone or with workers.
//
// A page goes through three stages. The first (locate_page) takes the
// page's image and its facts from the source; it is cheap and runs on the
// calling thread. The second (decode_page), for an image that is not a
// stored file, has the source convert it (a Flate page's stream decoded,
// the general reader's image decoded or wrapped) and keeps the file a
// copied image gives, or the samples its writer streams the file from
// when it is written; it reads only the page's own record and what the
// source located, which nothing changes during the page loop, and writes
// only the page's record and heap blocks, so it may run on any thread.
// The third (finish_page) names the page, writes its file, records the
// name and tells the observer. A page's name depends on the pages before
// it (it must not be a name written earlier in the run, and an outline
// name the file system refuses falls back to the numbered name), so this
// stage runs on the calling thread, page after page in page order.
#ifndef VEXLOR_EXTRACT_PAGE_LOOP_H
#define VEXLOR_EXTRACT_PAGE_LOOP_H

#include "extract/bitmap_writer.h"
#include "extract/outline_names.h"
#include "extract/output_file.h"
#include "extract/page_source.h"
#include "extract/run.h"
#include "extract/unique_images.h"

#include <cstddef>

// One page of the range on its way through the stages.
struct PageJob {
    int page_index = 0;
    // Set by locate_page and decode_page.
    int result = 0;                 // 0 when the page goes on to be named, else its code
    PageOutcome outcome = PAGE_LOCATE_FAILED;  // the stage `result` belongs to
                                    // (PAGE_WRITE_FAILED once the page goes on to be named)
    PageImage image = {};           // what the source located
    const Byte* data = nullptr;     // the bytes to write: a stored file where it stands
    std::size_t data_size = 0;      // in the document, or the whole file built; null when none
    Byte* owned = nullptr;          // the block `data` lies in when it is the page's own
    int prepared = 0;               // 0, or the writer's code for a file that cannot be
                                    // built from samples (the image's, or its mask's);
                                    // reported only once the page has a name, as
                                    // writing it would have been
    // A file built from samples is not held whole: decode_page keeps the
    // samples (with their alpha plane and profile) and the writer that
    // streams them into the page's file, when it is written (prewrite_page
    // or finish_page); `data` stays null. `writer` is IMAGE_WRITER_NONE
    // for none.
    int writer = 0;
    ImageSamples pending = {};      // the samples and their layout, for the writer
    Byte* samples_owned = nullptr;  // the blocks of `pending`, the page's own
    std::size_t samples_room = 0;   // the bytes of samples_owned
    Byte* alpha_owned = nullptr;
    Byte* profile_owned = nullptr;
    bool listing = false;           // the run writes nothing: decode_page tells the
                                    // file's size at once and keeps no samples
    PageFacts facts = {};           // what was learnt of the page's image
    bool samples_built = false;     // the file was built from samples (a Flate page's
                                    // writer's file), not copied
    const char* extension = nullptr;  // the extension of a copied file, or null
    bool short_of_memory = false;   // SourcePicture::short_of_memory of its conversion
    bool retry_building = false;    // SourcePicture::retry_building of it
    int decode_calls = 0;           // the page's share of the run's diagnostics
    long long largest_decode_buffer = 0;
    long long cost = 0;             // the bytes it may hold in flight (image_cost)
    int flate_format = FLATE_AS_BMP;  // the run's, for the stages that may run on a worker
    bool separate_masks = false;      // the run's: a mask goes into a file of its own
    // With separate masks: the whole file of the image's mask, built by
    // decode_page (written by finish_page beside the image's, after it), or
    // null; its build's failure is the page's `prepared` code.
    Byte* mask_owned = nullptr;
    std::size_t mask_size = 0;
    bool mask_file = false;           // the page's mask goes into a file of its own
                                      // (built in mask_owned, or, listed, would be)
    const PageSource* source = nullptr;
    // Pool only: a page whose file a worker writes ahead, unnamed, into the
    // folder of `prewrite_base` (null: none), for the calling thread to
    // give its name; `prewritten` waits for it when `prewrite_done`, with
    // `prewrite_result` output_file_write's answer.
    const char* prewrite_base = nullptr;
    OutputFile prewritten = {};
    bool prewrite_done = false;
    int prewrite_result = 0;
    // With RunSettings::unique: which drawing of its image object the page
    // is (DRAWING_LATER: an earlier page of the range drew it), and whether
    // its conversion was left for finish_page, which does it only when no
    // earlier page wrote the image.
    UniqueDrawing drawing = DRAWING_UNTRACKED;
    bool deferred = false;
    bool handed = false;            // given to the workers (read and written by the
                                    // calling thread alone)
    int state = 0;                  // JOB_WAITING, JOB_DECODING or JOB_DECODED while
                                    // handed, under the pool's lock
};

// What the last stage of every page of a range reads and adds to: the
// run's request, settings, report and record of names, the outline naming
// of the range, the base of its names, and what the range met so far.
struct RangeRun {
    const RunRequest* request = nullptr;
    const RunSettings* settings = nullptr;
    RunReport* report = nullptr;
    WrittenNames* names = nullptr;   // every name written by the caller's runs so far
    OutlineNaming* naming = nullptr;
    const char* base = nullptr;      // the base name, when base_ok
    bool base_ok = false;
    int digit_count = 0;
    int first_failure = 0;           // the first page code of the range (0: none)
    bool stopped = false;            // the run's stop_requested was seen set: no page
                                     // starts any more
    bool prewrite = false;           // workers write the pages' files ahead (a pool
                                     // run that writes)
    UniqueImages* unique = nullptr;  // with RunSettings::unique: the image objects
                                     // the range drew and their names, else null
};

// ---- The page stages (page_stages.cpp) ---------------------------------------------

// The writers a page's samples go to (PageJob::writer).
const int IMAGE_WRITER_NONE = 0;
const int IMAGE_WRITER_BMP = 1;     // stream_bmp
const int IMAGE_WRITER_PNG = 2;     // stream_png
const int IMAGE_WRITER_PNG_16 = 3;  // stream_png_16

// First stage: fills `job` for the page the source handed out last
// (job.page_index). A page whose image cannot be located gets its code and
// stage; a stored file goes on with PAGE_WRITE_FAILED as its stage and its
// bytes in `data`. In a run that writes nothing, an image the source can
// describe (PageSource::describe_image) takes its facts from there and is
// not converted; with run.unique, an image an earlier page drew is left
// unconverted for finish_page (job.deferred). Result: true for an image to
// convert, which goes on to decode_page; false for a page ready to be
// finished.
bool locate_page(RangeRun& run, const PageSource& source, PageJob& job);

// Second stage of an image to convert (again, after a worker could not get
// its memory: what a first attempt obtained is freed and its counts
// dropped). A page whose image cannot be converted gets its code and
// stage; any other goes on with PAGE_WRITE_FAILED as its stage and either
// its whole file in `owned` and `data` (a copied file) or its samples and
// writer in `pending` and `writer` (a file built from samples, streamed
// when it is written), or, for a file that cannot be built, the writer's
// code in `prepared`. In a run that writes nothing the size of a file built
// from samples is told (data_size) and its samples go at once. Touches
// nothing shared but the heap.
void decode_page(PageJob& job);

// Last stage, on the calling thread in page order: names the page, writes
// its bytes, remembers the name, frees the page's blocks, adds its counts
// to the run's diagnostics and tells the observer. A page of the general
// reader that draws no image is told as PAGE_EMPTY; with run.unique, a
// later drawing of an image an earlier page wrote as PAGE_SAME with that
// page's name, and one whose earlier drawings were not written is
// converted here and written as any page.
void finish_page(RangeRun& run, PageJob& job);

// On a worker, after decode_page (or for a stored file, instead of it):
// writes the page's file, unnamed, into the folder its name will be in,
// when the job asks for it and has a file; the file's block, or its
// samples once they are streamed, go once it is written. A writer that
// cannot get its memory leaves its code in `prepared` and no file. Files, codes and names are those of a page written by
// finish_page alone: the answer is used where that write would have been.
void prewrite_page(PageJob& job);

// Undoes what a worker did for a page that is converted again: its file's
// block and its file written ahead go.
void undo_decode(PageJob& job);

// Gives back what a page holds that was never finished: its file's block
// and the source's record of its image.
void drop_page_blocks(PageJob& job);

// True when the run was asked to stop, which `run` then remembers: looked
// at before each page of the range is started.
bool stop_seen(RangeRun& run);

// True when a worker's answer for a page may be only that the worker could
// not get memory that the calling thread alone might get.
bool short_of_memory(const PageJob& job);

// ---- The page pool (page_pool.cpp) --------------------------------------------------

// Runs the pages `source` hands out through the stages: with `workers`
// 1 on the calling thread alone, one page after another; with more, up to
// that many threads convert the pages ahead (see page_pool.cpp).
void run_range_pages(const PageSource& source, RangeRun& run, int workers);

// Workers for a range of `pages` pages: `jobs`, or one per processor for 0
// (or less), held to MAX_WORKERS and to the number of pages.
int worker_count(int jobs, int pages);

#endif
