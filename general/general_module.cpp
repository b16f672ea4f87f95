// The program's side of the general reader: the routines of
// general_reader.h that need libqpdf, each a request to a reader process
// (vexlor-reader, see reader_process.h), which parses and decodes under its
// limits and sandbox and hands the records back over its channel
// (general_wire.h). The program keeps every name and writes every file.
//
// The reader's program is looked for once per process (see
// general_module_ready), and started once then, to be sure it runs: the
// answer, its path or the reason why there is none, is kept for every later
// call. Children:
//   - a document has a child of its own, from its open to its close: the
//     file's bytes go to it in a sealed memory file, never the input's
//     descriptor, and it dies with the document;
//   - conversions, which the page loop's workers ask for several at once,
//     are served by a pool of children, one request at a time each: a
//     worker takes an idle child (or starts one), and gives it back after
//     its answer. A conversion child holds nothing of a document.
// Before each request the program sets the child's limits (prlimit): its
// address space (a budget from the machine's memory, never below what the
// request needs) and its CPU time (the time it used so far and a budget).
// A child that dies fails its document (every later request of it answers
// the same) or its conversion with GENERAL_READER_STOPPED and a reason
// that says how it ended.
//
// Sanitizer builds (VEXLOR_READER_SANITIZED) set no address-space limit:
// the sanitizers reserve terabytes of shadow memory. A valgrind run of the
// program does not follow the children (--trace-children=no, its default):
// they run natively, under their limits, as in any run.
#include "general/general_reader.h"
#include "general/general_wire.h"
#include "general/reader_process.h"

#include "platform/heap.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

extern char** environ;

#ifndef VEXLOR_GENERAL_MODULE_FILE
#error "VEXLOR_GENERAL_MODULE_FILE names the reader's program (general/CMakeLists.txt)"
#endif
#ifndef VEXLOR_GENERAL_MODULE_DIR
#error "VEXLOR_GENERAL_MODULE_DIR is the installed reader's folder, relative to the program's"
#endif

namespace {

// Longest path looked at, terminator included.
const int PATH_CAPACITY = PLATFORM_MAX_PATH_BYTES + 1;

void copy_text(char* out, int capacity, const char* text)
{
    if (capacity > 0)
        std::snprintf(out, static_cast<std::size_t>(capacity), "%s", text);
}

// Formats a reason into `reason` (GENERAL_REASON_CAPACITY bytes), cut to
// fit: the paths in it may be longer than a reason is kept.
__attribute__((format(printf, 2, 3))) void put_reason(char* reason, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, GENERAL_REASON_CAPACITY, format, arguments);
    va_end(arguments);
}

// Writes `folder` (ending in a separator) joined with `relative` (parts
// apart by '/') and `file` into `out`, each leading ".." of `relative`
// taking the last part off `folder`: the program's path has every link
// resolved, so the parent of a folder is the folder before it. Result:
// true when it fits.
bool join_relative(const char* folder, const char* relative, const char* file, char* out)
{
    int length = static_cast<int>(std::strlen(folder));
    if (length >= PATH_CAPACITY)
        return false;
    std::memcpy(out, folder, static_cast<std::size_t>(length) + 1);
    while (std::strncmp(relative, "../", 3) == 0 && length > 1) {
        // Past the separator the folder ends in, back to the one before.
        int at = length - 1;
        while (at > 0 && !platform_is_path_separator(out[at - 1]))
            --at;
        if (at == 0)
            break;
        length = at;
        out[length] = '\0';
        relative += 3;
    }
    int made = std::snprintf(out + length, static_cast<std::size_t>(PATH_CAPACITY - length),
                             "%s%c%s", relative, platform_path_separator(), file);
    return made > 0 && made < PATH_CAPACITY - length;
}

// Writes into `path` where the module is: the environment's choice, else
// the first of the two places by the program that holds a file.
// Result: true; false with `reason` filled when neither does.
bool find_module(char* path, char* reason)
{
    const char* chosen = std::getenv("VEXLOR_GENERAL_MODULE");
    if (chosen != nullptr && chosen[0] != '\0') {
        copy_text(path, PATH_CAPACITY, chosen);
        return true;
    }
    char program[PATH_CAPACITY];
    if (platform_program_path(program, PATH_CAPACITY) != 0) {
        copy_text(reason, GENERAL_REASON_CAPACITY,
                  "the program's own path cannot be told, so its general reader "
                  VEXLOR_GENERAL_MODULE_FILE " cannot be found");
        return false;
    }
    // The program's folder: up to its last separator.
    int folder = static_cast<int>(std::strlen(program));
    while (folder > 0 && !platform_is_path_separator(program[folder - 1]))
        --folder;
    program[folder] = '\0';
    char beside[PATH_CAPACITY];
    char installed[PATH_CAPACITY] = {};
    int made = std::snprintf(beside, sizeof beside, "%s%s", program, VEXLOR_GENERAL_MODULE_FILE);
    if (made > 0 && made < PATH_CAPACITY && platform_path_kind(beside) == PATH_REGULAR) {
        copy_text(path, PATH_CAPACITY, beside);
        return true;
    }
    if (join_relative(program, VEXLOR_GENERAL_MODULE_DIR, VEXLOR_GENERAL_MODULE_FILE,
                      installed) &&
        platform_path_kind(installed) == PATH_REGULAR) {
        copy_text(path, PATH_CAPACITY, installed);
        return true;
    }
    put_reason(reason,
               "the general reader is not installed: there is no %s (nor %s beside the program)",
               installed, VEXLOR_GENERAL_MODULE_FILE);
    return false;
}

