// The extraction driver end to end on fixture documents: result codes, the
// page range, output names and bytes, the producer check, allocation
// failures and write failures.
#include "extract/bitmap_writer.h"
#include "extract/outline_names.h"
#include "extract/output_names.h"
#include "extract/png_writer.h"
#include "extract/run.h"
#include "extract/run_test_hooks.h"

#include "pdf/scanner.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"
#include "platform/platform.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/samples.h"
#include "tests/support/snapshot_probe.h"
#include "tests/support/test_jobs.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using fixture::FixturePage;
using fixture::TarnelOptions;

namespace {

// The settings every run of a test is made with, and the report of the
// last run, as the tests set and read them.
RunSettings run_settings;
RunReport run_report;

int extract_pages_as_set(const char* input, int first, int last, const char* base,
                         PageObserver observer = nullptr, void* context = nullptr)
{
    return extract_pages(input, first, last, base, observer, context, run_settings, &run_report);
}

[[maybe_unused]] int extract_named_as_set(const char* input, int first, int last,
                                          const char* base, WrittenNames& names,
                                          PageObserver observer = nullptr,
                                          void* context = nullptr)
{
    RunRequest request;
    request.input_path = input;
    request.first_page = first;
    request.last_page = last;
    request.output_base = base;
    request.observer = observer;
    request.observer_context = context;
    return extract_file(request, run_settings, names, run_report);
}

// A recognisable JPEG-like stream for page `index` (the driver copies
// stream bytes without looking at them).
std::string jpeg_bytes(int index, size_t size = 300)
{
    std::string bytes = "\xFF\xD8\xFF\xE0";
    for (size_t i = 0; bytes.size() < size; ++i)
        bytes += static_cast<char>((i * 7 + static_cast<size_t>(index) * 31) & 0xFF);
    bytes += "\xFF\xD9";
    return bytes;
}

std::vector<FixturePage> jpeg_pages(int count)
{
    std::vector<FixturePage> pages;
    for (int i = 0; i < count; ++i)
        pages.push_back(fixture::jpeg_page(40 + i, 30, jpeg_bytes(i)));
    return pages;
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fixture::make_scratch_dir("driver");
        run_settings.outline_naming = false;
        // One worker unless the environment asks for more: the runs of these
        // tests are the same with any number (see the worker count tests).
        run_settings.jobs = fixture::test_jobs(1);
    }
    void TearDown() override
    {
        run_settings.jobs = 0;
        run_settings.flate_format = FLATE_AS_BMP;
        fail_worker_starts_after(-1);
        limit_page_memory_budget(-1);
        heap_fail_off_thread(0);
        fixture::remove_tree(dir);
    }

    // Writes `pdf` as dir/book.pdf and answers its path.
    std::string put(const std::string& pdf, const std::string& name = "book.pdf")
    {
        std::string path = fixture::join_path(dir, name);
        EXPECT_TRUE(fixture::write_file(path, pdf));
        return path;
    }

    // Runs the driver with the PDF's own path as output base.
    int run(const std::string& path, int first = 0, int last = 0)
    {
        return extract_pages_as_set(path.c_str(), first, last, path.c_str());
    }

    // The output files of the folder (everything but PDFs).
    std::vector<std::string> outputs()
    {
        std::vector<std::string> names;
        for (const std::string& name : fixture::list_dir(dir))
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0)
                names.push_back(name);
        return names;
    }

    std::string dir;
};

TEST_F(DriverTest, PageRangeRules)
{
    struct Row {
        const char* what;
        int first;
        int last;
        int expected;
        std::vector<std::string> files;
    };
    const std::vector<Row> rows = {
        {"both 0: every page", 0, 0, 0,
         {"book-1.jpg", "book-2.jpg", "book-3.jpg", "book-4.jpg", "book-5.jpg"}},
        {"0 and 3: from the first", 0, 3, 0, {"book-1.jpg", "book-2.jpg", "book-3.jpg"}},
        {"3 and 0: to the last", 3, 0, 0, {"book-3.jpg", "book-4.jpg", "book-5.jpg"}},
        {"reversed range is swapped", 5, 2, 0,
         {"book-2.jpg", "book-3.jpg", "book-4.jpg", "book-5.jpg"}},
        {"the page count itself", 5, 5, 0, {"book-5.jpg"}},
        {"one past the page count", 6, 0, -12, {}},
        {"last one past", 1, 6, -12, {}},
        {"negative first", -1, 0, -12, {}},
        {"negative last", 0, -2, -12, {}},
    };
    std::string path = put(fixture::tarnel_pdf(jpeg_pages(5)));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string& name : outputs())
            std::remove(fixture::join_path(dir, name).c_str());
        EXPECT_EQ(run(path, row.first, row.last), row.expected);
        EXPECT_EQ(outputs(), row.files);
        EXPECT_EQ(run_report.any_page_written, !row.files.empty());
    }
}

TEST_F(DriverTest, JpegPagesAreTheStreamBytesUnchanged)
{
    std::vector<FixturePage> pages = jpeg_pages(3);
    pages[1].stream = jpeg_bytes(1, 70000);  // several stdio buffers long
    std::string path = put(fixture::tarnel_pdf(pages));
    ASSERT_EQ(run(path), 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        bool ok = false;
        std::string bytes =
            fixture::read_file(fixture::join_path(dir, "book-" + std::to_string(i + 1) + ".jpg"), &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(bytes, pages[static_cast<size_t>(i)].stream);
    }
}

TEST_F(DriverTest, StreamAfterALoneLineFeedIsNotShifted)
{
    TarnelOptions options;
    options.stream_eol = "\n";
    std::vector<FixturePage> pages = jpeg_pages(1);
    std::string path = put(fixture::tarnel_pdf(pages, options));
    ASSERT_EQ(run(path), 0);
    EXPECT_EQ(fixture::read_file(fixture::join_path(dir, "book-1.jpg")), pages[0].stream);
}

TEST_F(DriverTest, NumberWidthFollowsThePageCount)
{
    struct Row {
        int pages;
        int page;
        const char* name;
    };
    const Row rows[] = {{9, 3, "book-3.jpg"}, {10, 3, "book-03.jpg"}, {100, 7, "book-007.jpg"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pages);
        std::string path = put(fixture::tarnel_pdf(jpeg_pages(row.pages)));
        ASSERT_EQ(run(path, row.page, row.page), 0);
        EXPECT_TRUE(fixture::file_exists(fixture::join_path(dir, row.name)));
        std::remove(fixture::join_path(dir, row.name).c_str());
    }
}

TEST(OutputNames, BaseNameDropsOnlyAFinalPdfEnding)
{
    struct Row {
        const char* base;
        const char* expected;
    };
    const Row rows[] = {
        {"C:\\scans\\book.pdf", "C:\\scans\\book"}, {"C:\\scans\\BOOK.PDF", "C:\\scans\\BOOK"},
        {"a.PdF", "a"},                              {"book.pdfx", "book.pdfx"},
        {".pdf", ""},                                {"pdf", "pdf"},
        {"book.jpg", "book.jpg"},                    {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.base);
        char base[NAME_BUFFER_SIZE];
        ASSERT_EQ(make_base_name(row.base, base), 0);
        EXPECT_STREQ(base, row.expected);
    }
    // 259 bytes on Windows, the system's 4095 on Linux.
    char base[NAME_BUFFER_SIZE];
    std::size_t longest = static_cast<std::size_t>(MAX_NAME_LENGTH);
    EXPECT_EQ(make_base_name(std::string(longest + 1, 'a').c_str(), base), -1);
    EXPECT_EQ(make_base_name(std::string(longest, 'a').c_str(), base), 0);
}

TEST(OutputNames, NumberedNames)
{
    struct Row {
        const char* base;
        int index;
        int digits;
        const char* extension;
        const char* expected;
    };
    const Row rows[] = {
        {"C:\\scans\\book", 2, 1, ".bmp", "C:\\scans\\book-3.bmp"},
        {"C:\\scans\\book", 2, 2, ".bmp", "C:\\scans\\book-03.bmp"},
        {"C:\\scans\\book", 2, 4, ".jpg", "C:\\scans\\book-0003.jpg"},
        {"book", 119, 3, ".jpg", "book-120.jpg"},
        {"book", 9, 1, ".jpg", "book-10.jpg"},  // wider than the digit count
        {"", 0, 1, ".jpg", "-1.jpg"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        char name[NAME_BUFFER_SIZE];
        ASSERT_EQ(numbered_output_name(row.base, row.index, row.digits, row.extension, name), 0);
        EXPECT_STREQ(name, row.expected);
    }
    // The longest names, and one byte more. Windows: 253 + "-1" + ".jpg" is
    // 259 bytes. Linux: the file name itself has at most 255 bytes, in a
    // path of at most 4095.
    struct Limit {
        std::string base;
        std::size_t length;  // of the name; 0: refused
    };
#ifdef _WIN32
    const Limit limits[] = {{std::string(253, 'b'), 259}, {std::string(254, 'b'), 0}};
#else
    const std::string deep = std::string(250, 'd') + "/" + std::string(3549, 'e') + "/";
    const Limit limits[] = {
        {std::string(249, 'b'), 255},
        {std::string(250, 'b'), 0},
        {deep + std::string(249, 'b'), 4056},            // 3801 + 249 + 6
        {deep + "x" + deep + std::string(10, 'b'), 0},  // past 4095 bytes
    };
#endif
    for (const Limit& limit : limits) {
        SCOPED_TRACE(limit.base.size());
        char name[NAME_BUFFER_SIZE];
        int result = numbered_output_name(limit.base.c_str(), 0, 1, ".jpg", name);
        EXPECT_EQ(result, limit.length > 0 ? 0 : -1);
        if (limit.length > 0) {
            EXPECT_EQ(std::string(name).size(), limit.length);
        }
    }
}

TEST_F(DriverTest, TooLongOutputNamesFailThePageNotTheProgram)
{
    std::string path = put(fixture::tarnel_pdf(jpeg_pages(2)));
    std::string base = fixture::join_path(dir, std::string(250, 'x'));
    EXPECT_EQ(extract_pages_as_set(path.c_str(), 0, 0, base.c_str()), -13);
    EXPECT_FALSE(run_report.any_page_written);
    EXPECT_TRUE(outputs().empty());
}

TEST_F(DriverTest, RunsThatStopBeforeThePageLoop)
{
    std::string valid = fixture::tarnel_pdf(jpeg_pages(2));

    struct Row {
        const char* what;
        std::string pdf;
        int expected;
        int scan;   // expected code of the run's ReadError (STAGE_XREF), or 1 for "any"
    };
    std::string with_encrypt = valid;
    {
        size_t at = with_encrypt.rfind("/Root");
        with_encrypt.insert(at, "/Encrypt 9 0 R ");
        // Keep startxref pointing at "xref": the table lies before the trailer.
    }
    std::string not_pdf = "hello, world\n";
    std::string cut = valid.substr(0, valid.size() / 2);
    const std::vector<Row> rows = {
        {"empty file", "", -8, -15},
        {"not a PDF", not_pdf, -8, -15},
        {"cut in half", cut, -8, 1},
        {"encrypted", with_encrypt, -8, ENCRYPTED_DOCUMENT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = put(row.pdf);
        EXPECT_EQ(run(path), row.expected);
        EXPECT_EQ(run_report.error.stage, STAGE_XREF);
        if (row.scan != 1) {
            EXPECT_EQ(run_report.error.code, row.scan);
        }
        EXPECT_FALSE(run_report.any_page_written);
        EXPECT_TRUE(outputs().empty());
    }
}

TEST_F(DriverTest, MissingInputChangesNothingButTheWrittenFlag)
{
    std::string path = put(fixture::tarnel_pdf(jpeg_pages(1)));
    ASSERT_EQ(run(path), 0);
    ASSERT_TRUE(run_report.any_page_written);
    EXPECT_EQ(run(fixture::join_path(dir, "missing.pdf")), -1);
    EXPECT_FALSE(run_report.any_page_written);
    EXPECT_EQ(run(dir), -1);  // a folder is not a file to read
}

TEST_F(DriverTest, ProducerCheck)
{
    std::string quindar = fixture::producer_value("Quindar");
    std::string quindar_tail_differs = quindar.substr(0, 52) + "\\0\\41\\0\\40)";
    struct Row {
        const char* what;
        TarnelOptions options;
        int expected;
    };
    std::vector<Row> rows;
    {
        Row row{"the tool's own name", TarnelOptions(), 0};
        rows.push_back(row);
    }
    for (const char* name : {"Veskor", "Lumbra", "Quindar"}) {
        Row row{name, TarnelOptions(), 0};
        row.options.producer = name;
        rows.push_back(row);
    }
    {
        Row row{"unknown tool", TarnelOptions(), -16};
        row.options.producer = "Zorbex";
        rows.push_back(row);
    }
    {
        Row row{"two spaces before the value", TarnelOptions(), -16};
        row.options.raw_producer = " " + fixture::producer_value("Tarnel");
        rows.push_back(row);
    }
    {
        Row row{"plain ASCII value", TarnelOptions(), -16};
        row.options.raw_producer = " (Tarnel)";
        rows.push_back(row);
    }
    {
        Row row{"fourth entry differs only after 51 bytes", TarnelOptions(), 0};
        row.options.raw_producer = quindar_tail_differs;
        rows.push_back(row);
    }
    {
        Row row{"information without a producer", TarnelOptions(), 0};
        row.options.producer = "";
        rows.push_back(row);
    }
    {
        Row row{"no information dictionary", TarnelOptions(), 0};
        row.options.with_info = false;
        rows.push_back(row);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = put(fixture::tarnel_pdf(jpeg_pages(1), row.options));
        EXPECT_EQ(run(path), row.expected);
    }
}

TEST_F(DriverTest, ProducerKeyAnywhereAfterTheInformationObjectCounts)
{
    // An information dictionary without "/Producer", followed later in the
    // file by an object that has one: the scan runs on through the file.
    TarnelOptions options;
    options.producer = "";
    options.extra_objects = {"<< /Producer (Someone Else, in a later object, long enough) >>"};
    std::string path = put(fixture::tarnel_pdf(jpeg_pages(1), options));
    EXPECT_EQ(run(path), -16);
}

TEST_F(DriverTest, BrokenInformationReference)
{
    fixture::TarnelLayout layout;
    std::string pdf = fixture::tarnel_pdf(jpeg_pages(1), TarnelOptions(), &layout);
    std::string info_ref = "/Info " + std::to_string(layout.info) + " 0 R";
    size_t at = pdf.rfind(info_ref);
    ASSERT_NE(at, std::string::npos);

    std::string missing = pdf;
    missing.replace(at, info_ref.size(), "/Info 99 0 R");
    EXPECT_EQ(run(put(missing)), -14);

    // The information object's own header says another number.
    std::string header = "\n" + std::to_string(layout.info) + " 0 obj";
    std::string moved = pdf;
    size_t object_at = moved.find(header);
    ASSERT_NE(object_at, std::string::npos);
    moved[object_at + 1] = moved[object_at + 1] == '9' ? '8' : '9';
    EXPECT_EQ(run(put(moved)), -15);
}

TEST_F(DriverTest, FailedPagesAreSkippedAndReported)
{
    std::vector<FixturePage> pages = jpeg_pages(3);
    pages[1].rotate = 45;  // not a layout the tool writes
    std::string path = put(fixture::tarnel_pdf(pages));
    EXPECT_EQ(run(path), -13);
    EXPECT_TRUE(run_report.any_page_written);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"book-1.jpg", "book-3.jpg"}));

    for (FixturePage& page : pages)
        page.rotate = 45;
    path = put(fixture::tarnel_pdf(pages));
    for (const std::string& name : outputs())
        std::remove(fixture::join_path(dir, name).c_str());
    EXPECT_EQ(run(path), -13);
    EXPECT_FALSE(run_report.any_page_written);
    EXPECT_TRUE(outputs().empty());
}

