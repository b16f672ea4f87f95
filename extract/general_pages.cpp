// The general reader's page source (see general_pages.h).
#include "extract/general_pages.h"

#include "general/general_reader.h"
#include "platform/heap.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

// The document, its outline table (entry 0 the root; null when none was
// read) with the title tokens its entries point into, and the walk over the
// pages of the range and the images of the page handed out last.
struct GeneralPages {
    GeneralDocument* document = nullptr;
    OutlineEntry* outlines = nullptr;
    char* tokens = nullptr;
    int outline_count = 0;
    int next_index = 0;     // the next page to read
    int last_index = -1;    // the range's last page
    GeneralPage page;       // the images of the current page
    int page_code = 0;      // 0, or the page's code when it cannot be listed
    int image_next = 0;     // the next image of the page to hand out
    int items = 0;          // what the page hands out: its images, or 1
    const Byte* file = nullptr;  // the bytes the document was opened from
    // Set once the reader's process stopped (GENERAL_READER_STOPPED), on
    // the calling thread or a worker: no further page is handed out, and
    // the run fails the file with `stop_reason` (written by whoever set
    // `stop_claimed` first, before `stopped`).
    std::atomic<bool> stop_claimed{false};
    std::atomic<bool> stopped{false};
    char stop_reason[GENERAL_REASON_CAPACITY] = {};
};

// An image to convert: its record, and the pages it came from (which
// outlive it), to be told when the conversion stops the reader.
struct GeneralFetched {
    GeneralImageData data;
    GeneralPages* pages = nullptr;
};

