// POSIX side of the platform layer (see platform.h).
#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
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

void platform_prepare_utf8_console()
{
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
