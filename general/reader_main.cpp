// vexlor-reader: the general reader in a process of its own (see
// reader_process.h), on a POSIX system: this file sets up the process and
// its sandbox, then serves the program's requests through the loop every
// system shares (reader_serve.h), whose document bytes it takes as a
// descriptor the program hands it and maps. Started with
// READER_SPAWNER_ARGUMENT it is the spawner instead (serve_spawner), whose
// copies are such children.
//
// The sandbox, in this order, before any request is read:
//   - the child ends when its channel ends, the program gone (it is not
//     tied to the program by PR_SET_PDEATHSIG: that follows the thread that
//     started it, and the page loop's workers start children and end
//     before the program does); a child that spins meets its CPU limit;
//   - every descriptor but 0-3 is closed, standard error goes to /dev/null
//     (to the program's standard error in sanitizer builds);
//   - a fault inside the main stack's reserved range is told as a stack
//     overflow (READER_EXIT_STACK), from a handler on a stack of its own;
//     an allocation that fails is told as the memory limit
//     (READER_EXIT_MEMORY): the child has no other reason to be refused a
//     block, its limits are set by the program (prlimit) before each
//     request, and it cannot change them;
//   - PR_SET_NO_NEW_PRIVS, and a seccomp filter that allows reading and
//     writing descriptors it holds, memory, signals, time and exiting, and
//     kills the process (SIGSYS) on anything else: no open, no exec, no
//     fork or thread, no socket, no setrlimit.
// Sanitizer builds (VEXLOR_READER_SANITIZED) also allow what the
// sanitizers' runtimes need to report (opening /proc files, reading links):
// there, a child that tries to open a file is not killed.
#include "general/general_reader.h"
#include "general/general_wire.h"
#include "general/reader_process.h"
#include "general/reader_serve.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sched.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// ---- The sandbox ------------------------------------------------------------------

// The main stack's reserved range, [stack_low, stack_high).
uintptr_t stack_low = 0;
uintptr_t stack_high = 0;
alignas(16) unsigned char fault_stack[65536];

void on_fault(int signal_number, siginfo_t* info, void*)
{
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (address >= stack_low && address < stack_high)
        _exit(READER_EXIT_STACK);
    // Anything else ends the child by its signal: the fault comes again
    // once the handler returns.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(signal_number, &plain, nullptr);
}

void on_no_memory()
{
    _exit(READER_EXIT_MEMORY);
}

// Learns the main stack's range from a local of main's (near its top) and
// the stack's limit, with a margin above for the environment's pages and
// below for the guard gap.
void watch_stack(const void* near_top)
{
    rlimit limit{};
    uintptr_t size = 8u << 20;
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        size = static_cast<uintptr_t>(limit.rlim_cur);
    uintptr_t top = reinterpret_cast<uintptr_t>(near_top);
    stack_high = top + (1u << 20);
    stack_low = top > size + (1u << 20) ? top - size - (1u << 20) : 0;
    stack_t alternate{};
    alternate.ss_sp = fault_stack;
    alternate.ss_size = sizeof fault_stack;
    sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
    std::set_new_handler(on_no_memory);
}

#if defined(__x86_64__)
const uint32_t FILTER_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
const uint32_t FILTER_ARCH = AUDIT_ARCH_AARCH64;
#else
#error "the reader's system-call filter knows x86-64 and AArch64"
#endif

// The system calls decoding needs.
const int ALLOWED[] = {
    SYS_read, SYS_write, SYS_readv, SYS_writev, SYS_pread64, SYS_lseek, SYS_close,
    SYS_recvmsg, SYS_sendmsg, SYS_recvfrom, SYS_sendto, SYS_fstat, SYS_newfstatat,
    SYS_mmap, SYS_munmap, SYS_mremap, SYS_mprotect, SYS_madvise, SYS_brk,
    SYS_futex, SYS_rt_sigaction, SYS_rt_sigprocmask, SYS_rt_sigreturn, SYS_sigaltstack,
    SYS_exit, SYS_exit_group, SYS_clock_gettime, SYS_gettimeofday, SYS_getpid, SYS_gettid,
    SYS_getrandom, SYS_sched_yield, SYS_getrusage, SYS_clock_nanosleep,
    SYS_nanosleep, SYS_sysinfo,
#ifdef SYS_time
    SYS_time,
#endif
#ifdef VEXLOR_READER_SANITIZED
    // What the sanitizers' runtimes need to report.
    SYS_openat, SYS_readlinkat, SYS_getdents64, SYS_sched_getaffinity, SYS_getppid,
    SYS_prctl, SYS_ioctl, SYS_uname, SYS_pipe2,
#ifdef SYS_pipe
    SYS_pipe,
#endif
#ifdef SYS_open
    SYS_open,
#endif
#ifdef SYS_readlink
    SYS_readlink,
#endif
#endif
};

