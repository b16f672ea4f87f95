// The stages of one page (see page_loop.h): locate its image through the
// source, convert what is not a stored file (into a copied file, or into
// samples that its writer streams into the page's file when it is
// written), then name it, write it, remember its name and tell the
// observer.
#include "extract/page_loop.h"

#include "extract/bitmap_writer.h"
#include "extract/outline_names.h"
#include "extract/output_file.h"
#include "extract/output_names.h"
#include "extract/png_writer.h"
#include "platform/heap.h"

#include <cstdio>
#include <cstring>

namespace {

// Longest ending image_endings makes: "-", up to ten digits, the extension.
const int IMAGE_ENDING_SIZE = 32;

// The two endings of one image's names (image_endings).
struct ImageEndings {
    char numbered[IMAGE_ENDING_SIZE];
    char outline[IMAGE_ENDING_SIZE];
};

// The endings of an image's names, from its file's `extension`: the page's
// only image (`image_count` 0 or 1) takes the extension alone in both; the
// K-th image of a page that draws several takes "-K" before it in its
// numbered name (NAME-PAGE-K.ext), and in its bookmark name from the
// second image on (TITLE.ext, TITLE-2.ext, ...).
void image_endings(const char* extension, int image_number, int image_count,
                   ImageEndings& endings)
{
    if (image_count <= 1) {
        std::snprintf(endings.numbered, IMAGE_ENDING_SIZE, "%s", extension);
        std::snprintf(endings.outline, IMAGE_ENDING_SIZE, "%s", extension);
        return;
    }
    std::snprintf(endings.numbered, IMAGE_ENDING_SIZE, "-%d%s", image_number, extension);
    if (image_number <= 1)
        std::snprintf(endings.outline, IMAGE_ENDING_SIZE, "%s", extension);
    else
        std::snprintf(endings.outline, IMAGE_ENDING_SIZE, "-%d%s", image_number, extension);
}

// Names a page to be written: the outline name when outline naming is on
// and it gives one (the bookmark title goes to `title`), else the
// numbered name. Result: true with `name` set, false when no name fits.
bool make_page_name(const RangeRun& run, int page_index, const ImageEndings& endings,
                    char* name, char* title)
{
    title[0] = '\0';
    if (!run.base_ok)
        return false;
    const char* extension = endings.outline;
    int length = run.naming->on ? outline_output_name(*run.naming, *run.names, run.base,
                                                      page_index, extension, name)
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
    return numbered_output_name(run.base, page_index, run.digit_count, endings.numbered, name) ==
           0;
}

// The extension of the files of decoded Flate pages in `flate_format`:
// bitmaps, or PNG files (whose writer has the bitmap writer's codes, and
// whose files are written as bitmaps are).
const char* flate_extension(int flate_format)
{
    return flate_format == FLATE_AS_PNG ? ".png" : ".bmp";
}

// The samples of a picture as the writers take them.
ImageSamples samples_of(const SourcePicture& picture)
{
    return ImageSamples{picture.bytes, static_cast<int32_t>(picture.size), picture.width,
                        picture.height, picture.bits, picture.gray};
}

// Gives back the blocks of a source's picture.
void drop_source_picture(SourcePicture& picture)
{
    heap_free(picture.bytes);
    heap_free(picture.alpha);
    heap_free(picture.profile);
    picture.bytes = nullptr;
    picture.alpha = nullptr;
    picture.profile = nullptr;
}

// Builds the file of an image's mask, `width` x `height` alpha values, in
// the run's format: 1-bit (white opaque, black transparent) for a stencil
// or colour key, whose values are 0 or 255, else 8-bit gray. Result: 0 or
// the writer's code.
int build_mask_file(int flate_format, const SourcePicture& picture, Byte*& file,
                    std::size_t& file_size)
{
    const bool bilevel = picture.mask_kind == MASK_STENCIL || picture.mask_kind == MASK_COLOR_KEY;
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    if (!bilevel) {
        ImageSamples mask{picture.alpha, static_cast<int32_t>(picture.alpha_size), width, height,
                          8, 1};
        return flate_format == FLATE_AS_PNG ? build_png(mask, file, file_size)
                                            : build_bmp(mask, file, file_size);
    }
    const std::size_t row = (static_cast<std::size_t>(width) + 7) / 8;
    Byte* bits = static_cast<Byte*>(heap_alloc(row * static_cast<std::size_t>(height)));
    if (bits == nullptr)
        return BMP_NO_MEMORY_GRAY_1;
    std::memset(bits, 0, row * static_cast<std::size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        const Byte* in =
            picture.alpha + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        Byte* out = bits + static_cast<std::size_t>(y) * row;
        for (int32_t x = 0; x < width; ++x) {
            if (in[x] >= 128)
                out[x / 8] = static_cast<Byte>(out[x / 8] | (0x80u >> (x % 8)));
        }
    }
    ImageSamples mask{bits, static_cast<int32_t>(row * static_cast<std::size_t>(height)), width,
                      height, 1, 1};
    int built = flate_format == FLATE_AS_PNG ? build_png(mask, file, file_size)
                                             : build_bmp(mask, file, file_size);
    heap_free(bits);
    return built;
}

// The name of an image's mask file from the image's `name`: its
// `extension` replaced by "-mask" and the run's `mask_extension`
// (NAME-PAGE-K.jpg, NAME-PAGE-K-mask.png). Result: false when it does not
// fit the longest name or the longest last part of one.
bool make_mask_name(const char* name, const char* extension, const char* mask_extension,
                    char* mask_name)
{
    std::size_t length = std::strlen(name);
    std::size_t cut = std::strlen(extension);
    if (cut > length)
        cut = 0;
    std::size_t stem = length - cut;
    std::size_t total = stem + std::strlen(MASK_NAME_SUFFIX) + std::strlen(mask_extension);
    if (total > static_cast<std::size_t>(MAX_NAME_LENGTH))
        return false;
    std::memcpy(mask_name, name, stem);
    std::snprintf(mask_name + stem, static_cast<std::size_t>(NAME_BUFFER_SIZE) - stem, "%s%s",
                  MASK_NAME_SUFFIX, mask_extension);
    int entry = directory_part(mask_name);
    return total - static_cast<std::size_t>(entry) <=
           static_cast<std::size_t>(PLATFORM_MAX_ENTRY_LENGTH);
}

// 16-bit samples (two bytes each, high byte first) to their high bytes,
// in place: `size` bytes become size / 2.
void take_high_bytes(Byte* samples, std::size_t& size)
{
    const std::size_t count = size / 2;
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = samples[2 * i];
    size = count;
}

// Gives back the samples a page keeps for its writer.
void drop_pending(PageJob& job)
{
    heap_free(job.samples_owned);
    heap_free(job.alpha_owned);
    heap_free(job.profile_owned);
    job.samples_owned = nullptr;
    job.alpha_owned = nullptr;
    job.profile_owned = nullptr;
    job.samples_room = 0;
    job.pending = ImageSamples{};
    job.writer = IMAGE_WRITER_NONE;
}

// What the page's writer answers before it obtains anything: 0, or its
// code for the layout (PNG_UNAVAILABLE in a build without the PNG writer).
int check_writer(int writer, const ImageSamples& image)
{
    int no_memory = 0;
    if (writer == IMAGE_WRITER_BMP)
        return check_bmp_image(image, no_memory);
    if (!png_writer_available())
        return PNG_UNAVAILABLE;
    const int32_t bits = writer == IMAGE_WRITER_PNG_16 ? 8 : image.bits;
    return check_image_layout(image.width, image.height, bits, image.gray, no_memory);
}

// Streams the page's file from its samples into `sink` (the PNG writer
// filters the rows in the samples' block, which is spent then). Result:
// the writer's: 0 with job.data_size the file's size, its code for the
// layout or for memory it cannot get, BMP_CANNOT_WRITE when the sink
// refused.
int stream_pending(PageJob& job, ImageSink& sink)
{
    std::size_t size = 0;
    int result = 0;
    if (job.writer == IMAGE_WRITER_BMP)
        result = stream_bmp(job.pending, sink, size);
    else if (job.writer == IMAGE_WRITER_PNG)
        result = stream_png(job.pending, job.samples_owned, job.samples_room, sink, size);
    else
        result = stream_png_16(job.pending, job.samples_owned, job.samples_room, sink, size);
    job.data_size = result == 0 ? size : 0;
    return result;
}

// The sink of a file being written: its pieces appended in order.
bool put_into_file(void* context, const Byte* data, std::size_t count)
{
    return output_file_append(*static_cast<OutputFile*>(context), data, count) == 0;
}

// Streams the page's file from its samples into `file`, opened in the
// folder of `path`, and gives the samples back. Result: 0 with `written`
// output_file_open's, output_file_append's or output_file_finish's
// answer (0: `file` waits for its name; otherwise nothing is left); or
// the writer's own code (for memory it cannot get), with nothing left
// and `written` 0.
int stream_page_file(PageJob& job, OutputFile& file, const char* path, int& written)
{
    written = output_file_open(file, path);
    if (written != 0) {
        drop_pending(job);
        return 0;
    }
    ImageSink sink;
    sink.put = put_into_file;
    sink.context = &file;
    int streamed = stream_pending(job, sink);
    drop_pending(job);
    if (streamed == BMP_CANNOT_WRITE) {
        // The file went with the failed write.
        written = OUTPUT_CANNOT_WRITE;
        return 0;
    }
    if (streamed != 0) {
        int error = file.error;
        output_file_abandon(file);
        file.error = error;
        return streamed;
    }
    written = output_file_finish(file);
    return 0;
}

// Writes the page's bytes whole and gives the file the name `name`; when
// the file system refuses a bookmark name (`title` not empty) the same file
// takes the page's numbered name instead, and `name` and `title` say so.
// A file built from samples is streamed from them here, unless a worker
// wrote it ahead. `id` receives the file written, when it can be told.
// Result: 0, or the page's code: the writer's code for memory it cannot
// get, the JPEG or bitmap writer's "cannot create" and "cannot write"
// codes, PAGE_NAME_TOO_LONG or PAGE_NAME_TAKEN for a numbered name
// that does not fit or was written already, PAGE_NAME_EXISTS (no_clobber)
// for a name, bookmark or numbered, where a file the run did not write
// stands. Nothing is left after a failure.
int write_page_file(const RangeRun& run, PageJob& job, const ImageEndings& endings, char* name,
                    char* title, PlatformFileId& id, bool& has_id)
{
    // The system's words for a failure are told from its error number.
    struct NoteError {
        PageJob& job;
        OutputFile& file;
        ~NoteError() { job.facts.system_error = file.error; }
    };
    const bool flate = job.samples_built;
    int cannot_create = flate ? BMP_CANNOT_CREATE : PAGE_JPEG_CANNOT_CREATE;
    int cannot_write = flate ? BMP_CANNOT_WRITE : PAGE_JPEG_CANNOT_WRITE;
    // A file a worker wrote ahead is the one named here.
    OutputFile own;
    OutputFile& file = job.prewrite_done ? job.prewritten : own;
    NoteError note = {job, file};
    int written = job.prewrite_done ? job.prewrite_result : 0;
    if (!job.prewrite_done && job.writer != IMAGE_WRITER_NONE) {
        int code = stream_page_file(job, file, name, written);
        if (code != 0)
            return code;
    } else if (!job.prewrite_done) {
        written = output_file_write(file, name, job.data, job.data_size);
    }
    job.prewrite_done = false;
    if (written != 0)
        return written == OUTPUT_CANNOT_WRITE ? cannot_write : cannot_create;
    has_id = file.has_id;
    id = file.id;
    // A name that holds a file this run wrote (the same file under another
    // name, on a folder that ignores letter case) is taken, as one of the
    // record; it is looked at only when something stands there.
    const bool keep = run.settings->no_clobber;
    written = output_file_commit(file, name, run_wrote_file, run.names, keep);
    if ((written == OUTPUT_NAME_REFUSED || written == OUTPUT_NAME_TAKEN) && title[0] != '\0') {
        title[0] = '\0';
        if (numbered_output_name(run.base, job.page_index, run.digit_count, endings.numbered,
                                 name) != 0) {
            output_file_abandon(file);
            return PAGE_NAME_TOO_LONG;
        }
        if (name_written_before(*run.names, name)) {
            output_file_abandon(file);
            return PAGE_NAME_TAKEN;
        }
        // The refusal of the bookmark name is no failure of the page.
        file.error = 0;
        written = output_file_commit(file, name, run_wrote_file, run.names, keep);
    }
    if (written == OUTPUT_NAME_TAKEN) {
        output_file_abandon(file);
        return PAGE_NAME_TAKEN;
    }
    if (written == OUTPUT_NAME_EXISTS) {
        output_file_abandon(file);
        return PAGE_NAME_EXISTS;
    }
    if (written == OUTPUT_NAME_REFUSED) {
        // The system's words of the refusal stay for the page's reason.
        int error = file.error;
        output_file_abandon(file);
        file.error = error;
        written = OUTPUT_CANNOT_CREATE;
    }
    if (written == 0)
        return 0;
    return written == OUTPUT_CANNOT_WRITE ? cannot_write : cannot_create;
}

}  // namespace

