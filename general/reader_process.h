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
//     descriptor: none of the output folder, none of the input file (a
//     document's child is later handed the bytes on its channel: a sealed
//     memory file, or a read-only handle of a large input file that the
//     program's snapshot holds under its lease, which it maps and closes);
//   - its first argument: the test hooks (READER_HOOKS_VARIABLE), or empty.
// A child ends when its channel ends, and when the program ends.
//
// How a child ended is told by the program from its status: the exit codes
// below for what the child tells of itself, its signal for the rest
// (SIGXCPU or SIGKILL past its CPU limit: the time limit; SIGSYS: a system
// call the filter refuses).
//
// On Windows the program is its own reader's program: vexlor.exe and
// Vexlor.exe start themselves again (reader_children_windows.cpp) with
//   - the first argument READER_CHILD_ARGUMENT, which no option of either
//     program takes and no file name a user gives can be (it begins with
//     "-:"); the program's entry hands such a process to the child's own
//     (reader_child_windows.cpp) before anything else runs, and the child
//     does not read the program's options;
//   - then the handle values of its channel (one end of a duplex byte pipe,
//     for overlapped use) and of its watch block (ReaderWatchBlock), both
//     inherited and no other handle, and the test hooks (or empty);
//   - its standard handles on NUL, no window and no console, a restricted
//     token at low integrity;
//   - in a job object of its own, which ends it when the program ends
//     (its handle closed), ends it at an unhandled exception without a
//     dialog, and limits its committed memory and CPU time. Wine keeps
//     neither limit nor tells another process's CPU time, so the program
//     also writes them into the watch block, where the child's watch
//     thread holds itself to them (READER_EXIT_MEMORY, READER_EXIT_TIME)
//     and counts the CPU time it used for the program's watch.
// The document's bytes are a section of the paging file that the program
// fills and duplicates into the child with read access only; its handle
// value follows the open request in a frame of its own. How a child ended
// is told from its exit code: the codes below, a time over its limit, or
// an exception's code (0xC0000005: an access violation).
#ifndef VEXLOR_GENERAL_READER_PROCESS_H
#define VEXLOR_GENERAL_READER_PROCESS_H

// The channel's descriptor in the child, and the program's standard error.
const int READER_CHANNEL_FD = 3;
const int READER_STDERR_FD = 4;

// Exit codes a child chooses: its stack overflowed (a fault inside the
// stack's reserved range); a block or an object could not be obtained
// under its address-space limit; (Windows) its watch found it past its
// CPU-time limit.
const int READER_EXIT_STACK = 90;
const int READER_EXIT_MEMORY = 91;
const int READER_EXIT_TIME = 92;

// The first argument of a Windows program started as its reader's child.
#define READER_CHILD_ARGUMENT "-:vexlor-reader-child"

// The block a Windows child shares with the program (a section of the
// paging file of 4096 bytes): its limits, which the program sets before
// each request (0: none), and the CPU time the child counts of itself.
struct ReaderWatchBlock {
    volatile long long memory_limit;  // bytes of committed memory
    volatile long long cpu_limit_ms;  // CPU milliseconds it may reach
    volatile long long cpu_used_ms;   // written by the child
};

// The second argument that makes a process of the reader's program the
// spawner: it sets up its sandbox once (its filter also allows the one
// clone it makes and what a new child needs before its own filter, and
// nothing that opens, executes or makes a socket), says hello with a third
// field, and then copies itself into a new child for each end of a channel
// the program sends it (reader_main.cpp): a child that needs no loading
// and relocating. Each child still sets up its own sandbox (descriptors,
// handlers, its own filter over the spawner's) before its hello, is the
// program's child, and holds no descriptor of the spawner's or of another
// child's.
#define READER_SPAWNER_ARGUMENT "spawner"

// The environment variable of the test hooks, read by the program and
// handed to each child it starts: words apart by spaces, each
//   memory=BYTES   the address-space limit of every child, instead of the
//                  budget from the machine's memory;
//   cpu=SECONDS    the CPU-time limit of every request;
//   die-after=K    a child kills itself (SIGKILL; on Windows it ends
//                  with exit code 9) at its image request
//                  (span, fetch or convert) after the first K;
//   stall=SECONDS  how long a child may be silent and idle before it is
//                  taken as stalled (instead of WIRE_STALL_SECONDS);
//   spin           a child spins at its open request;
//   sleep          a child sleeps at its open request, taking no CPU time;
//   overflow       a child recurses at its open request until its stack
//                  overflows;
//   fault          a child writes through a null pointer at its open
//                  request (SIGSEGV; on Windows an access violation);
//   open, socket, signal
//                  a child tries open("/etc/passwd"), socket() or
//                  tgkill(1, 1, 0) (process 1 asked whether it is there)
//                  at its open request
//                  (the filter kills it; not on Windows, which has no
//                  filter of calls: nothing is tried).
#define READER_HOOKS_VARIABLE "VEXLOR_READER_TEST"

#endif
