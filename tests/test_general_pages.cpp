// Tests of the general reader's page source (extract/general_pages.cpp):
// documents of other layouts written here from a few lines, extracted by
// the driver's page loop, and the files on disk checked against what went
// in: the names of pages that draw several images (one inside a Form
// XObject), bookmark names, pages that fail alone, one worker or several;
// and a Tarnel book read by both readers while the file is changed.
#include "extract/general_pages.h"

#include "extract/bitmap_writer.h"
#include "platform/heap.h"
#include "platform/platform.h"
#include "tests/support/file_changes.h"
#include "tests/support/general_fixtures.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using general_fixture::stream_body;
using general_fixture::zlib_compress;

// 2 x 2 gray samples and 2 x 1 RGB samples, as the images hold them.
const std::string GRAY_SAMPLES("\x00\x40\x80\xff", 4);
const std::string RGB_SAMPLES("\xff\x00\x00\x00\x00\xff", 6);

std::string gray_image()
{
    return stream_body("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                       "/ColorSpace /DeviceGray /Filter /FlateDecode",
                       zlib_compress(GRAY_SAMPLES));
}

std::string rgb_image()
{
    return stream_body("/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
                       "/ColorSpace /DeviceRGB /Filter /FlateDecode",
                       zlib_compress(RGB_SAMPLES));
}

// Three pages: page 1 draws the gray image, then a Form XObject that draws
// the RGB image (and the gray one again, which counts once); page 2 draws
// the RGB image alone; page 3 draws no image, only text. A
// bookmark "Cover" goes to page 1 and "Back" to page 2.
std::string three_pages()
{
    std::string page1 = "q 2 0 0 2 0 0 cm /Im1 Do Q q /Fm1 Do Q";
    std::string form = "q 2 0 0 1 10 10 cm /Im2 Do Q /Im1 Do";
    std::string page2 = "q 144 0 0 72 0 0 cm /Im2 Do Q";
    std::string page3 = "q 8 0 0 8 0 0 cm BT /F1 12 Tf (no image) Tj ET Q";
    return general_fixture::document({
        {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject "
            "<< /Im1 10 0 R /Fm1 12 0 R >> >> /Contents 6 0 R >>"},
        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject "
            "<< /Im2 11 0 R >> >> /Contents 7 0 R >>"},
        {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R >>"},
        {6, stream_body("", page1)},
        {7, stream_body("", page2)},
        {8, stream_body("", page3)},
        {10, gray_image()},
        {11, rgb_image()},
        {12, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << "
                         "/XObject << /Im1 10 0 R /Im2 11 0 R >> >>",
                         form)},
        {20, "<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 2 >>"},
        {21, "<< /Title (Cover) /Parent 20 0 R /Next 22 0 R /Dest [3 0 R /Fit] >>"},
        {22, "<< /Title (Back) /Parent 20 0 R /Prev 21 0 R /Dest [4 0 R /Fit] >>"},
    });
}

struct Seen {
    int page;
    PageOutcome outcome;
    std::string name;
    int code;
};

void observe(void* context, const PageEvent& page)
{
    const int page_index = page.page_index;
    const PageOutcome outcome = page.outcome;
    const char* name = page.output_name;
    const int code = page.code;
    static_cast<std::vector<Seen>*>(context)->push_back({page_index, outcome, name, code});
}

std::string bitmap_of(const std::string& samples, int width, int height, int gray)
{
    Byte* file = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(build_bmp(ImageSamples{reinterpret_cast<const Byte*>(samples.data()),
                                      static_cast<int32_t>(samples.size()), width, height, 8,
                                      gray},
                        file, size),
              0);
    std::string bytes(reinterpret_cast<const char*>(file), size);
    heap_free(file);
    return bytes;
}

class GeneralPageSource : public ::testing::Test {
protected:
    void SetUp() override { dir = fixture::make_scratch_dir("general-pages"); }
    void TearDown() override { fixture::remove_tree(dir); }
    std::vector<std::string> outputs() const
    {
        std::vector<std::string> names;
        for (const std::string& name : fixture::list_dir(dir))
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0)
                names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dir;
};

