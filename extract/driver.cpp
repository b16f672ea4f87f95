// Extraction driver: one run from a PDF file name to the image files.
//
// The order of a run is fixed: empty the report, load the file, read the
// cross-reference data, check the producer, walk the page tree (and, with
// outline naming, the outline tree), check the page range, then write each
// page of the range: its Flate pages decoded by a pool of workers when the
// run has several, every page located, named and written on the calling
// thread in page order (see "The pages of the range" below). Every block
// obtained before the page loop is held in the run's Document (see
// pdf/document.h) and goes back when the run answers, on every path; a
// page's own blocks are freed once the page is done. The run reads its
// settings and fills its report, both the caller's; nothing is kept
// between runs.
#include "extract/run.h"

#include "extract/bitmap_writer.h"
#include "extract/flate_page.h"
#include "extract/image_locator.h"
#include "extract/inflate.h"
#include "extract/outline_names.h"
#include "extract/output_file.h"
#include "extract/output_names.h"
#include "extract/page_source.h"
#include "extract/png_writer.h"
#include "extract/producers.h"
#include "pdf/document.h"
#include "pdf/open_document.h"
#include "pdf/page_tree.h"
#include "pdf/scanner.h"
#include "pdf/text_lines.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"
#include "platform/platform.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <system_error>
#include <thread>

// Producer check on the information dictionary of `document`
// (document.info_object). Result: 0 accepted; -14 the object is not in the
// cross-reference text; -15 it cannot be opened (with report.info_code the
// look-up's or open_object's code for either); -16 a "/Producer" key is
// followed by a value that matches no accepted entry.
static int check_producer(const Document& document, RunReport& report)
{
    const Byte* document_end = document.end();
    int info_object = document.info_object;
    int offset = lookup_object_offset(document.xref_begin(), document.xref_end(), info_object);
    if (offset < 0) {
        report.info_code = offset;
        return RUN_INFO_NOT_LISTED;
    }
    const Byte* body =
        open_object(document.begin(), document_end, offset, info_object, report.info_code);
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
    // For the message that tells the user what made the document.
    describe_producer(value, document_end, report.refused_producer);
    return RUN_PRODUCER_REFUSED;
}

// Names a page to be written: the outline name when outline naming is on
// and it gives one (the bookmark title goes to `title`), else the
// numbered name. Result: true with `name` set, false when no name fits.
// `numbered_extension` and `outline_extension` are the endings of the two
// kinds of name (image_endings).
static bool make_page_name(OutlineNaming& naming, const WrittenNames& names, int page_index,
                           const char* base, bool base_ok, int digit_count,
                           const char* numbered_extension, const char* outline_extension,
                           char* name, char* title)
{
    title[0] = '\0';
    if (!base_ok)
        return false;
    const char* extension = outline_extension;
    int length =
        naming.on ? outline_output_name(naming, names, base, page_index, extension, name) : 0;
    if (length > 0) {
        int start = directory_part(name);
        int end = length - static_cast<int>(std::strlen(extension));
        if (end > start) {
            std::memcpy(title, name + start, static_cast<std::size_t>(end - start));
            title[end - start] = '\0';
        }
        return true;
    }
    return numbered_output_name(base, page_index, digit_count, numbered_extension, name) == 0;
}

// Longest ending image_endings makes: "-", up to ten digits, the extension.
const int IMAGE_ENDING_SIZE = 32;

// The endings of an image's names, from its file's `extension`: the page's
// only image (`image_count` 0 or 1) takes the extension alone in both; the
// K-th image of a page that draws several takes "-K" before it in its
// numbered name (NAME-PAGE-K.ext), and in its bookmark name from the
// second image on (TITLE.ext, TITLE-2.ext, ...).
static void image_endings(const char* extension, int image_number, int image_count,
                          char* numbered, char* outline)
{
    if (image_count <= 1) {
        std::snprintf(numbered, IMAGE_ENDING_SIZE, "%s", extension);
        std::snprintf(outline, IMAGE_ENDING_SIZE, "%s", extension);
        return;
    }
    std::snprintf(numbered, IMAGE_ENDING_SIZE, "-%d%s", image_number, extension);
    if (image_number <= 1)
        std::snprintf(outline, IMAGE_ENDING_SIZE, "%s", extension);
    else
        std::snprintf(outline, IMAGE_ENDING_SIZE, "-%d%s", image_number, extension);
}

