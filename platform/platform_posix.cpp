// POSIX side of the platform layer (see platform.h).
#include "platform/platform.h"
#include "platform/platform_test_hooks.h"
#include "platform/temporary_notes.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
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

// ---- Snapshots of large input files ----------------------------------------------
//
// Each snapshot in flight has an entry of a fixed table, so that the
// handler of the lease-break signal can find it without taking a lock or
// obtaining memory. An entry moves through these states:
//   FREE       unused;
//   ARMING     claimed by platform_map_snapshot, being set up (the handler
//              leaves it alone; platform_map_snapshot looks at the lease
//              itself once the entry is MAPPED);
//   MAPPED     the lease is held and the bytes are the file's own pages;
//   COPYING    a handler (or platform_map_snapshot) is making the copy;
//   COPIED     the bytes are a private copy and the lease is let go;
//   HELD       the copy failed: the lease is kept until the snapshot goes,
//              so the other program waits (at most the kernel's
//              lease-break time, /proc/sys/fs/lease-break-time);
//   RELEASING  platform_unmap_snapshot is taking it down.
// An entry also lists its watchers (platform_share_snapshot): processes
// that map the file's pages themselves. Whoever makes the copy on a break
// kills each (its place then holds minus its number) and waits for it to
// have ended before the lease goes; a watcher's place is emptied only by
// platform_unshare_snapshot, which waits while the entry is COPYING, so a
// watcher killed is always one that was not yet waited for.
// Only the thread that moved an entry out of FREE, MAPPED, COPIED or HELD
// touches its fields until it moves it on, so compare-and-swap on the state
// is the only synchronisation; the handler uses only system calls a signal
// handler may make (fcntl, pread, mremap) and lock-free atomics.

namespace {

const int SNAPSHOT_SLOTS = 16;
// Watchers an entry keeps (a document's reader child each).
const int SNAPSHOT_WATCHERS = 4;

enum SnapshotState {
    SNAPSHOT_FREE = 0,
    SNAPSHOT_ARMING = 1,
    SNAPSHOT_MAPPED = 2,
    SNAPSHOT_COPYING = 3,
    SNAPSHOT_COPIED = 4,
    SNAPSHOT_HELD = 5,
    SNAPSHOT_RELEASING = 6,
};

struct SnapshotSlot {
    std::atomic<int> state;
    int fd;                  // our own handle of the file, holding the lease
    unsigned char* data;     // the mapping, then the copy, at the same address
    unsigned char* reserve;  // the memory set aside for the copy (null once used)
    std::size_t size;        // the file's length
    std::size_t length;      // of both mappings: `size` rounded up to pages
    // `data` while the entry is MAPPED, COPYING, COPIED or HELD (null
    // otherwise), for platform_share_snapshot to find the entry by.
    std::atomic<const unsigned char*> begins;
    // Process numbers: 0 none, above 0 a watcher, below 0 one killed.
    std::atomic<int> watchers[SNAPSHOT_WATCHERS];
};

SnapshotSlot snapshot_slots[SNAPSHOT_SLOTS];

// The file systems whose leases stop every writer: local ones, where each
// open for writing and each truncation goes through this kernel. On a
// network or user-space file system (NFS, SMB, FUSE) another machine or
// the server changes the file without breaking the lease, and the files
// under an overlay can be written past it, so those are read as before.
bool keeps_leases(const struct statfs& fs)
{
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:       // ext2, ext3, ext4
    case 0x58465342UL:   // xfs
    case 0x9123683EUL:   // btrfs
    case 0xF2F52010UL:   // f2fs
    case 0x01021994UL:   // tmpfs
        return true;
    default:
        return false;
    }
}

// Makes the copy of the snapshot of `slot`, whose state this thread moved
// to COPYING: reads the whole file into the reserved memory (the file
// cannot have changed: whoever breaks the lease waits in the kernel until
// we let it go), then moves that memory over the mapping's address in one
// step (mremap with MREMAP_FIXED replaces the pages under the mapping
// while every other thread's faults wait), so every pointer into the
// document stays valid and every reader sees the same bytes before and
// after; lets the lease go only then. A short read or a failed move keeps
// the lease (HELD), so the file still cannot change under the mapping
// until the kernel's lease-break time has passed.
// Kills each watcher of `slot` (marked killed first) and waits for it to
// have ended, leaving it to be waited for by its owner (WNOWAIT): its
// mapping shows the file's pages, which the program that broke the lease
// is about to change. Only system calls a signal handler may make.
void end_watchers(SnapshotSlot& slot)
{
    for (std::atomic<int>& place : slot.watchers) {
        int pid = place.load();
        if (pid <= 0 || !place.compare_exchange_strong(pid, -pid))
            continue;
        kill(pid, SIGKILL);
        siginfo_t info;
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
    }
}