// The facts of a picture in the run's format: 16-bit samples go into a
// bitmap (or an 8-bit PNG) through their high bytes. Result: true when the
// 16 bits are kept (a 16-bit PNG).
static bool take_picture_facts(PageJob& job, SourcePicture& picture)
{
    const bool sixteen = picture.wide && picture.bits == 16;
    const bool wide = sixteen && job.flate_format == FLATE_AS_PNG;
    if (sixteen && !wide)
        picture.bits = 8;
    job.facts.width = picture.width;
    job.facts.height = picture.height;
    job.facts.bits = picture.bits;
    job.facts.gray = picture.gray;
    return wide;
}

// What becomes of a picture's mask and profile in the run (ImageOrigin's
// mask_use and profile_use), from its mask's kind, whether its alpha plane
// is had (`has_alpha`) and its profile's state: the mask a file of its own
// where separate masks are asked for and it was read (job.mask_file), else
// the alpha channel of a file built from samples; a copied file keeps its
// bytes without it. A bitmap's pixels are RGB: a gray profile does not
// describe them, and is not carried there.
static void take_mask_facts(PageJob& job, const SourcePicture& picture, bool has_alpha)
{
    ImageOrigin& origin = job.facts.origin;
    origin.mask_use = MASK_USE_NONE;
    job.mask_file = false;
    if (picture.mask_kind != MASK_NONE && job.separate_masks) {
        origin.mask_use = has_alpha ? MASK_AS_FILE : MASK_NOT_WRITTEN;
        job.mask_file = has_alpha;
    } else if (picture.mask_kind != MASK_NONE) {
        origin.mask_use = has_alpha && picture.samples ? MASK_AS_ALPHA : MASK_NOT_APPLIED;
    }
    origin.profile_use = picture.profile_use;
    if (origin.profile_use == PROFILE_CARRIED &&
        (!picture.samples || (job.flate_format != FLATE_AS_PNG && picture.gray != 0)))
        origin.profile_use = PROFILE_NOT_CARRIED;
}