// ---- The pages of the range ------------------------------------------------------
//
// The pages come from a page source (page_source.h): the Tarnel reader's
// for extract_pages_with, any other for extract_pages_from. A page goes
// through three stages. The first (locate_page) takes the page's image and
// its facts from the source; it is cheap and runs on the calling thread.
// The second (decode_page), for a Flate page only, decodes its stream and
// builds the whole output file in memory. It reads only the stream's bytes,
// which nothing changes during the page loop, and writes only the
// page's own record and heap blocks, so it may run on any thread. The third
// (finish_page) names the page, writes its file, records the name and tells
// the observer. A page's name depends on the pages before it (it must not
// be a name written earlier in the run, and an outline name the file system
// refuses falls back to the numbered name), so this stage runs on the
// calling thread, page after page in page order.
//
// With one worker every stage runs on the calling thread, one page at a
// time. With more, the calling thread still locates every page and
// finishes the pages that need no decoding (JPEG pages, pages that failed)
// itself; a pool of threads, started when the first page to decode is met,
// decodes the Flate pages ahead while the calling thread finishes the pages
// in page order. The Flate pages in flight are bounded by count (the
// workers and the page being written) and by their estimated bytes (see
// page_memory_budget). A page whose worker could not get its memory is
// decoded again on the calling thread once it is the oldest page, with no
// other page holding decoded bytes, as a run with one worker would have
// decoded it. Files, codes and observer calls are the same either way.

// One page of the range on its way through the two stages.
struct PageJob {
    int page_index;
    // Set by locate_page and decode_page.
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
    const Byte* stream;     // a Flate page's stream where it stands in the document
    long long cost;         // the bytes a Flate page may hold in flight (page_cost)
    int flate_format;       // the run's, for the stages that may run on a worker
    // An image a source converts itself (PageImage::converted): its record,
    // the source's routines, and after decode_page whether the file was
    // built from samples and the extension of a copied file.
    void* converted;
    const PageSource* source;
    bool samples_built;
    const char* extension;
    int image_number;       // as PageImage says (0 or 1 image: the page's only one)
    int image_count;
    // Pool only.
    bool handed;            // given to the workers (read and written by the
                            // calling thread alone)
    int state;              // JOB_WAITING, JOB_DECODING or JOB_DECODED while
                            // handed, under the pool's lock
};

// The format of the files of decoded Flate pages: the extension of their
// names and the step that builds a page's whole file in memory. The run's
// flate_format chooses: bitmaps, or PNG files (whose writer has the bitmap
// writer's codes, and whose files are written as bitmaps are).
static const char* flate_extension(int flate_format)
{
    return flate_format == FLATE_AS_PNG ? ".png" : ".bmp";
}

static int build_flate_file(int flate_format, const Byte* samples, int32_t samples_length, int32_t width,
                            int32_t height, int32_t bits, int32_t gray, Byte*& file,
                            std::size_t& file_size)
{
    if (flate_format == FLATE_AS_PNG)
        return build_png(samples, samples_length, width, height, bits, gray, file, file_size);
    return build_bmp(samples, samples_length, width, height, bits, gray, file, file_size);
}