void copy_snapshot(SnapshotSlot& slot)
{
    std::size_t done = 0;
    while (done < slot.size) {
        ssize_t got = pread(slot.fd, slot.reserve + done, slot.size - done,
                            static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    if (done != slot.size) {
        end_watchers(slot);
        slot.state.store(SNAPSHOT_HELD);
        return;
    }
    void* moved = mremap(slot.reserve, slot.length, slot.length, MREMAP_MAYMOVE | MREMAP_FIXED,
                         slot.data);
    if (moved == MAP_FAILED) {
        end_watchers(slot);
        slot.state.store(SNAPSHOT_HELD);
        return;
    }
    slot.reserve = nullptr;
    end_watchers(slot);
    fcntl(slot.fd, F_SETLEASE, F_UNLCK);
    slot.state.store(SNAPSHOT_COPIED);
}

// Copies the snapshot of entry `index` when its lease is being broken
// (F_GETLEASE then tells F_UNLCK, the type it is to become) and no one else
// is at it. The state is taken only after the look, so a signal is never
// lost to a look that found nothing; a look at a handle that was closed
// and given to another file meanwhile is harmless, since the entry is then
// no longer MAPPED under the same snapshot, or the copy is merely early.
void copy_if_broken(int index)
{
    SnapshotSlot& slot = snapshot_slots[index];
    if (slot.state.load() != SNAPSHOT_MAPPED)
        return;
    if (fcntl(slot.fd, F_GETLEASE) == F_RDLCK)
        return;
    int expected = SNAPSHOT_MAPPED;
    if (!slot.state.compare_exchange_strong(expected, SNAPSHOT_COPYING))
        return;
    copy_snapshot(slot);
}

// The handler of the lease-break signal. It looks at every entry rather
// than only the one of si_fd: signals of the same number that arrive
// together are merged into one, and the kernel sends a plain SIGIO without
// si_fd when its queue is full.
extern "C" void snapshot_lease_broken(int, siginfo_t*, void*)
{
    int saved_errno = errno;
    for (int index = 0; index < SNAPSHOT_SLOTS; ++index)
        copy_if_broken(index);
    errno = saved_errno;
}

// Installs the handler for SIGIO (the signal every snapshot's handle is
// given with F_SETSIG) once. Result: false when the process has a handler
// of its own for SIGIO, which is left in place (no snapshots then).
bool install_lease_handler()
{
    struct sigaction previous;
    if (sigaction(SIGIO, nullptr, &previous) != 0)
        return false;
    bool own = (previous.sa_flags & SA_SIGINFO) != 0
                   ? previous.sa_sigaction != nullptr
                   : previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
    if (own)
        return false;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = snapshot_lease_broken;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGIO, &action, nullptr) == 0;
}

// Claims a FREE entry (ARMING). Result: its index, or -1 when all are taken.
int claim_snapshot_slot()
{
    for (int index = 0; index < SNAPSHOT_SLOTS; ++index) {
        int expected = SNAPSHOT_FREE;
        if (snapshot_slots[index].state.compare_exchange_strong(expected, SNAPSHOT_ARMING))
            return index;
    }
    return -1;
}

}  // namespace

