// Extraction driver: one run from a PDF file name to the image files.
//
// The order of a run is fixed: reset the run record, load the file, read
// the cross-reference data, check the producer, walk the page tree (and,
// with outline naming, the outline tree), check the page range, then write
// each page of the range. Every buffer obtained on the way hangs off
// `extraction_run` and is freed by release_run before the answer, on every
// path.
#include "extract/run.h"

#include "extract/bitmap_writer.h"
#include "extract/image_locator.h"
#include "extract/inflate.h"
#include "extract/outline_names.h"
#include "extract/output_file.h"
#include "extract/png_writer.h"
#include "extract/producers.h"
#include "pdf/page_tree.h"
#include "pdf/scanner.h"
#include "pdf/text_lines.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstring>

ExtractionRun extraction_run;

// Empties the record at the start of a run: no slot arrays, no counts.
// `any_page_written`, `outline_naming` and `flate_format` are left alone.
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
    release_line_index();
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

int make_base_name(const char* output_base, char* base)
{
    std::size_t length = std::strlen(output_base);
    if (length > static_cast<std::size_t>(MAX_NAME_LENGTH)) {
        base[0] = '\0';
        return -1;
    }
    std::memcpy(base, output_base, length + 1);
    if (length >= 4) {
        const char* tail = base + length - 4;
        // ASCII letters only: the bytes of a double-byte character never
        // spell ".pdf" in their trail position in any case.
        if (tail[0] == '.' && (tail[1] | 0x20) == 'p' && (tail[2] | 0x20) == 'd' &&
            (tail[3] | 0x20) == 'f')
            base[length - 4] = '\0';
    }
    return 0;
}