// ---- Limits -----------------------------------------------------------------------------

// The address space every child may take besides what a request needs: the
// reader's program and its libraries, libqpdf's objects.
const unsigned long long BASE_ADDRESS_SPACE = 512ULL << 20;
// CPU seconds a request may take, besides one for each 16 MiB it handles.
const unsigned long long BASE_CPU_SECONDS = 60;

// The test hooks of the environment, as the program reads them.
struct HookLimits {
    unsigned long long memory = 0;  // 0: the budget
    unsigned long long cpu = 0;     // 0: the budget
    int stall = 0;                  // 0: WIRE_STALL_SECONDS
};

HookLimits hook_limits()
{
    HookLimits limits;
    const char* text = std::getenv(READER_HOOKS_VARIABLE);
    if (text == nullptr)
        return limits;
    const char* memory = std::strstr(text, "memory=");
    if (memory != nullptr)
        limits.memory = std::strtoull(memory + 7, nullptr, 10);
    const char* cpu = std::strstr(text, "cpu=");
    if (cpu != nullptr)
        limits.cpu = std::strtoull(cpu + 4, nullptr, 10);
    const char* stall = std::strstr(text, "stall=");
    if (stall != nullptr)
        limits.stall = static_cast<int>(std::strtol(stall + 6, nullptr, 10));
    return limits;
}

// Half the machine's memory, and at least 1 GiB.
unsigned long long memory_budget()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    unsigned long long budget = pages > 0 && page_size > 0
                                    ? static_cast<unsigned long long>(pages) *
                                          static_cast<unsigned long long>(page_size) / 2
                                    : 0;
    return budget < (1ULL << 30) ? 1ULL << 30 : budget;
}

// ---- Children ---------------------------------------------------------------------------

struct ReaderChild {
    pid_t pid = -1;
    int channel = -1;
    unsigned long long cpu_limit = 0;  // the CPU seconds it may reach
};

// Where the reader's program is, once it was found and started: its path;
// after a search that found none, why.
std::mutex module_lock;
std::atomic<bool> module_found{false};
bool module_searched = false;                       // under module_lock
char module_path[PATH_CAPACITY] = {};               // under module_lock; then read-only
char module_failure[GENERAL_REASON_CAPACITY] = {};  // under module_lock

// Idle children, ready for a request.
const int POOL_CAPACITY = 64;
std::mutex pool_lock;
ReaderChild pool[POOL_CAPACITY];  // under pool_lock
int pool_count = 0;               // under pool_lock

// The CPU seconds `pid` used so far (0 when it cannot be told).
unsigned long long cpu_used(pid_t pid)
{
    clockid_t clock;
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0;
    return static_cast<unsigned long long>(used.tv_sec);
}

// Sets the child's limits for its next request: `memory` bytes of address
// space (none in sanitizer builds) and `seconds` more CPU time. Neither's
// hard limit is lowered, so the next request may have more; the child's
// filter keeps it from raising them itself.
void set_limits(ReaderChild& child, unsigned long long memory, unsigned long long seconds)
{
    HookLimits hooks = hook_limits();
    if (hooks.memory > 0)
        memory = hooks.memory;
    if (hooks.cpu > 0)
        seconds = hooks.cpu;
#ifndef VEXLOR_READER_SANITIZED
    rlimit address = {memory, RLIM_INFINITY};
    prlimit(child.pid, RLIMIT_AS, &address, nullptr);
#else
    static_cast<void>(memory);
#endif
    child.cpu_limit = cpu_used(child.pid) + seconds;
    rlimit cpu = {child.cpu_limit, RLIM_INFINITY};
    prlimit(child.pid, RLIMIT_CPU, &cpu, nullptr);
}

