// POSIX side of the platform layer (see platform.h).
#include "platform/platform.h"
#include "platform/temporary_notes.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

int platform_open_read(const char* path)
{
    // O_NONBLOCK so that opening a FIFO cannot wait for a writer; anything
    // but a regular file is refused right after.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

long long platform_file_length(int handle)
{
    struct stat info;
    if (fstat(handle, &info) != 0)
        return -1;
    return static_cast<long long>(info.st_size);
}

long long platform_read(int handle, void* buffer, std::size_t count)
{
    unsigned char* at = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = read(handle, at + done, count - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return done == 0 ? -1 : static_cast<long long>(done);
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

void platform_close(int handle)
{
    close(handle);
}

bool platform_can_open_read(const char* path)
{
    int fd = platform_open_read(path);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

PathKind platform_path_kind(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return PATH_MISSING;
    if (S_ISREG(info.st_mode))
        return PATH_REGULAR;
    if (S_ISDIR(info.st_mode))
        return PATH_DIRECTORY;
    return PATH_OTHER;
}

int platform_list_folder(const char* path, FolderVisitor visit, void* context)
{
    DIR* folder = opendir(path);
    if (folder == nullptr)
        return -1;
    std::size_t length = std::strlen(path);
    while (struct dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // The entry is looked at through its full path, made for the call.
        std::size_t name_length = std::strlen(name);
        char* full = static_cast<char*>(std::malloc(length + name_length + 2));
        if (full == nullptr)
            continue;
        std::memcpy(full, path, length);
        full[length] = '/';
        std::memcpy(full + length + 1, name, name_length + 1);
        struct stat info;
        bool is_link = lstat(full, &info) == 0 && S_ISLNK(info.st_mode);
        PathKind kind = platform_path_kind(full);
        std::free(full);
        visit(context, name, kind, is_link);
    }
    closedir(folder);
    return 0;
}

int platform_real_path(const char* path, char* out, int capacity)
{
    char* real = realpath(path, nullptr);
    if (real == nullptr)
        return -1;
    std::size_t length = std::strlen(real);
    int result = -1;
    if (capacity > 0 && length < static_cast<std::size_t>(capacity)) {
        std::memcpy(out, real, length + 1);
        result = 0;
    }
    std::free(real);
    return result;
}

bool platform_name_exists(const char* path)
{
    struct stat info;
    return lstat(path, &info) == 0;
}

int platform_create_new(const char* path)
{
    // O_EXCL with O_CREAT also refuses a symbolic link at the name, dangling
    // or not, so nothing outside the folder is ever opened.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd < 0 ? -1 : fd;
}

bool platform_write_all(int handle, const void* data, std::size_t count)
{
    const unsigned char* at = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = write(handle, at + done, count - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (put == 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool platform_close_written(int handle)
{
    return close(handle) == 0;
}

int platform_replace_file(const char* from, const char* to)
{
    return rename(from, to) == 0 ? 0 : -1;
}

// ---- Temporary files in flight -------------------------------------------------
//
// Each note is free, claimed (its name is being created: the creating
// thread holds the interrupt signals blocked meanwhile) or armed (the file
// exists under the noted name). The signal handler, on whatever thread the
// signal reaches, first marks the process as ending, so that no new note
// is claimed, waits for a claimed note to be armed or freed, and removes
// the armed names: only calls a signal handler may make (unlink, nanosleep,
// sigaction, raise) and lock-free atomics.

namespace {

// Set once the handlers are installed; before, nothing is blocked.
std::atomic<bool> cleanup_installed{false};

const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Blocks the interrupt signals on the calling thread while a note is
// claimed, so that the handler never runs on the thread that must arm it.
struct SignalBlock {
    sigset_t saved;
    bool blocked;
    SignalBlock() : blocked(false)
    {
        if (!cleanup_installed.load())
            return;
        sigset_t set;
        sigemptyset(&set);
        for (int signal_number : CLEANUP_SIGNALS)
            sigaddset(&set, signal_number);
        blocked = pthread_sigmask(SIG_BLOCK, &set, &saved) == 0;
    }
    ~SignalBlock()
    {
        if (blocked)
            pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }
};

// An errno of a naming call as the naming calls answer it.
int naming_answer(int error)
{
    switch (error) {
    case EEXIST:
        return PLATFORM_NAME_TAKEN;
    case EINVAL:
    case ENAMETOOLONG:
    case EILSEQ:
    case ENOENT:
        return PLATFORM_NAME_REFUSED;
    default:
        return -1;
    }
}

// The clean-up's calls, each one a signal handler may make.
void unlink_noted(const char* path)
{
    unlink(path);
}

void pause_a_millisecond()
{
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
}

extern "C" void remove_temporaries_and_end(int signal_number)
{
    int saved_errno = errno;
    remove_noted_files(unlink_noted, pause_a_millisecond);
    // The signal's default action once the handler returns: the status a
    // shell shows is 128 plus its number.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);
    errno = saved_errno;
}

}  // namespace

bool platform_handle_file_id(int handle, PlatformFileId& id)
{
    struct stat info;
    if (fstat(handle, &info) != 0)
        return false;
    id.device = static_cast<unsigned long long>(info.st_dev);
    id.inode = static_cast<unsigned long long>(info.st_ino);
    return true;
}

bool platform_name_file_id(const char* path, PlatformFileId& id)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    id.device = static_cast<unsigned long long>(info.st_dev);
    id.inode = static_cast<unsigned long long>(info.st_ino);
    return true;
}

// A file without a name is named through its /proc/self/fd link (linkat
// with AT_EMPTY_PATH needs a privilege): 1 when the link can be used, 0
// when not, -1 until the first unnamed file tells.
static std::atomic<int> proc_links{-1};

int platform_create_unnamed(const char* folder)
{
#ifdef O_TMPFILE
    // The mode is the one platform_create_new gives, less the umask, as
    // for any new file.
    int fd = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    if (proc_links.load() < 0) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        proc_links.store(access(link, F_OK) == 0 ? 1 : 0);
    }
    if (proc_links.load() != 1) {
        close(fd);
        return -1;
    }
    return fd;
#else
    (void)folder;
    return -1;
#endif
}

int platform_link_unnamed(int handle, const char* path, bool temporary, int& note)
{
    note = -1;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
    if (!temporary)
        return linkat(AT_FDCWD, link, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0
                   ? 0
                   : naming_answer(errno);
    SignalBlock block;
    note = claim_note(path);
    if (note == -2) {
        note = -1;
        return -1;
    }
    bool linked = linkat(AT_FDCWD, link, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
    int error = errno;
    settle_note(note, linked);
    return linked ? 0 : naming_answer(error);
}

int platform_create_temporary(const char* path, int& note)
{
    SignalBlock block;
    note = claim_note(path);
    if (note == -2) {
        note = -1;
        return -1;
    }
    int fd = platform_create_new(path);
    int error = errno;
    settle_note(note, fd >= 0);
    errno = error;
    return fd;
}

int platform_rename_temporary(const char* from, const char* to, int& note)
{
    // An interrupt between the rename and the forgetting removes a name
    // that is gone already.
    if (rename(from, to) == 0) {
        forget_note(note);
        return 0;
    }
    int answer = naming_answer(errno);
    return answer == PLATFORM_NAME_REFUSED ? answer : -1;
}

void platform_remove_temporary(const char* path, int& note)
{
    unlink(path);
    forget_note(note);
}

void platform_install_interrupt_cleanup()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = remove_temporaries_and_end;
    sigemptyset(&action.sa_mask);
    for (int signal_number : CLEANUP_SIGNALS)
        sigaddset(&action.sa_mask, signal_number);
    for (int signal_number : CLEANUP_SIGNALS) {
        struct sigaction previous;
        if (sigaction(signal_number, nullptr, &previous) != 0)
            continue;
        // A signal the process was started to ignore (nohup, a background
        // job) stays ignored.
        if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
    cleanup_installed.store(true);
}

void platform_remove_file(const char* path)
{
    unlink(path);
}

int platform_remove_empty_directory(const char* path)
{
    return rmdir(path) == 0 ? 0 : -1;
}

char platform_path_separator()
{
    return '/';
}

bool platform_is_path_separator(char c)
{
    return c == '/';
}

bool platform_is_directory(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int platform_make_directory(const char* path)
{
    if (mkdir(path, 0777) == 0)
        return 0;
    return (errno == EEXIST && platform_is_directory(path)) ? 0 : -1;
}

void platform_advise_large_block(void* block, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    const std::uintptr_t huge = 2u << 20;
    std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(block) + huge - 1) & ~(huge - 1);
    std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

void platform_prepare_large_blocks()
{
#ifdef M_MMAP_THRESHOLD
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, 1);
#endif
}

// The number after `key` (a line start of /proc/meminfo, "MemAvailable:")
// in kibibytes, as bytes; -1 when the line is missing.
static long long meminfo_bytes(const char* key)
{
    FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr)
        return -1;
    long long found = -1;
    char line[256];
    std::size_t key_length = std::strlen(key);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, key, key_length) != 0)
            continue;
        char* end = nullptr;
        long long kib = std::strtoll(line + key_length, &end, 10);
        if (end != line + key_length && kib >= 0 && kib < (1LL << 50))
            found = kib * 1024;
        break;
    }
    std::fclose(file);
    return found;
}

// What the process maps now: its whole address space and its data (the
// writable private mappings RLIMIT_DATA counts), in bytes, from
// /proc/self/statm. Result: false when it cannot be read.
static bool mapped_now(long long& address_space, long long& data)
{
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr)
        return false;
    long long size = 0, resident = 0, shared = 0, text = 0, library = 0, data_pages = 0;
    int read = std::fscanf(file, "%lld %lld %lld %lld %lld %lld", &size, &resident, &shared,
                           &text, &library, &data_pages);
    std::fclose(file);
    long page = sysconf(_SC_PAGESIZE);
    if (read != 6 || page <= 0)
        return false;
    address_space = size * page;
    data = data_pages * page;
    return true;
}

// Lowers `available` (-1: unknown) to what the limit `resource` leaves
// above `used` bytes.
static void hold_to_limit(long long& available, int resource, long long used)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    long long cap = static_cast<long long>(limit.rlim_cur);
    long long left = cap > used ? cap - used : 0;
    if (available < 0 || left < available)
        available = left;
}

long long platform_memory_available()
{
    long long available = meminfo_bytes("MemAvailable:");
    if (available < 0) {
        struct sysinfo info;
        if (sysinfo(&info) == 0) {
            unsigned long long unit = info.mem_unit != 0 ? info.mem_unit : 1;
            available = static_cast<long long>(
                (static_cast<unsigned long long>(info.freeram) + info.bufferram) * unit);
        }
    }
    long long address_space = 0;
    long long data = 0;
    if (mapped_now(address_space, data)) {
        hold_to_limit(available, RLIMIT_AS, address_space);
        hold_to_limit(available, RLIMIT_DATA, data);
    }
    return available;
}

bool platform_stderr_is_terminal()
{
    return isatty(STDERR_FILENO) == 1;
}

int platform_write_console(std::FILE*, const char*, std::size_t, bool)
{
    return 0;
}

void platform_hold_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is `fd` itself, since those below it are
        // open by now; dup2 covers any other case.
        int held = open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty
// decides, as the C library's message catalogues do.
int platform_default_language_is_japanese()
{
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0')
            return std::strncmp(value, "ja", 2) == 0 ? 1 : 0;
    }
    return 0;
}

int platform_core_count()
{
    // The affinity mask tells what taskset or a container allows; the count
    // of online processors is the answer where it cannot be read.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 && online < 1000000 ? static_cast<int>(online) : 1;
}

void platform_failure_reason(char* out, int capacity)
{
    platform_error_text(platform_last_error(), out, capacity);
}

int platform_stderr_columns()
{
    struct winsize size;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

int platform_last_error()
{
    return errno;
}

void platform_error_text(int error, char* out, int capacity)
{
    if (capacity <= 0)
        return;
    out[0] = '\0';
    if (error == 0)
        return;
    char buffer[256];
    const char* text = strerror_r(error, buffer, sizeof buffer);
    std::snprintf(out, static_cast<std::size_t>(capacity), "%s", text);
}
