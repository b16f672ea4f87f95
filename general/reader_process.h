// What the program and its reader process (vexlor-reader) agree on, apart
// from the records' wire (general_wire.h).
//
// The general reader and its libraries (libqpdf, libtiff, jbig2dec) run in
// a program of their own, vexlor-reader, started as a child of the program
// (general_module.cpp): the bytes of untrusted files are parsed and decoded
// only there, under limits and a system-call filter, and the program alone
// names and writes what comes back. A child is started with:
//   - descriptor 3: its channel, one end of a stream socket pair, on which
//     it sends a WIRE_HELLO frame once its sandbox is in place and then
//     answers each request frame with a frame of the same kind;
//   - descriptors 0 and 1 on /dev/null, 2 on a pipe the program reads only
//     to word a child that could not start (the loader's words), 4 the
//     program's own standard error (for the sanitizers' reports); no other
//     descriptor: none of the output folder, none of the input file;
//   - its first argument: the test hooks (READER_HOOKS_VARIABLE), or empty.
// A child ends when its channel ends, and when the program ends.
//
// How a child ended is told by the program from its status: the exit codes
// below for what the child tells of itself, its signal for the rest
// (SIGXCPU or SIGKILL past its CPU limit: the time limit; SIGSYS: a system
// call the filter refuses).
//
// vexlor.exe links the reader in, without a child; a child process in a
// job object there (its memory and CPU time limited by the job) could take
// the same place behind the same channel and records.
#ifndef VEXLOR_GENERAL_READER_PROCESS_H
#define VEXLOR_GENERAL_READER_PROCESS_H

// The channel's descriptor in the child, and the program's standard error.
const int READER_CHANNEL_FD = 3;
const int READER_STDERR_FD = 4;

// Exit codes a child chooses: its stack overflowed (a fault inside the
// stack's reserved range); a block or an object could not be obtained
// under its address-space limit.
const int READER_EXIT_STACK = 90;
const int READER_EXIT_MEMORY = 91;

// The environment variable of the test hooks, read by the program and
// handed to each child it starts: words apart by spaces, each
//   memory=BYTES   the address-space limit of every child, instead of the
//                  budget from the machine's memory;
//   cpu=SECONDS    the CPU-time limit of every request;
//   die-after=K    a child kills itself (SIGKILL) at its image request
//                  (span, fetch or convert) after the first K;
//   stall=SECONDS  how long a child may be silent and idle before it is
//                  taken as stalled (instead of WIRE_STALL_SECONDS);
//   spin           a child spins at its open request;
//   sleep          a child sleeps at its open request, taking no CPU time;
//   overflow       a child recurses at its open request until its stack
//                  overflows;
//   open, socket   a child tries open("/etc/passwd") or socket() at its
//                  open request (the filter kills it).
#define READER_HOOKS_VARIABLE "VEXLOR_READER_TEST"

#endif
