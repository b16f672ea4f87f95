// The command line front end: `vexlor [options] FILE.pdf`.
#ifndef VEXLOR_CLI_CLI_H
#define VEXLOR_CLI_CLI_H

#include <cstdio>

// Exit codes.
const int EXIT_COMPLETE = 0;
const int EXIT_PARTLY = 1;
const int EXIT_FAILURE_RUN = 2;
const int EXIT_USAGE = 64;

// Runs the command line with `argv[1..argc-1]`, printing results to `out`
// and reasons, progress and usage errors to `err`. Result: the exit code.
int run_cli(int argc, char** argv, std::FILE* out, std::FILE* err);

#endif
