// The worker count of the runs a suite makes.
#ifndef VEXLOR_TESTS_SUPPORT_TEST_JOBS_H
#define VEXLOR_TESTS_SUPPORT_TEST_JOBS_H

#include <cstdlib>

namespace fixture {

// VEXLOR_TEST_JOBS when it holds a number of 0 or more (the thread
// sanitizer's preset sets it, so that the suites run their pages on
// several workers), else `fallback`.
inline int test_jobs(int fallback)
{
    const char* text = std::getenv("VEXLOR_TEST_JOBS");
    if (text == nullptr || text[0] == '\0')
        return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > 1000)
        return fallback;
    return static_cast<int>(value);
}

}  // namespace fixture

#endif