struct ObservedPage {
    int index;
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
    static_cast<std::vector<ObservedPage>*>(context)->push_back({page_index, outcome, name, code});
}

TEST_F(DriverTest, ObserverHearsEveryPageOfTheRange)
{
    std::vector<FixturePage> pages = jpeg_pages(4);
    pages[2].rotate = 45;
    std::string path = put(fixture::tarnel_pdf(pages));
    std::vector<ObservedPage> seen;
    EXPECT_EQ(extract_pages_as_set(path.c_str(), 2, 4, path.c_str(), observe, &seen), -13);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].index, 1);
    EXPECT_EQ(seen[0].outcome, PAGE_WRITTEN);
    EXPECT_EQ(seen[0].name, fixture::join_path(dir, "book-2.jpg"));
    EXPECT_EQ(seen[1].outcome, PAGE_LOCATE_FAILED);
    EXPECT_EQ(seen[1].code, -14);
    EXPECT_EQ(seen[2].index, 3);
    EXPECT_EQ(seen[2].code, 0);
}

// A page source of the test's own, standing for a second reader: pages
// held in memory, each a JPEG stream, a Flate stream or a locate failure.
struct MemoryPage {
    int code;                 // 0, or the locate stage's code
    int filter_kind;
    std::string stream;
    int width;
    int height;
};

struct MemoryPages {
    const std::vector<MemoryPage>* pages;
    int next;
    int last;
    int current;
};

bool memory_next_page(void* context, int& page_index)
{
    MemoryPages& state = *static_cast<MemoryPages*>(context);
    if (state.next > state.last)
        return false;
    state.current = state.next++;
    page_index = state.current;
    return true;
}

int memory_locate_page(void* context, PageImage& image)
{
    const MemoryPages& state = *static_cast<const MemoryPages*>(context);
    const MemoryPage& page = (*state.pages)[static_cast<std::size_t>(state.current)];
    image = PageImage{};
    image.filter_kind = -1;
    if (page.code != 0)
        return page.code;
    image.stream = reinterpret_cast<const Byte*>(page.stream.data());
    image.length = static_cast<int32_t>(page.stream.size());
    image.width = page.width;
    image.height = page.height;
    image.bits_per_component = 8;
    image.gray = 1;
    image.filter_kind = page.filter_kind;
    image.stored_file = page.filter_kind == FILTER_DCT;
    image.image_object = 10 + state.current;
    return 0;
}

void release_nothing(PageImage&)
{
}

// The page loop takes its pages from any source: the same naming, writing,
// observer calls and outcomes, with one worker or several.
TEST_F(DriverTest, PageLoopTakesItsPagesFromAnySource)
{
    std::string samples(8 * 2, '\x40');
    uLongf packed_size = compressBound(static_cast<uLong>(samples.size()));
    std::string packed(packed_size, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&packed[0]), &packed_size,
                       reinterpret_cast<const Bytef*>(samples.data()),
                       static_cast<uLong>(samples.size())),
              Z_OK);
    packed.resize(packed_size);
    const std::vector<MemoryPage> pages = {
        {0, FILTER_DCT, jpeg_bytes(0), 4, 4},
        {-14, FILTER_DCT, "", 0, 0},
        {0, FILTER_FLATE, packed, 8, 2},
    };
    std::string base = fixture::join_path(dir, "memory.pdf");
    for (int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        for (const std::string& name : outputs())
            std::remove(fixture::join_path(dir, name).c_str());
        MemoryPages state = {&pages, 0, 2, -1};
        // Its Flate stream decoded as the Tarnel reader's pages are.
        PageSource source;
        source.context = &state;
        source.next_page = memory_next_page;
        source.locate_page = memory_locate_page;
        source.convert_image = tarnel_convert_image;
        source.image_cost = tarnel_image_cost;
        source.release_image = release_nothing;
        source.page_count = 3;
        RunSettings settings{};
        settings.jobs = jobs;
        RunReport report{};
        WrittenNames names{};
        std::vector<ObservedPage> seen;
        RunRequest request;
        request.output_base = base.c_str();
        request.observer = observe;
        request.observer_context = &seen;
        EXPECT_EQ(extract_pages_from(source, 0, 2, request, settings, names, report),
                  RUN_PAGES_FAILED);
        release_written_names(names);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].outcome, PAGE_WRITTEN);
        EXPECT_EQ(seen[1].outcome, PAGE_LOCATE_FAILED);
        EXPECT_EQ(seen[1].code, -14);
        EXPECT_EQ(seen[2].outcome, PAGE_WRITTEN);
        EXPECT_TRUE(report.any_page_written);
        EXPECT_EQ(report.first_failure, -14);
        EXPECT_EQ(report.decode_calls, 1);
        EXPECT_EQ(outputs(), (std::vector<std::string>{"memory-1.jpg", "memory-3.bmp"}));
        EXPECT_EQ(fixture::read_file(fixture::join_path(dir, "memory-1.jpg")), jpeg_bytes(0));
        std::string bitmap = fixture::read_file(fixture::join_path(dir, "memory-3.bmp"));
        ASSERT_GE(bitmap.size(), 2u);
        EXPECT_EQ(bitmap.substr(0, 2), "BM");
    }
}

// A source that converts its images itself, as the general reader's does:
// pages that draw several images, each image a record converted on a
// worker into a file to copy or samples to write, or a failure.
struct ConvertedImage {
    int page;
    int code;             // 0, or the decode stage's code convert_image answers
    bool samples;         // samples (8-bit gray, 2x2) or a file of `bytes`
    std::string bytes;
    const char* extension;
};

struct ConvertingPages {
    const std::vector<ConvertedImage>* images;
    std::size_t next;
    std::size_t current;
    std::atomic<int> released;
};

bool converting_next_page(void* context, int& page_index)
{
    ConvertingPages& state = *static_cast<ConvertingPages*>(context);
    if (state.next >= state.images->size())
        return false;
    state.current = state.next++;
    page_index = (*state.images)[state.current].page;
    return true;
}

int converting_locate_page(void* context, PageImage& image)
{
    ConvertingPages& state = *static_cast<ConvertingPages*>(context);
    const std::vector<ConvertedImage>& images = *state.images;
    const ConvertedImage& one = images[state.current];
    int count = 0;
    int number = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (images[i].page == one.page) {
            ++count;
            if (i <= state.current)
                ++number;
        }
    }
    image = PageImage{};
    image.filter_kind = one.samples ? FILTER_FLATE : FILTER_DCT;
    image.width = 2;
    image.height = 2;
    image.bits_per_component = 8;
    image.gray = 1;
    image.image_number = number;
    image.image_count = count;
    image.converted = const_cast<ConvertedImage*>(&one);
    return 0;
}

int converting_convert(const PageImage& image, int, SourcePicture& picture)
{
    const ConvertedImage& one = *static_cast<const ConvertedImage*>(image.converted);
    if (one.code != 0)
        return one.code;
    std::string bytes = one.samples ? std::string("\x00\x40\x80\xff", 4) : one.bytes;
    picture.bytes = static_cast<Byte*>(heap_alloc(bytes.size()));
    if (picture.bytes == nullptr)
        return PAGE_NO_DECODE_BUFFER;
    std::memcpy(picture.bytes, bytes.data(), bytes.size());
    picture.size = bytes.size();
    picture.samples = one.samples;
    picture.extension = one.extension;
    picture.width = 2;
    picture.height = 2;
    picture.bits = 8;
    picture.gray = 1;
    return 0;
}

ConvertingPages* converting_state = nullptr;

void converting_release(PageImage& image)
{
    if (image.converted != nullptr)
        ++converting_state->released;
}

long long converting_cost(const PageImage&, int)
{
    return 4;
}