// Children killed and not yet waited for: a child's end (the kernel
// freeing what it held: a large document's objects take tens of
// milliseconds) runs beside the program rather than before its next step.
// Each is waited for, without waiting, whenever another child is ended;
// past the list's capacity, the child being ended is waited for at once.
const int REAP_CAPACITY = 64;
std::mutex reap_lock;
pid_t reaping[REAP_CAPACITY];  // under reap_lock
int reap_count = 0;            // under reap_lock

// Kills `pid` and waits for it later (or now, the list being full).
void kill_and_reap_later(pid_t pid)
{
    kill(pid, SIGKILL);
    {
        std::lock_guard<std::mutex> hold(reap_lock);
        int kept = 0;
        for (int i = 0; i < reap_count; ++i) {
            pid_t done = waitpid(reaping[i], nullptr, WNOHANG);
            if (done == 0 || (done < 0 && errno == EINTR))
                reaping[kept++] = reaping[i];
        }
        reap_count = kept;
        if (reap_count < REAP_CAPACITY) {
            reaping[reap_count++] = pid;
            return;
        }
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Ends a child and tells how it ended into `how` (GENERAL_REASON_CAPACITY
// bytes; null: the child is only ended, killed at once and waited for
// later).
void end_child(ReaderChild& child, char* how)
{
    if (child.channel >= 0)
        close(child.channel);
    child.channel = -1;
    if (child.pid <= 0)
        return;
    if (how == nullptr) {
        kill_and_reap_later(child.pid);
        child.pid = -1;
        return;
    }
    // A child whose channel ended is ending: its end is waited for (its
    // descriptors close before it can be waited for), half a second at
    // most, then it is killed. A child that ended itself keeps its own
    // status.
    int status = 0;
    rusage usage{};
    pid_t done = 0;
    for (int turn = 0; turn < 500; ++turn) {
        done = wait4(child.pid, &status, WNOHANG, &usage);
        if (done != 0 && !(done < 0 && errno == EINTR))
            break;
        timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    if (done == 0) {
        kill(child.pid, SIGKILL);
        while ((done = wait4(child.pid, &status, 0, &usage)) < 0 && errno == EINTR) {
        }
        put_reason(how, "%s", "it stopped answering");
        child.pid = -1;
        return;
    }
    child.pid = -1;
    unsigned long long seconds = static_cast<unsigned long long>(usage.ru_utime.tv_sec) +
                                 static_cast<unsigned long long>(usage.ru_stime.tv_sec);
    if (done < 0)
        put_reason(how, "%s", "it cannot be waited for");
    else if (WIFEXITED(status) && WEXITSTATUS(status) == READER_EXIT_STACK)
        put_reason(how, "%s", "stack overflow");
    else if (WIFEXITED(status) && WEXITSTATUS(status) == READER_EXIT_MEMORY)
        put_reason(how, "%s", "memory limit");
    else if (WIFSIGNALED(status) &&
             (WTERMSIG(status) == SIGXCPU ||
              (WTERMSIG(status) == SIGKILL && seconds >= child.cpu_limit)))
        put_reason(how, "%s", "time limit");
    else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
        put_reason(how, "%s", "a forbidden system call");
    else if (WIFSIGNALED(status))
        put_reason(how, "signal %d", WTERMSIG(status));
    else
        put_reason(how, "exit code %d", WEXITSTATUS(status));
}

// Starts a child of the reader's program at `path` and waits for its
// hello. Result: true; false with `reason` filled (the child ended).
bool start_child(const char* path, ReaderChild& child, char* reason)
{
    child = ReaderChild();
    int pair[2];
    int words[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        put_reason(reason, "the general reader cannot be started: %s", std::strerror(errno));
        return false;
    }
    if (pipe2(words, O_CLOEXEC) != 0) {
        put_reason(reason, "the general reader cannot be started: %s", std::strerror(errno));
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    // The child's ends above the numbers they are given there, so that no
    // step of the spawn's renumbering overwrites another's source.
    for (int* end : {&pair[1], &words[1]}) {
        int raised = fcntl(*end, F_DUPFD_CLOEXEC, 16);
        if (raised >= 0) {
            close(*end);
            *end = raised;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, 2, READER_STDERR_FD);
    posix_spawn_file_actions_adddup2(&actions, pair[1], READER_CHANNEL_FD);
    posix_spawn_file_actions_adddup2(&actions, words[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, READER_STDERR_FD + 1);
    const char* hooks = std::getenv(READER_HOOKS_VARIABLE);
    char* arguments[] = {const_cast<char*>(path), const_cast<char*>(hooks != nullptr ? hooks : ""),
                         nullptr};
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, path, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    close(words[1]);
    if (spawned != 0) {
        put_reason(reason, "the general reader cannot be started: %s (for %s)",
                   std::strerror(spawned), path);
        close(pair[0]);
        close(words[0]);
        return false;
    }
    child.pid = pid;
    child.channel = pair[0];
    // What the child (or the loader before it) says on its standard error
    // before its hello: the first line kept, the rest drained, so that a
    // loader that says much (LD_DEBUG) never waits on a full pipe.
    char said[GENERAL_REASON_CAPACITY] = {};
    std::size_t length = 0;
    bool words_open = true;
    // Once the channel has something (the hello, or its end), what is
    // left of the words is drained too, two seconds at most: a child that
    // ends closes both, not always in the order they are looked at.
    bool channel_ready = false;
    int drain_turns = 0;
    while (words_open || !channel_ready) {
        // A descriptor below 0 is not watched.
        pollfd watched[2] = {{words_open ? words[0] : -1, POLLIN, 0}, {child.channel, POLLIN, 0}};
        int ready = poll(watched, channel_ready ? 1 : 2, channel_ready ? 10 : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (!channel_ready && watched[1].revents != 0)
            channel_ready = true;
        if (channel_ready && ready == 0 && ++drain_turns >= 200)
            break;
        if (watched[0].revents != 0) {
            char part[4096];
            ssize_t got = read(words[0], part, sizeof part);
            if (got <= 0) {
                words_open = false;
                continue;
            }
            std::size_t keep = static_cast<std::size_t>(got);
            if (keep > sizeof said - 1 - length)
                keep = sizeof said - 1 - length;
            std::memcpy(said + length, part, keep);
            length += keep;
        }
    }
    close(words[0]);
    WireIn in;
    int version = 0;
    long long layout = 0;
    if (wire_receive(in, child.channel, 64, 0) == WIRE_OK && in.kind == WIRE_HELLO) {
        wire_field(in, version);
        wire_field(in, layout);
    }
    if (wire_end(in) == WIRE_OK && in.kind == WIRE_HELLO) {
        if (version == WIRE_VERSION && layout == wire_layout())
            return true;
        end_child(child, nullptr);
        put_reason(reason, "%s belongs to another build of vexlor: its interface differs", path);
        return false;
    }
    // What the child said, on one line.
    char how[GENERAL_REASON_CAPACITY];
    end_child(child, how);
    said[length] = '\0';
    for (std::size_t i = 0; i < length; ++i)
        if (said[i] == '\n' || said[i] == '\r')
            said[i] = ' ';
    while (length > 0 && said[length - 1] == ' ')
        said[--length] = '\0';
    if (length > 0)
        put_reason(reason, "the general reader cannot be started: %s (for %s)", said, path);
    else
        put_reason(reason, "%s is not the general reader: it ended (%s) before it answered",
                   path, how);
    return false;
}

// The reader's program, found and started once, the first time; null when
// there is none, with the reason in `error` when it is given.
const char* reader_program(GeneralError* error)
{
    if (module_found.load(std::memory_order_acquire))
        return module_path;
    std::lock_guard<std::mutex> hold(module_lock);
    if (!module_searched) {
        module_searched = true;
        module_failure[0] = '\0';
        char path[PATH_CAPACITY];
        ReaderChild child;
        if (find_module(path, module_failure) && start_child(path, child, module_failure)) {
            copy_text(module_path, PATH_CAPACITY, path);
            // The first child serves the first request.
            std::lock_guard<std::mutex> hold_pool(pool_lock);
            if (pool_count < POOL_CAPACITY)
                pool[pool_count++] = child;
            else
                end_child(child, nullptr);
            module_found.store(true, std::memory_order_release);
        }
    }
    if (module_found.load(std::memory_order_relaxed))
        return module_path;
    if (error != nullptr) {
        error->code = GENERAL_MODULE_MISSING;
        copy_text(error->reason, GENERAL_REASON_CAPACITY, module_failure);
    }
    return nullptr;
}

// An idle child, or a new one. Result: true; false with `error` set.
bool take_child(ReaderChild& child, GeneralError& error)
{
    const char* path = reader_program(&error);
    if (path == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> hold(pool_lock);
        if (pool_count > 0) {
            child = pool[--pool_count];
            return true;
        }
    }
    char reason[GENERAL_REASON_CAPACITY];
    if (start_child(path, child, reason))
        return true;
    error.code = GENERAL_READER_STOPPED;
    copy_text(error.reason, GENERAL_REASON_CAPACITY, reason);
    return false;
}

void give_back(ReaderChild& child)
{
    {
        std::lock_guard<std::mutex> hold(pool_lock);
        if (pool_count < POOL_CAPACITY) {
            pool[pool_count++] = child;
            child = ReaderChild();
            return;
        }
    }
    end_child(child, nullptr);
}

// Fills `error` for a child that ended (or broke the channel's rules) and
// ends it. Result: GENERAL_READER_STOPPED.
int stopped(ReaderChild& child, int wire_status, GeneralError& error)
{
    char how[GENERAL_REASON_CAPACITY];
    if (wire_status == WIRE_MALFORMED) {
        end_child(child, nullptr);
        put_reason(how, "%s", "its answer broke the channel's rules");
    } else {
        end_child(child, how);
    }
    error.code = GENERAL_READER_STOPPED;
    put_reason(error.reason, "the general reader stopped: %s", how);
    return GENERAL_READER_STOPPED;
}

// Makes `in` watch `child` while it reads: a child that stalls (silent and
// idle) breaks the frame.
void watch(WireIn& in, const ReaderChild& child)
{
    in.watch_pid = child.pid;
    int stall = hook_limits().stall;
    if (stall > 0)
        in.stall_seconds = stall;
}

// Sends `out` and reads the answer's header into `in` (of the same kind).
// Result: WIRE_OK, or the wire's code.
int exchange(ReaderChild& child, WireOut& out, WireIn& in, uint64_t block_limit)
{
    int sent = wire_send(out, child.channel);
    if (sent != WIRE_OK)
        return sent;
    int kind = out.buffer != nullptr ? out.buffer[0] : 0;
    watch(in, child);
    int got = wire_receive(in, child.channel, WIRE_MAX_FRAME, block_limit);
    if (got == WIRE_OK && in.kind != kind)
        return WIRE_MALFORMED;
    return got;
}

// The code and reason at the head of every answer, checked: a code of the
// reader's own list.
void answer_head(WireIn& in, int& code, GeneralError& error)
{
    wire_field(in, code);
    wire_error(in, error);
    // A code of the reader's list (codes added to it later among them),
    // but none a child never answers.
    if (in.status == WIRE_OK && (code > 0 || code < -999 || code == GENERAL_READER_STOPPED ||
                                 code == GENERAL_MODULE_MISSING))
        in.status = WIRE_MALFORMED;
    error.code = code;
}

// A sealed memory file of `size` bytes from `data` (or from the file behind
// `from`, when it is not -1), to send beside an open request: the child
// maps it and sees no byte the program does not hold. Result: the memory
// file, or -1.
int memory_file(const unsigned char* data, std::size_t size, int from)
{
    int fd = memfd_create("vexlor-document", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    std::size_t done = 0;
    while (done < size) {
        ssize_t put = from >= 0 ? sendfile(fd, from, nullptr, size - done)
                                : write(fd, data + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(put);
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

bool send_descriptor(int channel, int fd)
{
    char byte = 0;
    iovec part = {&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return sendmsg(channel, &message, MSG_NOSIGNAL) == 1;
}

}  // namespace

// A document: its child, what its open told, and, once the child stopped,
// why (every later request answers it).
struct GeneralDocument {
    ReaderChild child;
    int page_count = 0;
    long warnings = 0;
    bool from_memory = false;
    std::size_t size = 0;
    GeneralError stop;
    // The spans of the images of the page read last, as its child answered
    // them with the page, in the order they are asked: entry `span_next`
    // answers the next span request of that page (its list's images block
    // tells it), until any other request. A heap block of `span_count`.
    const GeneralImage* span_images = nullptr;
    int span_count = 0;
    int span_next = 0;
    struct Span {
        bool found;
        std::size_t offset;
        std::size_t length;
    }* spans = nullptr;
};

namespace {

// Opens the document whose bytes are in `file` (a sealed memory file,
// closed here) in a child.
int open_in_child(int file, std::size_t size, const char* password, const char* name,
                  GeneralDocument*& document, GeneralError& error)
{
    ReaderChild child;
    if (!take_child(child, error)) {
        close(file);
        return error.code;
    }
    set_limits(child, memory_budget() > BASE_ADDRESS_SPACE + 8ULL * size
                          ? memory_budget()
                          : BASE_ADDRESS_SPACE + 8ULL * size,
               BASE_CPU_SECONDS + (size >> 24));
    WireOut out;
    char password_text[GENERAL_REASON_CAPACITY];
    char name_text[4096];
    copy_text(password_text, sizeof password_text, password != nullptr ? password : "");
    copy_text(name_text, sizeof name_text, name != nullptr ? name : "");
    wire_begin(out, WIRE_OPEN);
    wire_text(out, password_text, sizeof password_text);
    wire_text(out, name_text, sizeof name_text);
    wire_field(out, size);
    if (out.failed) {
        close(file);
        give_back(child);
        error.code = GENERAL_NO_MEMORY;
        copy_text(error.reason, GENERAL_REASON_CAPACITY, "not enough memory");
        return GENERAL_NO_MEMORY;
    }
    WireIn in;
    int sent = wire_send(out, child.channel);
    if (sent == WIRE_OK && !send_descriptor(child.channel, file))
        sent = WIRE_BROKEN;
    close(file);
    watch(in, child);
    int status = sent == WIRE_OK ? wire_receive(in, child.channel, 65536, 0) : sent;
    if (status == WIRE_OK && in.kind != WIRE_OPEN)
        status = WIRE_MALFORMED;
    int code = GENERAL_INTERNAL;
    int pages = 0;
    long warnings = 0;
    if (status == WIRE_OK) {
        answer_head(in, code, error);
        wire_field(in, pages);
        wire_field(in, warnings);
        status = wire_end(in);
    }
    if (status != WIRE_OK) {
        error = GeneralError();
        return stopped(child, status, error);
    }
    if (code != GENERAL_OK) {
        end_child(child, nullptr);
        return code;
    }
    void* block = heap_alloc(sizeof(GeneralDocument));
    if (block == nullptr) {
        end_child(child, nullptr);
        error.code = GENERAL_NO_MEMORY;
        copy_text(error.reason, GENERAL_REASON_CAPACITY, "not enough memory");
        return GENERAL_NO_MEMORY;
    }
    document = new (block) GeneralDocument();
    document->child = child;
    document->page_count = pages < 0 ? 0 : pages;
    document->warnings = warnings;
    document->size = size;
    return GENERAL_OK;
}

// Starts a request of the document. Result: false when its child stopped
// before (error set).
bool document_request(GeneralDocument& document, WireOut& out, int kind, GeneralError& error)
{
    document.span_next = document.span_count;
    if (document.stop.code != GENERAL_OK) {
        error = document.stop;
        return false;
    }
    if (wire_begin(out, kind) != WIRE_OK) {
        error.code = GENERAL_NO_MEMORY;
        copy_text(error.reason, GENERAL_REASON_CAPACITY, "not enough memory");
        return false;
    }
    return true;
}

// Sends the document's request and reads its answer's head. Result: WIRE_OK
// with `code` and `error` read, or the document's stop (error set,
// GENERAL_READER_STOPPED in `code`), or GENERAL_NO_MEMORY in `code` for a
// request that could not be held.
int document_exchange(GeneralDocument& document, WireOut& out, WireIn& in, int& code,
                      GeneralError& error, uint64_t block_limit)
{
    if (out.failed) {
        code = GENERAL_NO_MEMORY;
        error.code = code;
        copy_text(error.reason, GENERAL_REASON_CAPACITY, "not enough memory");
        return WIRE_NO_MEMORY;
    }
    int status = exchange(document.child, out, in, block_limit);
    if (status == WIRE_OK && in.kind != WIRE_SPAN)
        answer_head(in, code, error);
    return status == WIRE_OK ? in.status : status;
}

// Ends a document's answer: its warning count, and the frame's end. A
// failed frame stops the document. Result: `code`, or the stop's code.
int document_answered(GeneralDocument& document, WireIn& in, int status, int code,
                      GeneralError& error)
{
    if (status == WIRE_OK) {
        wire_field(in, document.warnings);
        status = wire_end(in);
    }
    if (status == WIRE_OK)
        return code;
    if (status == WIRE_NO_MEMORY) {
        error.code = GENERAL_NO_MEMORY;
        copy_text(error.reason, GENERAL_REASON_CAPACITY, "not enough memory");
        // The answer was skipped whole, and the channel is in step, unless
        // the frame was short of its warnings.
        return GENERAL_NO_MEMORY;
    }
    error = GeneralError();
    stopped(document.child, status, error);
    document.stop = error;
    return GENERAL_READER_STOPPED;
}

}  // namespace

// Test support (declared in tests/support/general_module_testing.h): the
// next call searches again, reading VEXLOR_GENERAL_MODULE anew. Idle
// children end; documents keep theirs.
void general_module_forget()
{
    std::lock_guard<std::mutex> hold(module_lock);
    module_searched = false;
    module_failure[0] = '\0';
    module_found.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> hold_pool(pool_lock);
    while (pool_count > 0)
        end_child(pool[--pool_count], nullptr);
}

int general_module_ready(char* reason, int capacity)
{
    GeneralError error;
    if (reader_program(&error) != nullptr) {
        copy_text(reason, capacity, "");
        return GENERAL_OK;
    }
    copy_text(reason, capacity, error.reason);
    return GENERAL_MODULE_MISSING;
}

int general_open(const char* path, const char* password, GeneralDocument*& document,
                 GeneralError& error)
{
    document = nullptr;
    error = GeneralError();
    if (reader_program(&error) == nullptr)
        return error.code;
    int from = open(path, O_RDONLY | O_CLOEXEC);
    struct stat facts {};
    if (from < 0 || fstat(from, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        if (from >= 0)
            close(from);
        error.code = GENERAL_FILE_UNREADABLE;
        copy_text(error.reason, GENERAL_REASON_CAPACITY, "the file cannot be opened");
        return error.code;
    }
    std::size_t size = static_cast<std::size_t>(facts.st_size);
    int file = memory_file(nullptr, size, from);
    close(from);
    if (file < 0) {
        error.code = GENERAL_FILE_UNREADABLE;
        copy_text(error.reason, GENERAL_REASON_CAPACITY, "the file cannot be read");
        return error.code;
    }
    return open_in_child(file, size, password, path, document, error);
}

int general_open_memory(const unsigned char* data, size_t size, const char* password,
                        GeneralDocument*& document, GeneralError& error, const char* name)
{
    document = nullptr;
    error = GeneralError();
    if (reader_program(&error) == nullptr)
        return error.code;
    int file = memory_file(data, size, -1);
    if (file < 0) {
        error.code = GENERAL_NO_MEMORY;
        copy_text(error.reason, GENERAL_REASON_CAPACITY, "not enough memory");
        return error.code;
    }
    int opened = open_in_child(file, size, password, name, document, error);
    if (opened == GENERAL_OK)
        document->from_memory = true;
    return opened;
}

void general_close(GeneralDocument* document)
{
    if (document == nullptr)
        return;
    end_child(document->child, nullptr);
    heap_free(document->spans);
    document->~GeneralDocument();
    heap_free(document);
}

int general_page_count(const GeneralDocument& document)
{
    return document.page_count;
}

long general_warning_count(const GeneralDocument& document)
{
    return document.warnings;
}

int general_read_page(GeneralDocument& document, int page_index, GeneralPage& page,
                      GeneralError& error)
{
    page = GeneralPage();
    error = GeneralError();
    WireOut out;
    if (!document_request(document, out, WIRE_READ_PAGE, error))
        return error.code;
    wire_field(out, page_index);
    WireIn in;
    int code = GENERAL_INTERNAL;
    int status = document_exchange(document, out, in, code, error, 0);
    if (status == WIRE_NO_MEMORY && out.failed)
        return code;
    heap_free(document.spans);
    document.spans = nullptr;
    document.span_count = 0;
    document.span_next = 0;
    int spans = 0;
    if (status == WIRE_OK) {
        wire_page(in, page);
        wire_field(in, spans);
        // At most one a listed image, each of 24 bytes.
        if (in.status == WIRE_OK && (spans < 0 || spans > page.count))
            in.status = WIRE_MALFORMED;
    }
    if (in.status == WIRE_OK && spans > 0) {
        // A block that only saves requests: without it each span is asked.
        document.spans = static_cast<GeneralDocument::Span*>(heap_alloc_optional(
            sizeof(GeneralDocument::Span) * static_cast<std::size_t>(spans)));
        for (int i = 0; i < spans && in.status == WIRE_OK; ++i) {
            GeneralDocument::Span span = {false, 0, 0};
            wire_field(in, span.found);
            wire_field(in, span.offset);
            wire_field(in, span.length);
            if (document.spans != nullptr)
                document.spans[i] = span;
        }
        if (document.spans != nullptr)
            document.span_count = spans;
    }
    code = document_answered(document, in, in.status != WIRE_OK ? in.status : status, code,
                             error);
    if (code != GENERAL_OK) {
        general_free_page(page);
        document.span_count = 0;
    }
    document.span_images = page.images;
    return code;
}

int general_fetch_image(GeneralDocument& document, const GeneralPage& page, int image_index,
                        GeneralImageData& data, GeneralError& error)
{
    data = GeneralImageData();
    error = GeneralError();
    WireOut out;
    if (!document_request(document, out, WIRE_FETCH, error))
        return error.code;
    wire_page(out, const_cast<GeneralPage&>(page));
    wire_field(out, image_index);
    WireIn in;
    int code = GENERAL_INTERNAL;
    int status = document_exchange(document, out, in, code, error, GENERAL_MAX_PICTURE_BYTES);
    if (status == WIRE_NO_MEMORY && out.failed)
        return code;
    if (status == WIRE_OK)
        wire_image_data(in, data);
    code = document_answered(document, in, in.status != WIRE_OK ? in.status : status, code,
                             error);
    if (code != GENERAL_OK)
        general_free_image_data(data);
    return code;
}

namespace {
bool ask_span(GeneralDocument& document, WireOut& out, const GeneralPage& page, int image_index,
              bool& found, std::size_t& at, std::size_t& count);
}  // namespace

bool general_image_span(GeneralDocument& document, const GeneralPage& page, int image_index,
                        size_t& offset, size_t& length)
{
    offset = 0;
    length = 0;
    if (!document.from_memory)
        return false;
    bool found = false;
    std::size_t at = 0;
    std::size_t count = 0;
    if (page.images != nullptr && page.images == document.span_images &&
        document.span_next < document.span_count && image_index == document.span_next &&
        document.stop.code == GENERAL_OK) {
        const GeneralDocument::Span& span = document.spans[document.span_next++];
        found = span.found;
        at = span.offset;
        count = span.length;
    } else {
        GeneralError error;
        WireOut out;
        if (!document_request(document, out, WIRE_SPAN, error) ||
            !ask_span(document, out, page, image_index, found, at, count))
            return false;
    }
    // A span the document's bytes do not hold is none.
    if (!found || count == 0 || at > document.size || count > document.size - at)
        return false;
    offset = at;
    length = count;
    return true;
}

namespace {

// Asks the document's child for a span (the request `out` begun).
// Result: false when the answer fails.
bool ask_span(GeneralDocument& document, WireOut& out, const GeneralPage& page, int image_index,
              bool& found, std::size_t& at, std::size_t& count)
{
    GeneralError error;
    wire_page(out, const_cast<GeneralPage&>(page));
    wire_field(out, image_index);
    WireIn in;
    int code = GENERAL_OK;
    int status = document_exchange(document, out, in, code, error, 0);
    if (status == WIRE_NO_MEMORY && out.failed)
        return false;
    if (status == WIRE_OK) {
        wire_field(in, found);
        wire_field(in, at);
        wire_field(in, count);
    }
    code = document_answered(document, in, in.status != WIRE_OK ? in.status : status, code,
                             error);
    return code == GENERAL_OK;
}

}  // namespace

int general_convert_image(const GeneralImageData& data, GeneralPicture& picture,
                          GeneralError& error)
{
    picture = GeneralPicture();
    error = GeneralError();
    ReaderChild child;
    if (!take_child(child, error))
        return error.code;
    // What the samples may take: up to the size limit, and the stored bytes.
    unsigned long long need = BASE_ADDRESS_SPACE + 2ULL * data.size;
    if (data.facts.width > 0 && data.facts.height > 0) {
        double samples = static_cast<double>(data.facts.width) *
                         static_cast<double>(data.facts.height) * 6.0;
        need += samples < static_cast<double>(GENERAL_MAX_PICTURE_BYTES)
                    ? 3ULL * static_cast<unsigned long long>(samples)
                    : 3ULL * GENERAL_MAX_PICTURE_BYTES;
    }
    unsigned long long budget = memory_budget();
    set_limits(child, need > budget ? need : budget, BASE_CPU_SECONDS + (need >> 24));
    WireOut out;
    wire_begin(out, WIRE_CONVERT);
    wire_image_data(out, const_cast<GeneralImageData&>(data));
    if (out.failed) {
        give_back(child);
        error.code = GENERAL_NO_MEMORY;
        copy_text(error.reason, GENERAL_REASON_CAPACITY, "not enough memory");
        return GENERAL_NO_MEMORY;
    }
    WireIn in;
    int code = GENERAL_INTERNAL;
    int status = exchange(child, out, in, GENERAL_MAX_PICTURE_BYTES);
    if (status == WIRE_OK) {
        answer_head(in, code, error);
        wire_picture(in, picture);
        status = wire_end(in);
    }
    if (status == WIRE_OK) {
        give_back(child);
        // A partial picture is delivered with its code.
        if (code != GENERAL_OK && code != GENERAL_IMAGE_PARTIAL)
            general_free_picture(picture);
        return code;
    }
    general_free_picture(picture);
    if (status == WIRE_NO_MEMORY) {
        give_back(child);
        error.code = GENERAL_NO_MEMORY;
        copy_text(error.reason, GENERAL_REASON_CAPACITY, "not enough memory");
        return GENERAL_NO_MEMORY;
    }
    error = GeneralError();
    return stopped(child, status, error);
}

int general_read_outlines(GeneralDocument& document, GeneralOutlines& outlines,
                          GeneralError& error)
{
    outlines = GeneralOutlines();
    error = GeneralError();
    WireOut out;
    if (!document_request(document, out, WIRE_OUTLINES, error))
        return error.code;
    WireIn in;
    int code = GENERAL_INTERNAL;
    int status = document_exchange(document, out, in, code, error, 1 << 20);
    if (status == WIRE_NO_MEMORY && out.failed)
        return code;
    if (status == WIRE_OK)
        wire_outlines(in, outlines);
    code = document_answered(document, in, in.status != WIRE_OK ? in.status : status, code,
                             error);
    if (code != GENERAL_OK)
        general_free_outlines(outlines);
    return code;
}