// An image to convert that its source describes: the facts and the file's
// extension its conversion would give, or the code of its refusal, without
// converting it. Result: false for an image the source tells only by
// converting it (nothing is changed then).
static bool describe_instead(const PageSource& source, PageJob& job)
{
    if (source.describe_image == nullptr)
        return false;
    SourcePicture picture;
    int result = source.describe_image(job.image, job.flate_format, picture);
    if (result == DESCRIBED_BY_CONVERTING)
        return false;
    if (result != 0) {
        job.outcome = PAGE_DECODE_FAILED;
        job.result = result;
        return true;
    }
    job.outcome = PAGE_WRITE_FAILED;
    take_mask_facts(job, picture, picture.mask_kind != MASK_NONE && !picture.mask_unread);
    if (!picture.samples) {
        job.extension = picture.extension;
        return true;
    }
    job.samples_built = true;
    job.extension = flate_extension(job.flate_format);
    take_picture_facts(job, picture);
    return true;
}

// Its contract is told in page_loop.h.
bool locate_page(RangeRun& run, const PageSource& source, PageJob& job)
{
    const int flate_format = run.settings->flate_format;
    int page_index = job.page_index;
    job = PageJob{};
    job.page_index = page_index;
    job.flate_format = flate_format;
    job.separate_masks = run.settings->separate_masks;
    job.listing = run.settings->write_nothing;
    job.source = &source;
    PageImage& image = job.image;
    int result = source.locate_page(source.context, image);
    job.facts.image_object = image.image_object;
    job.facts.filter_kind = image.filter_kind;
    job.facts.width = image.width;
    job.facts.height = image.height;
    job.facts.bits = image.bits_per_component;
    job.facts.gray = image.gray;
    job.facts.length = image.length;
    job.facts.origin = image.origin;
    job.facts.origin.filters[PAGE_FILTERS_SIZE - 1] = '\0';
    job.facts.origin.colour_space[PAGE_SPACE_SIZE - 1] = '\0';
    if (result != 0) {
        source.release_image(image);
        image.converted = nullptr;
        job.result = result;
        return false;
    }
    if (run.unique != nullptr)
        job.drawing = note_drawing(*run.unique, image.image_object);
    if (image.stored_file) {
        job.outcome = PAGE_WRITE_FAILED;
        job.data = image.stream;
        job.data_size = static_cast<std::size_t>(image.length);
        job.extension = ".jpg";
        return false;
    }
    // A listing converts only what its source cannot describe.
    if (run.settings->write_nothing && describe_instead(source, job))
        return false;
    if (job.drawing == DRAWING_LATER) {
        // Its facts, where the source tells them without converting, are
        // the ones the earlier page's conversion gave.
        describe_instead(source, job);
        job.deferred = job.result == 0;
        return false;
    }
    return true;
}