// Several images a page: NAME-PAGE-K for each image of a page that draws
// more than one, NAME-PAGE for a page's only image; copied files under
// their own extension, samples through the run's writer; a conversion that
// fails fails its image alone; every record goes back; the same with one
// worker or several, as bitmaps or PNG files.
TEST_F(DriverTest, APageOfSeveralImagesNamesEachImage)
{
    const std::vector<ConvertedImage> images = {
        {0, 0, false, "JPX-A", ".jp2"},
        {0, 0, true, "", nullptr},
        {1, 0, true, "", nullptr},
        {2, 0, false, "TIFF-B", ".tif"},
        {2, -35, false, "", nullptr},
        {2, 0, false, "JPEG-C", ".jpg"},
    };
    struct Row {
        int jobs;
        int flate_format;
        const char* ext;
    };
    const Row rows[] = {{1, FLATE_AS_BMP, ".bmp"}, {3, FLATE_AS_BMP, ".bmp"},
                        {2, FLATE_AS_PNG, ".png"}};
    std::string base = fixture::join_path(dir, "many.pdf");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.jobs);
        if (row.flate_format == FLATE_AS_PNG && !png_writer_available())
            continue;  // the Windows build has no PNG writer
        for (const std::string& name : outputs())
            std::remove(fixture::join_path(dir, name).c_str());
        ConvertingPages state;
        state.images = &images;
        state.next = 0;
        state.current = 0;
        state.released = 0;
        converting_state = &state;
        PageSource source;
        source.context = &state;
        source.next_page = converting_next_page;
        source.locate_page = converting_locate_page;
        source.convert_image = converting_convert;
        source.image_cost = converting_cost;
        source.release_image = converting_release;
        source.page_count = 3;
        RunSettings settings{};
        settings.jobs = row.jobs;
        settings.flate_format = row.flate_format;
        RunReport report{};
        WrittenNames names{};
        std::vector<ObservedPage> seen;
        RunRequest request;
        request.output_base = base.c_str();
        request.observer = observe;
        request.observer_context = &seen;
        EXPECT_EQ(extract_pages_from(source, 0, 2, request, settings, names, report),
                  RUN_PAGES_FAILED);
        release_written_names(names);
        EXPECT_EQ(state.released.load(), 6);
        ASSERT_EQ(seen.size(), 6u);
        EXPECT_EQ(seen[4].outcome, PAGE_DECODE_FAILED);
        EXPECT_EQ(seen[4].code, -35);
        EXPECT_EQ(seen[4].index, 2);
        EXPECT_EQ(report.first_failure, -35);
        std::string ext = row.ext;
        std::vector<std::string> expected = {"many-1-1.jp2", "many-1-2" + ext, "many-2" + ext,
                                             "many-3-1.tif", "many-3-3.jpg"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(outputs(), expected);
        EXPECT_EQ(fixture::read_file(fixture::join_path(dir, "many-1-1.jp2")), "JPX-A");
        EXPECT_EQ(fixture::read_file(fixture::join_path(dir, "many-3-1.tif")), "TIFF-B");
        EXPECT_EQ(fixture::read_file(fixture::join_path(dir, "many-3-3.jpg")), "JPEG-C");
        std::string picture = fixture::read_file(fixture::join_path(dir, "many-2" + ext));
        ASSERT_GE(picture.size(), 4u);
        EXPECT_EQ(picture.substr(0, 2), row.flate_format == FLATE_AS_PNG ? "\x89P" : "BM");
    }
    converting_state = nullptr;
}

// Everything a run tells of one page, as text.
void trace_page(void* context, const PageEvent& page)
{
    const int page_index = page.page_index;
    const int page_count = page.page_count;
    const PageOutcome outcome = page.outcome;
    const char* name = page.output_name;
    const char* title = page.title;
    const int code = page.code;
    const PageFacts& facts = page.facts;
    static_cast<std::vector<std::string>*>(context)->push_back(
        std::to_string(page_index) + " of " + std::to_string(page_count) + ": outcome " +
        std::to_string(static_cast<int>(outcome)) + ", code " + std::to_string(code) + ", " +
        name + " [" + title + "] image " + std::to_string(facts.image_object) + " kind " +
        std::to_string(facts.filter_kind) + " " + std::to_string(facts.width) + "x" +
        std::to_string(facts.height) + "x" + std::to_string(facts.bits) + " gray " +
        std::to_string(facts.gray) + " length " + std::to_string(facts.length) + " bytes " +
        std::to_string(facts.bytes_written));
}

// The indexes of the cross-reference text and the page list change only
// the time a run takes: with the memory for them refused (every look-up
// then reads the texts from their first line) each book gives the same
// result, the same page reports and the same files, byte for byte.
TEST_F(DriverTest, IndexedRunsWriteWhatScanningRunsWrite)
{
    std::vector<FixturePage> mixed = {
        fixture::jpeg_page(8, 8, jpeg_bytes(0)),
        fixture::flate_page(20, 10, 8, true, std::string(200, '\x7F')),
        fixture::jpeg_page(9, 9, jpeg_bytes(2)),
        fixture::flate_page(8, 2, 1, true, std::string(2, '\x55')),
        fixture::jpeg_page(7, 7, jpeg_bytes(4)),
    };
    mixed[2].rotate = 45;   // a page in another layout fails alone
    TarnelOptions nested;
    nested.pages_per_node = 2;
    TarnelOptions named;
    named.catalog_extra = "/Outlines {extra:0} 0 R\n";
    named.extra_objects = {"<< /Type /Outlines /First {extra:1} 0 R >>",
                           "<< /Title (Cover) /Dest [{page:0} 0 R /Fit] /Next {extra:2} 0 R >>",
                           "<< /Title (Back) /Dest [{page:4} 0 R /Fit] >>"};
    struct Row {
        const char* what;
        std::string pdf;
        bool outline_naming;
        int first;
        int last;
    };
    const std::vector<Row> rows = {
        {"flat book", fixture::tarnel_pdf(jpeg_pages(12)), false, 0, 0},
        {"nested nodes, mixed pages", fixture::tarnel_pdf(mixed, nested), false, 0, 0},
        {"a range", fixture::tarnel_pdf(jpeg_pages(12), nested), false, 4, 9},
        {"pages named by the outline", fixture::tarnel_pdf(mixed, named), true, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        run_settings.outline_naming = row.outline_naming;
        std::vector<std::string> reports[2];
        std::vector<std::string> files[2];
        int results[2] = {0, 0};
        for (int way = 0; way < 2; ++way) {
            for (const std::string& name : outputs())
                std::remove(fixture::join_path(dir, name).c_str());
            std::string path = put(row.pdf);
            heap_refuse_optional(way == 1);
            results[way] = extract_pages_as_set(path.c_str(), row.first, row.last, path.c_str(),
                                         trace_page, &reports[way]);
            heap_refuse_optional(false);
            for (const std::string& name : outputs())
                files[way].push_back(name + "\n" +
                                     fixture::read_file(fixture::join_path(dir, name)));
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(reports[0], reports[1]);
        EXPECT_EQ(files[0], files[1]);
        EXPECT_FALSE(files[0].empty());
    }
    run_settings.outline_naming = false;
}

TEST_F(DriverTest, TwoRunsInARowStartFromAnEmptyRecord)
{
    std::string good = put(fixture::tarnel_pdf(jpeg_pages(2)), "good.pdf");
    std::string bad = put("%PDF-1.3\nnothing here\n", "bad.pdf");
    long blocks = heap_live_blocks();
    EXPECT_EQ(run(good), 0);
    EXPECT_TRUE(run_report.any_page_written);
    EXPECT_EQ(run(bad), -8);
    EXPECT_FALSE(run_report.any_page_written);
    EXPECT_EQ(run(good), 0);
    EXPECT_EQ(heap_live_blocks(), blocks);
}

TEST_F(DriverTest, FlatePagesAreDecodedAndWrittenAsBitmaps)
{
    // A gray page that compresses far beyond 20 to 1 needs a bigger buffer
    // than the first guess; a busy RGB page fits at once.
    std::string blank(200 * 150, '\xF0');
    std::string busy;
    for (int i = 0; i < 16 * 8 * 3; ++i)
        busy += static_cast<char>((i * 37) & 0xFF);
    std::vector<FixturePage> pages = {fixture::flate_page(200, 150, 8, true, blank),
                                      fixture::flate_page(16, 8, 8, false, busy)};
    ASSERT_GT(blank.size(), pages[0].stream.size() * 20);
    std::string path = put(fixture::tarnel_pdf(pages));
    ASSERT_EQ(run(path), 0);
    bool ok = false;
    std::string bmp = fixture::read_file(fixture::join_path(dir, "book-1.bmp"), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(bmp.size(), 54u + 600u * 150u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(bmp[54]), 0xF0u);
    EXPECT_EQ(static_cast<unsigned char>(bmp.back()), 0xF0u);
    EXPECT_TRUE(fixture::file_exists(fixture::join_path(dir, "book-2.bmp")));
}

TEST_F(DriverTest, NearlyBlankPageDecodesOnceIntoItsSamples)
{
    // About 1000 to 1 after compression: the schedule alone would decode it
    // dozens of times. A page is decoded once, into a block of its own
    // samples, so the diagnostics say one call and the samples' size (they
    // used to say the calls and buffers of the schedule's steps).
    std::string blank(1000 * 1000, '\xFF');
    std::vector<FixturePage> pages = {fixture::flate_page(1000, 1000, 8, true, blank)};
    ASSERT_GT(blank.size(), pages[0].stream.size() * 500);
    std::string path = put(fixture::tarnel_pdf(pages));
    ASSERT_EQ(run(path), 0);
    EXPECT_EQ(run_report.decode_calls, 1);
    EXPECT_EQ(run_report.largest_decode_buffer, 1000 * 1000);
    std::string bmp = fixture::read_file(fixture::join_path(dir, "book-1.bmp"));
    EXPECT_EQ(bmp.size(), 54u + 3000u * 1000u);
}

TEST_F(DriverTest, FlateDataFarLongerThanItsImageIsDecodedOnce)
{
    // The image is 4x4 gray but its stream inflates to 8 MB: the samples the
    // bitmap uses are in the first buffer, and the rest is never decoded
    // again and again along the schedule.
    std::string samples = "ABCDEFGHIJKLMNOP";
    samples += std::string(8 << 20, '\x11');
    FixturePage page = fixture::flate_page(4, 4, 8, true, samples);
    ASSERT_LT(page.stream.size() * 20, samples.size());
    std::string path = put(fixture::tarnel_pdf({page}));
    EXPECT_EQ(run(path), 0);
    EXPECT_EQ(run_report.decode_calls, 1);
    // What decodes beyond the 16 samples is counted, not kept.
    EXPECT_EQ(run_report.largest_decode_buffer, 16);
    std::string bmp = fixture::read_file(fixture::join_path(dir, "book-1.bmp"));
    ASSERT_EQ(bmp.size(), 54u + 12u * 4u);
    // Bottom row first: the last image row is M N O P.
    EXPECT_EQ(bmp.substr(54, 12), "MMMNNNOOOPPP");
    EXPECT_EQ(bmp.substr(54 + 36, 12), "AAABBBCCCDDD");
}

TEST_F(DriverTest, DimensionsPromisingMoreThanTheDataCanHoldDoNotSizeTheBuffer)
{
    // 40000 x 20000 gray pixels (800 MB of samples) from a few bytes: no
    // stream of that length can inflate to them, so the page fails before
    // any decode buffer is asked for.
    FixturePage page = fixture::flate_page(40000, 20000, 8, true, std::string(64, 'k'));
    std::string path = put(fixture::tarnel_pdf({page}));
    std::vector<ObservedPage> seen;
    EXPECT_EQ(extract_pages_as_set(path.c_str(), 0, 0, path.c_str(), observe, &seen), -13);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].outcome, PAGE_DECODE_FAILED);
    EXPECT_EQ(seen[0].code, PAGE_DATA_FAR_TOO_SHORT);
    EXPECT_EQ(run_report.decode_calls, 0);
    EXPECT_EQ(run_report.largest_decode_buffer, 0);

    // The largest dimensions and depth a page can state: no overflow on the
    // way, the depth is refused by the bitmap writer.
    FixturePage huge = fixture::flate_page(2147483647, 2147483647, 16, false, std::string(64, 'k'));
    seen.clear();
    EXPECT_EQ(extract_pages_as_set(put(fixture::tarnel_pdf({huge})).c_str(), 0, 0, path.c_str(), observe,
                            &seen),
              -13);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, -11);
}