int platform_map_snapshot(int handle, std::size_t size, MappedSnapshot& snapshot)
{
    snapshot = MappedSnapshot{nullptr, 0, -1};
    struct statfs fs;
    if (size == 0 || fstatfs(handle, &fs) != 0 || !keeps_leases(fs))
        return -1;
    // A snapshot takes twice the file's size of address space (the mapping
    // and the memory set aside for the copy) where a read takes it once;
    // under a limit on the address space the file is read, so that what a
    // run may still obtain stays what it was.
    rlimit address_limit{};
    if (getrlimit(RLIMIT_AS, &address_limit) != 0 || address_limit.rlim_cur != RLIM_INFINITY)
        return -1;
    // The handler is in place before any lease is taken.
    static const bool handler_installed = install_lease_handler();
    if (!handler_installed)
        return -1;
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || size > PTRDIFF_MAX - static_cast<std::size_t>(page))
        return -1;
    std::size_t length = (size + static_cast<std::size_t>(page) - 1) &
                         ~(static_cast<std::size_t>(page) - 1);
    int index = claim_snapshot_slot();
    if (index < 0)
        return -1;
    SnapshotSlot& slot = snapshot_slots[index];
    // Our own handle on the same open file, where the lease lives: the
    // caller closes its own.
    int fd = fcntl(handle, F_DUPFD_CLOEXEC, 0);
    // The copy's memory is set aside now, readable and writable, so that
    // the handler never needs address space, commit charge or a change of
    // protection that a limit could refuse: a refusal shows here, where
    // the caller can still read the file instead. Its pages are not
    // touched until a copy is made, so they cost nothing before.
    void* reserve = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
    void* data = MAP_FAILED;
    bool leased = false;
    bool ready = fd >= 0 && reserve != MAP_FAILED;
    // The lease: refused with EAGAIN while anyone holds the file open for
    // writing, EACCES when it is someone else's and we lack CAP_LEASE,
    // EINVAL where the file system has none. Its break is signalled to this
    // process with SIGIO (and si_fd) once F_SETSIG and F_SETOWN are set.
    ready = ready && fcntl(fd, F_SETSIG, SIGIO) == 0 && fcntl(fd, F_SETOWN, getpid()) == 0;
    leased = ready && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    // With the lease held the size can no longer change: it must still be
    // the one the caller read.
    struct stat info;
    ready = leased && fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) == size &&
            info.st_size >= 0;
    if (ready) {
        data = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        ready = data != MAP_FAILED;
    }
    if (!ready) {
        if (data != MAP_FAILED)
            munmap(data, length);
        if (leased)
            fcntl(fd, F_SETLEASE, F_UNLCK);
        if (reserve != MAP_FAILED)
            munmap(reserve, length);
        if (fd >= 0)
            close(fd);
        slot.state.store(SNAPSHOT_FREE);
        return -1;
    }
    platform_advise_large_block(reserve, length);
    slot.fd = fd;
    slot.data = static_cast<unsigned char*>(data);
    slot.reserve = static_cast<unsigned char*>(reserve);
    slot.size = size;
    slot.length = length;
    slot.begins.store(slot.data);
    slot.state.store(SNAPSHOT_MAPPED);
    // A break signalled while the entry was ARMING found nothing to do.
    copy_if_broken(index);
    snapshot = MappedSnapshot{slot.data, size, index};
    return 0;
}

void platform_unmap_snapshot(MappedSnapshot& snapshot)
{
    if (snapshot.slot < 0 || snapshot.slot >= SNAPSHOT_SLOTS) {
        snapshot = MappedSnapshot{nullptr, 0, -1};
        return;
    }
    SnapshotSlot& slot = snapshot_slots[snapshot.slot];
    // A copy in progress on another thread's handler is waited for.
    int state = SNAPSHOT_FREE;
    for (;;) {
        state = slot.state.load();
        if (state == SNAPSHOT_COPYING) {
            struct timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
            continue;
        }
        if (slot.state.compare_exchange_strong(state, SNAPSHOT_RELEASING))
            break;
    }
    // The lease goes now, not when the last reference to the open file
    // (the mapping's) goes, so a waiting program goes on at once.
    slot.begins.store(nullptr);
    if (state != SNAPSHOT_COPIED)
        fcntl(slot.fd, F_SETLEASE, F_UNLCK);
    close(slot.fd);
    munmap(slot.data, slot.length);
    if (slot.reserve != nullptr)
        munmap(slot.reserve, slot.length);
    slot.fd = -1;
    slot.data = nullptr;
    slot.reserve = nullptr;
    slot.state.store(SNAPSHOT_FREE);
    snapshot = MappedSnapshot{nullptr, 0, -1};
}

namespace {

// The entry whose snapshot begins at `data`, or null. An entry taken down
// and set up again meanwhile cannot begin there: the caller's snapshot
// still holds that address.
SnapshotSlot* slot_at(const unsigned char* data)
{
    if (data == nullptr)
        return nullptr;
    for (SnapshotSlot& slot : snapshot_slots)
        if (slot.begins.load() == data)
            return &slot;
    return nullptr;
}

// The watcher's place of `pid` in `slot` (killed or not), or null; a copy
// in progress is waited for first.
std::atomic<int>* watcher_place(SnapshotSlot& slot, int pid)
{
    for (std::atomic<int>& place : slot.watchers) {
        int held = place.load();
        if (held == pid)
            return &place;
        if (held == -pid) {
            while (slot.state.load() == SNAPSHOT_COPYING) {
                struct timespec pause = {0, 1000000};
                nanosleep(&pause, nullptr);
            }
            return &place;
        }
    }
    return nullptr;
}

}  // namespace

bool platform_snapshot_reads_file(const unsigned char* data, std::size_t size)
{
    SnapshotSlot* slot = slot_at(data);
    return slot != nullptr && slot->size == size && slot->state.load() == SNAPSHOT_MAPPED;
}

