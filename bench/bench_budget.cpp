// Prints, in bytes, the budget of the Flate pages in flight that a run
// with several workers would take now (what scripts/bench.sh sets the peak
// memory of the runs against), and the memory the platform says this
// process may still obtain.
//
//   bench_budget
#include "extract/run.h"
#include "extract/run_test_hooks.h"

#include "platform/platform.h"

#include <cstdio>

int main()
{
    std::printf("%lld %lld\n", page_memory_budget(), platform_memory_available());
    return 0;
}