TEST_F(DriverTest, APageWhoseBitmapWouldPassTheLimitIsRefusedBeforeDecoding)
{
    // 65535 x 65535 8-bit gray (4.29 GB of samples, a 12.9 GB bitmap) over
    // a stream of 4 MB that inflates to as many zeros: long enough for its
    // samples, so only the writers' size rule refuses it, now before any
    // decode buffer is asked for. An earlier file of the page's name stays.
    FixturePage page;
    page.filter = fixture::FIXTURE_FLATE;
    page.width = 65535;
    page.height = 65535;
    page.bits = 8;
    page.gray = true;
    page.stream = fixture::zlib_zeros(65535LL * 65535LL);
    ASSERT_GT(page.stream.size() * 1040, 65535ull * 65535ull);
    std::string path = put(fixture::tarnel_pdf({page}));
    struct Row {
        const char* what;
        int format;
        const char* name;
    };
    const Row rows[] = {
        {"bitmap", FLATE_AS_BMP, "book-1.bmp"},
        {"PNG", FLATE_AS_PNG, "book-1.png"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.format == FLATE_AS_PNG && !png_writer_available())
            continue;
        const std::string output = fixture::join_path(dir, r.name);
        ASSERT_TRUE(fixture::write_file(output, "an earlier file"));
        run_settings.flate_format = r.format;
        std::vector<ObservedPage> seen;
        EXPECT_EQ(extract_pages_as_set(path.c_str(), 0, 0, path.c_str(), observe, &seen), -13);
        run_settings.flate_format = FLATE_AS_BMP;
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].outcome, PAGE_WRITE_FAILED);
        EXPECT_EQ(seen[0].code, BMP_TOO_LARGE);
        EXPECT_EQ(run_report.decode_calls, 0);
        EXPECT_EQ(run_report.largest_decode_buffer, 0);
        EXPECT_FALSE(run_report.any_page_written);
        EXPECT_EQ(fixture::read_file(output), "an earlier file");
        EXPECT_EQ(outputs(), std::vector<std::string>{r.name});
        std::remove(output.c_str());
    }
}

TEST_F(DriverTest, FlateImageDecodingToExactlyItsSamplesUsesTheWholeStream)
{
    // A stream a little longer than its samples with a corrupt check value
    // fails: the damage lies within what the page needs.
    std::string samples(64 * 64, 'q');
    FixturePage page = fixture::flate_page(64, 64, 8, true, samples);
    page.stream[page.stream.size() - 1] = static_cast<char>(page.stream.back() ^ 1);
    std::string path = put(fixture::tarnel_pdf({page}));
    EXPECT_EQ(run(path), -13);
}

TEST_F(DriverTest, CorruptFlatePageFailsAlone)
{
    std::vector<FixturePage> pages = {fixture::flate_page(8, 8, 8, true, std::string(64, 'a')),
                                      fixture::jpeg_page(8, 8, jpeg_bytes(0))};
    pages[0].stream[5] = static_cast<char>(pages[0].stream[5] ^ 0x55);
    pages[0].stream[2] = static_cast<char>(0xFF);
    std::string path = put(fixture::tarnel_pdf(pages));
    std::vector<ObservedPage> seen;
    EXPECT_EQ(extract_pages_as_set(path.c_str(), 0, 0, path.c_str(), observe, &seen), -13);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].outcome, PAGE_DECODE_FAILED);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"book-2.jpg"}));
}

// Every allocation of a run made to fail in turn: the run answers a
// negative code, nothing leaks, and the record is empty afterwards. The
// only allocations a run can do without are those of outline naming
// (a title buffer, the record of written names): the page then gets its
// numbered name and the run may still be complete. With one worker, so
// that the k-th request is the same one in every run.
TEST_F(DriverTest, EveryFailedAllocationIsAnAnswer)
{
    run_settings.jobs = 1;
    std::vector<FixturePage> pages = {
        fixture::jpeg_page(8, 8, jpeg_bytes(0)),
        fixture::flate_page(20, 10, 8, true, std::string(200, '\x7F')),
        fixture::flate_page(8, 2, 1, true, std::string(2, '\x55')),
    };
    TarnelOptions options;
    options.pages_per_node = 2;
    std::string path = put(fixture::tarnel_pdf(pages, options));

    for (bool outline_naming : {false, true}) {
        SCOPED_TRACE(outline_naming ? "outline naming on" : "outline naming off");
        run_settings.outline_naming = outline_naming;
        long blocks = heap_live_blocks();
        heap_fail_at(0);
        ASSERT_EQ(run(path), 0);
        long requests = heap_requests();
        ASSERT_GT(requests, 10);
        // The blocks of the record of written names (its names, their hash
        // set, the set of files, the table of folders and the folder's
        // name kept in it) may fail to grow without failing the run: it
        // goes on with what the record holds, and a folder whose answer
        // cannot be kept is asked again. Every other block that cannot be
        // had fails the run without outline naming.
        int record_blocks = 0;
        for (long k = 1; k <= requests; ++k) {
            SCOPED_TRACE(k);
            heap_fail_at(k);
            int result = run(path);
            heap_fail_at(0);
            EXPECT_LE(result, 0);
            if (result == 0)
                ++record_blocks;
            EXPECT_EQ(heap_live_blocks(), blocks);
        }
        if (!outline_naming) {
            EXPECT_LE(record_blocks, 5);
        }
    }
    run_settings.outline_naming = false;
}

#ifndef _WIN32
// A full disk, simulated with the file size limit: the page fails, its
// partial file is removed, and the run does not say complete.
TEST_F(DriverTest, PageThatCannotBeWrittenWholeFailsAndLeavesNoFile)
{
    std::vector<FixturePage> pages = jpeg_pages(2);
    pages[1].stream = jpeg_bytes(1, 200000);
    std::vector<FixturePage> flate = {
        fixture::flate_page(300, 300, 8, false, std::string(300 * 300 * 3, 'z'))};
    std::string path = put(fixture::tarnel_pdf(pages));
    std::string flate_path = put(fixture::tarnel_pdf(flate), "flate.pdf");
    // The page that fails half way was written before: that file stays.
    ASSERT_TRUE(fixture::write_file(fixture::join_path(dir, "book-2.jpg"), "old"));

    std::vector<ObservedPage> seen;
    int result = 0;
    int flate_result = 0;
    ASSERT_TRUE(fixture::with_file_size_limit(100000, [&] {
        result = extract_pages_as_set(path.c_str(), 0, 0, path.c_str(), observe, &seen);
        flate_result = extract_pages_as_set(flate_path.c_str(), 0, 0, flate_path.c_str());
    }));

    EXPECT_EQ(result, -13);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].outcome, PAGE_WRITE_FAILED);
    EXPECT_EQ(seen[1].code, PAGE_JPEG_CANNOT_WRITE);
    EXPECT_EQ(flate_result, -13);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"book-1.jpg", "book-2.jpg"}));
    EXPECT_EQ(fixture::read_file(fixture::join_path(dir, "book-2.jpg")), "old");
}

// A full disk part way through a page's file that is streamed from its
// samples (several pieces of a bitmap, several chunks of a PNG file), on
// the calling thread and written ahead by workers: the page fails with the
// writer's "cannot write", nothing of its file is left, and the file the
// user had at its name stays.
TEST_F(DriverTest, StreamedPageCutShortByAFullDiskLeavesNoFile)
{
    const int side = 1400;
    const std::vector<unsigned char> noise = fixture::noise(side * side, 11u);
    std::vector<FixturePage> pages = {
        fixture::flate_page(side, side, 8, true, std::string(noise.begin(), noise.end())),
        fixture::flate_page(side, side, 8, true, std::string(noise.begin(), noise.end()))};
    std::string path = put(fixture::tarnel_pdf(pages));
    for (int format : {FLATE_AS_BMP, FLATE_AS_PNG}) {
        if (format == FLATE_AS_PNG && !png_writer_available())
            continue;
        for (int jobs : {1, 3}) {
            SCOPED_TRACE(std::to_string(format) + ", " + std::to_string(jobs) + " workers");
            run_settings.flate_format = format;
            run_settings.jobs = jobs;
            const char* extension = format == FLATE_AS_PNG ? ".png" : ".bmp";
            const std::string second = std::string("book-2") + extension;
            ASSERT_TRUE(fixture::write_file(fixture::join_path(dir, second), "old"));
            std::vector<ObservedPage> seen;
            int result = 0;
            long live = heap_live_blocks();
            ASSERT_TRUE(fixture::with_file_size_limit(
                static_cast<long long>(IMAGE_PIECE_BYTES) * 3 / 2, [&] {
                    result = extract_pages_as_set(path.c_str(), 0, 0, path.c_str(), observe, &seen);
                }));
            EXPECT_EQ(result, -13);
            ASSERT_EQ(seen.size(), 2u);
            for (const ObservedPage& page : seen) {
                EXPECT_EQ(page.outcome, PAGE_WRITE_FAILED);
                EXPECT_EQ(page.code, BMP_CANNOT_WRITE);
            }
            EXPECT_EQ(outputs(), (std::vector<std::string>{second}));
            EXPECT_EQ(fixture::read_file(fixture::join_path(dir, second)), "old");
            EXPECT_EQ(heap_live_blocks(), live);
            std::remove(fixture::join_path(dir, second).c_str());
        }
    }
    run_settings.flate_format = FLATE_AS_BMP;
}

TEST_F(DriverTest, FifoIsRefusedWithoutWaiting)
{
    std::string fifo = fixture::join_path(dir, "pipe.pdf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(run(fifo), -1);
}

TEST_F(DriverTest, JpegPageIntoAFolderThatCannotBeWritten)
{
    std::string path = put(fixture::tarnel_pdf(jpeg_pages(1)));
    std::string base = fixture::join_path(fixture::join_path(dir, "no-such-folder"), "book.pdf");
    std::vector<ObservedPage> seen;
    EXPECT_EQ(extract_pages_as_set(path.c_str(), 0, 0, base.c_str(), observe, &seen), -13);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code, PAGE_JPEG_CANNOT_CREATE);
}
#endif

}  // namespace

namespace {

// A document whose outline has one top-level item per title, item i
// pointing at page targets[i]. Titles are written as given (a literal
// "(...)" or hex "<...>" token).
std::string outlined_pdf(const std::vector<FixturePage>& pages,
                         const std::vector<std::string>& titles, const std::vector<int>& targets)
{
    TarnelOptions options;
    options.catalog_extra = "/Outlines {extra:0} 0 R\n";
    size_t n = titles.size();
    options.extra_objects.push_back("<< /Type /Outlines /First {extra:1} 0 R /Last {extra:" +
                                    std::to_string(n) + "} 0 R /Count " + std::to_string(n) +
                                    " >>");
    for (size_t i = 0; i < n; ++i) {
        std::string item = "<< /Title " + titles[i] + " /Parent {extra:0} 0 R";
        if (i + 1 < n)
            item += " /Next {extra:" + std::to_string(i + 2) + "} 0 R";
        item += " /Dest [{page:" + std::to_string(targets[i]) + "} 0 R /Fit] >>";
        options.extra_objects.push_back(item);
    }
    return fixture::tarnel_pdf(pages, options);
}

std::string outlined_pdf(int page_count, const std::vector<std::string>& titles,
                         const std::vector<int>& targets)
{
    return outlined_pdf(jpeg_pages(page_count), titles, targets);
}

TEST_F(DriverTest, OutlineNamesWithTheirFallbacks)
{
    std::vector<std::string> titles = {
        "(Chapter 1)",    // page 1
        "(Chapter 1)",    // page 2: already written in this run
        "(../escape)",    // page 3: a separator is never taken
        "<FEFF7B2C0032>",  // page 4: UTF-16 "第2"
        "()",             // page 5: empty title
        "(book-1)",       // page 6: the numbered name of page 1
    };
    std::vector<int> targets = {0, 1, 2, 3, 4, 5};
    std::string path = put(outlined_pdf(8, titles, targets));
    run_settings.outline_naming = true;
    std::vector<ObservedPage> seen;
    int result = extract_pages_as_set(path.c_str(), 0, 0, path.c_str(), observe, &seen);
    run_settings.outline_naming = false;
    ASSERT_EQ(result, 0);
    std::vector<std::string> files = outputs();
    EXPECT_NE(std::find(files.begin(), files.end(), "Chapter 1.jpg"), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), "book-2.jpg"), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), "book-3.jpg"), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), "book-5.jpg"), files.end());
    EXPECT_EQ(std::find(files.begin(), files.end(), "escape.jpg"), files.end());
    // Page 6's title equals the numbered name of page 1, a page of the range:
    // it is not used, so no numbered file of the run can meet it.
    EXPECT_EQ(std::find(files.begin(), files.end(), "book-1.jpg"), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), "book-6.jpg"), files.end());