// The source's picture is either the whole file (written as it is) or
// samples that the run's writer builds the file from. 16-bit samples are
// written as 16-bit PNG files, or, as bitmaps, through their high bytes (8
// bits). Its contract is told in page_loop.h.
void decode_page(PageJob& job)
{
    drop_pending(job);
    heap_free(job.owned);
    job.owned = nullptr;
    heap_free(job.mask_owned);
    job.mask_owned = nullptr;
    job.mask_size = 0;
    job.data = nullptr;
    job.data_size = 0;
    job.result = 0;
    job.prepared = 0;
    job.decode_calls = 0;
    job.largest_decode_buffer = 0;
    job.outcome = PAGE_DECODE_FAILED;
    job.facts.origin.mask_use = MASK_USE_NONE;
    job.facts.origin.profile_use = PROFILE_NONE;
    job.mask_file = false;
    SourcePicture picture;
    int result = job.source->convert_image(job.image, job.flate_format, picture);
    job.decode_calls = picture.decode_calls;
    job.largest_decode_buffer = picture.largest_decode_buffer;
    job.short_of_memory = picture.short_of_memory;
    job.retry_building = picture.retry_building;
    job.facts.partial_code = picture.partial_code;
    std::memcpy(job.facts.partial_reason, picture.partial_reason, PARTIAL_REASON_SIZE);
    job.facts.partial_reason[PARTIAL_REASON_SIZE - 1] = '\0';
    if (result != 0) {
        drop_source_picture(picture);
        job.result = result;
        return;
    }
    job.outcome = PAGE_WRITE_FAILED;
    const bool has_alpha = picture.alpha != nullptr;
    take_mask_facts(job, picture, has_alpha);
    if (job.mask_file)
        job.prepared = build_mask_file(job.flate_format, picture, job.mask_owned, job.mask_size);
    if (!picture.samples) {
        job.samples_built = false;
        job.extension = picture.extension;
        job.owned = picture.bytes;
        job.data = picture.bytes;
        job.data_size = picture.size;
        picture.bytes = nullptr;
        drop_source_picture(picture);
        return;
    }
    job.samples_built = true;
    job.extension = flate_extension(job.flate_format);
    const bool sixteen = picture.wide && picture.bits == 16;
    const bool wide = take_picture_facts(job, picture);
    if (sixteen && !wide)
        take_high_bytes(picture.bytes, picture.size);
    if (picture.size > 0x7fffffffu) {
        drop_source_picture(picture);
        job.prepared = BMP_BAD_SIZE;
        return;
    }
    ImageSamples samples = samples_of(picture);
    if (has_alpha && !job.separate_masks) {
        samples.alpha = picture.alpha;
        samples.alpha_length = picture.alpha_size > 0x7fffffffu
                                   ? 0x7fffffff
                                   : static_cast<int32_t>(picture.alpha_size);
    }
    if (job.facts.origin.profile_use == PROFILE_CARRIED && picture.profile != nullptr &&
        picture.profile_size <= static_cast<std::size_t>(MAX_EMBEDDED_PROFILE_BYTES)) {
        samples.profile = picture.profile;
        samples.profile_size = static_cast<int32_t>(picture.profile_size);
    } else if (job.facts.origin.profile_use == PROFILE_CARRIED) {
        job.facts.origin.profile_use = PROFILE_NOT_CARRIED;
    }
    // The samples wait for their writer, which streams the file when it is
    // written; what the writer answers before it obtains anything is known
    // now. A listing learns the file's size from a counting sink at once.
    job.writer = wide                                ? IMAGE_WRITER_PNG_16
                 : job.flate_format == FLATE_AS_PNG ? IMAGE_WRITER_PNG
                                                     : IMAGE_WRITER_BMP;
    job.pending = samples;
    job.samples_owned = picture.bytes;
    job.samples_room = picture.room > picture.size ? picture.room : picture.size;
    job.alpha_owned = picture.alpha;
    job.profile_owned = picture.profile;
    picture.bytes = nullptr;
    picture.alpha = nullptr;
    picture.profile = nullptr;
    drop_source_picture(picture);
    int built = check_writer(job.writer, job.pending);
    if (built == 0 && job.listing) {
        ImageSink counting;
        built = stream_pending(job, counting);
        drop_pending(job);
    }
    // The image's own code comes first; a mask file that could not be
    // built fails the page as well, with the image's samples dropped.
    if (built != 0 || job.prepared != 0) {
        if (built != 0)
            job.prepared = built;
        drop_pending(job);
        job.data_size = 0;
    }
}

