// The reader's children on a POSIX system (reader_children.h): each a
// process of vexlor-reader (see reader_process.h) spawned with its channel,
// one end of a stream socket pair, as descriptor 3; limited by prlimit
// before each request (its address space and CPU time); handed a document's
// bytes as a sealed memory file passed with SCM_RIGHTS; killed when it is
// ended and waited for later.
//
// Sanitizer builds (VEXLOR_READER_SANITIZED) set no address-space limit:
// the sanitizers reserve terabytes of shadow memory. A valgrind run of the
// program does not follow the children (--trace-children=no, its default):
// they run natively, under their limits, as in any run.
#include "general/reader_children.h"
#include "general/general_reader.h"
#include "general/general_wire.h"
#include "general/reader_process.h"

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

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

}  // namespace

// The environment's choice, else the first of the two places by the
// program that holds a file.
bool reader_find_program(char* path, int capacity, char* reason)
{
    const char* chosen = std::getenv("VEXLOR_GENERAL_MODULE");
    if (chosen != nullptr && chosen[0] != '\0') {
        reader_copy_text(path, capacity, chosen);
        return true;
    }
    char program[PATH_CAPACITY];
    if (platform_program_path(program, PATH_CAPACITY) != 0) {
        reader_copy_text(reason, GENERAL_REASON_CAPACITY,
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
        reader_copy_text(path, capacity, beside);
        return true;
    }
    if (join_relative(program, VEXLOR_GENERAL_MODULE_DIR, VEXLOR_GENERAL_MODULE_FILE,
                      installed) &&
        platform_path_kind(installed) == PATH_REGULAR) {
        reader_copy_text(path, capacity, installed);
        return true;
    }
    reader_put_reason(reason,
               "the general reader is not installed: there is no %s (nor %s beside the program)",
               installed, VEXLOR_GENERAL_MODULE_FILE);
    return false;
}

// Half the machine's memory, and at least 1 GiB.
unsigned long long reader_memory_budget()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    unsigned long long budget = pages > 0 && page_size > 0
                                    ? static_cast<unsigned long long>(pages) *
                                          static_cast<unsigned long long>(page_size) / 2
                                    : 0;
    return budget < (1ULL << 30) ? 1ULL << 30 : budget;
}

namespace {

// The CPU seconds `pid` used so far (0 when it cannot be told).
unsigned long long cpu_used(pid_t pid)
{
    clockid_t clock;
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return 0;
    return static_cast<unsigned long long>(used.tv_sec);
}


}  // namespace

// Neither's hard limit is lowered, so that the next request may have more;
// the child's filter keeps it from raising them itself. No address-space
// limit in sanitizer builds.
void reader_child_limit(ReaderChild& child, unsigned long long memory,
                        unsigned long long seconds)
{
    pid_t pid = static_cast<pid_t>(child.process);
#ifndef VEXLOR_READER_SANITIZED
    rlimit address = {memory, RLIM_INFINITY};
    prlimit(pid, RLIMIT_AS, &address, nullptr);
#else
    static_cast<void>(memory);
#endif
    child.cpu_limit = cpu_used(pid) + seconds;
    rlimit cpu = {child.cpu_limit, RLIM_INFINITY};
    prlimit(pid, RLIMIT_CPU, &cpu, nullptr);
}

void reader_child_watch(WireIn& in, const ReaderChild& child, int stall_seconds)
{
    in.watch_pid = static_cast<int>(child.process);
    if (stall_seconds > 0)
        in.stall_seconds = stall_seconds;
}

int reader_channel(const ReaderChild& child)
{
    return static_cast<int>(child.channel);
}

namespace {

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

}  // namespace

// A child that watched a snapshot stops watching it first, before it can
// be waited for (and its number given to another process).
void reader_child_end(ReaderChild& child, char* how)
{
    if (child.shared != nullptr)
        platform_unshare_snapshot(child.shared, child.process);
    child.shared = nullptr;
    if (child.channel >= 0)
        close(static_cast<int>(child.channel));
    child.channel = -1;
    pid_t pid = static_cast<pid_t>(child.process);
    child.process = -1;
    if (pid <= 0)
        return;
    if (how == nullptr) {
        kill_and_reap_later(pid);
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
        done = wait4(pid, &status, WNOHANG, &usage);
        if (done != 0 && !(done < 0 && errno == EINTR))
            break;
        timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        while ((done = wait4(pid, &status, 0, &usage)) < 0 && errno == EINTR) {
        }
        reader_put_reason(how, "%s", "it stopped answering");
        return;
    }
    unsigned long long seconds = static_cast<unsigned long long>(usage.ru_utime.tv_sec) +
                                 static_cast<unsigned long long>(usage.ru_stime.tv_sec);
    if (done < 0)
        reader_put_reason(how, "%s", "it cannot be waited for");
    else if (WIFEXITED(status) && WEXITSTATUS(status) == READER_EXIT_STACK)
        reader_put_reason(how, "%s", "stack overflow");
    else if (WIFEXITED(status) && WEXITSTATUS(status) == READER_EXIT_MEMORY)
        reader_put_reason(how, "%s", "memory limit");
    else if (WIFSIGNALED(status) &&
             (WTERMSIG(status) == SIGXCPU ||
              (WTERMSIG(status) == SIGKILL && seconds >= child.cpu_limit)))
        reader_put_reason(how, "%s", "time limit");
    else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
        reader_put_reason(how, "%s", "a forbidden system call");
    else if (WIFSIGNALED(status))
        reader_put_reason(how, "signal %d", WTERMSIG(status));
    else
        reader_put_reason(how, "exit code %d", WEXITSTATUS(status));
}