#ifndef _WIN32
    EXPECT_NE(std::find(files.begin(), files.end(), "第2.jpg"), files.end());
#endif
    EXPECT_EQ(files.size(), 8u);
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[0].name, fixture::join_path(dir, "Chapter 1.jpg"));
    EXPECT_EQ(seen[1].name, fixture::join_path(dir, "book-2.jpg"));
}

// Each page's name and bookmark title as the observer heard them.
void observe_title(void* context, const PageEvent& page)
{
    const char* name = page.output_name;
    const char* title = page.title;
    static_cast<std::vector<std::pair<std::string, std::string>>*>(context)->emplace_back(name,
                                                                                        title);
}

TEST_F(DriverTest, BookmarkNamesTheFileSystemRefusesGiveTheNumberedName)
{
    // The refusal shows only when the page's whole file is given the name;
    // the same file then takes the numbered name, and nothing else is left.
    // Windows refuses these characters; Linux takes them.
    std::vector<std::string> titles = {"(What?)", "(a<b)", "(pipe|d)", "(Plain)"};
    std::string path = put(outlined_pdf(4, titles, {0, 1, 2, 3}));
    run_settings.outline_naming = true;
    std::vector<std::pair<std::string, std::string>> seen;
    EXPECT_EQ(extract_pages_as_set(path.c_str(), 0, 0, path.c_str(), observe_title, &seen), 0);
    run_settings.outline_naming = false;
#ifdef _WIN32
    const std::vector<std::string> files = {"Plain.jpg", "book-1.jpg", "book-2.jpg", "book-3.jpg"};
    const std::vector<std::string> heard = {"", "", "", "Plain"};
#else
    const std::vector<std::string> files = {"Plain.jpg", "What?.jpg", "a<b.jpg", "pipe|d.jpg"};
    const std::vector<std::string> heard = {"What?", "a<b", "pipe|d", "Plain"};
#endif
    EXPECT_EQ(outputs(), files);
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].second, heard[i]);
        EXPECT_EQ(fixture::read_file(seen[i].first), jpeg_bytes(static_cast<int>(i)))
            << seen[i].first;
    }
}

#ifdef _WIN32
const bool NAMES_IGNORE_CASE = true;
#else
const bool NAMES_IGNORE_CASE = false;
#endif

TEST_F(DriverTest, NoFileIsLost)
{
    // Each row: a book (written as book.pdf), what stands in the folder
    // before the run, and every file of the folder afterwards with its bytes
    // ("*" for any bytes). The run is made with outline naming on.
    const std::string page0 = jpeg_bytes(0);
    const std::string page1 = jpeg_bytes(1);
    FixturePage deep = fixture::flate_page(2, 2, 16, true, std::string(8, 'x'));
    FixturePage vast = fixture::flate_page(23000, 31000, 8, true, std::string(12, 'v'));
    struct Row {
        const char* what;
        std::string pdf;
        std::vector<std::pair<std::string, std::string>> before;  // name, bytes
        std::vector<std::pair<std::string, std::string>> after;
    };
    const std::string long_title(300, 'L');
    std::vector<Row> rows = {
        {"a later numbered name never replaces a bookmark-named file",
         outlined_pdf(2, {"(book-2)"}, {0}),
         {},
         {{"book-1.jpg", page0}, {"book-2.jpg", page1}}},
        {"nor one that differs only in letter case (Windows)",
         outlined_pdf(2, {"(BOOK-2)"}, {0}),
         {},
         NAMES_IGNORE_CASE
             ? std::vector<std::pair<std::string, std::string>>{{"book-1.jpg", page0},
                                                                {"book-2.jpg", page1}}
             : std::vector<std::pair<std::string, std::string>>{{"BOOK-2.jpg", page0},
                                                                {"book-2.jpg", page1}}},
        {"a title naming a page outside the range is a bookmark name like any",
         outlined_pdf(2, {"(book-7)"}, {1}),
         {},
         {{"book-1.jpg", page0}, {"book-7.jpg", page1}}},
        {"an existing file survives the test of its name and a page that fails",
         outlined_pdf({deep}, {"(keep)"}, {0}),
         {{"keep.bmp", "the user's own"}},
         {{"keep.bmp", "the user's own"}}},
        {"an existing file is replaced by a page that succeeds",
         outlined_pdf(1, {"(keep)"}, {0}),
         {{"keep.jpg", "old"}},
         {{"keep.jpg", page0}}},
        {"a few bytes declaring 23000 x 31000 pixels write nothing",
         fixture::tarnel_pdf({vast}),
         {},
         {}},
        {"titles with control characters or only white space give numbered names",
         outlined_pdf(3, {"(line\nbreak)", "(tab\there)", "(   )"}, {0, 1, 2}),
         {},
         {{"book-1.jpg", page0}, {"book-2.jpg", page1}, {"book-3.jpg", "*"}}},
#ifndef _WIN32
        {"a title in PDF's single-byte encoding becomes UTF-8",
         outlined_pdf(1, {"(caf\351)"}, {0}),
         {},
         {{"caf\xC3\xA9.jpg", page0}}},
        {"a 300-byte title is cut to a 255-byte file name",
         outlined_pdf(1, {"(" + long_title + ")"}, {0}),
         {},
         {{long_title.substr(0, 251) + ".jpg", page0}}},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fixture::remove_tree(dir);
        ASSERT_TRUE(fixture::make_dir(dir));
        std::string path = put(row.pdf);
        for (const auto& file : row.before)
            ASSERT_TRUE(fixture::write_file(fixture::join_path(dir, file.first), file.second));
        run_settings.outline_naming = true;
        extract_pages_as_set(path.c_str(), 0, 0, path.c_str());
        run_settings.outline_naming = false;
        std::vector<std::string> expected;
        for (const auto& file : row.after)
            expected.push_back(file.first);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(outputs(), expected);
        for (const auto& file : row.after) {
            if (file.second != "*") {
                EXPECT_EQ(fixture::read_file(fixture::join_path(dir, file.first)), file.second)
                    << file.first;
            }
        }
    }
}

#ifndef _WIN32
TEST_F(DriverTest, ABookmarkNameThatIsALinkIsReplacedNotFollowed)
{
    std::string inner = fixture::join_path(dir, "inner");
    ASSERT_TRUE(fixture::make_dir(inner));
    ASSERT_TRUE(fixture::write_file(fixture::join_path(dir, "victim.txt"), "keep me"));
    std::string link = fixture::join_path(inner, "photo.jpg");
    ASSERT_EQ(symlink("../victim.txt", link.c_str()), 0);
    std::string path = fixture::join_path(inner, "book.pdf");
    ASSERT_TRUE(fixture::write_file(path, outlined_pdf(1, {"(photo)"}, {0})));
    run_settings.outline_naming = true;
    EXPECT_EQ(extract_pages_as_set(path.c_str(), 0, 0, path.c_str()), 0);
    run_settings.outline_naming = false;
    EXPECT_EQ(fixture::read_file(fixture::join_path(dir, "victim.txt")), "keep me");
    EXPECT_EQ(platform_path_kind(link.c_str()), PATH_REGULAR);
    EXPECT_EQ(fixture::read_file(link), jpeg_bytes(0));
}

TEST_F(DriverTest, LongFoldersOnLinux)
{
    // A folder of 257 bytes and more: Linux takes paths of up to 4095 bytes.
    std::string folder = dir;
    while (folder.size() < 600)
        folder = fixture::join_path(folder, std::string(200, 'f'));
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    std::string path = put(fixture::tarnel_pdf(jpeg_pages(2)));
    std::string base = fixture::join_path(folder, "book.pdf");
    EXPECT_EQ(extract_pages_as_set(path.c_str(), 0, 0, base.c_str()), 0);
    EXPECT_EQ(fixture::list_dir(folder), (std::vector<std::string>{"book-1.jpg", "book-2.jpg"}));
}
#endif

TEST_F(DriverTest, WithoutOutlineNamingTitlesAreIgnored)
{
    std::string path = put(outlined_pdf(2, {"(Cover)", "(Back)"}, {0, 1}));
    ASSERT_EQ(run(path), 0);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"book-1.jpg", "book-2.jpg"}));
}

TEST_F(DriverTest, UnreadableOutlineStopsTheRunOnlyWithOutlineNaming)
{
    // The outline root names an object that does not exist.
    TarnelOptions options;
    options.catalog_extra = "/Outlines 999 0 R\n";
    std::string path = put(fixture::tarnel_pdf(jpeg_pages(2), options));
    run_settings.outline_naming = true;
    EXPECT_EQ(run(path), -11);
    EXPECT_TRUE(run_report.outline_unreadable) << "the page tree alone is sound";
    run_settings.outline_naming = false;
    EXPECT_TRUE(outputs().empty());
    EXPECT_EQ(run(path), 0);

    // A page tree that cannot be read is not the outline's fault.
    std::string broken = fixture::tarnel_pdf(jpeg_pages(2), options);
    broken.replace(broken.find("/Kids ["), 7, "/Kids (");
    path = put(broken, "broken.pdf");
    run_settings.outline_naming = true;
    EXPECT_EQ(run(path), -11);
    EXPECT_FALSE(run_report.outline_unreadable);
    run_settings.outline_naming = false;
}

}  // namespace

namespace {

TEST_F(DriverTest, PageCountLargerThanTheTreeFailsTheMissingPages)
{
    std::string pdf = fixture::tarnel_pdf(jpeg_pages(3));
    size_t at = pdf.find("/Count 3");
    ASSERT_NE(at, std::string::npos);
    pdf[at + 7] = '5';
    std::string path = put(pdf);
    std::vector<ObservedPage> seen;
    EXPECT_EQ(extract_pages_as_set(path.c_str(), 2, 0, path.c_str(), observe, &seen), -13);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].outcome, PAGE_WRITTEN);
    EXPECT_EQ(seen[1].outcome, PAGE_WRITTEN);
    EXPECT_EQ(seen[2].index, 3);
    EXPECT_EQ(seen[2].code, -1);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"book-2.jpg", "book-3.jpg"}));
    EXPECT_TRUE(run_report.any_page_written);

    // A count near the largest number, in an incremental update of the root
    // node: the run ends at once, all the same.
    fixture::TarnelLayout layout;
    fixture::PdfWriter w = fixture::tarnel_writer(jpeg_pages(3), TarnelOptions(), layout);
    fixture::pdf_object(w, layout.pages_root,
                        "<< /Type /Pages /Kids [3 0 R 6 0 R 9 0 R] /Count 2147483647 >>");
    long update = fixture::pdf_xref(w, {fixture::xref_from_offsets(w, layout.pages_root, 1)});
    fixture::pdf_trailer(w, "/Size " + std::to_string(layout.size) + " /Root 1 0 R /Prev " +
                                std::to_string(layout.xref_offset),
                         update);
    seen.clear();
    EXPECT_EQ(extract_pages_as_set(put(w.bytes).c_str(), 0, 0, path.c_str(), observe, &seen), -13);
    EXPECT_EQ(seen.size(), 4u);
}

}  // namespace

