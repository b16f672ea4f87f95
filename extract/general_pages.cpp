// The general reader's page source (see general_pages.h).
#include "extract/general_pages.h"

#include "general/general_reader.h"
#include "platform/heap.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The walk over the pages of the range and the images of the page handed
// out last.
struct GeneralPages {
    // Borrowed, not owned by the walk: general_close is called by extract_general_pages or
    // release_general_fallback, after the walk's page is freed.
    GeneralDocument* document;
    // One past the page whose images are in `page`, so the current page is next_index - 1;
    // fallback_locate relies on this too.
    int next_index;     // the next page to read
    int last_index;     // the range's last page
    GeneralPage page;   // the images of the current page
    int page_code;      // 0, or the page's code when it cannot be listed
    int image_next;     // the next image of the page to hand out
    // A page that cannot be listed counts as one item, so it is still handed out once and can
    // report its code.
    int items;          // what the page hands out: its images, or 1
    const Byte* file;   // the bytes the document was opened from, or null
};

// The page code of a general reader's code.
int page_code_of(int code)
{
    switch (code) {
    case GENERAL_PAGE_CONTENT: return PAGE_GENERAL_CONTENT;
    case GENERAL_IMAGE_UNSUPPORTED: return PAGE_GENERAL_UNSUPPORTED;
    case GENERAL_IMAGE_DATA: return PAGE_GENERAL_DATA;
    case GENERAL_IMAGE_TOO_LARGE: return PAGE_GENERAL_TOO_LARGE;
    case GENERAL_NO_MEMORY: return PAGE_GENERAL_NO_MEMORY;
    default: return PAGE_GENERAL_INTERNAL;
    }
}

// Reads the images of page `page_index` into the walk.
void read_walk_page(GeneralPages& walk, int page_index)
{
    // general_next_page has freed the previous page by now, but fallback_locate has not, so its
    // images are released here.
    general_free_page(walk.page);
    GeneralError error;
    int read = general_read_page(*walk.document, page_index, walk.page, error);
    walk.page_code = read == GENERAL_OK ? 0 : page_code_of(read);
    if (walk.page_code == 0 && walk.page.count == 0)
        walk.page_code = PAGE_GENERAL_NO_IMAGE;
    walk.image_next = 0;
    walk.items = walk.page_code == 0 ? walk.page.count : 1;
}

// Answers the same page index once per item of the page. It does not advance image_next itself:
// general_locate_page does, so one locate call must follow each true result. With 3 images on page
// index 4, the calls answer 4, 4, 4 and then 5, the page being read at the first of them.
bool general_next_page(void* context, int& page_index)
{
    GeneralPages& walk = *static_cast<GeneralPages*>(context);
    // A new walk holds 0 and 0 here, so the first call goes straight on to read a page.
    if (walk.image_next < walk.items) {
        page_index = walk.next_index - 1;
        return true;
    }
    // Done before the range check, so the last page's images are released as well when the walk
    // ends.
    general_free_page(walk.page);
    if (walk.next_index > walk.last_index)
        return false;
    page_index = walk.next_index++;
    read_walk_page(walk, page_index);
    return true;
}

// Sample images have no case of their own and take the default, which sends them the way of
// decoded Flate pages.
int filter_kind_of(int kind)
{
    switch (kind) {
    case GENERAL_KIND_JPEG: return FILTER_DCT;
    case GENERAL_KIND_JPX: return FILTER_JPX;
    case GENERAL_KIND_CCITT: return FILTER_CCITT;
    case GENERAL_KIND_JBIG2: return FILTER_JBIG2;
    default: return FILTER_FLATE;
    }
}