void prewrite_page(PageJob& job)
{
    if (job.prewrite_base == nullptr || job.result != 0 || job.prepared != 0)
        return;
    if (job.writer != IMAGE_WRITER_NONE) {
        int code = stream_page_file(job, job.prewritten, job.prewrite_base, job.prewrite_result);
        if (code != 0) {
            job.prepared = code;
            return;
        }
        job.prewrite_done = true;
        return;
    }
    if (job.data == nullptr)
        return;
    job.prewrite_result =
        output_file_write(job.prewritten, job.prewrite_base, job.data, job.data_size);
    job.prewrite_done = true;
    heap_free(job.owned);
    if (job.owned != nullptr)
        job.data = nullptr;
    job.owned = nullptr;
}

// Gives back the page's file written ahead and, unless its bytes stand in
// the document, the block of its built file.
static void drop_written_file(PageJob& job)
{
    drop_pending(job);
    if (job.prewrite_done)
        output_file_abandon(job.prewritten);
    job.prewrite_done = false;
    heap_free(job.mask_owned);
    job.mask_owned = nullptr;
    if (job.owned == nullptr && job.image.stored_file)
        return;
    heap_free(job.owned);
    job.owned = nullptr;
    job.data = nullptr;
}

void undo_decode(PageJob& job)
{
    drop_written_file(job);
}

