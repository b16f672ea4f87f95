// Prints what the structure of a book costs as it grows: whole extractions
// of books of small JPEG pages (100 and many pages), of a book whose every
// page is named after an outline item, of a page tree and an outline many
// levels deep, and of a book with a very long cross-reference table. Each
// line gives the median time of a run and the time per page (per level for
// the deep books, per entry for the long table), so that books of
// different sizes can be compared: a cost that grows with the book's size
// shows as a time per page that grows with it.
//
//   bench_structure [PAGES [LEVELS [ENTRIES [ROUNDS]]]]
//
// PAGES (10000) is the large book's page count and the outline's item
// count, LEVELS (100000) the depth of the deep books, ENTRIES (2000000) the
// cross-reference table's length, ROUNDS (5) the runs per book (more for
// books of fewer than 10,000 pages, levels or entries). Outputs go
// to a scratch folder under TMPDIR (a tmpfs such as /dev/shm keeps the disk
// out of the figures). Figures only; nothing here passes or fails.
#include "extract/run.h"

#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using fixture::FixturePage;

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Extracts `pdf` `rounds` times (into a fresh folder each time) and prints
// the median run and the median divided by `units`.
static void measure(const char* what, const std::string& pdf, int units, const char* unit,
                    int rounds, bool outline_naming)
{
    RunSettings settings{};
    settings.outline_naming = outline_naming;
    // A small book takes a few milliseconds: it gets more runs, so that its
    // median is as steady as a large book's.
    int runs = units >= 10000 ? rounds : std::min(200, rounds * (10000 / units));
    std::vector<double> times;
    int result = 0;
    for (int i = 0; i < runs; ++i) {
        std::string dir = fixture::make_scratch_dir("bench-structure");
        std::string path = fixture::join_path(dir, "book.pdf");
        fixture::write_file(path, pdf);
        auto start = std::chrono::steady_clock::now();
        result = extract_pages(path.c_str(), 0, 0, path.c_str(), nullptr, nullptr, settings);
        times.push_back(seconds_since(start));
        fixture::remove_tree(dir);
    }
    std::sort(times.begin(), times.end());
    double median = times[times.size() / 2];
    std::printf("%-44s %8d %-7s %8.1f MB  %9.4f s/run  %9.2f us/%s  result %d\n", what, units,
                unit, static_cast<double>(pdf.size()) / 1e6, median, median * 1e6 / units, unit,
                result);
    std::fflush(stdout);
}

static std::vector<FixturePage> small_jpeg_pages(int count)
{
    std::vector<FixturePage> pages;
    for (int i = 0; i < count; ++i)
        pages.push_back(fixture::jpeg_page(16, 16, std::string(200, static_cast<char>(i))));
    return pages;
}

// A book of `pages` pages, each the target of one top-level outline item
// whose title names it.
static std::string named_outline_book(int pages)
{
    fixture::TarnelOptions options;
    options.catalog_extra = "/Outlines {extra:0} 0 R\n";
    options.extra_objects.push_back("<< /Type /Outlines /First {extra:1} 0 R /Last {extra:" +
                                    std::to_string(pages) + "} 0 R /Count " +
                                    std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i) {
        std::string item = "<< /Title (Item " + std::to_string(i) + ") /Parent {extra:0} 0 R";
        if (i + 1 < pages)
            item += " /Next {extra:" + std::to_string(i + 2) + "} 0 R";
        item += " /Dest [{page:" + std::to_string(i) + "} 0 R /Fit] >>";
        options.extra_objects.push_back(item);
    }
    return fixture::tarnel_pdf(small_jpeg_pages(pages), options);
}

// A one-page book with an outline `levels` deep: every item the only child
// of the one before it, the deepest naming the page.
static std::string deep_outline_book(int levels)
{
    fixture::TarnelOptions options;
    options.catalog_extra = "/Outlines {extra:0} 0 R\n";
    options.extra_objects.push_back("<< /Type /Outlines /First {extra:1} 0 R >>");
    for (int i = 1; i <= levels; ++i) {
        std::string item = "<< /Title (Level " + std::to_string(i) + ")";
        if (i < levels)
            item += " /First {extra:" + std::to_string(i + 1) + "} 0 R";
        else
            item += " /Dest [{page:0} 0 R /Fit]";
        options.extra_objects.push_back(item + " >>");
    }
    return fixture::tarnel_pdf(small_jpeg_pages(1), options);
}

// A one-page book whose page tree is `levels` nodes deep: an update
// replaces the root node by one whose only kid starts a chain of nodes, each
// the only kid of the one before it, the deepest holding the page.
static std::string deep_tree_book(int levels)
{
    fixture::TarnelLayout layout;
    fixture::PdfWriter w = fixture::tarnel_writer(small_jpeg_pages(1), {}, layout);
    int first = layout.size;
    fixture::pdf_object(w, layout.pages_root,
                        "<< /Type /Pages /Kids [" + std::to_string(first) + " 0 R] /Count 1 >>");
    for (int i = 0; i < levels; ++i) {
        int kid = i + 1 < levels ? first + i + 1 : layout.page_objects[0];
        fixture::pdf_object(w, first + i,
                            "<< /Type /Pages /Kids [" + std::to_string(kid) + " 0 R] >>");
    }
    long xref = fixture::pdf_xref(w, {fixture::xref_from_offsets(w, layout.pages_root, 1),
                                      fixture::xref_from_offsets(w, first, levels)});
    fixture::pdf_trailer(w,
                         "/Size " + std::to_string(first + levels) + " /Root 1 0 R /Prev " +
                             std::to_string(layout.xref_offset),
                         xref);
    return w.bytes;
}

// A one-page book whose newest cross-reference section lists `entries`
// objects, all but the book's own free.
static std::string long_xref_book(int entries)
{
    fixture::TarnelLayout layout;
    fixture::PdfWriter w = fixture::tarnel_writer(small_jpeg_pages(1), {}, layout);
    long xref = fixture::pdf_xref(w, {fixture::xref_from_offsets(w, 0, entries)});
    fixture::pdf_trailer(w,
                         "/Size " + std::to_string(entries) + " /Root 1 0 R /Prev " +
                             std::to_string(layout.xref_offset),
                         xref);
    return w.bytes;
}

static int argument(int argc, char** argv, int index, int fallback)
{
    int value = argc > index ? std::atoi(argv[index]) : fallback;
    return value > 0 ? value : fallback;
}

int main(int argc, char** argv)
{
    int pages = argument(argc, argv, 1, 10000);
    int levels = argument(argc, argv, 2, 100000);
    int entries = argument(argc, argv, 3, 2000000);
    int rounds = argument(argc, argv, 4, 5);

    measure("small JPEG pages", fixture::tarnel_pdf(small_jpeg_pages(100)), 100, "page",
            rounds, false);
    measure("small JPEG pages", fixture::tarnel_pdf(small_jpeg_pages(pages)), pages, "page",
            rounds, false);
    measure("pages named by their outline items (-b)", named_outline_book(pages), pages, "page",
            rounds, true);
    measure("page tree levels deep", deep_tree_book(levels), levels, "level", rounds, false);
    measure("outline levels deep (-b)", deep_outline_book(levels), levels, "level", rounds,
            true);
    measure("cross-reference entries", long_xref_book(entries), entries, "entry", rounds,
            false);
    return 0;
}
