// Test support of the page pool: hooks that make a run meet what a test
// cannot bring about on demand (a thread the system will not start, a
// machine short of memory). The product never calls them; only the page
// pool, which holds them, and the tests and benchmarks include this
// header.
#ifndef VEXLOR_EXTRACT_RUN_TEST_HOOKS_H
#define VEXLOR_EXTRACT_RUN_TEST_HOOKS_H

// Makes every worker thread a run tries to start after the first `count`
// fail as a thread that the system cannot start does; the run then goes on
// with the workers it has, or on the calling thread alone. A negative
// count (the setting at start-up) switches it off.
void fail_worker_starts_after(int count);

// The bytes the pages in flight of a run with several workers may hold
// together, by their estimates, told when the workers start: half of what
// platform_memory_available says the process may still obtain (1 GiB when
// it tells nothing), or the test's limit (limit_page_memory_budget). A
// page is handed out whenever no other is in flight, whatever its cost.
long long page_memory_budget();

// Every run from now on takes `bytes` as the budget of the pages in flight
// instead of the one it tells from the machine's memory (0: one page at a
// time); negative (the setting at start-up) switches it off.
void limit_page_memory_budget(long long bytes);

#endif
