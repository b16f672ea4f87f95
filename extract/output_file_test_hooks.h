// Test support of the output files: hooks that let a test see a file
// between its write and its name, and take the temporary-name path where
// the system has unnamed files. The product never calls them; only
// output_file.cpp, which holds them, and the tests include this header.
#ifndef VEXLOR_EXTRACT_OUTPUT_FILE_TEST_HOOKS_H
#define VEXLOR_EXTRACT_OUTPUT_FILE_TEST_HOOKS_H

// `hook`, when not null, is called with the final name after
// a file is whole and before output_file_commit gives it that name. The
// release program never sets it.
typedef void (*OutputCommitHook)(const char* path);
void set_output_commit_hook(OutputCommitHook hook);

// False makes output_file_write use a temporary name even
// where the system has unnamed files (the setting at start-up is true).
void use_unnamed_output_files(bool use);

// `hook`, when not null, is asked before output_file_commit gives a file
// its final name: a nonzero answer stands for the system's error number
// that naming call fails with, and the call is not made (the platform's
// answer for that number, platform_naming_answer, is taken instead), so
// that a test can play a file system that refuses names its own way. The
// release program never sets it.
typedef int (*OutputNamingFailure)(const char* path);
void set_output_naming_failure(OutputNamingFailure hook);

#endif