// What the spawner needs besides: the calls a child makes before its own
// filter is in place (renumbering its descriptors, its filter itself).
const int SPAWNER_ALLOWED[] = {
#ifdef SYS_dup2
    SYS_dup2,
#endif
    SYS_dup3, SYS_close_range, SYS_seccomp,
};

// The one clone the spawner makes: a process of its own (no thread, no
// shared memory), a child of the program's, not of the spawner's.
const uint32_t SPAWNER_CLONE_FLAGS = CLONE_PARENT | SIGCHLD;

// Installs the filter, a reader child's or (`spawner`) the spawner's.
// prlimit64 is allowed only to read a limit (its new limit null), so the
// limits the program sets hold. Result: true when the filter is in place.
bool install_filter(bool spawner)
{
    const int allowed = static_cast<int>(sizeof ALLOWED / sizeof ALLOWED[0]);
    const int spawner_allowed =
        spawner ? static_cast<int>(sizeof SPAWNER_ALLOWED / sizeof SPAWNER_ALLOWED[0]) : 0;
    sock_filter program[8 + 2 * (sizeof ALLOWED / sizeof ALLOWED[0]) +
                        2 * (sizeof SPAWNER_ALLOWED / sizeof SPAWNER_ALLOWED[0]) + 32];
    int n = 0;
    auto statement = [&](uint16_t code, uint32_t k) { program[n++] = BPF_STMT(code, k); };
    auto jump = [&](uint16_t code, uint32_t k, uint8_t yes, uint8_t no) {
        program[n++] = BPF_JUMP(code, k, yes, no);
    };
    statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    jump(BPF_JMP | BPF_JEQ | BPF_K, FILTER_ARCH, 1, 0);
    statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
#if defined(__x86_64__)
    // The x32 calls are other numbers for the same calls.
    jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1);
    statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
#endif
    for (int i = 0; i < allowed; ++i) {
        jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(ALLOWED[i]), 0, 1);
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    }
    for (int i = 0; i < spawner_allowed; ++i) {
        jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(SPAWNER_ALLOWED[i]), 0, 1);
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    }
    if (spawner) {
        // clone(flags, ...) with exactly the spawner's flags, and
        // prctl(PR_SET_NO_NEW_PRIVS, ...) for a child's filter; any other
        // clone or prctl is killed. Offsets count from the next statement.
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 4);
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]));
        jump(BPF_JMP | BPF_JEQ | BPF_K, SPAWNER_CLONE_FLAGS, 0, 7);
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]) + 4);
        jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 6, 5);
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_prctl, 0, 6);
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]));
        jump(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_NO_NEW_PRIVS, 0, 2);
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]) + 4);
        jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0);
        statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    }
    // tgkill(tgid, tid, signal) to the process itself (raise): a child may
    // signal no other process of the user's. The spawner's own filter, which
    // its copies keep under theirs, leaves it to theirs.
    if (spawner) {
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_tgkill, 0, 1);
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    } else {
        const uint32_t self = static_cast<uint32_t>(getpid());
        jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_tgkill, 0, 6);
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]));
        jump(BPF_JMP | BPF_JEQ | BPF_K, self, 0, 2);
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]) + 4);
        jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0);
        statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    }
    // prlimit64(pid, resource, new, old) with `new` null: reading only.
    jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_prlimit64, 0, 4);
    statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2]));
    jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 2);
    statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2]) + 4);
    jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0);
    statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    sock_fprog filter{};
    filter.len = static_cast<unsigned short>(n);
    filter.filter = program;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    // All threads at once (a sanitizer's runtime may have started one).
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) == 0;
}