namespace {

// Names the file system refuses fail the page with "cannot create" and the
// run goes on; on Linux the same names are ordinary.
TEST_F(DriverTest, OutputNamesTheFileSystemRefuses)
{
    std::string path = put(fixture::tarnel_pdf(jpeg_pages(1)));
    for (const char* name : {"what?.pdf", "a<b.pdf", "pipe|d.pdf", "quote\".pdf"}) {
        SCOPED_TRACE(name);
        std::string base = fixture::join_path(dir, name);
        std::vector<ObservedPage> seen;
        int result = extract_pages_as_set(path.c_str(), 0, 0, base.c_str(), observe, &seen);
        ASSERT_EQ(seen.size(), 1u);
#ifdef _WIN32
        EXPECT_EQ(result, -13);
        EXPECT_EQ(seen[0].code, PAGE_JPEG_CANNOT_CREATE);
#else
        EXPECT_EQ(result, 0);
        std::remove(seen[0].name.c_str());
#endif
    }
}

#ifndef _WIN32
TEST_F(DriverTest, RunsSharingOneRecordNeverReplaceEachOthersFiles)
{
    // A name that opens to a file an earlier run of the record wrote is
    // taken, whatever its bytes say: a hard link stands in for the second
    // name a case-insensitive or normalising folder gives one file. The
    // numbered page fails with its own code, the bookmark page takes its
    // numbered name, and the earlier file keeps its bytes.
    std::vector<FixturePage> a_pages = jpeg_pages(2);
    std::vector<FixturePage> b_pages = {fixture::jpeg_page(8, 8, jpeg_bytes(7)),
                                        fixture::jpeg_page(8, 8, jpeg_bytes(8)),
                                        fixture::jpeg_page(8, 8, jpeg_bytes(9))};
    TarnelOptions titled;
    titled.catalog_extra = "/Outlines {extra:0} 0 R\n";
    titled.extra_objects = {"<< /Type /Outlines /First {extra:1} 0 R /Last {extra:1} 0 R >>",
                            "<< /Title (Linked) /Dest [{page:2} 0 R /Fit] >>"};
    std::string a = put(fixture::tarnel_pdf(a_pages), "a.pdf");
    std::string b = put(fixture::tarnel_pdf(b_pages, titled), "b.pdf");
    std::string a1 = fixture::join_path(dir, "a-1.jpg");
    std::string a2 = fixture::join_path(dir, "a-2.jpg");
    run_settings.outline_naming = true;
    WrittenNames names{};
    ASSERT_EQ(extract_named_as_set(a.c_str(), 0, 0, a.c_str(), names), 0);
    ASSERT_EQ(link(a1.c_str(), fixture::join_path(dir, "b-1.jpg").c_str()), 0);
    ASSERT_EQ(link(a2.c_str(), fixture::join_path(dir, "Linked.jpg").c_str()), 0);
    std::vector<ObservedPage> seen;
    EXPECT_EQ(extract_named_as_set(b.c_str(), 0, 0, b.c_str(), names, observe, &seen), -13);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].outcome, PAGE_WRITE_FAILED);
    EXPECT_EQ(seen[0].code, PAGE_NAME_TAKEN);
    EXPECT_EQ(seen[0].name, fixture::join_path(dir, "b-1.jpg"));
    EXPECT_EQ(seen[1].code, 0);
    EXPECT_EQ(seen[2].code, 0);
    EXPECT_EQ(seen[2].name, fixture::join_path(dir, "b-3.jpg")) << "not the bookmark name";
    EXPECT_EQ(outputs(), (std::vector<std::string>{"Linked.jpg", "a-1.jpg", "a-2.jpg", "b-1.jpg",
                                                   "b-2.jpg", "b-3.jpg"}));
    EXPECT_EQ(fixture::read_file(a1), jpeg_bytes(0));
    EXPECT_EQ(fixture::read_file(a2), jpeg_bytes(1));
    EXPECT_EQ(fixture::read_file(fixture::join_path(dir, "b-3.jpg")), jpeg_bytes(9));
    release_written_names(names);

    // extract_pages keeps a record of its own for its one file: the Windows
    // program's run knows nothing of the others.
    seen.clear();
    EXPECT_EQ(extract_pages_as_set(b.c_str(), 0, 0, b.c_str(), observe, &seen), 0);
    EXPECT_EQ(fixture::read_file(fixture::join_path(dir, "b-1.jpg")), jpeg_bytes(7));
    EXPECT_EQ(fixture::read_file(a1), jpeg_bytes(0)) << "the link's name is replaced, not its file";
    run_settings.outline_naming = false;
}

// A folder that ignores letter case, for the test below: the folder
// VEXLOR_TEST_CASELESS_FOLDER names (such as a vfat mount), or a vfat image
// made by mkfs.vfat in the scratch folder and mounted by fusefat, a
// user-space mount, where both and /dev/fuse are there. Unmounted and
// removed when it goes.
struct CaselessFolder {
    std::string image;
    std::string mount;
    std::string folder;   // empty when there is none; `why` then says why
    std::string why;

    explicit CaselessFolder(const std::string& scratch)
    {
        const char* given = std::getenv("VEXLOR_TEST_CASELESS_FOLDER");
        if (given != nullptr && given[0] != '\0') {
            folder = fixture::join_path(given, "vexlor-caseless");
            return;
        }
        if (std::system("command -v mkfs.vfat >/dev/null 2>&1 || test -x /usr/sbin/mkfs.vfat || "
                        "test -x /sbin/mkfs.vfat") != 0 ||
            std::system("command -v fusefat >/dev/null 2>&1") != 0 ||
            std::system("command -v fusermount >/dev/null 2>&1") != 0 ||
            !fixture::file_exists("/dev/fuse")) {
            why = "neither VEXLOR_TEST_CASELESS_FOLDER nor mkfs.vfat, fusefat and /dev/fuse";
            return;
        }
        image = fixture::join_path(scratch, "caseless.img");
        mount = fixture::join_path(scratch, "caseless-mount");
        if (!fixture::make_dir(mount)) {
            why = "no mount point";
            return;
        }
        std::string make = "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.vfat -C '" + image +
                           "' 4096 >/dev/null 2>&1";
        std::string attach = "fusefat -o rw+ '" + image + "' '" + mount + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0 || std::system(attach.c_str()) != 0) {
            why = "mkfs.vfat or fusefat failed (no right to mount here?)";
            return;
        }
        folder = fixture::join_path(mount, "caseless");
    }
    ~CaselessFolder()
    {
        if (!folder.empty())
            fixture::remove_tree(folder);
        if (!mount.empty()) {
            std::string detach = "fusermount -u '" + mount + "' >/dev/null 2>&1";
            if (std::system(detach.c_str()) != 0)
                std::fprintf(stderr, "could not unmount %s\n", mount.c_str());
        }
        if (!image.empty())
            std::remove(image.c_str());
    }
};

TEST_F(DriverTest, ACaseInsensitiveFolderKeepsBothTitles)
{
    // On a folder that ignores letter case, "Cover", "cover" and "COVER"
    // are one file, and a user-space vfat gives each spelling a file number
    // of its own: only the record's case-folded names tell them apart, so
    // the later books' pages take their numbered names instead of
    // replacing the first's; a title that is an earlier book's numbered
    // name in other case is taken as written too.
    CaselessFolder made(dir);
    if (made.folder.empty())
        GTEST_SKIP() << "no folder that ignores letter case here: " << made.why;
    const std::string& folder = made.folder;
    fixture::remove_tree(folder);
    ASSERT_TRUE(fixture::make_dir(folder));
    ASSERT_TRUE(fixture::write_file(fixture::join_path(folder, "Probe"), "x"));
    bool caseless = fixture::file_exists(fixture::join_path(folder, "PROBE"));
    std::remove(fixture::join_path(folder, "Probe").c_str());
    if (!caseless)
        GTEST_SKIP() << folder << " minds letter case";
    std::printf("case-insensitive folder: %s\n", folder.c_str());
    auto titled = [](const std::string& title, int index) {
        TarnelOptions options;
        options.catalog_extra = "/Outlines {extra:0} 0 R\n";
        options.extra_objects = {"<< /Type /Outlines /First {extra:1} 0 R /Last {extra:1} 0 R >>",
                                 "<< /Title (" + title + ") /Dest [{page:0} 0 R /Fit] >>"};
        return fixture::tarnel_pdf({fixture::jpeg_page(8, 8, jpeg_bytes(index))}, options);
    };
    struct Book {
        const char* pdf;
        const char* title;
        const char* written;   // the name its page is written as
    };
    const Book books[] = {
        {"a.pdf", "Cover", "Cover.jpg"},
        {"b.pdf", "COVER", "b-1.jpg"},
        {"c.pdf", "cover", "c-1.jpg"},
        {"d.pdf", "C-1", "d-1.jpg"},   // the numbered name c-1 of c.pdf's page
        {"e.pdf", "Back", "Back.jpg"},
    };
    run_settings.outline_naming = true;
    WrittenNames names{};
    int index = 1;
    for (const Book& book : books) {
        SCOPED_TRACE(book.pdf);
        std::string path = fixture::join_path(folder, book.pdf);
        ASSERT_TRUE(fixture::write_file(path, titled(book.title, index)));
        std::vector<ObservedPage> seen;
        EXPECT_EQ(extract_named_as_set(path.c_str(), 0, 0, path.c_str(), names, observe, &seen), 0);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].name, fixture::join_path(folder, book.written));
        ++index;
    }
    release_written_names(names);
    run_settings.outline_naming = false;
    index = 1;
    for (const Book& book : books) {
        SCOPED_TRACE(book.written);
        EXPECT_EQ(fixture::read_file(fixture::join_path(folder, book.written)), jpeg_bytes(index));
        ++index;
    }
    std::vector<std::string> left;
    for (const std::string& name : fixture::list_dir(folder))
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0)
            left.push_back(name);
    EXPECT_EQ(left.size(), 5u) << "no probe or temporary file is left";
}
#endif

}  // namespace

namespace {

// ---- Pages on several workers ----------------------------------------------------

// Everything a run shows: its answer, its written flag, the reader's last
// code, the decode diagnostics, every observer call (one line each) and
// the files of the output folder with their bytes.
struct RunTrace {
    int result;
    bool written;
    ReadError error;   // the run's, stage and code
    int decode_calls;
    long long largest_decode_buffer;
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, std::string>> files;
};

// One run of `input` with `jobs` workers into the emptied folder `out`,
// named after `base`.
RunTrace traced_run(const std::string& input, const std::string& out, const std::string& base,
                    int jobs, bool outline_naming, int first, int last, bool observed)
{
    fixture::remove_tree(out);
    EXPECT_TRUE(fixture::make_dir(out));
    RunTrace trace;
    run_settings.jobs = jobs;
    run_settings.outline_naming = outline_naming;
    trace.result = extract_pages_as_set(input.c_str(), first, last, base.c_str(),
                                 observed ? trace_page : nullptr, &trace.calls);
    run_settings.outline_naming = false;
    trace.written = run_report.any_page_written;
    trace.error = run_report.error;
    trace.decode_calls = run_report.decode_calls;
    trace.largest_decode_buffer = run_report.largest_decode_buffer;
    for (const std::string& name : fixture::list_dir(out))
        trace.files.emplace_back(name, fixture::read_file(fixture::join_path(out, name)));
    return trace;
}

// A run to make with every worker count.
struct ParallelRow {
    std::string what;
    std::string input;
    std::string base;  // empty: out/book.pdf
    bool outline_naming;
    int first;
    int last;
    bool observed;
};

const int WORKER_COUNTS[] = {2, 3, 8, 0};

// Expects run `many` to show what run `one` showed.
void expect_the_same_run(const RunTrace& many, const RunTrace& one)
{
    EXPECT_EQ(many.result, one.result);
    EXPECT_EQ(many.written, one.written);
    EXPECT_EQ(many.error.stage, one.error.stage);
    EXPECT_EQ(many.error.code, one.error.code);
    EXPECT_EQ(many.decode_calls, one.decode_calls);
    EXPECT_EQ(many.largest_decode_buffer, one.largest_decode_buffer);
    EXPECT_EQ(many.calls, one.calls);
    ASSERT_EQ(many.files.size(), one.files.size());
    for (size_t i = 0; i < one.files.size(); ++i) {
        EXPECT_EQ(many.files[i].first, one.files[i].first);
        EXPECT_TRUE(many.files[i].second == one.files[i].second)
            << one.files[i].first << " differs";
    }
}

// Runs each row with one worker and with each of WORKER_COUNTS, and
// expects the same trace from all.
void expect_the_same_with_every_worker_count(const std::vector<ParallelRow>& rows,
                                             const std::string& dir)
{
    std::string out = fixture::join_path(dir, "out");
    for (const ParallelRow& row : rows) {
        SCOPED_TRACE(row.what);
        std::string base = row.base.empty() ? fixture::join_path(out, "book.pdf") : row.base;
        RunTrace one = traced_run(row.input, out, base, 1, row.outline_naming, row.first,
                                  row.last, row.observed);
        EXPECT_EQ(run_report.workers_started, 0);
        for (int jobs : WORKER_COUNTS) {
            SCOPED_TRACE("jobs " + std::to_string(jobs));
            RunTrace many = traced_run(row.input, out, base, jobs, row.outline_naming, row.first,
                                       row.last, row.observed);
            expect_the_same_run(many, one);
        }
    }
}

// A gray ramp of `width` x `height` 8-bit samples, varied by `seed`.
std::string ramp(int width, int height, int components, int seed)
{
    std::string samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * components; ++x)
            samples += static_cast<char>((x * 3 + y * 5 + seed * 17) & 0xFF);
    return samples;
}