// First stage of a page: fills `job` for the page the source handed out
// last (job.page_index), from what the source locates; the Flate pages of
// the run are written in `flate_format`. A page whose image cannot be located gets its code
// and stage; a JPEG page goes on with PAGE_WRITE_FAILED as its stage and
// its bytes in `data`. Result: true for a Flate page, which goes on to
// decode_page with its stream in `stream`; false for a page that is ready
// to be finished. Touches nothing shared but the heap.
static bool locate_page(const PageSource& source, int flate_format, PageJob& job)
{
    job.result = 0;
    job.outcome = PAGE_LOCATE_FAILED;
    job.facts = PageFacts{};
    job.data = nullptr;
    job.data_size = 0;
    job.owned = nullptr;
    job.prepared = 0;
    job.decode_calls = 0;
    job.largest_decode_buffer = 0;
    job.stream = nullptr;
    job.cost = 0;
    job.flate_format = flate_format;
    job.handed = false;
    job.converted = nullptr;
    job.source = &source;
    job.samples_built = false;
    job.extension = nullptr;
    // The stream is read where it stands in the document, which nothing
    // changes during the page loop: a JPEG page is written from there and
    // a Flate page decoded from there, without a copy of its own.
    PageImage image{};
    int result = source.locate_page(source.context, image);
    job.image_number = image.image_number;
    job.image_count = image.image_count;
    const Byte* stream = image.stream;
    int32_t length = image.length;
    job.facts.image_object = image.image_object;
    job.facts.filter_kind = image.filter_kind;
    job.facts.width = image.width;
    job.facts.height = image.height;
    job.facts.bits = image.bits_per_component;
    job.facts.gray = image.gray;
    job.facts.length = length;
    job.facts.origin = image.origin;
    job.facts.origin.filters[PAGE_FILTERS_SIZE - 1] = '\0';
    job.facts.origin.colour_space[PAGE_SPACE_SIZE - 1] = '\0';
    if (result != 0) {
        if (image.converted != nullptr && source.release_image != nullptr)
            source.release_image(image.converted);
        job.result = result;
        return false;
    }
    if (image.converted != nullptr) {
        job.converted = image.converted;
        return true;
    }
    if (job.facts.filter_kind == FILTER_DCT) {
        job.outcome = PAGE_WRITE_FAILED;
        job.data = stream;
        job.data_size = static_cast<std::size_t>(length);
        return false;
    }
    job.stream = stream;
    return true;
}

// 16-bit samples (two bytes each, high byte first) to their high bytes,
// in place: `size` bytes become size / 2.
static void take_high_bytes(Byte* samples, std::size_t& size)
{
    const std::size_t count = size / 2;
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = samples[2 * i];
    size = count;
}

// decode_page for an image its source converts: the source's picture is
// either the whole file (written as it is) or samples that the run's
// writer builds the file from. 16-bit samples are written as 16-bit PNG
// files, or, as bitmaps, through their high bytes (8 bits).
static void convert_page(PageJob& job)
{
    job.outcome = PAGE_DECODE_FAILED;
    SourcePicture picture{};
    int result = job.source->convert_image(job.converted, picture);
    if (result != 0) {
        heap_free(picture.bytes);
        job.result = result;
        return;
    }
    job.outcome = PAGE_WRITE_FAILED;
    if (!picture.samples) {
        job.samples_built = false;
        job.extension = picture.extension;
        job.owned = picture.bytes;
        job.data = picture.bytes;
        job.data_size = picture.size;
        return;
    }
    job.samples_built = true;
    job.extension = flate_extension(job.flate_format);
    const bool wide = picture.bits == 16 && job.flate_format == FLATE_AS_PNG;
    if (picture.bits == 16 && !wide) {
        take_high_bytes(picture.bytes, picture.size);
        picture.bits = 8;
    }
    job.facts.width = picture.width;
    job.facts.height = picture.height;
    job.facts.bits = picture.bits;
    job.facts.gray = picture.gray;
    if (picture.size > 0x7fffffffu) {
        heap_free(picture.bytes);
        job.prepared = BMP_BAD_SIZE;
        return;
    }
    if (wide)
        job.prepared = build_png_16(picture.bytes, static_cast<int32_t>(picture.size),
                                    picture.width, picture.height, picture.gray, job.owned,
                                    job.data_size);
    else
        job.prepared = build_flate_file(job.flate_format, picture.bytes,
                                        static_cast<int32_t>(picture.size), picture.width,
                                        picture.height, picture.bits, picture.gray, job.owned,
                                        job.data_size);
    job.data = job.owned;
    heap_free(picture.bytes);
}