namespace {

// Starts a process of the reader's program at `path`, a child or (with
// `spawner`) the spawner, and waits for its hello. Result: true; false
// with `reason` filled (the process ended).
bool start_process(const char* path, bool spawner, ReaderChild& child, char* reason)
{
    child = ReaderChild();
    int pair[2];
    int words[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        reader_put_reason(reason, "the general reader cannot be started: %s", std::strerror(errno));
        return false;
    }
    if (pipe2(words, O_CLOEXEC) != 0) {
        reader_put_reason(reason, "the general reader cannot be started: %s", std::strerror(errno));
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
                         spawner ? const_cast<char*>(READER_SPAWNER_ARGUMENT) : nullptr, nullptr};
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, path, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    close(words[1]);
    if (spawned != 0) {
        reader_put_reason(reason, "the general reader cannot be started: %s (for %s)",
                   std::strerror(spawned), path);
        close(pair[0]);
        close(words[0]);
        return false;
    }
    child.process = pid;
    child.channel = pair[0];
    const int channel = pair[0];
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
        pollfd watched[2] = {{words_open ? words[0] : -1, POLLIN, 0}, {channel, POLLIN, 0}};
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
    int mark = 0;
    if (wire_receive(in, channel, 64, 0) == WIRE_OK && in.kind == WIRE_HELLO) {
        wire_field(in, version);
        wire_field(in, layout);
        if (spawner)
            wire_field(in, mark);
    }
    if (wire_end(in) == WIRE_OK && in.kind == WIRE_HELLO && (!spawner || mark == 1)) {
        if (version == WIRE_VERSION && layout == wire_layout())
            return true;
        reader_child_end(child, nullptr);
        reader_put_reason(reason, "%s belongs to another build of vexlor: its interface differs", path);
        return false;
    }
    // What the child said, on one line.
    char how[GENERAL_REASON_CAPACITY];
    reader_child_end(child, how);
    said[length] = '\0';
    for (std::size_t i = 0; i < length; ++i)
        if (said[i] == '\n' || said[i] == '\r')
            said[i] = ' ';
    while (length > 0 && said[length - 1] == ' ')
        said[--length] = '\0';
    if (length > 0)
        reader_put_reason(reason, "the general reader cannot be started: %s (for %s)", said, path);
    else
        reader_put_reason(reason, "%s is not the general reader: it ended (%s) before it answered",
                   path, how);
    return false;
}

// The spawner (see READER_SPAWNER_ARGUMENT): started at the first child
// for the program at one path with one set of test hooks, and again when
// either changes; after it could not be started or stopped answering, the
// children of that path and hooks are started as before, each loading the
// program (which also words why a program is not a reader, as before).
// Sanitizer builds start every child so: their runtimes' state does not
// survive a raw clone.
#ifndef VEXLOR_READER_SANITIZED
std::mutex spawner_lock;
ReaderChild spawner;                         // under spawner_lock
char spawner_path[PATH_CAPACITY] = {};       // under spawner_lock
char spawner_hooks[PATH_CAPACITY] = {};      // under spawner_lock
bool spawner_refused = false;                // under spawner_lock: for that path and hooks

// Reads `size` bytes into `out` from `fd` within `milliseconds`. Result:
// true when they all came.
bool read_within(int fd, void* out, std::size_t size, int milliseconds)
{
    std::size_t done = 0;
    while (done < size) {
        pollfd watched = {fd, POLLIN, 0};
        int ready = poll(&watched, 1, milliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t got = read(fd, static_cast<char*>(out) + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool send_descriptor(int channel, int fd);

// A child of the program at `path` copied by the spawner, its hello
// waited for. Result: true; false when the spawner could not give one
// (the caller starts the child itself).
bool spawned_child(const char* path, ReaderChild& child)
{
    const char* hooks = std::getenv(READER_HOOKS_VARIABLE);
    if (hooks == nullptr)
        hooks = "";
    int pair[2] = {-1, -1};
    long long answer = 0;
    {
        std::lock_guard<std::mutex> hold(spawner_lock);
        if (std::strcmp(spawner_path, path) != 0 || std::strcmp(spawner_hooks, hooks) != 0) {
            reader_child_end(spawner, nullptr);
            spawner_refused = false;
            reader_copy_text(spawner_path, PATH_CAPACITY, path);
            reader_copy_text(spawner_hooks, PATH_CAPACITY, hooks);
            // Names too long to be held are not told apart: no spawner.
            if (std::strcmp(spawner_path, path) != 0 || std::strcmp(spawner_hooks, hooks) != 0)
                spawner_refused = true;
        }
        if (spawner_refused)
            return false;
        char reason[GENERAL_REASON_CAPACITY];
        if (spawner.process < 0 && !start_process(path, true, spawner, reason)) {
            spawner_refused = true;
            return false;
        }
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return false;
        bool answered = send_descriptor(static_cast<int>(spawner.channel), pair[1]) &&
                        read_within(static_cast<int>(spawner.channel), &answer, sizeof answer,
                                    5000);
        close(pair[1]);
        if (!answered) {
            reader_child_end(spawner, nullptr);
            spawner_refused = true;
        }
        if (!answered || answer <= 0 || answer > INT32_MAX) {
            close(pair[0]);
            return false;
        }
    }
    child = ReaderChild();
    child.process = answer;
    child.channel = pair[0];
    WireIn in;
    reader_child_watch(in, child, 0);
    int version = 0;
    long long layout = 0;
    if (wire_receive(in, pair[0], 64, 0) == WIRE_OK && in.kind == WIRE_HELLO) {
        wire_field(in, version);
        wire_field(in, layout);
    }
    if (wire_end(in) == WIRE_OK && in.kind == WIRE_HELLO && version == WIRE_VERSION &&
        layout == wire_layout())
        return true;
    reader_child_end(child, nullptr);
    return false;
}
#else
bool spawned_child(const char*, ReaderChild&)
{
    return false;
}
#endif

}  // namespace

// A child from the spawner, else one started here.
bool reader_child_start(const char* path, ReaderChild& child, char* reason)
{
    if (spawned_child(path, child))
        return true;
    return start_process(path, false, child, reason);
}

namespace {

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

// The descriptor `fd` in a message of one byte.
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

int reader_bytes_from_file(const char* path, ReaderBytes& bytes, char* reason)
{
    bytes = ReaderBytes();
    int from = open(path, O_RDONLY | O_CLOEXEC);
    struct stat facts {};
    if (from < 0 || fstat(from, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        if (from >= 0)
            close(from);
        reader_copy_text(reason, GENERAL_REASON_CAPACITY, "the file cannot be opened");
        return GENERAL_FILE_UNREADABLE;
    }
    std::size_t size = static_cast<std::size_t>(facts.st_size);
    int file = memory_file(nullptr, size, from);
    close(from);
    if (file < 0) {
        reader_copy_text(reason, GENERAL_REASON_CAPACITY, "the file cannot be read");
        return GENERAL_FILE_UNREADABLE;
    }
    bytes.handle = file;
    bytes.size = size;
    return GENERAL_OK;
}

int reader_bytes_from_memory(const unsigned char* data, std::size_t size, ReaderBytes& bytes,
                             char* reason)
{
    bytes = ReaderBytes();
    // A snapshot's pages are handed over as they are, when it comes to it.
    if (size > 0 && platform_snapshot_reads_file(data, size)) {
        bytes.snapshot = data;
        bytes.size = size;
        return GENERAL_OK;
    }
    int file = memory_file(data, size, -1);
    if (file < 0) {
        reader_copy_text(reason, GENERAL_REASON_CAPACITY, "not enough memory");
        return GENERAL_NO_MEMORY;
    }
    bytes.handle = file;
    bytes.size = size;
    return GENERAL_OK;
}

// The child is listed as the snapshot's watcher before it gets the file's
// handle; once listed it stays so until it ends (reader_child_end), even
// when a copy went to it instead, so that a child killed meanwhile is told
// apart.
bool reader_send_bytes(ReaderChild& child, ReaderBytes& bytes)
{
    if (bytes.snapshot != nullptr && bytes.handle < 0) {
        bytes.handle = platform_share_snapshot(bytes.snapshot, bytes.size, child.process);
        child.shared = bytes.snapshot;
        if (bytes.handle < 0)
            bytes.handle = memory_file(bytes.snapshot, bytes.size, -1);
    }
    bool sent = bytes.handle >= 0 &&
                send_descriptor(static_cast<int>(child.channel), static_cast<int>(bytes.handle));
    reader_bytes_close(bytes);
    return sent;
}

bool reader_child_lost_bytes(const ReaderChild& child)
{
    return child.shared != nullptr &&
           platform_snapshot_watcher_killed(child.shared, child.process);
}

void reader_bytes_close(ReaderBytes& bytes)
{
    if (bytes.handle >= 0)
        close(static_cast<int>(bytes.handle));
    bytes.handle = -1;
    bytes.snapshot = nullptr;
}
