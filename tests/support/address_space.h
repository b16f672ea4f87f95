// Running a piece of a test with little room for new memory.
#ifndef VEXLOR_TESTS_SUPPORT_ADDRESS_SPACE_H
#define VEXLOR_TESTS_SUPPORT_ADDRESS_SPACE_H

#include <cstddef>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#define VEXLOR_LIMITS_ADDRESS_SPACE 1
#endif

namespace fixture {

// Runs `body` while the process may map at most `headroom` bytes more than
// it maps now, where the platform lets a test set that (Linux without the
// sanitizers); elsewhere `body` simply runs. A block far larger than the
// document needs then cannot be obtained, so asking for one shows.
template <typename Body>
void with_address_space_headroom(std::size_t headroom, Body body)
{
#ifdef VEXLOR_LIMITS_ADDRESS_SPACE
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit saved{};
    bool limited = pages > 0 && getrlimit(RLIMIT_AS, &saved) == 0;
    if (limited) {
        rlimit tight = saved;
        rlim_t wanted = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                        static_cast<rlim_t>(headroom);
        if (saved.rlim_cur == RLIM_INFINITY || wanted < saved.rlim_cur)
            tight.rlim_cur = wanted;
        limited = setrlimit(RLIMIT_AS, &tight) == 0;
    }
    body();
    if (limited)
        setrlimit(RLIMIT_AS, &saved);
#else
    (void)headroom;
    body();
#endif
}

}  // namespace fixture

#endif
