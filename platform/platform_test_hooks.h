// Test support of the platform layer: what the naming calls make of the
// system's error numbers, so that tests can look at the table and stand in
// for a file system that answers them. The product never calls it; only
// the platform files, extract/output_file.cpp (for its test hook) and the
// tests include this header.
#ifndef VEXLOR_PLATFORM_PLATFORM_TEST_HOOKS_H
#define VEXLOR_PLATFORM_PLATFORM_TEST_HOOKS_H

// The answer platform_link_unnamed and platform_rename_temporary give when
// their call fails with the system's error number `error` (errno on Linux,
// GetLastError's number on Windows): PLATFORM_NAME_TAKEN,
// PLATFORM_NAME_REFUSED or -1.
int platform_naming_answer(int error);

#endif