// Holds a value between 0 and INT32_MAX instead of letting the cast wrap: -5 becomes 0, and
// 3000000000 becomes 2147483647.
int32_t held_to_int32(long long value)
{
    return value < 0 ? 0 : value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// Takes the walk's next item and describes it in `image`. On success the data is either a stretch
// of the caller's file bytes (image.stream) or a heap record (image.converted) for
// general_convert, to be freed with general_release_image. The descriptive fields are filled
// before the data is fetched, so an image whose fetch fails still carries them.
int general_locate_page(void* context, PageImage& image)
{
    GeneralPages& walk = *static_cast<GeneralPages*>(context);
    // Advanced before any return: if a failed item left the counter alone, general_next_page would
    // hand out the same page again without end.
    int index = walk.image_next++;
    image.filter_kind = -1;
    image.image_number = index + 1;
    image.image_count = walk.items;
    image.origin.reader = READER_GENERAL;
    // Given with the page's first item only, so that a sum over its images counts the inline
    // images once.
    if (index == 0)
        image.origin.inline_images = walk.page.inline_images;
    // Must come before the look-up below: a page with a code has no image to index, yet has one
    // item.
    if (walk.page_code != 0)
        return walk.page_code;
    const GeneralImage& facts = walk.page.images[index];
    image.origin.x_ppi = facts.x_ppi;
    image.origin.y_ppi = facts.y_ppi;
    std::snprintf(image.origin.filters, sizeof image.origin.filters, "%s", facts.filters);
    std::snprintf(image.origin.colour_space, sizeof image.origin.colour_space, "%s",
                  facts.colour_space);
    // Only samples are converted: a CMYK JPEG or JPEG 2000 is copied as it is.
    image.origin.from_cmyk =
        facts.family == GENERAL_COLOUR_CMYK && facts.kind == GENERAL_KIND_SAMPLES;
    image.image_object = facts.object_number;
    image.filter_kind = filter_kind_of(facts.kind);
    image.width = held_to_int32(facts.width);
    image.height = held_to_int32(facts.height);
    image.bits_per_component = facts.bits;
    // An image mask is gray whatever its colour facts say. An indexed image has one component too,
    // but its palette may hold colours, so it is not gray.
    image.gray = facts.image_mask || (facts.components == 1 && !facts.indexed &&
                                      facts.family == GENERAL_COLOUR_GRAY)
                     ? 1
                     : 0;
    // A JPEG that is a run of the file's own bytes is written from there,
    // as the Tarnel reader's are: the same bytes the copy would hold.
    std::size_t span_offset = 0;
    std::size_t span_length = 0;
    // A span longer than INT32_MAX does not fit image.length, so such an image takes the copying
    // way below.
    if (walk.file != nullptr &&
        general_image_span(*walk.document, walk.page, index, span_offset, span_length) &&
        span_length <= static_cast<std::size_t>(INT32_MAX)) {
        // Points into the caller's buffer without a copy, which is why the file's bytes must stay
        // alive until the run ends.
        image.stream = walk.file + span_offset;
        image.length = static_cast<int32_t>(span_length);
        return 0;
    }
    // heap_alloc gives raw bytes, so the record is constructed in place and its destructor has to
    // be called by hand before heap_free.
    void* block = heap_alloc(sizeof(GeneralImageData));
    if (block == nullptr)
        return PAGE_GENERAL_NO_MEMORY;
    GeneralImageData* data = new (block) GeneralImageData();
    GeneralError error;
    int fetched = general_fetch_image(*walk.document, walk.page, index, *data, error);
    // The record has not been handed to `image` yet, so nobody else would free it.
    if (fetched != GENERAL_OK) {
        general_free_image_data(*data);
        data->~GeneralImageData();
        heap_free(block);
        return page_code_of(fetched);
    }
    // A size beyond 32 bits is reported as INT32_MAX; the record keeps the true one.
    image.length = held_to_int32(static_cast<long long>(data->size));
    image.converted = data;
    return 0;
}

// Undoes general_locate_page's allocation in the order it needs: the data the record holds, the
// record's destructor, then the block.
void general_release_image(void* record)
{
    GeneralImageData* data = static_cast<GeneralImageData*>(record);
    general_free_image_data(*data);
    data->~GeneralImageData();
    heap_free(data);
}

// On a worker: the image's file, or its samples at 1, 8 or 16 bits (two
// bytes a sample, high byte first) in rows of whole bytes.
int general_convert(void* record, SourcePicture& out)
{
    // Read only: conversion leaves the record intact, and general_release_image frees it
    // separately.
    const GeneralImageData& data = *static_cast<const GeneralImageData*>(record);
    GeneralPicture picture;
    GeneralError error;
    int converted = general_convert_image(data, picture, error);
    if (converted != GENERAL_OK) {
        general_free_picture(picture);
        return page_code_of(converted);
    }
    if (picture.form != GENERAL_PICTURE_SAMPLES) {
        out.samples = false;
        out.extension = picture.form == GENERAL_PICTURE_JPEG ? ".jpg"
                        : picture.form == GENERAL_PICTURE_JPX ? ".jp2"
                                                              : ".tif";
        // The block passes to `out`. Clearing the pointer first keeps general_free_picture from
        // releasing it.
        out.bytes = picture.bytes;
        out.size = picture.size;
        picture.bytes = nullptr;
        general_free_picture(picture);
        return 0;
    }
    // The sizes are narrowed to int32_t below, so they are checked here. One or three channels at
    // 8 or 16 bits pass, and 1 bit with a single channel; a four-channel picture, for example, is
    // refused.
    if (picture.width < 1 || picture.height < 1 || picture.width > INT32_MAX ||
        picture.height > INT32_MAX ||
        (picture.channels != 1 && picture.channels != 3) ||
        (picture.depth != 1 && picture.depth != 8 && picture.depth != 16) ||
        (picture.depth == 1 && picture.channels != 1)) {
        general_free_picture(picture);
        return PAGE_GENERAL_UNSUPPORTED;
    }
    const std::size_t width = static_cast<std::size_t>(picture.width);
    const std::size_t height = static_cast<std::size_t>(picture.height);
    const std::size_t channels = static_cast<std::size_t>(picture.channels);
    const int bits = picture.depth;
    // The bytes a row's samples need, without padding: 10 pixels take 2 bytes at 1 bit, and 60
    // bytes as three channels of 16 bits.
    const std::size_t row =
        bits == 1 ? (width + 7) / 8 : width * channels * static_cast<std::size_t>(bits / 8);
    // `row` is at least 1, so the first test also keeps the division from a zero row_bytes. The
    // division counts whole stored rows, padding included: 100 bytes in rows of 32 hold 3, so a
    // height of 4 is refused.
    if (picture.row_bytes < row || picture.size / picture.row_bytes < height) {
        general_free_picture(picture);
        return PAGE_GENERAL_DATA;
    }
    out.samples = true;
    out.width = static_cast<int32_t>(picture.width);
    out.height = static_cast<int32_t>(picture.height);
    out.bits = bits;
    out.gray = picture.channels == 1 ? 1 : 0;
    // Rows without padding need no copy and the block is handed over as it is. The check above has
    // shown that row * height is within picture.size, so the product cannot overflow.
    if (picture.row_bytes == row) {
        out.bytes = picture.bytes;
        out.size = row * height;
        picture.bytes = nullptr;
        general_free_picture(picture);
        return 0;
    }
    // Rows packed to their samples.
    if (height > SIZE_MAX / row) {
        general_free_picture(picture);
        return PAGE_GENERAL_TOO_LARGE;
    }
    Byte* packed = static_cast<Byte*>(heap_alloc(row * height));
    if (packed == nullptr) {
        general_free_picture(picture);
        return PAGE_GENERAL_NO_MEMORY;
    }
    // Drops the padding at the end of each row: with 32 bytes stored for 30 of samples, row 2 is
    // copied from offset 64 to offset 60.
    for (std::size_t y = 0; y < height; ++y) {
        const unsigned char* from = picture.bytes + y * picture.row_bytes;
        Byte* to = packed + y * row;
        std::memcpy(to, from, row);
    }
    general_free_picture(picture);
    out.bytes = packed;
    out.size = row * height;
    return 0;
}

// The bookmarks as an outline table for outline_names.cpp: entry 0 the
// root, then each bookmark with its title as a hex string token in
// `tokens`. Result: 0, or -1 when a block cannot be obtained.
int build_outline_table(const GeneralOutlines& outlines, OutlineEntry*& table, char*& tokens)
{
    table = nullptr;
    tokens = nullptr;
    std::size_t token_bytes = 0;
    // Two hex digits for each title byte and 16 bytes to spare. This must stay equal to `capacity`
    // in the loop below, or the tokens would run past the block. Titles of 5 and 3 bytes get 26
    // and 22 bytes, 48 in all.
    for (int i = 0; i < outlines.count; ++i)
        token_bytes += 2 * static_cast<std::size_t>(outlines.entries[i].title_size) + 16;
    table = static_cast<OutlineEntry*>(
        heap_alloc(sizeof(OutlineEntry) * static_cast<std::size_t>(outlines.count + 1)));
    // At least one byte is asked for, so that a document without bookmarks is not taken for a
    // failed allocation.
    tokens = static_cast<char*>(heap_alloc(token_bytes > 0 ? token_bytes : 1));
    if (table == nullptr || tokens == nullptr) {
        heap_free(table);
        heap_free(tokens);
        table = nullptr;
        tokens = nullptr;
        return -1;
    }
    // A bookmark whose title gives no token keeps the null title and zero length set here.
    std::memset(table, 0, sizeof(OutlineEntry) * static_cast<std::size_t>(outlines.count + 1));
    table[0].page_index = -1;
    table[0].child_count = 0;
    char* at = tokens;
    for (int i = 0; i < outlines.count; ++i) {
        const GeneralOutline& item = outlines.entries[i];
        OutlineEntry& entry = table[i + 1];
        entry.depth = item.depth;
        entry.page_index = item.page_index;
        // Bookmarks of depth 1 are the root's direct children.
        if (item.depth == 1)
            ++table[0].child_count;
        int capacity = 2 * item.title_size + 16;
        int length = item.title != nullptr ? general_title_token(item, at, capacity) : -1;
        if (length > 0) {
            // The table points into `tokens`, so both blocks must live until the page loop is done
            // with the names.
            entry.title = reinterpret_cast<const Byte*>(at);
            entry.title_length = length;
        }
        // Moves on by the whole slot, not by the token's length, so the offsets match the sum made
        // above.
        at += capacity;
    }
    return 0;
}

// Answers any page and image in any order, unlike the forward walk of general_next_page. The
// document is opened at the first call and the page read last is kept, so further images of that
// page are not listed again.
int fallback_locate(void* context, int page_index, int image_index, PageImage& image)
{
    GeneralFallback& state = *static_cast<GeneralFallback*>(context);
    // Opening is tried once: after a failure `refused` makes the later calls fail without another
    // attempt.
    if (state.document == nullptr && !state.refused) {
        GeneralDocument* document = nullptr;
        GeneralError error;
        // Obtained before the document is opened, so a lack of memory for the walk leaves no open
        // document behind.
        void* block = heap_alloc(sizeof(GeneralPages));
        if (block != nullptr &&
            general_open(state.path, state.password, document, error) == GENERAL_OK) {
            GeneralPages* walk = new (block) GeneralPages{};
            walk->document = document;
            // Equals no page_index + 1, so the first request reads its page. The walk's `file`
            // stays null, so JPEG images are fetched into a record here.
            walk->next_index = -1;
            state.document = document;
            state.walk = walk;
        } else {
            heap_free(block);
            state.refused = true;
        }
    }
    if (state.refused)
        return PAGE_GENERAL_INTERNAL;
    GeneralPages& walk = *static_cast<GeneralPages*>(state.walk);
    if (page_index < 0 || page_index >= general_page_count(*walk.document))
        return PAGE_GENERAL_INTERNAL;
    // After page 7 is read next_index is 8, so another image of page 7 finds its page in place,
    // while a request for page 3 wants 4 and reads anew.
    if (walk.next_index != page_index + 1) {
        read_walk_page(walk, page_index);
        walk.next_index = page_index + 1;
    }
    // Makes general_locate_page take this image next. The index must be below the image_count
    // given with the page's images.
    walk.image_next = image_index;
    return general_locate_page(&walk, image);
}

void set_reason(RunReport& report, const char* reason)
{
    std::snprintf(report.reader_reason, sizeof report.reader_reason, "%s", reason);
}

}  // namespace

