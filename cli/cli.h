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
// and reasons, progress and usage errors to `err`, and flushes both at the
// end; neither is closed. A write that fails on either (a full disk,
// /dev/full, a closed descriptor) stops the run before its next file and
// makes the exit code EXIT_FAILURE_RUN, with a one-line reason on `err`
// when `out` failed (none when its reader went away: EPIPE).
// Result: the exit code.
int run_cli(int argc, char** argv, std::FILE* out, std::FILE* err);

// The program's run: run_cli over standard output and standard error, with
// standard descriptors that were closed at start held open (so that no
// file of the run takes their numbers and writes to them keep failing)
// and standard output closed at the end, where a write error that only
// the close tells counts as any other. Result: the exit code.
int run_cli_program(int argc, char** argv);

#endif