// The watcher is listed before the state is looked at, and the copy looks
// at the list only after it took the state from MAPPED: either this sees
// the entry no longer MAPPED, or the copy sees the watcher.
int platform_share_snapshot(const unsigned char* data, std::size_t size, long long watcher)
{
    SnapshotSlot* slot = slot_at(data);
    int pid = static_cast<int>(watcher);
    if (slot == nullptr || pid <= 0 || pid != watcher || slot->size != size ||
        slot->state.load() != SNAPSHOT_MAPPED)
        return -1;
    std::atomic<int>* place = nullptr;
    for (std::atomic<int>& candidate : slot->watchers) {
        int empty = 0;
        if (candidate.compare_exchange_strong(empty, pid)) {
            place = &candidate;
            break;
        }
    }
    if (place == nullptr)
        return -1;
    int handle = fcntl(slot->fd, F_DUPFD_CLOEXEC, 0);
    if (slot->state.load() != SNAPSHOT_MAPPED || handle < 0) {
        // Not seen by a copy: not a watcher after all. Seen (and killed):
        // the handle goes to a process that ended, and its owner learns why.
        int listed = pid;
        if (place->compare_exchange_strong(listed, 0)) {
            if (handle >= 0)
                close(handle);
            return -1;
        }
    }
    return handle;
}

bool platform_unshare_snapshot(const unsigned char* data, long long watcher)
{
    SnapshotSlot* slot = slot_at(data);
    int pid = static_cast<int>(watcher);
    if (slot == nullptr || pid <= 0)
        return false;
    std::atomic<int>* place = watcher_place(*slot, pid);
    if (place == nullptr)
        return false;
    bool killed = place->load() < 0;
    place->store(0);
    return killed;
}

bool platform_snapshot_watcher_killed(const unsigned char* data, long long watcher)
{
    SnapshotSlot* slot = slot_at(data);
    int pid = static_cast<int>(watcher);
    if (slot == nullptr || pid <= 0)
        return false;
    std::atomic<int>* place = watcher_place(*slot, pid);
    return place != nullptr && place->load() < 0;
}

int platform_snapshot_state(const MappedSnapshot& snapshot)
{
    if (snapshot.slot < 0 || snapshot.slot >= SNAPSHOT_SLOTS)
        return 0;
    switch (snapshot_slots[snapshot.slot].state.load()) {
    case SNAPSHOT_COPIED: return 2;
    case SNAPSHOT_HELD: return 3;
    default: return 1;
    }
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
    // A name a file system will not give (a FUSE mount that takes no such
    // name, a folder that does not let this name be replaced) is refused as
    // well, so that a bookmark title falls back to the numbered name.
    case EPERM:
    case EACCES:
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

namespace {

// Copies `text` (null: nothing) into `out`, cut to fit.
void copy_reason(const char* text, char* out, int capacity)
{
    if (capacity <= 0)
        return;
    std::snprintf(out, static_cast<std::size_t>(capacity), "%s", text != nullptr ? text : "");
}

}  // namespace

int platform_load_module(const char* path, PlatformModule& module, char* reason, int capacity)
{
    module.handle = nullptr;
    copy_reason(nullptr, reason, capacity);
    // RTLD_NOW: a symbol the module or a library of it lacks fails the load
    // with its name instead of ending the process at its first call.
    // RTLD_LOCAL: the module's libraries stay out of the program's lookups.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        copy_reason(why != nullptr ? why : "the module cannot be loaded", reason, capacity);
        return -1;
    }
    module.handle = handle;
    return 0;
}

PlatformProcedure platform_module_symbol(const PlatformModule& module, const char* name,
                                         char* reason, int capacity)
{
    copy_reason(nullptr, reason, capacity);
    if (module.handle == nullptr) {
        copy_reason("no module is loaded", reason, capacity);
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(module.handle, name);
    if (symbol == nullptr) {
        const char* why = dlerror();
        copy_reason(why != nullptr ? why : "the module exports no such function", reason,
                    capacity);
        return nullptr;
    }
    // POSIX guarantees that a function's address survives the trip through
    // void*; the copy avoids a cast between object and function pointers.
    PlatformProcedure procedure = nullptr;
    static_assert(sizeof procedure == sizeof symbol, "function and object pointers differ");
    std::memcpy(&procedure, &symbol, sizeof procedure);
    return procedure;
}

int platform_program_path(char* out, int capacity)
{
    return platform_real_path("/proc/self/exe", out, capacity);
}

int platform_naming_answer(int error)
{
    return naming_answer(error);
}