// Three rounds of ten pages: a JPEG page, a page in another layout, corrupt
// Flate data, a 16-bit depth, gray, RGB and 1-bit Flate pages, a page whose
// dimensions promise far more than its data, a zero width and Flate data
// cut short. Bookmarks on some of them, with titles that collide.
std::string mixed_book()
{
    std::vector<FixturePage> pages;
    for (int round = 0; round < 3; ++round) {
        pages.push_back(fixture::jpeg_page(40, 30, jpeg_bytes(round, 300 + 5000 * round)));
        FixturePage rotated = fixture::jpeg_page(40, 30, jpeg_bytes(round + 10));
        rotated.rotate = 45;
        pages.push_back(rotated);
        FixturePage corrupt = fixture::flate_page(8, 8, 8, true, std::string(64, 'a'));
        corrupt.stream[5] = static_cast<char>(corrupt.stream[5] ^ 0x55);
        corrupt.stream[2] = static_cast<char>(0xFF);
        pages.push_back(corrupt);
        pages.push_back(fixture::flate_page(2, 2, 16, true, std::string(8, 'x')));
        pages.push_back(fixture::flate_page(300, 200, 8, true, ramp(300, 200, 1, round)));
        pages.push_back(fixture::flate_page(64, 48, 8, false, ramp(64, 48, 3, round)));
        pages.push_back(fixture::flate_page(50, 20, 1, true, ramp(7, 20, 1, round)));
        pages.push_back(fixture::flate_page(23000, 31000, 8, true, std::string(12, 'v')));
        pages.push_back(fixture::flate_page(0, 10, 8, true, std::string(40, 'z')));
        FixturePage cut = fixture::flate_page(100, 100, 8, true, ramp(100, 100, 1, round));
        cut.stream.resize(cut.stream.size() / 2);
        pages.push_back(cut);
    }
    std::vector<std::string> titles = {
        "(Chapter)",       // page 1: written
        "(Chapter)",       // page 4: the 16-bit page fails after its name is made
        "(Chapter)",       // page 5: Chapter.bmp
        "(Chapter)",       // page 6: Chapter.bmp written already: numbered
        "(book-07)",       // page 7: the numbered name of a page of the range
        "<FEFF7B2C0032>",  // page 11: UTF-16
        "(Scan)",          // page 15
        "(Scan)",          // page 25: Scan.bmp written already
        "(../escape)",     // page 21
        "(Vast)",          // page 8: decoding fails before its name
        "(Chapter)",       // page 30: cut short
    };
    std::vector<int> targets = {0, 3, 4, 5, 6, 10, 14, 24, 20, 7, 29};
    return outlined_pdf(pages, titles, targets);
}

TEST_F(DriverTest, EveryWorkerCountGivesTheSameRunOnAMixedBook)
{
    std::string input = put(mixed_book());
    std::string long_base = fixture::join_path(fixture::join_path(dir, "out"),
                                               std::string(250, 'x'));
    std::vector<ParallelRow> rows = {
        {"whole book", input, "", false, 0, 0, true},
        {"whole book, bookmark names", input, "", true, 0, 0, true},
        {"numbered names too long: only bookmark names fit", input, long_base, true, 0, 0, true},
        {"numbered names too long, no bookmark names", input, long_base, false, 0, 0, true},
        {"a range inside the book", input, "", true, 4, 17, true},
        {"a reversed range", input, "", true, 25, 2, true},
        {"one page", input, "", true, 5, 5, true},
        {"the last page alone", input, "", false, 30, 30, true},
        {"no observer", input, "", true, 0, 0, false},
    };
    expect_the_same_with_every_worker_count(rows, dir);
}

TEST_F(DriverTest, EveryWorkerCountGivesTheSameRunOnTheSampleBook)
{
    std::string sample = fixture::source_path({"examples", "sample-book.pdf"});
    bool ok = false;
    std::string input = put(fixture::read_file(sample, &ok));
    ASSERT_TRUE(ok);
    std::vector<ParallelRow> rows = {
        {"numbered names", input, "", false, 0, 0, true},
        {"bookmark names", input, "", true, 0, 0, true},
        {"pages 2 to 9", input, "", true, 2, 9, true},
    };
    expect_the_same_with_every_worker_count(rows, dir);
}

TEST_F(DriverTest, EveryWorkerCountGivesTheSameRunOnTheBrokenFiles)
{
    std::string bad = fixture::source_path({"tests", "fixtures", "bad"});
    std::vector<ParallelRow> rows;
    for (const std::string& name : fixture::list_dir(bad)) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0)
            continue;
        bool ok = false;
        std::string input = put(fixture::read_file(fixture::join_path(bad, name), &ok), name);
        ASSERT_TRUE(ok) << name;
        std::string base = fixture::join_path(fixture::join_path(dir, "out"), name);
        rows.push_back({name, input, base, false, 0, 0, true});
        rows.push_back({name + ", bookmark names", input, base, true, 0, 0, true});
    }
    ASSERT_FALSE(rows.empty());
    expect_the_same_with_every_worker_count(rows, dir);
}

// `count` small 8-bit gray Flate pages, each of its own samples.
std::vector<FixturePage> flate_pages(int count, int width = 60, int height = 40)
{
    std::vector<FixturePage> pages;
    for (int i = 0; i < count; ++i)
        pages.push_back(fixture::flate_page(width, height, 8, true, ramp(width, height, 1, i)));
    return pages;
}

TEST_F(DriverTest, WorkersFollowJobsAndTheRange)
{
    // Workers decode the Flate pages and write the files of the JPEG pages
    // ahead, and start at the first page they take: no more than the
    // range's pages from there. A listing writes nothing, so its JPEG pages
    // start none.
    std::string flate = put(fixture::tarnel_pdf(flate_pages(10)), "flate.pdf");
    std::string jpeg = put(fixture::tarnel_pdf(jpeg_pages(10)), "jpeg.pdf");
    std::vector<FixturePage> late = jpeg_pages(6);
    for (const FixturePage& page : flate_pages(4))
        late.push_back(page);
    std::string mixed = put(fixture::tarnel_pdf(late), "mixed.pdf");
    int cores = platform_core_count();
    ASSERT_GE(cores, 1);
    const int per_processor = cores >= 10 ? 10 : (cores > 1 ? cores : 0);
    struct Row {
        const char* what;
        std::string path;
        int jobs;
        int first;
        int last;
        bool listing;
        int started;
    };
    const Row rows[] = {
        {"one: the calling thread alone", flate, 1, 0, 0, false, 0},
        {"three", flate, 3, 0, 0, false, 3},
        {"no more than the range has pages", flate, 8, 2, 5, false, 4},
        {"one page: the calling thread alone", flate, 8, 7, 7, false, 0},
        {"beyond the most", flate, 1000, 0, 0, false, 10},
        {"0: one per processor", flate, 0, 0, 0, false, per_processor},
        {"JPEG pages", jpeg, 8, 0, 0, false, 8},
        {"JPEG pages, one per processor", jpeg, 0, 0, 0, false, per_processor},
        {"JPEG pages listed", jpeg, 8, 0, 0, true, 0},
        {"JPEG pages then Flate pages", mixed, 8, 0, 0, false, 8},
        {"the JPEG pages before the Flate pages", mixed, 8, 1, 6, false, 6},
        {"the last JPEG page and the Flate pages", mixed, 8, 6, 0, false, 5},
        {"listed: no more than the pages from the first Flate page on", mixed, 8, 0, 0, true,
         4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        run_settings.jobs = row.jobs;
        run_settings.write_nothing = row.listing;
        EXPECT_EQ(run(row.path, row.first, row.last), 0);
        run_settings.write_nothing = false;
        EXPECT_EQ(run_report.workers_started, row.started);
        EXPECT_EQ(run_settings.jobs, row.jobs) << "a run leaves jobs as it was";
    }
}

TEST_F(DriverTest, ThreadsThatCannotStartLeaveTheRunToTheOthers)
{
    std::string input = put(mixed_book());
    std::string out = fixture::join_path(dir, "out");
    std::string base = fixture::join_path(out, "book.pdf");
    RunTrace one = traced_run(input, out, base, 1, true, 0, 0, true);
    for (int limit : {0, 1, 2}) {
        SCOPED_TRACE(limit);
        fail_worker_starts_after(limit);
        RunTrace many = traced_run(input, out, base, 8, true, 0, 0, true);
        fail_worker_starts_after(-1);
        EXPECT_EQ(run_report.workers_started, limit);
        EXPECT_EQ(many.result, one.result);
        EXPECT_EQ(many.calls, one.calls);
        EXPECT_EQ(many.files, one.files);
    }
}

// The heap blocks live when the observer hears each page, at most.
struct LivePeak {
    long most;
};

void note_live_blocks(void* context, const PageEvent&)
{
    LivePeak& peak = *static_cast<LivePeak*>(context);
    peak.most = std::max(peak.most, heap_live_blocks());
}

TEST_F(DriverTest, JpegPagesHoldNoBlockWithAnyWorkerCount)
{
    // A JPEG page is written from the document where its stream stands (by
    // a worker, into a file that waits for its name, when there are
    // workers), so with any worker count the blocks live when the observer
    // hears a page are the run's own, as with one worker.
    std::string path = put(fixture::tarnel_pdf(jpeg_pages(60)));
    run_settings.jobs = 1;
    LivePeak alone = {0};
    ASSERT_EQ(extract_pages_as_set(path.c_str(), 0, 0, path.c_str(), note_live_blocks, &alone), 0);
    for (int jobs : {2, 4, 0}) {
        SCOPED_TRACE(jobs);
        run_settings.jobs = jobs;
        LivePeak peak = {0};
        ASSERT_EQ(extract_pages_as_set(path.c_str(), 0, 0, path.c_str(), note_live_blocks, &peak), 0);
        EXPECT_EQ(peak.most, alone.most);
    }
}

// Twelve Flate pages of one size (so that each is estimated alike), with
// JPEG pages between them.
std::string even_flate_book()
{
    std::vector<FixturePage> pages;
    std::vector<FixturePage> flate = flate_pages(12, 200, 150);
    for (size_t i = 0; i < flate.size(); ++i) {
        pages.push_back(flate[i]);
        if (i % 4 == 1)
            pages.push_back(fixture::jpeg_page(40, 30, jpeg_bytes(static_cast<int>(i))));
    }
    return fixture::tarnel_pdf(pages);
}

TEST_F(DriverTest, PagesInFlightStayWithinTheirBudget)
{
    std::string input = put(even_flate_book());
    std::string out = fixture::join_path(dir, "out");
    std::string base = fixture::join_path(out, "book.pdf");
    RunTrace one = traced_run(input, out, base, 1, false, 0, 0, true);
    EXPECT_EQ(run_report.memory_budget, 0) << "no pool, no budget";
    // With no budget the pages go one at a time: the most in flight is one
    // page's estimate.
    limit_page_memory_budget(0);
    RunTrace single = traced_run(input, out, base, 4, false, 0, 0, true);
    expect_the_same_run(single, one);
    long long page = run_report.most_bytes_in_flight;
    // 200 x 150 gray: a 90,000-byte bitmap and a decode buffer of at least
    // the 30,000 bytes of samples.
    EXPECT_GT(page, 90000 + 30000);
    struct Row {
        const char* what;
        long long budget;
        long long most;  // the most bytes in flight allowed
    };
    const Row rows[] = {
        {"one page and a half: one at a time", page + page / 2, page},
        {"three pages", 3 * page, 3 * page},
        {"the machine's: the workers and one at most", -1, 5 * page},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        limit_page_memory_budget(row.budget);
        RunTrace many = traced_run(input, out, base, 4, false, 0, 0, true);
        expect_the_same_run(many, one);
        EXPECT_EQ(run_report.workers_started, 4);
        if (row.budget >= 0)
            EXPECT_EQ(run_report.memory_budget, row.budget);
        else
            EXPECT_GE(run_report.memory_budget, page);
        EXPECT_LE(run_report.most_bytes_in_flight, row.most);
        EXPECT_GE(run_report.most_bytes_in_flight, page);
        EXPECT_EQ(run_report.pages_retried, 0);
    }
}

TEST_F(DriverTest, PagesWhoseWorkerRunsShortOfMemoryAreDecodedAgainInOrder)
{
    // A worker's request that fails (its decode buffer, the decoder's own
    // blocks, the output file's block) leaves its page to be decoded again
    // on the calling thread once the pages before it are done: the run is
    // the one a single worker makes, whichever request it was.
    std::string mixed = put(mixed_book(), "mixed.pdf");
    std::string even = put(even_flate_book(), "even.pdf");
    std::string out = fixture::join_path(dir, "out");
    std::string base = fixture::join_path(out, "book.pdf");
    struct Row {
        const char* what;
        std::string input;
        bool outline_naming;
        int format;
        long fail;  // which worker request fails; -1 every one
    };
    std::vector<Row> rows = {
        {"the first worker request", even, false, FLATE_AS_BMP, 1},
        {"the second", even, false, FLATE_AS_BMP, 2},
        {"the seventh", even, false, FLATE_AS_BMP, 7},
        {"every worker request", even, false, FLATE_AS_BMP, -1},
        {"the first, mixed book with bookmark names", mixed, true, FLATE_AS_BMP, 1},
        {"the fifth, mixed book", mixed, true, FLATE_AS_BMP, 5},
        {"every worker request, mixed book", mixed, true, FLATE_AS_BMP, -1},
    };
    if (png_writer_available()) {
        rows.push_back({"the third, as PNG", even, false, FLATE_AS_PNG, 3});
        rows.push_back({"every worker request, as PNG", mixed, true, FLATE_AS_PNG, -1});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        run_settings.flate_format = row.format;
        RunTrace one = traced_run(row.input, out, base, 1, row.outline_naming, 0, 0, true);
        for (int jobs : {3, 8}) {
            SCOPED_TRACE(jobs);
            long blocks = heap_live_blocks();
            heap_fail_off_thread(row.fail);
            RunTrace many = traced_run(row.input, out, base, jobs, row.outline_naming, 0, 0, true);
            heap_fail_off_thread(0);
            expect_the_same_run(many, one);
            EXPECT_GE(run_report.pages_retried, 1);
            EXPECT_EQ(heap_live_blocks(), blocks);
        }
    }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define VEXLOR_CHILD_ADDRESS_LIMIT 1
#endif

#ifdef VEXLOR_CHILD_ADDRESS_LIMIT
// Runs the command line program of this build with `args` in a child
// process whose address space is held to `limit` bytes, its output thrown
// away. Result: its exit status, 128 plus the signal that ended it, or -1
// when it could not be run.
int run_with_address_limit(const std::vector<std::string>& args, rlim_t limit)
{
    std::string program = std::string(VEXLOR_BINARY_DIR) + "/vexlor";
    std::vector<std::string> words = args;
    words.insert(words.begin(), program);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        rlimit held = {limit, limit};
        if (setrlimit(RLIMIT_AS, &held) != 0)
            _exit(126);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

TEST_F(DriverTest, MemoryLimitedRunsWriteTheSameFilesWithEveryWorkerCount)
{
#ifndef VEXLOR_CHILD_ADDRESS_LIMIT
    // A limit on the address space means nothing to the sanitizers' builds,
    // which map terabytes of shadow memory, and Windows has no such limit.
    GTEST_SKIP() << "no address space limit in this build";
#else
    // Pages of 1500 x 1500 gray: about 9 MB each in flight (the samples and
    // the bitmap). Under a limit that one worker lives with comfortably,
    // many workers each reserving what one needs (a thread's stack, an
    // allocator arena, the pages in flight) would fail pages.
    std::vector<FixturePage> pages = flate_pages(24, 1500, 1500);
    pages.insert(pages.begin() + 5, fixture::jpeg_page(40, 30, jpeg_bytes(5)));
    std::string input = put(fixture::tarnel_pdf(pages));
    const rlim_t limit = rlim_t(320) << 20;
    struct Row {
        const char* what;
        std::vector<std::string> jobs;
    };
    const Row rows[] = {
        {"one worker", {"-j", "1"}},
        {"eight workers", {"-j", "8"}},
        {"sixteen workers", {"-j", "16"}},
        {"one per processor", {}},
    };
    std::vector<std::pair<std::string, std::string>> first;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string out = fixture::join_path(dir, "out");
        fixture::remove_tree(out);
        ASSERT_TRUE(fixture::make_dir(out));
        std::vector<std::string> args = {"-q", "-d", out};
        args.insert(args.end(), row.jobs.begin(), row.jobs.end());
        args.push_back(input);
        EXPECT_EQ(run_with_address_limit(args, limit), 0);
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string& name : fixture::list_dir(out))
            files.emplace_back(name, fixture::read_file(fixture::join_path(out, name)));
        EXPECT_EQ(files.size(), pages.size());
        if (first.empty())
            first = files;
        else
            EXPECT_TRUE(files == first) << "not the files of one worker";
    }
#endif
}

}  // namespace