// Everything before the first request, the spawner's filter with
// `spawner`. Result: true when the sandbox is in place.
bool enter_sandbox(const void* near_top, bool spawner)
{
#ifdef VEXLOR_READER_SANITIZED
    dup2(READER_STDERR_FD, 2);
#else
    dup2(0, 2);
#endif
    syscall(SYS_close_range, READER_CHANNEL_FD + 1, ~0u, 0);
    watch_stack(near_top);
    return install_filter(spawner);
}

// The spawner's hello once its sandbox is in place: a child's (the
// serving loop's) with a third field, 1.
void say_spawner_hello()
{
    WireOut out;
    int version = WIRE_VERSION;
    long long layout = wire_layout();
    int mark = 1;
    wire_begin(out, WIRE_HELLO);
    wire_field(out, version);
    wire_field(out, layout);
    wire_field(out, mark);
    if (out.failed || wire_send(out, READER_CHANNEL_FD) != WIRE_OK)
        _exit(0);
}

// Receives the descriptor the program sends on the channel (a child's
// channel for the spawner, a document's bytes for a child). Result: the
// descriptor, or -1.
int receive_descriptor();

// The spawner (READER_SPAWNER_ARGUMENT): for each descriptor the program
// sends on its channel, the end of a new child's channel, a process of its
// own copied from the spawner, set up and never handed a request, made a
// child of the program's (CLONE_PARENT: the program limits it, kills it and
// waits for it as for any child); the spawner answers its process number
// (or minus the error) in 8 bytes. A raw clone: the C library's fork
// handlers would look for threads and locks the spawner never has. Returns
// only in a new child, with its channel as READER_CHANNEL_FD and no other
// descriptor of the spawner's; ends when its channel ends.
void serve_spawner()
{
    say_spawner_hello();
    while (true) {
        int fd = receive_descriptor();
        if (fd < 0)
            _exit(0);
        long pid = syscall(SYS_clone, static_cast<unsigned long>(SPAWNER_CLONE_FLAGS), 0, 0, 0, 0);
        if (pid == 0) {
            if (dup2(fd, READER_CHANNEL_FD) != READER_CHANNEL_FD)
                _exit(0);
            close(fd);
            return;
        }
        long long answer = pid > 0 ? pid : -static_cast<long long>(errno);
        close(fd);
        if (write(READER_CHANNEL_FD, &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer))
            _exit(0);
    }
}

// ---- What the serving loop asks of the system ------------------------------------

int receive_descriptor()
{
    char byte = 0;
    iovec part = {&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (recvmsg(READER_CHANNEL_FD, &message, 0) != 1)
        return -1;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS)
        return -1;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

}  // namespace

long long reader_receive_document(int)
{
    return receive_descriptor();
}

bool reader_map_document(long long bytes, std::size_t size, void*& view)
{
    int fd = static_cast<int>(bytes);
    void* mapped = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    close(fd);
    if (size > 0 && mapped == MAP_FAILED)
        return false;
    view = mapped;
    return true;
}

void reader_unmap_document(void* view, std::size_t size)
{
    munmap(view, size);
}

void reader_die()
{
    for (;;)
        raise(SIGKILL);
}

void reader_try_forbidden(bool open_file, bool make_socket, bool signal_other)
{
    // Signal 0 to the first process only asks whether it is there.
    if (signal_other)
        static_cast<void>(syscall(SYS_tgkill, 1, 1, 0));
    if (open_file)
        static_cast<void>(open("/etc/passwd", O_RDONLY));
    if (make_socket)
        static_cast<void>(socket(AF_INET, SOCK_STREAM, 0));
}

int main(int argc, char** argv)
{
    // A child serves one request after another: the blocks of one (a page's
    // samples) are kept for the next rather than handed back to the system
    // and faulted in again. Its address-space limit bounds them.
    // (jemalloc, which serves them outside sanitizer builds, keeps freed
    // pages for a while by itself: these settings are the C library's.)
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // The allocator has set itself up (it may open files to learn the
    // system's settings) before the filter forbids it.
    void* volatile first = std::malloc(1);
    std::free(first);
    int near_top = 0;
    if (argc > 2 && std::strcmp(argv[2], READER_SPAWNER_ARGUMENT) == 0) {
        if (!enter_sandbox(&near_top, true))
            return 1;
        // In each new child, which sets up its own sandbox below.
        serve_spawner();
    }
    if (!enter_sandbox(&near_top, false))
        return 1;
    reader_serve(READER_CHANNEL_FD, argc > 1 ? argv[1] : nullptr);
}