// Number of decimal digits of `value` (at least 1).
static int decimal_digits(int value)
{
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

int numbered_output_name(const char* base, int page_index, int digit_count, const char* extension,
                         char* name)
{
    int page_number = page_index + 1;
    int number_digits = decimal_digits(page_number);
    int zeros = digit_count > number_digits ? digit_count - number_digits : 0;
    std::size_t base_length = std::strlen(base);
    std::size_t extension_length = std::strlen(extension);
    std::size_t total = base_length + 1 + static_cast<std::size_t>(zeros + number_digits) +
                        extension_length;
    std::size_t entry = total - static_cast<std::size_t>(directory_part(base));
    if (total > static_cast<std::size_t>(MAX_NAME_LENGTH) ||
        entry > static_cast<std::size_t>(PLATFORM_MAX_ENTRY_LENGTH)) {
        name[0] = '\0';
        return -1;
    }
    char* at = name;
    std::memcpy(at, base, base_length);
    at += base_length;
    *at++ = '-';
    for (int i = 0; i < zeros; ++i)
        *at++ = '0';
    char digits[16];
    int count = 0;
    for (int value = page_number; count == 0 || value > 0; value /= 10)
        digits[count++] = static_cast<char>('0' + value % 10);
    while (count > 0)
        *at++ = digits[--count];
    std::memcpy(at, extension, extension_length + 1);
    return 0;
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

// Decodes a Flate page's copy into a new decode buffer, growing it while
// the decoder answers "too small". Result: 0 with `decoded` a heap block
// of which `decoded_length` bytes hold the samples; PAGE_NO_DECODE_BUFFER
// when a buffer cannot be obtained (or its size does not fit a 32-bit
// capacity); another negative code from inflate_image.
//
// The bitmap uses only the samples the image's dimensions promise. When
// the decoder answers "too small" although the buffer is larger than those
// samples by a chunk, the samples are all in place and the rest of the
// stream would never be used: the page counts as decoded with exactly the
// promised samples. Without this, a small stream that inflates to
// gigabytes (far more than its image needs) would be decoded again for
// every step of the schedule, for minutes or hours, to write the same file.
static int decode_flate_page(const Byte* copy, int32_t length, long long promised, Byte*& decoded,
                             int32_t& decoded_length)
{
    decoded = nullptr;
    long long factor = first_decode_factor(length, promised);
    for (;;) {
        long long size = factor * length;
        if (size > INT32_MAX)
            return PAGE_NO_DECODE_BUFFER;
        if (size > extraction_run.largest_decode_buffer)
            extraction_run.largest_decode_buffer = size;
        decoded = static_cast<Byte*>(heap_alloc_zeroed(static_cast<std::size_t>(size)));
        if (decoded == nullptr)
            return PAGE_NO_DECODE_BUFFER;
        int32_t capacity = static_cast<int32_t>(size);
        ++extraction_run.decode_calls;
        int result = inflate_image(copy, length, decoded, capacity);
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

// Writes page `page_index` of the run. Result: 0 when its file was
// written under `name` (and `title` names the bookmark it was named
// after, if any), or the page's failure code, with `outcome` naming the
// stage that failed.
//   page_line  the start of the page's PageList line (the driver walks the
//              list once for the whole range; the locator, given the list
//              from this line on with index 0, finds the same line at once)
static int write_page(int page_index, const Byte* page_line, const char* base, bool base_ok,
                      int digit_count, char* name, char* title, PageOutcome& outcome,
                      PageFacts& facts)
{
    ExtractionRun& run = extraction_run;
    name[0] = '\0';
    title[0] = '\0';
    facts = PageFacts{};
    // -1 until the locator has read the filter; FILTER_FLATE again after a
    // failure before that, as the record has always shown.
    run.filter_kind = -1;
    Byte* copy = nullptr;
    int32_t length = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    int32_t gray = 0;
    int result = locate_page_image(run.document_begin[0], run.document_end[0], 0,
                                   run.xref_begin[0], run.xref_end[0], page_line,
                                   run.pages_end[0], copy, length, width, height, bits, gray,
                                   &facts.image_object);
    facts.filter_kind = run.filter_kind;
    if (run.filter_kind < 0)
        run.filter_kind = FILTER_FLATE;
    facts.width = width;
    facts.height = height;
    facts.bits = bits;
    facts.gray = gray;
    facts.length = length;
    outcome = PAGE_LOCATE_FAILED;
    if (result != 0)
        return result;

    long long bytes = 0;
    if (run.filter_kind == FILTER_FLATE) {
        Byte* decoded = nullptr;
        int32_t decoded_length = 0;
        long long promised = promised_sample_bytes(width, height, bits, gray);
        outcome = PAGE_DECODE_FAILED;
        if (promises_far_more_than_the_data(promised, length, bits)) {
            heap_free(copy);
            return PAGE_DATA_FAR_TOO_SHORT;
        }
        result = decode_flate_page(copy, length, promised, decoded, decoded_length);
        heap_free(copy);
        if (result != 0)
            return result;
        outcome = PAGE_WRITE_FAILED;
        const bool as_png = run.flate_format == FLATE_AS_PNG;
        if (!make_page_name(page_index, base, base_ok, digit_count, as_png ? ".png" : ".bmp",
                            name, title))
            result = PAGE_NAME_TOO_LONG;
        else if (run.write_nothing)
            result = bmp_file_size(width, height, bits, gray, bytes);
        else if (as_png)
            result = write_png(name, decoded, decoded_length, width, height, bits, gray);
        else
            result = write_bmp(name, decoded, decoded_length, width, height, bits, gray);
        if (result == 0 && !run.write_nothing)
            bytes = platform_file_size(name);
        heap_free(decoded);
    } else {
        outcome = PAGE_WRITE_FAILED;
        if (!make_page_name(page_index, base, base_ok, digit_count, ".jpg", name, title)) {
            result = PAGE_NAME_TOO_LONG;
        } else {
            int written = run.write_nothing
                              ? 0
                              : write_output_file(name, copy, static_cast<std::size_t>(length));
            result = written == 0                      ? 0
                     : written == OUTPUT_CANNOT_CREATE ? PAGE_JPEG_CANNOT_CREATE
                                                       : PAGE_JPEG_CANNOT_WRITE;
            bytes = length;
        }
        heap_free(copy);
    }
    if (result == 0)
        facts.bytes_written = bytes;
    if (result != 0)
        return result;
    outcome = PAGE_WRITTEN;
    // Every name written in this run is remembered, numbered ones included,
    // so that no later bookmark title replaces a file this run wrote.
    // Numbered names never meet one another, nor a bookmark name (a title
    // equal to a numbered name of the range is not used), so without
    // outline naming there is nothing to check.
    if (run.outline_naming)
        remember_outline_name(name);
    return 0;
}

// Result codes of extract_pages:
//   0   every page of the range was written
//   -1  the input file cannot be opened for reading
//   -2  the begin array of the document slots cannot be obtained
//   -3  the end array of the document slots cannot be obtained
//   -4  the file cannot be loaded (opened, held in memory or read)
//   -5  the end array of the cross-reference slots cannot be obtained
//   -6  the begin array of the cross-reference slots cannot be obtained
//   -7  the catalog slot array cannot be obtained
//   -8  the cross-reference data cannot be read (scan_error tells why;
//       ENCRYPTED_DOCUMENT for an encrypted file)
//   -9  the end array of the page list slots cannot be obtained
//   -10 the begin array of the page list slots, or the outline, outline
//       count or page box slot array, cannot be obtained
//   -11 the page tree (or, with outline naming, the outline tree) cannot
//       be read, or the document has no page; outline_unreadable tells
//       whether the page tree alone could be read
//   -12 a page number is negative or beyond the page count
//   -13 at least one page of the range failed (some may have been written)
//   -14 the information dictionary is not in the cross-reference text
//   -15 the information dictionary cannot be opened at its offset
//   -16 the producer is not one of the accepted tools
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
    index_lines(run.pages_begin[0], run.pages_end[0]);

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
    release_outline_names();
    int digit_count = decimal_digits(run.page_count);
    run.range_first = first - 1;
    run.range_last = last - 1;
    run.digit_count = digit_count;

    int first_failure = 0;
    // Pages come in ascending order, so one walk over the PageList finds
    // every page's line; a tree that lists a million pages is not walked
    // from its first line a million times.
    const Byte* page_line = run.pages_begin[0];
    int line_index = 0;
    for (int page_index = first - 1; page_index <= last - 1; ++page_index) {
        const Byte* line_begin = nullptr;
        const Byte* line_end = nullptr;
        while (line_index < page_index &&
               next_line(page_line, run.pages_end[0], line_begin, line_end))
            ++line_index;
        char name[NAME_BUFFER_SIZE];
        char title[NAME_BUFFER_SIZE];
        PageOutcome outcome = PAGE_LOCATE_FAILED;
        PageFacts facts;
        int result = write_page(page_index, page_line, base, base_ok, digit_count, name, title,
                                outcome, facts);
        if (result == 0 && !run.write_nothing)
            run.any_page_written = true;
        else if (first_failure == 0)
            first_failure = result;
        if (observer != nullptr)
            observer(observer_context, page_index, run.page_count, outcome, name, title, result,
                     facts);
        // A "/Count" larger than the tree: every page past the list's last
        // line fails the same way (-1), so the rest of the range is not
        // visited one index at a time (up to two thousand million of them).
        if (page_line >= run.pages_end[0])
            break;
    }

    release_run();
    return first_failure != 0 ? RUN_PAGES_FAILED : 0;
}