// Each image a page draws, once, in drawing order (the Form XObject's
// among them): NAME-PAGE-K for a page of several, NAME-PAGE for a page's
// only image, TITLE and TITLE-K with bookmarks; the page that draws no
// image is told as empty, no failure; the files hold the samples that
// went in.
TEST_F(GeneralPageSource, EveryImageOfEveryPageIsWrittenUnderItsName)
{
    struct Row {
        const char* label;
        bool outline_naming;
        int jobs;
        std::vector<std::string> names;  // page 1's two images, page 2's image
    };
    const Row rows[] = {
        {"numbered, one worker", false, 1, {"book-1-1.bmp", "book-1-2.bmp", "book-2.bmp"}},
        {"numbered, three workers", false, 3, {"book-1-1.bmp", "book-1-2.bmp", "book-2.bmp"}},
        {"bookmarks", true, 2, {"Cover.bmp", "Cover-2.bmp", "Back.bmp"}},
    };
    std::string pdf = fixture::join_path(dir, "book.pdf");
    ASSERT_TRUE(fixture::write_file(pdf, three_pages()));
    const std::string gray = bitmap_of(GRAY_SAMPLES, 2, 2, 1);
    const std::string rgb = bitmap_of(RGB_SAMPLES, 2, 1, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        for (const std::string& name : outputs())
            std::remove(fixture::join_path(dir, name).c_str());
        long live = heap_live_blocks();
        RunSettings settings{};
        settings.outline_naming = row.outline_naming;
        settings.jobs = row.jobs;
        RunReport report;
        WrittenNames names{};
        std::vector<Seen> seen;
        settings.reader = READ_GENERAL;
        RunRequest request;
        request.input_path = pdf.c_str();
        request.output_base = pdf.c_str();
        request.observer = observe;
        request.observer_context = &seen;
        EXPECT_EQ(extract_file(request, settings, names, report), 0);
        release_written_names(names);
        EXPECT_EQ(heap_live_blocks(), live);
        EXPECT_EQ(report.page_count, 3);
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[0].page, 0);
        EXPECT_EQ(seen[1].page, 0);
        EXPECT_EQ(seen[2].page, 1);
        EXPECT_EQ(seen[3].page, 2);
        EXPECT_EQ(seen[3].outcome, PAGE_EMPTY);
        EXPECT_EQ(seen[3].code, 0);
        std::vector<std::string> expected = row.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(outputs(), expected);
        EXPECT_EQ(fixture::read_file(fixture::join_path(dir, row.names[0])), gray);
        EXPECT_EQ(fixture::read_file(fixture::join_path(dir, row.names[1])), rgb);
        EXPECT_EQ(fixture::read_file(fixture::join_path(dir, row.names[2])), rgb);
    }
}

// What stops a run before its pages: the reader's code and reason, the
// range, the missing file.
TEST_F(GeneralPageSource, RefusalsBeforeThePagesGiveTheReadersCode)
{
    std::string pdf = fixture::join_path(dir, "book.pdf");
    ASSERT_TRUE(fixture::write_file(pdf, three_pages()));
    std::string junk = fixture::join_path(dir, "junk.pdf");
    ASSERT_TRUE(fixture::write_file(junk, "not a PDF at all"));
    struct Row {
        const char* path;
        int first;
        int result;
        ReadStage stage;
        int code;
    };
    std::string missing = fixture::join_path(dir, "missing.pdf");
    const Row rows[] = {
        {junk.c_str(), 0, RUN_GENERAL_REFUSED, STAGE_GENERAL, GENERAL_NOT_A_PDF},
        {pdf.c_str(), 4, RUN_PAGE_OUT_OF_RANGE, STAGE_RANGE, RUN_PAGE_OUT_OF_RANGE},
        {missing.c_str(), 0, RUN_CANNOT_OPEN, STAGE_LOAD, LOAD_CANNOT_OPEN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        RunSettings settings{};
        RunReport report;
        WrittenNames names{};
        settings.reader = READ_GENERAL;
        RunRequest request;
        request.input_path = row.path;
        request.first_page = row.first;
        request.last_page = row.first;
        request.output_base = pdf.c_str();
        EXPECT_EQ(extract_file(request, settings, names, report),
                  row.result);
        release_written_names(names);
        EXPECT_EQ(report.error.stage, row.stage);
        EXPECT_EQ(report.error.code, row.code);
        if (row.stage == STAGE_GENERAL) {
            EXPECT_NE(report.reader_reason[0], '\0');
        }
    }
    EXPECT_EQ(outputs(), std::vector<std::string>{});
}

// A page that draws no image is empty, no failure; one whose images stand
// only inside forms nested past the depth the reader follows fails with a
// code of its own.
TEST_F(GeneralPageSource, APageOfFormsTooDeepSaysSo)
{
    std::vector<fixture::ObjectBody> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Resources << /XObject "
            "<< /Im1 10 0 R >> >> /Contents 6 0 R >>"},
        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Resources << /XObject "
            "<< /F 20 0 R >> >> /Contents 7 0 R >>"},
        {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 8 0 R >>"},
        {6, stream_body("", "q 2 0 0 2 0 0 cm /Im1 Do Q")},
        {7, stream_body("", "/F Do")},
        {8, stream_body("", "0 0 m 72 72 l S")},
        {10, gray_image()},
    };
    // Fourteen forms, each drawing the next; the last draws the image.
    for (int i = 0; i < 14; ++i) {
        const bool last = i == 13;
        std::string resources = last ? "/Im1 10 0 R" : "/F " + std::to_string(21 + i) + " 0 R";
        objects.push_back({20 + i, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 1 1] "
                                               "/Resources << /XObject << " + resources + " >> >>",
                                               last ? "/Im1 Do" : "/F Do")});
    }
    std::string pdf = fixture::join_path(dir, "forms.pdf");
    ASSERT_TRUE(fixture::write_file(pdf, general_fixture::document(objects)));
    RunSettings settings{};
    settings.reader = READ_GENERAL;
    settings.jobs = 1;
    RunRequest request;
    request.input_path = pdf.c_str();
    request.output_base = pdf.c_str();
    std::vector<Seen> seen;
    request.observer = observe;
    request.observer_context = &seen;
    RunReport report;
    WrittenNames names{};
    EXPECT_EQ(extract_file(request, settings, names, report), RUN_PAGES_FAILED);
    release_written_names(names);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].outcome, PAGE_WRITTEN);
    EXPECT_EQ(seen[1].outcome, PAGE_LOCATE_FAILED);
    EXPECT_EQ(seen[1].code, PAGE_GENERAL_FORMS_TOO_DEEP);
    EXPECT_EQ(seen[2].outcome, PAGE_EMPTY);
    EXPECT_EQ(seen[2].code, 0);
}

