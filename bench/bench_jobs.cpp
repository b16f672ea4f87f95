// Prints how long whole extractions take with one worker and with more, on
// generated books of large Flate pages (where decoding dominates) and of
// JPEG pages (where reading and writing do): the runs alternate between the
// worker counts, several rounds each, and the median of each is printed
// with its speed-up over one worker.
//
//   bench_jobs [ROUNDS]
//
// Output goes to a scratch folder under TMPDIR, or /dev/shm where it exists
// and TMPDIR is not set. Figures only; nothing here passes or fails.
#include "extract/run.h"

#include "platform/platform.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using fixture::FixturePage;

namespace {

// An 8-bit gray A4 page at 300 dpi that looks like a scanned page of text:
// white paper with lines of dark strokes of varying length, and a little
// noise. `seed` varies the strokes.
std::string text_like_scan(int width, int height, unsigned seed)
{
    std::string samples(static_cast<size_t>(width) * static_cast<size_t>(height), '\0');
    unsigned state = seed * 2654435761u + 1;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int y = 0; y < height; ++y) {
        char* row = &samples[static_cast<size_t>(y) * static_cast<size_t>(width)];
        bool in_text_line = y > 200 && y < height - 200 && (y % 50) < 32;
        for (int x = 0; x < width; ++x)
            row[x] = static_cast<char>(0xF0 + (next() & 0x0F));
        if (!in_text_line)
            continue;
        int x = 200;
        while (x < width - 200) {
            int stroke = 2 + static_cast<int>(next() % 6);
            int gap = 1 + static_cast<int>(next() % 9);
            for (int i = 0; i < stroke && x + i < width - 200; ++i)
                row[x + i] = static_cast<char>(0x10 + (next() & 0x3F));
            x += stroke + gap;
        }
    }
    return samples;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Times `rounds` runs of `pdf` for each worker count of `jobs`, taking the
// counts in turn within each round, and prints one line per count.
void measure(const char* what, const std::string& pdf, int pages, const std::vector<int>& jobs,
             int rounds)
{
    std::string dir = fixture::make_scratch_dir("bench-jobs");
    std::string path = fixture::join_path(dir, "bench.pdf");
    fixture::write_file(path, pdf);
    std::vector<std::vector<double>> times(jobs.size());
    std::vector<int> results(jobs.size(), 0);
    for (int round = 0; round < rounds; ++round) {
        for (size_t j = 0; j < jobs.size(); ++j) {
            RunSettings settings{};
            settings.jobs = jobs[j];
            auto start = std::chrono::steady_clock::now();
            results[j] = extract_pages(path.c_str(), 0, 0, path.c_str(), nullptr, nullptr, settings);
            times[j].push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::printf("%s: %d pages, %.1f MB\n", what, pages, static_cast<double>(pdf.size()) / 1e6);
    double one = median(times[0]);
    for (size_t j = 0; j < jobs.size(); ++j) {
        double t = median(times[j]);
        std::printf("  jobs %3d  %8.3f s/run  %7.1f ms/page  x%5.2f  result %d\n", jobs[j], t,
                    t * 1000.0 / pages, one / t, results[j]);
    }
    fixture::remove_tree(dir);
}

}  // namespace

int main(int argc, char** argv)
{
#ifndef _WIN32
    if (std::getenv("TMPDIR") == nullptr && platform_is_directory("/dev/shm"))
        setenv("TMPDIR", "/dev/shm", 1);
#endif
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds < 1)
        rounds = 5;
    int cores = platform_core_count();
    std::vector<int> jobs = {1, 2, 4, 8};
    if (cores != 1 && cores != 2 && cores != 4 && cores != 8)
        jobs.push_back(cores);
    std::printf("%d processors\n", cores);

    // 40 pages from four distinct scans: compressing is the slow part of
    // making the book.
    std::vector<FixturePage> scans;
    for (unsigned i = 0; i < 4; ++i)
        scans.push_back(fixture::flate_page(2480, 3508, 8, true, text_like_scan(2480, 3508, i)));
    std::vector<FixturePage> gray;
    for (int i = 0; i < 40; ++i)
        gray.push_back(scans[static_cast<size_t>(i) % scans.size()]);
    measure("gray A4 300 dpi text scans (Flate)", fixture::tarnel_pdf(gray), 40, jobs, rounds);

    std::vector<FixturePage> jpeg;
    for (int i = 0; i < 200; ++i)
        jpeg.push_back(fixture::jpeg_page(2480, 3508, std::string(440000, static_cast<char>(i))));
    measure("JPEG pages of 440 KB", fixture::tarnel_pdf(jpeg), 200, jobs, rounds);
    return 0;
}
