// The choice of a file's reader and the source of the two readers
// together (see page_sources.h).
#include "extract/page_sources.h"

#include "extract/producers.h"
#include "pdf/open_document.h"
#include "pdf/page_tree.h"
#include "pdf/xref_reader.h"

#include <cstring>

namespace {

// Empties `report` and sets its defaults, then checks that `input_path`
// names a file it can open. Result: 0, or RUN_CANNOT_OPEN with
// report.error set to the load stage's LOAD_CANNOT_OPEN.
int start_run_report(const char* input_path, RunReport& report)
{
    report = RunReport{};
    if (!platform_can_open_read(input_path)) {
        report.error = {STAGE_LOAD, LOAD_CANNOT_OPEN};
        return RUN_CANNOT_OPEN;
    }
    return 0;
}

// The 1-based page range `first_page`..`last_page` (0 for either: the first
// or the last page; given in either order) of a document of `page_count`
// pages. Result: 0 with `first` <= `last` (1-based), or
// RUN_PAGE_OUT_OF_RANGE with report.error set to the range stage's
// RUN_PAGE_OUT_OF_RANGE.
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

// Producer check on the information dictionary of `document`
// (document.info_object). Result: 0 accepted; RUN_INFO_NOT_LISTED, the
// object is not in the cross-reference text; RUN_INFO_NOT_OPENED, it
// cannot be opened (with report.info_code the look-up's or open_object's
// code for either); RUN_PRODUCER_REFUSED, a "/Producer" key is followed by
// a value that matches no accepted entry.
int check_producer(const Document& document, RunReport& report)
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

// True when the Tarnel reader stopped with `result` because it refuses the
// file's layout before its pages; not for a file that is not a PDF at all,
// cannot be read, or a range beyond the pages.
bool refuses_layout(int result, const RunReport& report)
{
    switch (result) {
    case RUN_BROKEN_XREF: return !xref_code_not_pdf(report.error.code);
    case RUN_PRODUCER_REFUSED:
    case RUN_INFO_NOT_LISTED:
    case RUN_INFO_NOT_OPENED:
    case RUN_BROKEN_PAGE_TREE: return true;
    default: return false;
    }
}

// The Tarnel reader's steps before the pages, on the file's bytes loaded
// into opened.document: the cross-reference data, the producer, the page
// tree (and, with outline naming, the outline tree), the range. Result: 0
// with the Tarnel source over the range, or the run's code.
int open_tarnel_pages(const RunRequest& request, const RunSettings& settings,
                      OpenedPages& opened, RunReport& report)
{
    Document& document = opened.document;
    int read = open_document(request.input_path, document, report.error);
    if (read != 0)
        return read == DOCUMENT_CANNOT_LOAD ? RUN_CANNOT_LOAD : RUN_BROKEN_XREF;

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
    int ranged =
        resolve_page_range(request.first_page, request.last_page, page_count, report, first, last);
    if (ranged != 0)
        return ranged;
    opened.first = first - 1;
    opened.last = last - 1;
    tarnel_page_source(document, opened.first, opened.last, opened.tarnel, opened.tarnel_source);
    return 0;
}

// True when the Tarnel reader locates a page of the range: the pages are
// looked at in order until one is located.
bool locates_a_page(const OpenedPages& opened)
{
    TarnelPages walk;
    PageSource look;
    tarnel_page_source(opened.document, opened.first, opened.last, walk, look);
    int page_index = 0;
    while (look.next_page(look.context, page_index)) {
        PageImage image{};
        if (look.locate_page(look.context, image) == 0)
            return true;
    }
    return false;
}

// What the general reader opens: the bytes the run loaded, under the name
// and with the password of the run.
GeneralOpening opening_of(const OpenedPages& opened, const RunRequest& request,
                          const RunSettings& settings)
{
    GeneralOpening opening;
    opening.file = opened.document.begin();
    opening.file_size = opened.document.file.size;
    opening.path = request.input_path;
    opening.password = settings.password;
    return opening;
}

// The general reader over the whole file, on the bytes the run loaded:
// `report` is emptied for it first, as for a run of its own. Result: 0
// with the general source over the range, or the run's code.
int open_whole_general(const RunRequest& request, const RunSettings& settings,
                       OpenedPages& opened, RunReport& report)
{
    report = RunReport{};
    GeneralOpening opening = opening_of(opened, request, settings);
    opening.read_outlines = settings.outline_naming;
    int result = open_general_pages(opening, opened.general, report);
    if (result != 0)
        return result;
    int first = 0;
    int last = 0;
    result = resolve_page_range(request.first_page, request.last_page, report.page_count, report,
                                first, last);
    if (result != 0)
        return result;
    opened.first = first - 1;
    opened.last = last - 1;
    general_page_source(*opened.general, opened.first, opened.last, opened.source);
    return 0;
}

// ---- The two readers together ------------------------------------------------------
//
// A page the Tarnel reader cannot locate is handed out again for each
// further image the general reader finds on it.

// Opens the general reader over the file's bytes at its first page, once.
// Result: true when it is open.
bool general_ready(OpenedPages& opened)
{
    if (opened.general == nullptr && !opened.general_refused) {
        RunReport own;
        opened.general_refused =
            open_general_pages(opening_of(opened, *opened.request, *opened.settings),
                               opened.general, own) != 0;
    }
    return opened.general != nullptr;
}

bool both_next_page(void* context, int& page_index)
{
    OpenedPages& opened = *static_cast<OpenedPages*>(context);
    if (opened.in_general && opened.next_image < opened.image_count) {
        page_index = opened.page;
        return true;
    }
    opened.in_general = false;
    const PageSource& tarnel = opened.tarnel_source;
    if (!tarnel.next_page(tarnel.context, page_index))
        return false;
    opened.page = page_index;
    return true;
}

int both_locate_page(void* context, PageImage& image)
{
    OpenedPages& opened = *static_cast<OpenedPages*>(context);
    if (opened.in_general)
        return general_locate_image(*opened.general, opened.page, opened.next_image++, image);
    int result = tarnel_locate_page(&opened.tarnel, image);
    if (result == 0 || result == LOCATE_NO_MEMORY || !general_ready(opened))
        return result;
    PageImage other{};
    int found = general_locate_image(*opened.general, opened.page, 0, other);
    if (found != 0 && other.image_count <= 1) {
        general_source_release(other);
        return result;  // the Tarnel reader's failure stands
    }
    opened.in_general = true;
    opened.next_image = 1;
    opened.image_count = other.image_count;
    image = other;
    return found;
}

// The general reader's images carry its record (or are stored files); the
// Tarnel reader's pages carry none.
int both_convert_image(const PageImage& image, int flate_format, SourcePicture& picture)
{
    if (image.converted != nullptr)
        return general_source_convert(image, flate_format, picture);
    return tarnel_convert_image(image, flate_format, picture);
}

int both_describe_image(const PageImage& image, int flate_format, SourcePicture& picture)
{
    if (image.converted != nullptr)
        return general_source_describe(image, flate_format, picture);
    return DESCRIBED_BY_CONVERTING;
}

long long both_image_cost(const PageImage& image, int flate_format)
{
    if (image.converted != nullptr)
        return general_source_cost(image, flate_format);
    return tarnel_image_cost(image, flate_format);
}

void both_release_image(PageImage& image)
{
    general_source_release(image);
}

void both_page_source(OpenedPages& opened, const RunRequest& request,
                      const RunSettings& settings)
{
    opened.request = &request;
    opened.settings = &settings;
    opened.source = opened.tarnel_source;
    opened.source.context = &opened;
    opened.source.next_page = both_next_page;
    opened.source.locate_page = both_locate_page;
    opened.source.convert_image = both_convert_image;
    opened.source.describe_image = both_describe_image;
    opened.source.image_cost = both_image_cost;
    opened.source.release_image = both_release_image;
}

}  // namespace

OpenedPages::~OpenedPages()
{
    close_general_pages(general);
}

// Its result codes are listed in page_sources.h.
int open_page_source(const RunRequest& request, const RunSettings& settings,
                     OpenedPages& opened, RunReport& report)
{
    int started = start_run_report(request.input_path, report);
    if (started != 0)
        return started;
    if (settings.reader == READ_GENERAL) {
        int loaded = load_document(request.input_path, opened.document.file);
        if (loaded != 0) {
            report.error = {STAGE_LOAD, loaded};
            return RUN_CANNOT_LOAD;
        }
        return open_whole_general(request, settings, opened, report);
    }
    int result = open_tarnel_pages(request, settings, opened, report);
    report.layout_refused = refuses_layout(result, report);
    if (settings.reader == READ_TARNEL || (result != 0 && !report.layout_refused)) {
        opened.source = opened.tarnel_source;
        return result;
    }
    if (report.layout_refused || !locates_a_page(opened))
        return open_whole_general(request, settings, opened, report);
    both_page_source(opened, request, settings);
    return 0;
}
