// Prints how long whole extractions take on generated documents: many small
// JPEG pages (the cross-reference and page list scans dominate), large
// JPEG pages (copying dominates), nearly blank Flate pages (decoding
// dominates), and pages whose streams inflate far beyond what they need
// (the cost of a page must stay bounded by what its image can use).
//
//   bench_extract [PAGES]
//
// Figures only; nothing here passes or fails.
#include "extract/run.h"

#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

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

// Extracts `pdf` `rounds` times into a scratch folder and prints a line;
// Flate pages are written in `flate_format` (FLATE_AS_BMP or FLATE_AS_PNG).
static void measure(const char* what, const std::string& pdf, int pages, int rounds,
                    int flate_format = FLATE_AS_BMP)
{
    RunSettings settings{};
    settings.flate_format = flate_format;
    RunReport report;
    std::string dir = fixture::make_scratch_dir("bench");
    std::string path = fixture::join_path(dir, "bench.pdf");
    fixture::write_file(path, pdf);
    auto start = std::chrono::steady_clock::now();
    int result = 0;
    int decode_calls = 0;
    long long largest_buffer = 0;
    for (int i = 0; i < rounds; ++i) {
        result = extract_pages(path.c_str(), 0, 0, path.c_str(), nullptr, nullptr, settings,
                               &report);
        decode_calls = report.decode_calls;
        largest_buffer = report.largest_decode_buffer;
    }
    double elapsed = seconds_since(start) / rounds;
    std::printf("%-34s %6d pages %8.1f MB  %8.3f s/run  %9.0f pages/s  %7.1f MB/s  decode calls %d"
                "  largest buffer %.1f MB  result %d\n",
                what, pages, static_cast<double>(pdf.size()) / 1e6, elapsed, pages / elapsed,
                static_cast<double>(pdf.size()) / 1e6 / elapsed, decode_calls,
                static_cast<double>(largest_buffer) / 1e6, result);
    fixture::remove_tree(dir);
}

int main(int argc, char** argv)
{
    int pages = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (pages < 1)
        pages = 2000;

    std::vector<FixturePage> small;
    for (int i = 0; i < pages; ++i)
        small.push_back(fixture::jpeg_page(100, 100, std::string(2000, static_cast<char>(i))));
    measure("small JPEG pages", fixture::tarnel_pdf(small), pages, 3);

    std::vector<FixturePage> large;
    for (int i = 0; i < 20; ++i)
        large.push_back(fixture::jpeg_page(3000, 4000, std::string(8 << 20, static_cast<char>(i))));
    measure("large JPEG pages (8 MB each)", fixture::tarnel_pdf(large), 20, 3);

    std::vector<FixturePage> blank;
    for (int i = 0; i < 10; ++i)
        blank.push_back(
            fixture::flate_page(2480, 3508, 8, true, std::string(2480u * 3508u, '\xFF')));
    measure("blank A4 gray Flate pages (300 dpi)", fixture::tarnel_pdf(blank), 10, 1);
    measure("the same as PNG (--png)", fixture::tarnel_pdf(blank), 10, 1, FLATE_AS_PNG);

    std::vector<FixturePage> busy;
    std::string noise(1200u * 900u * 3u, '\0');
    unsigned state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    for (int i = 0; i < 10; ++i)
        busy.push_back(fixture::flate_page(1200, 900, 8, false, noise));
    measure("noisy RGB Flate pages", fixture::tarnel_pdf(busy), 10, 1);
    measure("the same as PNG (--png)", fixture::tarnel_pdf(busy), 10, 1, FLATE_AS_PNG);

    // 65535 x 65535 gray over 4 MB that inflates to 4.29 GB of zeros: its
    // bitmap passes the 2 GiB limit, so it is refused before decoding (it
    // took minutes and gigabytes while the limit was checked after).
    FixturePage bomb;
    bomb.filter = fixture::FIXTURE_FLATE;
    bomb.width = 65535;
    bomb.height = 65535;
    bomb.bits = 8;
    bomb.gray = true;
    bomb.stream = fixture::zlib_zeros(65535LL * 65535LL);
    measure("65535 x 65535 gray, 4 MB of zeros", fixture::tarnel_pdf({bomb}), 1, 1);
    // 1-bit 65535 x 65535 (a bitmap of 537 MB, within the limit) over the
    // same stream: decoded once, its samples kept, the rest counted.
    bomb.bits = 1;
    measure("the same at 1 bit (537 MB bitmap)", fixture::tarnel_pdf({bomb}), 1, 1);
    return 0;
}
