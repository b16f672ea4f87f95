// Extraction driver: one run from a PDF file name to the image files.
//
// The order of a run is fixed: empty the report, read the file once,
// choose its reader and take the reader's steps before the pages (for the
// Tarnel reader: the cross-reference data, the producer, the page tree
// and, with outline naming, the outline tree, the page range; see
// page_sources.cpp), then run the page loop over the source (page_loop.h).
// Everything obtained before the page loop is held in the run's
// OpenedPages and goes back when the run answers, on every path; a page's
// own blocks are freed once the page is done. The run reads its request
// and settings and fills its report, all the caller's; nothing is kept
// between runs.
#include "extract/run.h"

#include "extract/page_loop.h"
#include "extract/page_sources.h"
#include "extract/output_names.h"

// Its result codes are listed in run.h.
int extract_pages_from(const PageSource& source, int first, int last, const RunRequest& request,
                       const RunSettings& settings, WrittenNames& names, RunReport& report)
{
    char base[NAME_BUFFER_SIZE];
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

    RangeRun run;
    run.request = &request;
    run.settings = &settings;
    run.report = &report;
    run.names = &names;
    run.naming = &naming;
    run.base = base;
    run.base_ok = make_base_name(request.output_base, base) == 0;
    run.digit_count = digit_count;
    const int workers = worker_count(settings.jobs, last - first + 1);
    // With workers, they write the files ahead, unnamed, and the calling
    // thread only names them: the writes of one page overlap the naming of
    // the next.
    run.prewrite = workers > 1 && !settings.write_nothing && run.base_ok;
    // The record compares names as the output folder does: every name of
    // the range goes into the base's folder, which is asked once, here,
    // whether it ignores letter case.
    if (!settings.write_nothing && run.base_ok)
        learn_folder_case(names, base);
    UniqueImages unique;
    if (settings.unique)
        run.unique = &unique;
    run_range_pages(source, run, workers);

    release_unique_images(unique);
    release_outline_names(naming);
    report.first_failure = run.first_failure;
    if (run.stopped)
        return RUN_STOPPED;
    return run.first_failure != 0 ? RUN_PAGES_FAILED : 0;
}

// Its result codes are listed in run.h.
int extract_file(const RunRequest& request, const RunSettings& settings, WrittenNames& names,
                 RunReport& report)
{
    OpenedPages opened;
    int result = open_page_source(request, settings, opened, report);
    if (result != 0)
        return result;
    result = extract_pages_from(opened.source, opened.first, opened.last, request, settings,
                                names, report);
    // A general reader whose process stopped fails the file, whatever its
    // pages did before.
    if (opened.general != nullptr && general_pages_stopped(*opened.general, report))
        return RUN_GENERAL_REFUSED;
    return result;
}

int extract_pages(const char* input_path, int first_page, int last_page, const char* output_base,
                  PageObserver observer, void* observer_context, const RunSettings& settings,
                  RunReport* report)
{
    RunRequest request;
    request.input_path = input_path;
    request.first_page = first_page;
    request.last_page = last_page;
    request.output_base = output_base;
    request.observer = observer;
    request.observer_context = observer_context;
    WrittenNames names{};
    RunReport own;
    int result = extract_file(request, settings, names, report != nullptr ? *report : own);
    release_written_names(names);
    return result;
}