namespace {

// Notes that the reader stopped, once, with its reason.
void note_stop(GeneralPages& walk, int code, const GeneralError& error)
{
    if (code != GENERAL_READER_STOPPED || walk.stop_claimed.exchange(true))
        return;
    std::snprintf(walk.stop_reason, sizeof walk.stop_reason, "%s", error.reason);
    walk.stopped.store(true, std::memory_order_release);
}

// The page code of a general reader's code.
int page_code_of(int code)
{
    switch (code) {
    case GENERAL_PAGE_CONTENT: return PAGE_GENERAL_CONTENT;
    case GENERAL_CONTENT_BUDGET: return PAGE_GENERAL_CONTENT_BUDGET;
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
    general_free_page(walk.page);
    GeneralError error;
    int read = general_read_page(*walk.document, page_index, walk.page, error);
    note_stop(walk, read, error);
    walk.page_code = read == GENERAL_OK ? 0 : page_code_of(read);
    if (walk.page_code == 0 && walk.page.count == 0)
        walk.page_code =
            walk.page.forms_too_deep > 0 ? PAGE_GENERAL_FORMS_TOO_DEEP : PAGE_GENERAL_NO_IMAGE;
    walk.image_next = 0;
    walk.items = walk.page_code == 0 ? walk.page.count : 1;
}

bool general_next_page(void* context, int& page_index)
{
    GeneralPages& walk = *static_cast<GeneralPages*>(context);
    if (walk.image_next < walk.items) {
        page_index = walk.next_index - 1;
        return true;
    }
    general_free_page(walk.page);
    if (walk.next_index > walk.last_index || walk.stopped.load(std::memory_order_acquire))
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

int general_locate_page(void* context, PageImage& image)
{
    GeneralPages& walk = *static_cast<GeneralPages*>(context);
    int index = walk.image_next++;
    image.filter_kind = -1;
    image.image_number = index + 1;
    image.image_count = walk.items;
    image.origin.reader = READER_GENERAL;
    if (index == 0)
        image.origin.inline_images = walk.page.inline_images;
    if (walk.page_code != 0)
        return walk.page_code;
    const GeneralImage& facts = walk.page.images[index];
    image.origin.x_ppi = facts.x_ppi;
    image.origin.inline_image = facts.inline_image;
    image.origin.annotation = facts.annotation;
    image.origin.drawn = facts.drawn;
    image.origin.y_ppi = facts.y_ppi;
    std::snprintf(image.origin.filters, sizeof image.origin.filters, "%s", facts.filters);
    std::snprintf(image.origin.colour_space, sizeof image.origin.colour_space, "%s",
                  facts.colour_space);
    // Only samples are converted: a CMYK JPEG or JPEG 2000 is copied as it is.
    image.origin.from_cmyk =
        facts.family == GENERAL_COLOUR_CMYK && facts.kind == GENERAL_KIND_SAMPLES;
    image.origin.copied_cmyk =
        facts.family == GENERAL_COLOUR_CMYK &&
        (facts.kind == GENERAL_KIND_JPEG || facts.kind == GENERAL_KIND_JPX);
    image.origin.mask_kind = facts.mask_kind;
    image.image_object = facts.object_number;
    image.filter_kind = filter_kind_of(facts.kind);
    image.width = held_to_int32(facts.width);
    image.height = held_to_int32(facts.height);
    image.bits_per_component = facts.bits;
    image.gray = facts.image_mask || (!facts.indexed && facts.family == GENERAL_COLOUR_GRAY)
                     ? 1
                     : 0;
    // A JPEG that is a run of the file's own bytes is written from there,
    // as the Tarnel reader's are: the same bytes the copy would hold. One
    // with a mask is converted, for the mask's file.
    std::size_t span_offset = 0;
    std::size_t span_length = 0;
    if (walk.file != nullptr && facts.mask_kind == GENERAL_MASK_NONE &&
        general_image_span(*walk.document, walk.page, index, span_offset, span_length) &&
        span_length <= static_cast<std::size_t>(INT32_MAX)) {
        image.stream = walk.file + span_offset;
        image.length = static_cast<int32_t>(span_length);
        image.stored_file = true;
        return 0;
    }
    void* block = heap_alloc(sizeof(GeneralFetched));
    if (block == nullptr)
        return PAGE_GENERAL_NO_MEMORY;
    GeneralFetched* fetched = new (block) GeneralFetched();
    fetched->pages = &walk;
    GeneralError error;
    int code = general_fetch_image(*walk.document, walk.page, index, fetched->data, error);
    if (code != GENERAL_OK) {
        note_stop(walk, code, error);
        general_free_image_data(fetched->data);
        fetched->~GeneralFetched();
        heap_free(block);
        return page_code_of(code);
    }
    image.length = held_to_int32(static_cast<long long>(fetched->data.size));
    image.converted = fetched;
    return 0;
}

}  // namespace

void general_source_release(PageImage& image)
{
    GeneralFetched* fetched = static_cast<GeneralFetched*>(image.converted);
    if (fetched == nullptr)
        return;
    image.converted = nullptr;
    general_free_image_data(fetched->data);
    fetched->~GeneralFetched();
    heap_free(fetched);
}

// On a worker: the image's file, or its samples at 1, 8 or 16 bits (two
// bytes a sample, high byte first) in rows of whole bytes; samples of which
// only some rows decoded with PAGE_GENERAL_PARTIAL and their reason.
int general_source_convert(const PageImage& image, int, SourcePicture& out)
{
    const GeneralFetched& fetched = *static_cast<const GeneralFetched*>(image.converted);
    const GeneralImageData& data = fetched.data;
    GeneralPicture picture;
    GeneralError error;
    int converted = general_convert_image(data, picture, error);
    if (converted == GENERAL_IMAGE_PARTIAL) {
        // The rows that decoded are written; the page tells the rest.
        out.partial_code = PAGE_GENERAL_PARTIAL;
        std::snprintf(out.partial_reason, sizeof out.partial_reason, "%s", error.reason);
    } else if (converted != GENERAL_OK) {
        note_stop(*fetched.pages, converted, error);
        general_free_picture(picture);
        return page_code_of(converted);
    }
    // The mask's alpha plane and the profile go with the file or samples.
    out.mask_kind = picture.mask_kind;
    out.mask_unread = picture.mask_unread;
    out.profile_use = picture.profile_state;
    // The alpha plane is at the image's size (its facts'; a copied file's
    // picture gives no other): one byte a pixel, exactly.
    const long long alpha_width = data.facts.width;
    const long long alpha_height = data.facts.height;
    if (picture.alpha != nullptr && alpha_width >= 1 && alpha_height >= 1 &&
        alpha_width <= INT32_MAX && alpha_height <= INT32_MAX &&
        picture.alpha_size / static_cast<std::size_t>(alpha_width) ==
            static_cast<std::size_t>(alpha_height) &&
        picture.alpha_size % static_cast<std::size_t>(alpha_width) == 0 &&
        (picture.form != GENERAL_PICTURE_SAMPLES ||
         (picture.width == alpha_width && picture.height == alpha_height))) {
        out.alpha = picture.alpha;
        out.alpha_size = picture.alpha_size;
        out.width = static_cast<int32_t>(alpha_width);
        out.height = static_cast<int32_t>(alpha_height);
        picture.alpha = nullptr;
    } else if (picture.alpha != nullptr) {
        out.mask_unread = true;
    }
    out.profile = picture.profile;
    out.profile_size = picture.profile_size;
    picture.profile = nullptr;
    if (picture.form != GENERAL_PICTURE_SAMPLES) {
        out.samples = false;
        out.extension = picture.form == GENERAL_PICTURE_JPEG ? ".jpg"
                        : picture.form == GENERAL_PICTURE_JPX ? ".jp2"
                                                              : ".tif";
        out.bytes = picture.bytes;
        out.size = picture.size;
        picture.bytes = nullptr;
        general_free_picture(picture);
        return 0;
    }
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
    const std::size_t row =
        bits == 1 ? (width + 7) / 8 : width * channels * static_cast<std::size_t>(bits / 8);
    if (picture.row_bytes < row || picture.size / picture.row_bytes < height) {
        general_free_picture(picture);
        return PAGE_GENERAL_DATA;
    }
    out.samples = true;
    out.width = static_cast<int32_t>(picture.width);
    out.height = static_cast<int32_t>(picture.height);
    out.bits = bits;
    out.wide = bits == 16;
    out.gray = picture.channels == 1 ? 1 : 0;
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

// For a listing: what general_source_convert would deliver, from the
// image's facts as general_fetch_image copied them, by the rules of
// general_convert_image (general/general_convert.cpp), without decoding:
// JPEG, JPEG 2000 and CCITT images are copied files; JBIG2 images, masks
// and 1-bit gray are 1-bit black and white; other samples gray or RGB at
// 8 bits, 16 kept for 16-bit gray and RGB. Refused as the conversion
// refuses them before it decodes: a colour space or depth not read, a bad
// size, 2 GiB of samples or more. What only decoding tells is not told:
// data that cannot be decoded or is short, and the size of a JBIG2 page
// that differs from the image's /Width and /Height.
// What a listing tells of an image's mask and profile without converting
// it: the mask unread where it would not be decoded (a coding not decoded
// here, no stored bytes, a colour key of an image whose samples are not
// decoded), the profile's state as fetched. Data that cannot be decoded
// shows only when the image is converted.
static void describe_masks(const GeneralImageData& data, SourcePicture& out)
{
    const GeneralImage& facts = data.facts;
    out.mask_kind = facts.mask_kind;
    out.profile_use = data.profile_state;
    if (facts.mask_kind == GENERAL_MASK_COLOR_KEY)
        out.mask_unread = facts.kind != GENERAL_KIND_SAMPLES || data.color_key_count == 0;
    else if (facts.mask_kind != GENERAL_MASK_NONE)
        out.mask_unread = data.mask_data == nullptr || facts.mask_coding != GENERAL_KIND_SAMPLES ||
                          facts.mask_width <= 0 || facts.mask_height <= 0 ||
                          facts.width <= 0 || facts.height <= 0;
}

int general_source_describe(const PageImage& image, int, SourcePicture& out)
{
    const GeneralImageData& data = static_cast<const GeneralFetched*>(image.converted)->data;
    const GeneralImage& facts = data.facts;
    describe_masks(data, out);
    switch (facts.kind) {
    case GENERAL_KIND_JPEG: out.extension = ".jpg"; return 0;
    case GENERAL_KIND_JPX: out.extension = ".jp2"; return 0;
    case GENERAL_KIND_CCITT: out.extension = ".tif"; return 0;
    case GENERAL_KIND_JBIG2:
    case GENERAL_KIND_SAMPLES: break;
    default: return PAGE_GENERAL_UNSUPPORTED;
    }
    out.samples = true;
    out.width = held_to_int32(facts.width);
    out.height = held_to_int32(facts.height);
    out.gray = 1;
    out.bits = 1;
    if (facts.kind == GENERAL_KIND_JBIG2)
        return 0;
    const int bits = facts.bits;
    if (facts.family == GENERAL_COLOUR_UNKNOWN && !facts.image_mask)
        return PAGE_GENERAL_UNSUPPORTED;
    if ((bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) ||
        (facts.indexed && bits == 16))
        return PAGE_GENERAL_UNSUPPORTED;
    constexpr long long limit = static_cast<long long>(GENERAL_MAX_PICTURE_BYTES);
    // Bytes of one row, or -1 when a row alone reaches the limit (a
    // constant: nothing to capture).
    auto row_bytes = [](long long width, int channels, int depth) -> long long {
        if (width > (1LL << 32))
            return -1;
        long long bytes = (width * channels * depth + 7) / 8;
        return bytes < limit ? bytes : -1;
    };
    const int in_channels = facts.indexed || facts.image_mask ? 1 : facts.components;
    if (facts.width <= 0)
        return PAGE_GENERAL_DATA;
    long long row_in = row_bytes(facts.width, in_channels, bits);
    if (row_in < 0)
        return PAGE_GENERAL_TOO_LARGE;
    if (facts.height <= 0)
        return PAGE_GENERAL_DATA;
    if (facts.height > (limit - 1) / row_in)
        return PAGE_GENERAL_TOO_LARGE;
    const bool converted_space =
        static_cast<const GeneralImageData*>(image.converted)->space != GENERAL_SPACE_PLAIN;
    const bool bilevel = facts.image_mask || (!facts.indexed && !converted_space &&
                                              facts.family == GENERAL_COLOUR_GRAY && bits == 1);
    if (bilevel)
        return 0;
    const int channels = facts.family == GENERAL_COLOUR_GRAY ? 1 : 3;
    const int depth =
        bits == 16 && !facts.indexed && facts.family != GENERAL_COLOUR_CMYK ? 16 : 8;
    long long row_out = row_bytes(facts.width, channels, depth);
    if (row_out < 0 || facts.height > (limit - 1) / row_out)
        return PAGE_GENERAL_TOO_LARGE;
    if (facts.width > INT32_MAX || facts.height > INT32_MAX)
        return PAGE_GENERAL_UNSUPPORTED;
    out.gray = channels == 1 ? 1 : 0;
    out.bits = depth;
    out.wide = depth == 16;
    return 0;
}

namespace {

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

}  // namespace

// Its stored bytes, its samples (at most three bytes a pixel at 16 bits
// kept) and its output file.
long long general_source_cost(const PageImage& image, int)
{
    long long pixels = static_cast<long long>(image.width) * image.height;
    // A mask adds its alpha plane and the wider file it goes into.
    long long mask = image.origin.mask_kind != MASK_NONE ? 4 * pixels : 0;
    return image.length + 2 * 6 * pixels + mask;
}

namespace {

void set_reason(RunReport& report, const char* reason)
{
    std::snprintf(report.reader_reason, sizeof report.reader_reason, "%s", reason);
}

// A refusal of the document: its code and reason in `report`.
int refuse(GeneralPages*& pages, int code, const char* reason, RunReport& report)
{
    close_general_pages(pages);
    pages = nullptr;
    report.error = {STAGE_GENERAL, code};
    set_reason(report, reason);
    return RUN_GENERAL_REFUSED;
}

}  // namespace

static_assert(MASK_SMASK == GENERAL_MASK_SMASK && MASK_STENCIL == GENERAL_MASK_STENCIL &&
                  MASK_COLOR_KEY == GENERAL_MASK_COLOR_KEY,
              "the page stages name the general reader's masks as it does");
static_assert(PROFILE_CARRIED == GENERAL_PROFILE_CARRIED &&
                  PROFILE_TOO_LARGE == GENERAL_PROFILE_TOO_LARGE &&
                  PROFILE_NOT_CARRIED == GENERAL_PROFILE_NOT_CARRIED,
              "the page stages name the general reader's profile states as it does");
static_assert(GENERAL_STAGE_PASSWORD_NEEDED == GENERAL_PASSWORD_NEEDED,
              "the front end words the general reader's own code");
static_assert(GENERAL_STAGE_WRONG_PASSWORD == GENERAL_WRONG_PASSWORD,
              "the front end words the general reader's own code");

bool general_reader_available()
{
    return true;
}

int general_reader_ready(char* reason, int capacity)
{
    return general_module_ready(reason, capacity) == GENERAL_OK ? 0 : -1;
}

// Its result codes are listed in general_pages.h.
int open_general_pages(const GeneralOpening& opening, GeneralPages*& pages, RunReport& report)
{
    pages = nullptr;
    void* block = heap_alloc(sizeof(GeneralPages));
    if (block == nullptr)
        return refuse(pages, GENERAL_NO_MEMORY, "not enough memory", report);
    pages = new (block) GeneralPages();
    pages->file = opening.file;
    GeneralError error;
    int opened = general_open_memory(opening.file, opening.file_size, opening.password,
                                     pages->document, error, opening.path);
    if (opened == GENERAL_OK && general_page_count(*pages->document) < 1) {
        opened = GENERAL_PAGE_TREE;
        std::snprintf(error.reason, sizeof error.reason, "%s", "the document has no page");
    }
    if (opened != GENERAL_OK)
        return refuse(pages, opened, error.reason, report);
    report.page_count = general_page_count(*pages->document);
    if (!opening.read_outlines)
        return 0;
    GeneralOutlines outlines;
    int read = general_read_outlines(*pages->document, outlines, error);
    if (read == GENERAL_OK && build_outline_table(outlines, pages->outlines, pages->tokens) != 0) {
        read = GENERAL_NO_MEMORY;
        std::snprintf(error.reason, sizeof error.reason, "%s", "not enough memory");
    }
    pages->outline_count = pages->outlines != nullptr ? outlines.count + 1 : 0;
    general_free_outlines(outlines);
    if (read != GENERAL_OK) {
        report.outline_unreadable = true;
        return refuse(pages, read, error.reason, report);
    }
    return 0;
}

void close_general_pages(GeneralPages* pages)
{
    if (pages == nullptr)
        return;
    general_free_page(pages->page);
    general_close(pages->document);
    heap_free(pages->outlines);
    heap_free(pages->tokens);
    pages->~GeneralPages();
    heap_free(pages);
}

bool general_pages_stopped(const GeneralPages& pages, RunReport& report)
{
    if (!pages.stopped.load(std::memory_order_acquire))
        return false;
    report.error = {STAGE_GENERAL, GENERAL_READER_STOPPED};
    set_reason(report, pages.stop_reason);
    return true;
}

int general_pages_count(const GeneralPages& pages)
{
    return general_page_count(*pages.document);
}

void general_page_source(GeneralPages& pages, int first, int last, PageSource& source)
{
    pages.next_index = first;
    pages.last_index = last;
    pages.image_next = 0;
    pages.items = 0;
    source = PageSource{};
    source.context = &pages;
    source.next_page = general_next_page;
    source.locate_page = general_locate_page;
    source.convert_image = general_source_convert;
    source.describe_image = general_source_describe;
    source.image_cost = general_source_cost;
    source.release_image = general_source_release;
    source.page_count = general_page_count(*pages.document);
    source.outlines = pages.outlines;
    source.outline_count = pages.outline_count;
}

// The page is listed again only when another page was listed since.
int general_locate_image(GeneralPages& pages, int page_index, int image_index, PageImage& image)
{
    if (page_index < 0 || page_index >= general_page_count(*pages.document))
        return PAGE_GENERAL_INTERNAL;
    if (pages.next_index != page_index + 1) {
        read_walk_page(pages, page_index);
        pages.next_index = page_index + 1;
    }
    pages.image_next = image_index;
    return general_locate_page(&pages, image);
}