void general_page_fallback(const char* path, const char* password, GeneralFallback& state,
                           PageFallback& fallback)
{
    // Overwrites without freeing, so a state that has been used must go through
    // release_general_fallback first. `fallback` keeps a pointer to it, so it must also outlive
    // the run.
    state = GeneralFallback{};
    state.path = path;
    state.password = password;
    fallback.context = &state;
    fallback.locate_image = fallback_locate;
    fallback.convert_image = general_convert;
    fallback.release_image = general_release_image;
}

void release_general_fallback(GeneralFallback& state)
{
    // The page's images are freed before the document they were read from is closed.
    if (state.walk != nullptr) {
        GeneralPages* walk = static_cast<GeneralPages*>(state.walk);
        general_free_page(walk->page);
        walk->~GeneralPages();
        heap_free(walk);
    }
    general_close(static_cast<GeneralDocument*>(state.document));
    state = GeneralFallback{};
}

// Its result codes are listed in general_pages.h.
int extract_general_pages(const char* input_path, int first_page, int last_page,
                          const char* output_base, const char* password,
                          const RunSettings& settings, WrittenNames& names, RunReport& report,
                          PageObserver observer, void* observer_context, const Byte* file,
                          std::size_t file_size)
{
    int started = start_run_report(input_path, report);
    if (started != 0)
        return started;
    GeneralDocument* document = nullptr;
    GeneralError error;
    int opened = file != nullptr ? general_open_memory(file, file_size, password, document,
                                                       error, input_path)
                                 : general_open(input_path, password, document, error);
    // Treated as a failed opening, so it shares the clean-up and report below.
    if (opened == GENERAL_OK && general_page_count(*document) < 1) {
        opened = GENERAL_PAGE_TREE;
        std::snprintf(error.reason, sizeof error.reason, "%s", "the document has no page");
    }
    if (opened != GENERAL_OK) {
        general_close(document);
        report.error = {STAGE_GENERAL, opened};
        set_reason(report, error.reason);
        return RUN_GENERAL_REFUSED;
    }
    int page_count = general_page_count(*document);
    report.page_count = page_count;

    GeneralOutlines outlines;
    OutlineEntry* table = nullptr;
    char* tokens = nullptr;
    int table_count = 0;
    if (settings.outline_naming) {
        int read = general_read_outlines(*document, outlines, error);
        // Running out of memory for the table is turned into a reader's code and leaves by the
        // same exit as unreadable bookmarks.
        if (read == GENERAL_OK && build_outline_table(outlines, table, tokens) != 0) {
            read = GENERAL_NO_MEMORY;
            std::snprintf(error.reason, sizeof error.reason, "%s", "not enough memory");
        }
        // One more than the bookmarks, for the root: 3 bookmarks give 4 entries.
        table_count = table != nullptr ? outlines.count + 1 : 0;
        // No longer needed: the table holds its own values and the titles stand in `tokens`.
        general_free_outlines(outlines);
        // The table and tokens need no freeing on this path: build_outline_table leaves both null
        // when it fails.
        if (read != GENERAL_OK) {
            general_close(document);
            report.outline_unreadable = true;
            report.error = {STAGE_GENERAL, read};
            set_reason(report, error.reason);
            return RUN_GENERAL_REFUSED;
        }
    }

    int first = 0;
    int last = 0;
    int result = resolve_page_range(first_page, last_page, page_count, report, first, last);
    // A refused range skips the page loop but still reaches the clean-up at the end.
    if (result == 0) {
        GeneralPages walk{};
        walk.document = document;
        // The resolved range counts pages from 1, the walk from 0: pages 3 to 5 become 2 to 4.
        walk.next_index = first - 1;
        walk.last_index = last - 1;
        walk.file = file;
        PageSource source{};
        source.context = &walk;
        source.next_page = general_next_page;
        source.locate_page = general_locate_page;
        source.page_count = page_count;
        source.outlines = table;
        source.outline_count = table_count;
        source.convert_image = general_convert;
        source.release_image = general_release_image;
        result = extract_pages_from(source, first - 1, last - 1, output_base, settings, names,
                                    report, observer, observer_context);
        // Needed when the loop stops before general_next_page has reached the end of the range,
        // with a page's images still held.
        general_free_page(walk.page);
    }
    heap_free(table);
    heap_free(tokens);
    general_close(document);
    return result;
}