void drop_page_blocks(PageJob& job)
{
    drop_written_file(job);
    if (job.source != nullptr)
        job.source->release_image(job.image);
    job.image.converted = nullptr;
}

bool stop_seen(RangeRun& run)
{
    const std::atomic<bool>* flag = run.settings->stop_requested;
    if (!run.stopped && flag != nullptr && flag->load())
        run.stopped = true;
    return run.stopped;
}

// The decoder's failure for want of memory (PAGE_NO_DECODE_BUFFER, its
// own blocks), or a writer without the blocks it streams the file with
// (the writers' codes -1 to -8), where the source allows the retry.
bool short_of_memory(const PageJob& job)
{
    if (job.outcome == PAGE_DECODE_FAILED)
        return job.short_of_memory;
    return job.outcome == PAGE_WRITE_FAILED && job.result == 0 && job.retry_building &&
           job.prepared <= -1 && job.prepared >= -8;
}

// Its contract is told in page_loop.h.
void finish_page(RangeRun& run, PageJob& job)
{
    RunReport& report = *run.report;
    const RunSettings& settings = *run.settings;
    // A later drawing of an image: the earlier page's file, when one was
    // written; else the page converts and writes it itself.
    const char* same_as = nullptr;
    if (job.drawing == DRAWING_LATER && job.result == 0) {
        same_as = unique_written_name(*run.unique, job.image.image_object);
        if (same_as == nullptr && job.deferred)
            decode_page(job);
    }
    // A page that failed before its filter was read shows FILTER_FLATE, as
    // the report always has.
    report.filter_kind = job.facts.filter_kind == FILTER_DCT ? FILTER_DCT : FILTER_FLATE;
    report.decode_calls += job.decode_calls;
    if (job.largest_decode_buffer > report.largest_decode_buffer)
        report.largest_decode_buffer = job.largest_decode_buffer;

    char name[NAME_BUFFER_SIZE];
    char title[NAME_BUFFER_SIZE];
    char mask_name[NAME_BUFFER_SIZE];
    name[0] = '\0';
    title[0] = '\0';
    mask_name[0] = '\0';
    PageOutcome outcome = job.outcome;
    int result = job.result;
    PlatformFileId id{};
    bool has_id = false;
    // With separate masks: the mask's file goes beside the image's.
    const bool with_mask = result == 0 && job.mask_file;
    const char* image_extension = job.extension != nullptr ? job.extension : ".jpg";
    const char* mask_extension = flate_extension(job.flate_format);
    // A name the run wrote already (or, listing, would have).
    auto taken = [&](const char* candidate) {
        return settings.write_nothing ? name_already_written(*run.names, candidate)
                                      : name_written_before(*run.names, candidate);
    };
    auto kept = [&](const char* candidate) {
        return settings.write_nothing && settings.no_clobber && platform_name_exists(candidate) &&
               !name_already_written(*run.names, candidate);
    };
    // A failure of the mask's file is told by its name.
    auto mask_failed = [&](int code) {
        std::snprintf(name, sizeof name, "%s", mask_name);
        title[0] = '\0';
        return code;
    };
    // The image's file was written and named, its mask's was not: it stays,
    // and counts as written, but the page fails.
    bool image_kept = false;
    PlatformFileId mask_id{};
    bool mask_has_id = false;
    if (result == PAGE_GENERAL_NO_IMAGE) {
        // Nothing to write, and no failure: a page of text.
        outcome = PAGE_EMPTY;
        result = 0;
    } else if (same_as != nullptr) {
        outcome = PAGE_SAME;
        std::snprintf(name, sizeof name, "%s", same_as);
    } else if (result == 0) {
        ImageEndings endings;
        image_endings(image_extension, job.image.image_number, job.image.image_count, endings);
        if (!make_page_name(run, job.page_index, endings, name, title)) {
            result = PAGE_NAME_TOO_LONG;
        } else if (job.prepared != 0) {
            result = job.prepared;
        } else if (with_mask && !make_mask_name(name, image_extension, mask_extension, mask_name)) {
            result = PAGE_NAME_TOO_LONG;
        } else if (title[0] == '\0' && taken(name)) {
            // A numbered name that an earlier file of the run wrote (as a
            // bookmark name, or as the same file under another name): the
            // page fails rather than replace that file.
            result = PAGE_NAME_TAKEN;
        } else if (with_mask && taken(mask_name)) {
            result = mask_failed(PAGE_NAME_TAKEN);
        } else if (kept(name)) {
            // A listing tells the page that would keep a file it did not write.
            result = PAGE_NAME_EXISTS;
        } else if (with_mask && settings.no_clobber && platform_name_exists(mask_name) &&
                   !name_already_written(*run.names, mask_name)) {
            // The mask's name is looked at before anything is written, so
            // that the page keeps both names or writes neither.

            result = mask_failed(PAGE_NAME_EXISTS);
        } else if (settings.write_nothing) {
            // A listing: the page would be written; nothing is.
        } else {
            // Both files are written whole before either is named (the
            // image's may have been written ahead by a worker): the image's
            // is named first, then the mask's after the image's final name,
            // so that a failure before that leaves neither.
            OutputFile mask_file = {};
            if (with_mask) {
                int made = output_file_write(mask_file, name, job.mask_owned, job.mask_size);
                if (made != 0) {
                    job.facts.system_error = mask_file.error;
                    result = mask_failed(made == OUTPUT_CANNOT_WRITE ? BMP_CANNOT_WRITE
                                                                     : BMP_CANNOT_CREATE);
                }
            }
            if (result == 0)
                result = write_page_file(run, job, endings, name, title, id, has_id);
            if (result != 0 && with_mask) {
                output_file_abandon(mask_file);
            } else if (with_mask) {
                image_kept = true;
                int named = 0;
                if (!make_mask_name(name, image_extension, mask_extension, mask_name)) {
                    named = PAGE_NAME_TOO_LONG;
                } else if (name_written_before(*run.names, mask_name)) {
                    named = PAGE_NAME_TAKEN;
                } else {
                    named = output_file_commit(mask_file, mask_name, run_wrote_file, run.names,
                                               settings.no_clobber);
                    job.facts.system_error = named != 0 ? mask_file.error : 0;
                    named = named == 0                     ? 0
                            : named == OUTPUT_NAME_TAKEN   ? PAGE_NAME_TAKEN
                            : named == OUTPUT_NAME_EXISTS  ? PAGE_NAME_EXISTS
                            : named == OUTPUT_CANNOT_WRITE ? BMP_CANNOT_WRITE
                                                           : BMP_CANNOT_CREATE;
                }
                if (named != 0) {
                    output_file_abandon(mask_file);
                    remember_written_name(*run.names, name, has_id ? &id : nullptr);
                    report.any_page_written = true;
                    result = mask_failed(named);
                } else {
                    mask_has_id = mask_file.has_id;
                    mask_id = mask_file.id;
                }
            }
        }
    }
    drop_page_blocks(job);

    if (outcome == PAGE_EMPTY || outcome == PAGE_SAME) {
        // Told as they are: no name to remember, no failure.
    } else if (result == 0) {
        outcome = PAGE_WRITTEN;
        // Written partly: told with its code, and the run is not complete.
        result = job.facts.partial_code;
        if (result != 0 && run.first_failure == 0)
            run.first_failure = result;
        if (run.unique != nullptr && job.drawing != DRAWING_UNTRACKED)
            remember_unique_name(*run.unique, job.image.image_object, name);
        job.facts.bytes_written = static_cast<long long>(job.data_size);
        if (!settings.write_nothing)
            report.any_page_written = true;
        // Every name written is remembered, numbered ones included, so that
        // no later page of this file or of a later file of the run replaces
        // a file the run wrote. (A listing remembers the names it shows.)
        remember_written_name(*run.names, name, has_id ? &id : nullptr);
        if (with_mask)
            remember_written_name(*run.names, mask_name, mask_has_id ? &mask_id : nullptr);
    } else if (run.first_failure == 0) {
        run.first_failure = result;
    }
    if (image_kept && result != 0)
        job.facts.bytes_written = static_cast<long long>(job.data_size);
    if (run.request->observer != nullptr) {
        PageEvent event = {job.page_index, report.page_count, outcome, name, title, result,
                           job.facts, mask_name[0] != '\0' ? mask_name : nullptr};
        run.request->observer(run.request->observer_context, event);
    }
}