// Gives back what a page holds that was never finished: its file's block
// and the source's record of its image.
static void drop_page_blocks(PageJob& job)
{
    heap_free(job.owned);
    job.owned = nullptr;
    job.data = nullptr;
    if (job.converted != nullptr && job.source != nullptr && job.source->release_image != nullptr)
        job.source->release_image(job.converted);
    job.converted = nullptr;
}

// Second stage of a Flate page that locate_page found (again, after a
// worker could not get its memory: what a first attempt obtained is freed
// and its counts dropped). A page whose stream cannot be decoded gets its
// code and stage; any other page goes on with PAGE_WRITE_FAILED as its
// stage and its whole file in `owned` and `data`, or, for a file that
// cannot be built, the writer's code in `prepared`. Touches nothing shared
// but the heap.
static void decode_page(PageJob& job)
{
    heap_free(job.owned);
    job.owned = nullptr;
    job.data = nullptr;
    job.data_size = 0;
    job.result = 0;
    job.prepared = 0;
    job.decode_calls = 0;
    job.largest_decode_buffer = 0;
    if (job.converted != nullptr) {
        convert_page(job);
        return;
    }
    const Byte* stream = job.stream;
    int32_t length = job.facts.length;
    int32_t width = job.facts.width;
    int32_t height = job.facts.height;
    int32_t bits = job.facts.bits;
    int32_t gray = job.facts.gray;
    int result = 0;

    job.outcome = PAGE_DECODE_FAILED;
    int layout = check_flate_layout(job.flate_format, width, height, bits, gray);
    Byte* decoded = nullptr;
    int32_t decoded_length = 0;
    result = decode_flate_page(stream, length, width, height, bits, gray, layout, decoded,
                               decoded_length, job.decode_calls, job.largest_decode_buffer);
    if (result != 0) {
        job.result = result;
        return;
    }
    job.outcome = PAGE_WRITE_FAILED;
    job.prepared = build_flate_file(job.flate_format, decoded, decoded_length, width, height, bits, gray, job.owned,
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
    WrittenNames* names;  // every name written by the caller's runs so far
    bool stopped;   // the run's stop_requested was seen set: no page starts any more
    const RunSettings* settings;
    RunReport* report;
    OutlineNaming* naming;
};

// True when the run was asked to stop, which `finish` then remembers:
// looked at before each page of the range is started.
static bool stop_seen(PageFinish& finish)
{
    const std::atomic<bool>* flag = finish.settings->stop_requested;
    if (!finish.stopped && flag != nullptr && flag->load())
        finish.stopped = true;
    return finish.stopped;
}

// Writes the page's bytes whole and gives the file the name `name`; when
// the file system refuses a bookmark name (`title` not empty) the same file
// takes the page's numbered name instead, and `name` and `title` say so.
// `id` receives the file written, when it can be told. Result: 0, or the
// page's code: the JPEG or bitmap writer's "cannot create" and "cannot
// write" codes, PAGE_NAME_TOO_LONG or PAGE_NAME_TAKEN for a numbered name
// that does not fit or was written already. Nothing is left after a failure.
static int write_page_file(const PageFinish& finish, PageJob& job, bool flate,
                           const char* numbered_extension, char* name, char* title,
                           PlatformFileId& id, bool& has_id)
{
    // The system's words for a failure are told from its error number.
    struct NoteError {
        PageJob& job;
        OutputFile& file;
        ~NoteError() { job.facts.system_error = file.error; }
    };
    int cannot_create = flate ? BMP_CANNOT_CREATE : PAGE_JPEG_CANNOT_CREATE;
    int cannot_write = flate ? BMP_CANNOT_WRITE : PAGE_JPEG_CANNOT_WRITE;
    OutputFile file;
    NoteError note = {job, file};
    int written = output_file_write(file, name, job.data, job.data_size);
    if (written != 0)
        return written == OUTPUT_CANNOT_WRITE ? cannot_write : cannot_create;
    has_id = file.has_id;
    id = file.id;
    // A name that holds a file this run wrote (the same file under another
    // name, on a folder that ignores letter case) is taken, as one of the
    // record; it is looked at only when something stands there.
    written = output_file_commit(file, name, run_wrote_file, finish.names);
    if ((written == OUTPUT_NAME_REFUSED || written == OUTPUT_NAME_TAKEN) && title[0] != '\0') {
        title[0] = '\0';
        if (numbered_output_name(finish.base, job.page_index, finish.digit_count,
                                 numbered_extension, name) != 0) {
            output_file_abandon(file);
            return PAGE_NAME_TOO_LONG;
        }
        if (name_written_before(*finish.names, name)) {
            output_file_abandon(file);
            return PAGE_NAME_TAKEN;
        }
        written = output_file_commit(file, name, run_wrote_file, finish.names);
    }
    if (written == OUTPUT_NAME_TAKEN) {
        output_file_abandon(file);
        return PAGE_NAME_TAKEN;
    }
    if (written == OUTPUT_NAME_REFUSED) {
        output_file_abandon(file);
        written = OUTPUT_CANNOT_CREATE;
    }
    if (written == 0)
        return 0;
    return written == OUTPUT_CANNOT_WRITE ? cannot_write : cannot_create;
}

// Second stage of a page, on the calling thread in page order: names the
// page, writes its bytes, remembers the name, frees the page's bytes, adds
// its counts to the run's diagnostics and tells the observer.
static void finish_page(PageFinish& finish, PageJob& job)
{
    RunReport& run = *finish.report;
    const RunSettings& settings = *finish.settings;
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
    PlatformFileId id{};
    bool has_id = false;
    if (result == 0) {
        // A converted image: a file built from samples is written as a
        // Flate page's, a copied one as a JPEG page's.
        bool flate = job.converted != nullptr ? job.samples_built
                                              : run.filter_kind == FILTER_FLATE;
        const char* extension = job.extension != nullptr ? job.extension
                                : flate                 ? flate_extension(settings.flate_format)
                                                        : ".jpg";
        char numbered_extension[IMAGE_ENDING_SIZE];
        char outline_extension[IMAGE_ENDING_SIZE];
        image_endings(extension, job.image_number, job.image_count, numbered_extension,
                      outline_extension);
        if (!make_page_name(*finish.naming, *finish.names, job.page_index, finish.base,
                            finish.base_ok, finish.digit_count, numbered_extension,
                            outline_extension, name, title)) {
            result = PAGE_NAME_TOO_LONG;
        } else if (flate && job.prepared != 0) {
            result = job.prepared;
        } else if (title[0] == '\0' && (settings.write_nothing
                                              ? name_already_written(*finish.names, name)
                                              : name_written_before(*finish.names, name))) {
            // A numbered name that an earlier file of the run wrote (as a
            // bookmark name, or as the same file under another name): the
            // page fails rather than replace that file.
            result = PAGE_NAME_TAKEN;
        } else if (settings.write_nothing) {
            // A listing: the page would be written; nothing is.
        } else {
            result = write_page_file(finish, job, flate, numbered_extension, name, title, id,
                                     has_id);
        }
    }
    drop_page_blocks(job);

    if (result == 0) {
        outcome = PAGE_WRITTEN;
        job.facts.bytes_written = static_cast<long long>(job.data_size);
        if (!settings.write_nothing)
            run.any_page_written = true;
        // Every name written is remembered, numbered ones included, so that
        // no later page of this file or of a later file of the run replaces
        // a file the run wrote. (A listing remembers the names it shows.)
        remember_written_name(*finish.names, name, has_id ? &id : nullptr);
    } else if (finish.first_failure == 0) {
        finish.first_failure = result;
    }
    if (finish.observer != nullptr)
        finish.observer(finish.observer_context, job.page_index, run.page_count, outcome, name,
                        title, result, job.facts);
}

// Takes the next page of the range from the source into `job`. Result:
// false when the range is done.
static bool next_page(const PageSource& source, PageJob& job)
{
    return source.next_page(source.context, job.page_index);
}

// The pages of the range on the calling thread alone, one after another.
static void run_pages_in_order(const PageSource& source, PageFinish& finish)
{
    PageJob job;
    int flate_format = finish.settings->flate_format;
    while (next_page(source, job) && !stop_seen(finish)) {
        if (locate_page(source, flate_format, job))
            decode_page(job);
        finish_page(finish, job);
    }
}

// Bytes a Flate page that locate_page found may hold at once while it is
// in flight, told from its image's facts alone: its decode block (the one
// decode_flate_page asks for) and its whole output file (for a PNG file,
// the filtered rows and their compressed copy, which the PNG writer holds
// at once). 0 for a page that fails before asking for either.
static long long page_cost(const PageJob& job)
{
    const PageFacts& facts = job.facts;
    if (job.converted != nullptr) {
        // Its stored bytes, its samples (at most three bytes a pixel at 16
        // bits kept) and its output file.
        long long pixels = static_cast<long long>(facts.width) * facts.height;
        return facts.length + 2 * 6 * pixels;
    }
    int layout = check_flate_layout(job.flate_format, facts.width, facts.height, facts.bits,
                                    facts.gray);
    long long decode = flate_page_block_bytes(facts.length, facts.width, facts.height, facts.bits,
                                              facts.gray, layout);
    if (layout != 0)
        return decode;
    const long long width = facts.width;
    const long long height = facts.height;
    const bool one_bit_gray = facts.gray != 0 && facts.bits == 1;
    long long output = 0;
    if (job.flate_format == FLATE_AS_PNG) {
        long long row = facts.gray != 0 ? (width * facts.bits + 7) / 8 : 3 * width;
        output = 2 * (row + 1) * height;
    } else {
        long long row = one_bit_gray ? (width + 7) / 8 : 3 * width;
        output = (row + 3) / 4 * 4 * height + 62;
    }
    return decode + output;
}

// True when a worker's answer for a page may be only that the worker could
// not get memory that the calling thread alone might get: no decode buffer
// (PAGE_NO_DECODE_BUFFER), none of the decoder's own blocks (its codes -1
// to -3), or no block for the output file (the writers' codes -1 to -8).
static bool short_of_memory(const PageJob& job)
{
    if (job.converted != nullptr)
        return false;
    if (job.outcome == PAGE_DECODE_FAILED)
        return job.result == PAGE_NO_DECODE_BUFFER || (job.result <= -1 && job.result >= -3);
    return job.outcome == PAGE_WRITE_FAILED && job.result == 0 && job.prepared <= -1 &&
           job.prepared >= -8;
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
        }
        decode_page(*job);
        {
            std::lock_guard<std::mutex> hold(queue->lock);
            job->state = JOB_DECODED;
            --queue->busy;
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
            heap_free(later.owned);
            later.owned = nullptr;
            later.data = nullptr;
            later.state = JOB_WAITING;
        }
    }
    decode_page(queue.jobs[front % RING_SIZE]);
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
static void run_pages_in_pool(const PageSource& source, PageFinish& finish,
                              int wanted)
{
    RunReport& run = *finish.report;
    int flate_format = finish.settings->flate_format;
    PageJob first;
    for (;;) {
        if (!next_page(source, first) || stop_seen(finish))
            return;
        if (locate_page(source, flate_format, first))
            break;
        finish_page(finish, first);
    }
    int pages_left = run.range_last - first.page_index + 1;
    int workers = wanted < pages_left ? wanted : pages_left;
    PageQueue queue;
    queue.waiting_taken = 0;
    queue.waiting_added = 0;
    queue.busy = 0;
    queue.paused = false;
    queue.closed = false;
    std::thread threads[MAX_WORKERS];
    int started = workers > 1 ? start_workers(queue, threads, workers) : 0;
    run.workers_started = started;
    if (started == 0) {
        decode_page(first);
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
                located = locate_page(source, flate_format, job);
                if (!located) {
                    ++added;
                    progressed = true;
                    continue;
                }
                job.cost = page_cost(job);
            }
            if (finish.stopped || in_flight > started ||
                (in_flight > 0 && job.cost > budget - bytes_in_flight))
                break;
            job.handed = true;
            ++in_flight;
            bytes_in_flight += job.cost;
            if (bytes_in_flight > run.most_bytes_in_flight)
                run.most_bytes_in_flight = bytes_in_flight;
            {
                std::lock_guard<std::mutex> hold(queue.lock);
                job.state = JOB_WAITING;
                queue.waiting[queue.waiting_added++ % RING_SIZE] = added;
            }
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

int extract_pages(const char* input_path, int first_page, int last_page, const char* output_base,
                  PageObserver observer, void* observer_context, const RunSettings& settings,
                  RunReport* report)
{
    WrittenNames names{};
    RunReport own;
    int result = extract_pages_with(input_path, first_page, last_page, output_base, settings,
                                    names, report != nullptr ? *report : own, observer,
                                    observer_context);
    release_written_names(names);
    return result;
}

// Its result codes are listed in run.h.
int extract_pages_from(const PageSource& source, int first, int last, const char* output_base,
                       const RunSettings& settings, WrittenNames& names, RunReport& report,
                       PageObserver observer, void* observer_context)
{
    char base[NAME_BUFFER_SIZE];
    bool base_ok = make_base_name(output_base, base) == 0;
    int digit_count = page_number_digits(source.page_count);
    report.range_first = first;
    report.range_last = last;
    report.digit_count = digit_count;

    OutlineNaming naming{};
    naming.on = settings.outline_naming;
    naming.outlines = source.outlines;
    naming.outline_count = source.outline_count;
    naming.page_count = source.page_count;
    naming.range_first = first;
    naming.range_last = last;
    naming.digit_count = digit_count;

    PageFinish finish = {base,  base_ok, digit_count, observer, observer_context, 0,
                         &names, false,  &settings,   &report,  &naming};
    int workers = worker_count(settings.jobs, last - first + 1);
    if (workers > 1)
        run_pages_in_pool(source, finish, workers);
    else
        run_pages_in_order(source, finish);

    release_outline_names(naming);
    report.first_failure = finish.first_failure;
    if (finish.stopped)
        return RUN_STOPPED;
    return finish.first_failure != 0 ? RUN_PAGES_FAILED : 0;
}

// The Tarnel reader's source with a fallback reader for the pages it cannot
// locate: such a page is handed out again for each further image the
// fallback finds on it.
struct FallbackPages {
    const PageSource* tarnel;
    const PageFallback* fallback;
    int page;          // the page handed out last
    int next_image;    // the fallback's next image of that page
    int count;         // the images the fallback found on it
    bool in_fallback;  // the page is the fallback's
};

static bool fallback_next_page(void* context, int& page_index)
{
    FallbackPages& both = *static_cast<FallbackPages*>(context);
    if (both.in_fallback && both.next_image < both.count) {
        page_index = both.page;
        return true;
    }
    both.in_fallback = false;
    if (!both.tarnel->next_page(both.tarnel->context, page_index))
        return false;
    both.page = page_index;
    return true;
}

static int fallback_locate_page(void* context, PageImage& image)
{
    FallbackPages& both = *static_cast<FallbackPages*>(context);
    const PageFallback& fallback = *both.fallback;
    if (both.in_fallback)
        return fallback.locate_image(fallback.context, both.page, both.next_image++, image);
    int result = both.tarnel->locate_page(both.tarnel->context, image);
    if (result == 0 || result == LOCATE_NO_MEMORY)
        return result;
    PageImage other{};
    int found = fallback.locate_image(fallback.context, both.page, 0, other);
    if (found != 0 && other.image_count <= 1) {
        if (other.converted != nullptr && fallback.release_image != nullptr)
            fallback.release_image(other.converted);
        return result;  // the Tarnel reader's failure stands
    }
    both.in_fallback = true;
    both.next_image = 1;
    both.count = other.image_count;
    image = other;
    return found;
}

// Its result code is listed in run.h.
int start_run_report(const char* input_path, RunReport& report)
{
    report = RunReport{};
    report.filter_kind = FILTER_FLATE;
    report.range_last = -1;
    if (!platform_can_open_read(input_path)) {
        report.error = {STAGE_LOAD, LOAD_CANNOT_OPEN};
        return RUN_CANNOT_OPEN;
    }
    return 0;
}

// Its result codes are listed in run.h.
int resolve_page_range(int first_page, int last_page, int page_count, RunReport& report,
                       int& first, int& last)
{
    if (first_page < 0 || last_page < 0 || first_page > page_count || last_page > page_count) {
        report.error = {STAGE_RANGE, RUN_PAGE_OUT_OF_RANGE};
        return RUN_PAGE_OUT_OF_RANGE;
    }
    first = first_page == 0 ? 1 : first_page;
    last = last_page == 0 ? page_count : last_page;
    if (first > last) {
        int swap = first;
        first = last;
        last = swap;
    }
    return 0;
}

// Its result codes are listed in run.h.
int extract_pages_with(const char* input_path, int first_page, int last_page,
                       const char* output_base, const RunSettings& settings, WrittenNames& names,
                       RunReport& report, PageObserver observer, void* observer_context,
                       FileBytes* loaded)
{
    int started = start_run_report(input_path, report);
    if (started != 0)
        return started;
    Document document;
    // Hands the file's bytes to `loaded` on every way out, once the page
    // loop (which reads them) is over.
    struct HandOver {
        Document& document;
        FileBytes* loaded;
        bool load_failed;
        ~HandOver()
        {
            if (loaded != nullptr && !load_failed)
                *loaded = std::move(document.file);
        }
    } hand_over = {document, loaded, false};
    int opened = loaded != nullptr && !loaded->empty()
                     ? open_loaded_document(std::move(*loaded), document, report.error)
                     : open_document(input_path, document, report.error);
    hand_over.load_failed = opened == DOCUMENT_CANNOT_LOAD;
    if (opened != 0)
        return opened == DOCUMENT_CANNOT_LOAD ? RUN_CANNOT_LOAD : RUN_BROKEN_XREF;

    if (document.info_object > 0) {
        int producer = check_producer(document, report);
        if (producer != 0) {
            report.error = {STAGE_PRODUCER, producer};
            return producer;
        }
    }

    int page_count = read_document_pages(document, settings.outline_naming, report.error);
    // The outline tree is read once the page tree has been: the outline
    // items point at pages of the PageList.
    if (page_count >= 0 && settings.outline_naming &&
        read_document_outlines(document, report.error) != 0)
        page_count = -1;
    report.page_count = page_count;
    if (page_count < 1) {
        // The page list is delivered even when the outline reader, called
        // after the walk, fails: then the outline tree alone is at fault.
        report.outline_unreadable = settings.outline_naming && page_count < 0 &&
                                    document.pages_begin() != nullptr &&
                                    document.pages_end() > document.pages_begin();
        if (page_count == 0)
            report.error = {STAGE_PAGE_TREE, 0};  // a tree of no page: no reader code
        return RUN_BROKEN_PAGE_TREE;
    }
    int first = 0;
    int last = 0;
    int ranged = resolve_page_range(first_page, last_page, page_count, report, first, last);
    if (ranged != 0)
        return ranged;

    TarnelPages pages;
    PageSource source;
    tarnel_page_source(document, first - 1, last - 1, pages, source);
    if (settings.fallback != nullptr) {
        FallbackPages both = {&source, settings.fallback, -1, 0, 0, false};
        PageSource mixed = source;
        mixed.context = &both;
        mixed.next_page = fallback_next_page;
        mixed.locate_page = fallback_locate_page;
        mixed.convert_image = settings.fallback->convert_image;
        mixed.release_image = settings.fallback->release_image;
        return extract_pages_from(mixed, first - 1, last - 1, output_base, settings, names,
                                  report, observer, observer_context);
    }
    return extract_pages_from(source, first - 1, last - 1, output_base, settings, names, report,
                              observer, observer_context);
}