namespace {

// ---- Stopping a run ----------------------------------------------------------------

// An observer that sets the run's stop flag once it has heard `after` pages.
struct StopAfter {
    std::atomic<bool> flag;
    int after;
    int heard;
};

void stop_after_pages(void* context, const PageEvent&)
{
    StopAfter& stop = *static_cast<StopAfter*>(context);
    if (++stop.heard >= stop.after)
        stop.flag.store(true);
}

// A run asked to stop writes no page after the one in flight, whatever the
// worker count: the files are the first pages of a whole run, byte for
// byte, the pages decoded ahead are dropped with their buffers, and the
// run answers RUN_STOPPED even where a page failed before.
TEST_F(DriverTest, AStoppedRunKeepsTheWholePagesBeforeTheStop)
{
    std::vector<FixturePage> pages;
    for (int i = 0; i < 12; ++i)
        pages.push_back(i % 3 == 1 ? fixture::flate_page(16, 8, 8, true, std::string(128, static_cast<char>('a' + i)))
                                   : fixture::jpeg_page(40 + i, 30, jpeg_bytes(i)));
    pages[1].rotate = 45;   // page 2 fails: the stop still decides the answer
    std::string input = put(fixture::tarnel_pdf(pages));
    std::string out = fixture::join_path(dir, "out");
    std::string base = fixture::join_path(out, "book.pdf");
    RunTrace whole = traced_run(input, out, base, 1, false, 0, 0, false);
    ASSERT_EQ(whole.result, RUN_PAGES_FAILED);
    ASSERT_EQ(whole.files.size(), 11u);

    struct Row {
        const char* what;
        int after;          // pages heard before the flag is set; 0: set before the run
        size_t files;       // the first files of the whole run that stay
        bool written;
    };
    const Row rows[] = {
        {"asked before the first page", 0, 0, false},
        {"after one page", 1, 1, true},
        {"after the failed page", 2, 1, true},
        {"after five pages", 5, 4, true},
        {"after the last page", 12, 11, true},
    };
    for (const Row& row : rows) {
        for (int jobs : {1, 2, 4}) {
            SCOPED_TRACE(std::string(row.what) + ", jobs " + std::to_string(jobs));
            fixture::remove_tree(out);
            ASSERT_TRUE(fixture::make_dir(out));
            StopAfter stop;
            stop.flag.store(row.after == 0);
            stop.after = row.after;
            stop.heard = 0;
            run_settings.jobs = jobs;
            run_settings.stop_requested = &stop.flag;
            long blocks_before = heap_live_blocks();
            int result = extract_pages_as_set(input.c_str(), 0, 0, base.c_str(), stop_after_pages, &stop);
            run_settings.stop_requested = nullptr;
            EXPECT_EQ(heap_live_blocks(), blocks_before) << "every page buffer is freed";
            // Stopped after the last page: nothing was left to stop.
            EXPECT_EQ(result, row.after == 12 ? RUN_PAGES_FAILED : RUN_STOPPED);
            EXPECT_EQ(stop.heard, row.after);
            EXPECT_EQ(run_report.any_page_written, row.written);
            std::vector<std::pair<std::string, std::string>> files;
            for (const std::string& name : fixture::list_dir(out))
                files.emplace_back(name, fixture::read_file(fixture::join_path(out, name)));
            std::vector<std::pair<std::string, std::string>> expected(
                whole.files.begin(), whole.files.begin() + static_cast<long>(row.files));
            EXPECT_EQ(files, expected);
        }
    }
    // The next run without the flag is a whole run again.
    RunTrace again = traced_run(input, out, base, 4, false, 0, 0, false);
    EXPECT_EQ(again.result, whole.result);
    EXPECT_EQ(again.files, whole.files);
}

}  // namespace

#ifdef __linux__
namespace {

// Truncates the run's input on a thread of its own once the first page is
// written, and waits for it, so every later page is written after the cut.
struct CutAfterFirstPage {
    std::string path;
    std::atomic<int> written{0};
    bool cut = false;
    bool mapped_before = false;  // the input was mapped when the first page was written
    bool mapped_after = false;   // and still after the cut
};

// True when /proc/self/maps shows a mapping of the file `path`.
bool file_is_mapped(const std::string& path)
{
    std::string maps = fixture::read_file("/proc/self/maps");
    return maps.find(" " + path + "\n") != std::string::npos;
}

void cut_after_first_page(void* context, const PageEvent& page)
{
    const PageOutcome outcome = page.outcome;
    CutAfterFirstPage& cut = *static_cast<CutAfterFirstPage*>(context);
    if (outcome != PAGE_WRITTEN || cut.written.fetch_add(1) != 0)
        return;
    cut.mapped_before = file_is_mapped(cut.path);
    std::thread cutter([&cut] { cut.cut = truncate(cut.path.c_str(), 0) == 0; });
    cutter.join();
    cut.mapped_after = file_is_mapped(cut.path);
}

}  // namespace

// A book above the snapshot threshold, truncated to nothing by another
// thread after its first page is written, still gives every page byte for
// byte as a run of the same book left alone.
TEST_F(DriverTest, LargeInputCutDuringTheRunWritesEveryPage)
{
    if (const char* why = why_no_snapshot_in(dir))
        GTEST_SKIP() << why;
    std::vector<FixturePage> pages;
    const int page_count = 6;
    for (int i = 0; i < page_count; ++i)
        pages.push_back(fixture::jpeg_page(800 + i, 600, jpeg_bytes(i, 1 << 20)));
    std::string pdf = fixture::tarnel_pdf(pages);
    ASSERT_GE(pdf.size(), PLATFORM_SNAPSHOT_THRESHOLD);

    std::string kept_dir = fixture::join_path(dir, "kept");
    std::string cut_dir = fixture::join_path(dir, "cut");
    ASSERT_TRUE(fixture::make_dir(kept_dir));
    ASSERT_TRUE(fixture::make_dir(cut_dir));
    std::string kept = fixture::join_path(kept_dir, "book.pdf");
    std::string cut_path = fixture::join_path(cut_dir, "book.pdf");
    ASSERT_TRUE(fixture::write_file(kept, pdf));
    ASSERT_TRUE(fixture::write_file(cut_path, pdf));

    ASSERT_EQ(extract_pages_as_set(kept.c_str(), 0, 0, kept.c_str()), 0);
    CutAfterFirstPage cut;
    cut.path = cut_path;
    ASSERT_EQ(extract_pages_as_set(cut_path.c_str(), 0, 0, cut_path.c_str(), cut_after_first_page,
                                   &cut),
              0);
    EXPECT_TRUE(cut.cut);
    EXPECT_TRUE(cut.mapped_before) << "the run read its input through a snapshot";
    EXPECT_FALSE(cut.mapped_after) << "the cut replaced the mapping by a copy";
    EXPECT_EQ(cut.written.load(), page_count);
    EXPECT_EQ(fixture::read_file(cut_path), "") << "the input was cut";
    for (int i = 1; i <= page_count; ++i) {
        std::string name = "book-" + std::to_string(i) + ".jpg";
        SCOPED_TRACE(name);
        bool ok = false;
        std::string expected = fixture::read_file(fixture::join_path(kept_dir, name), &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(expected, jpeg_bytes(i - 1, 1 << 20));
        EXPECT_TRUE(fixture::read_file(fixture::join_path(cut_dir, name)) == expected);
    }
}
#endif