#ifndef _WIN32
// The changes are a POSIX shell's commands (cp, mv, truncate), and the
// snapshot and lease this guards are Linux's.

using file_changes::ChangeAfterFirstPage;
using file_changes::change_after_first_page;

// The file is read once: a book replaced by another file, rewritten in
// place or cut short after its first page is written still gives, page for
// page, what the untouched book gives, the pages the general reader reads
// among them, for a book read into memory and one above the size read as
// a snapshot.
TEST_F(GeneralPageSource, AFileChangedDuringTheRunGivesTheUntouchedFilesPages)
{
    struct Row {
        const char* what;
        const char* command;  // %1: the book, %2: another book
    };
    const Row rows[] = {
        {"replaced by another file", "mv -f %2 %1"},
        {"rewritten in place", "cp %2 %1"},
        // dd opens the file as most writers do; truncate's open does not
        // wait for a lease to be broken (see the README).
        {"cut short", "dd if=/dev/null of=%1 bs=1 seek=2000 2>/dev/null"},
    };
    const std::string book = fixture::join_path(dir, "book.pdf");
    const std::string other = fixture::join_path(dir, "other.pdf");
    for (std::size_t size : {std::size_t(300), std::size_t(1) << 20}) {
        SCOPED_TRACE(size);
#ifdef __SANITIZE_THREAD__
        // ThreadSanitizer holds the lease-break signal back, so a book read
        // as a snapshot meets the writer only when the kernel gives up the
        // lease; the snapshot's own tests cover it elsewhere.
        if (size * 6 >= PLATFORM_SNAPSHOT_THRESHOLD)
            continue;
#endif
        RunSettings settings{};
        settings.reader = READ_ANY_PDF;
        settings.jobs = 1;
        RunRequest request;
        request.input_path = book.c_str();
        request.output_base = book.c_str();

        auto run = [&](ChangeAfterFirstPage* change, RunReport& report) {
            for (const std::string& name : outputs())
                std::remove(fixture::join_path(dir, name).c_str());
            EXPECT_TRUE(fixture::write_file(book, file_changes::marked_book('a', size, true)));
            EXPECT_TRUE(fixture::write_file(other, file_changes::marked_book('b', size, true)));
            request.observer = change != nullptr ? change_after_first_page : nullptr;
            request.observer_context = change;
            WrittenNames names{};
            int result = extract_file(request, settings, names, report);
            release_written_names(names);
            std::vector<std::pair<std::string, std::string>> files;
            for (const std::string& name : outputs())
                files.emplace_back(name, fixture::read_file(fixture::join_path(dir, name)));
            return std::make_pair(result, files);
        };
        RunReport untouched_report;
        const auto untouched = run(nullptr, untouched_report);
        ASSERT_EQ(untouched.first, 0);
        ASSERT_EQ(untouched.second.size(), 6u);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            ChangeAfterFirstPage change;
            change.command = file_changes::change_command(row.command, book, other);
            RunReport report;
            const auto changed = run(&change, report);
            EXPECT_TRUE(change.done);
            EXPECT_EQ(changed.first, untouched.first);
            EXPECT_EQ(changed.second, untouched.second);
        }
    }
}
#endif

}  // namespace
