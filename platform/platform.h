// What differs between Windows and Linux, behind one small interface.
//
// platform_windows.cpp implements it with the Windows C runtime and the
// wide (UTF-16) calls of Win32, converting the narrow UTF-8 paths of the
// core at each call (see text_conversion.h); platform_posix.cpp with POSIX. Nothing else in the core includes a system
// header that exists on only one of the two.
#ifndef VEXLOR_PLATFORM_PLATFORM_H
#define VEXLOR_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdio>

// --- Reading a whole input file -------------------------------------------

// Opens an existing regular file read-only in binary mode. Never blocks (a
// FIFO or device is refused rather than waited on) and refuses directories.
// Result: a handle of 0 or more, or -1 when the file cannot be opened.
int platform_open_read(const char* path);

// Length in bytes of the file behind `handle`, or -1 when it cannot be told.
long long platform_file_length(int handle);

// Reads up to `count` bytes into `buffer`, going on after short reads until
// `count` bytes have arrived, the file ends or an error occurs.
// Result: the number of bytes read (0 to count), or -1 on an error before any
// byte arrived.
long long platform_read(int handle, void* buffer, std::size_t count);

void platform_close(int handle);

// --- A large input file as a snapshot (Linux) ------------------------------
//
// A large input is read through a read-only mapping instead of into a heap
// block: the kernel hands over the pages it caches instead of clearing new
// ones and copying into them. A mapping alone would show another program's
// changes to the file and fault (SIGBUS) once the file is cut shorter, so
// the snapshot holds a read lease on the file: before anyone may open it
// for writing or truncate it, the kernel stops that program and signals us,
// and the signal handler copies the still unchanged file into memory that
// was set aside at the start and puts the copy in the mapping's place, at
// the same address, before it lets the lease go. Whatever happens to the
// file afterwards, the bytes stay the ones it had when it was opened, as
// with a read.

// One snapshot: its bytes [data, data + size) and the entry of the table
// of snapshots in flight that owns them (-1: none; the record is empty).
// Made only by platform_map_snapshot, given back by platform_unmap_snapshot.
struct MappedSnapshot {
    unsigned char* data;
    std::size_t size;
    int slot;
};

// Files shorter than this are read into a heap block: setting up a snapshot
// costs a few system calls and two mappings, which only pays when clearing
// and copying the pages of a read costs more.
const std::size_t PLATFORM_SNAPSHOT_THRESHOLD = std::size_t(4) << 20;

// Makes a snapshot of the regular file behind `handle` (opened by
// platform_open_read, still owned by the caller, who may close it at once),
// `size` bytes long as platform_file_length told. Result: 0 with `snapshot`
// filled; -1 when no snapshot can be made (Windows always; a file system
// without leases or not known to keep them for every writer, a file someone
// holds open for writing, a file of someone else's, a size that changed, a
// limit on the address space (RLIMIT_AS), no address space left): `snapshot` is empty then and the caller reads the
// file instead.
int platform_map_snapshot(int handle, std::size_t size, MappedSnapshot& snapshot);

// Gives a snapshot back (lets the lease go, closes its handle, removes its
// mappings) and leaves it empty; an empty one is accepted and ignored. Must
// not race with reads of its bytes.
void platform_unmap_snapshot(MappedSnapshot& snapshot);

// True while a snapshot of `size` bytes begins at `data` and reads the
// file's own pages (it is not a copy yet): platform_share_snapshot may
// share it.
bool platform_snapshot_reads_file(const unsigned char* data, std::size_t size);

// Shares the snapshot whose bytes begin at `data` (`size` bytes) with the
// process `watcher` (a child of this one): a new read-only handle of the
// snapshot's file (close-on-exec), for that process to map the file's
// pages instead of a copy of them, given while the snapshot still reads
// the file's pages (not yet a copy). Before the lease goes on a break,
// the handler kills every watcher of the snapshot (SIGKILL) and waits for
// it to have ended, so that no byte of the changed file reaches it; the
// caller learns it from platform_unshare_snapshot and carries on from the
// snapshot's bytes, unchanged. Result: the handle, or -1 (no snapshot
// begins at `data`, it is a copy already, it has as many watchers as it
// can keep, no handle left): the caller hands over a copy instead.
int platform_share_snapshot(const unsigned char* data, std::size_t size, long long watcher);

// Ends the sharing of platform_share_snapshot with `watcher`, which must
// come before the watcher is waited for (its process number may be given
// to another process afterwards); a handler at work on the snapshot is
// waited for. Result: true when the watcher was killed because the file
// was being changed; false when it was not, or `data` shares nothing
// with it.
bool platform_unshare_snapshot(const unsigned char* data, long long watcher);

// True when `watcher` was killed by a break of the lease of the snapshot
// at `data` (shared with it by platform_share_snapshot and not unshared
// yet); a handler at work on the snapshot is waited for.
bool platform_snapshot_watcher_killed(const unsigned char* data, long long watcher);

// Test support: 1 while the snapshot reads the file's pages through the
// mapping, 2 once it has become a private copy, 3 when the copy failed and
// the lease is kept until the snapshot goes; 0 for an empty one.
int platform_snapshot_state(const MappedSnapshot& snapshot);

// True when `path` names a file that platform_open_read would open.
bool platform_can_open_read(const char* path);

// What a path names, without opening it (so a FIFO is never waited on).
enum PathKind {
    PATH_MISSING = 0,     // nothing of that name (or it cannot be looked at)
    PATH_REGULAR = 1,     // a regular file (through a symbolic link too)
    PATH_DIRECTORY = 2,   // a directory
    PATH_OTHER = 3,       // a FIFO, a device, a socket
};
PathKind platform_path_kind(const char* path);

// --- Folders -----------------------------------------------------------------

// One entry of a folder: its name, what it is (looked at through a
// symbolic link; PATH_MISSING for a dangling one) and whether it is a link
// (on Windows: a reparse point).
typedef void (*FolderVisitor)(void* context, const char* name, PathKind kind, bool is_link);

// Calls `visit` for every entry of the folder `path` but "." and "..", in no
// particular order. Result: 0, or -1 when the folder cannot be read.
int platform_list_folder(const char* path, FolderVisitor visit, void* context);

// Writes the absolute form of `path`, with every symbolic link resolved,
// into `out` (`capacity` bytes). Result: 0, or -1 when it cannot be told or
// does not fit.
int platform_real_path(const char* path, char* out, int capacity);

// --- Writing output files ----------------------------------------------------

// Longest path this system takes, and the longest name of one folder
// entry, as narrow_measure counts them (text_conversion.h). Windows: 259
// for the whole path, with no limit of its own for the last part; Linux:
// 4095 and 255 bytes. PLATFORM_MAX_PATH_BYTES is the most bytes a path
// within the limit takes in the narrow form (Windows: UTF-8 takes at most
// three bytes for each unit the measure counts), for buffers.
#ifdef _WIN32
const int PLATFORM_MAX_PATH_LENGTH = 259;
const int PLATFORM_MAX_ENTRY_LENGTH = 259;
const int PLATFORM_MAX_PATH_BYTES = 3 * PLATFORM_MAX_PATH_LENGTH;
#else
const int PLATFORM_MAX_PATH_LENGTH = 4095;
const int PLATFORM_MAX_ENTRY_LENGTH = 255;
const int PLATFORM_MAX_PATH_BYTES = PLATFORM_MAX_PATH_LENGTH;
#endif

// True when something of the name `path` exists: a file, a folder, or a
// symbolic link (dangling or not: the link itself is looked at).
bool platform_name_exists(const char* path);

// Creates the file `path` for writing, only if nothing of that name exists
// (never following a symbolic link, never emptying a file).
// Result: a handle of 0 or more, or -1 when it cannot be created.
int platform_create_new(const char* path);

// Writes all `count` bytes at `data` to `handle`, going on after short
// writes. Result: true when every byte was written.
bool platform_write_all(int handle, const void* data, std::size_t count);

// Closes a handle of platform_create_new. Result: true when the close
// succeeded (a delayed write error shows here).
bool platform_close_written(int handle);

// Gives the file `from` the name `to` in one step, replacing a file (or a
// symbolic link, which is not followed) of that name. Both lie in the same
// folder. Result: 0, or -1 when it failed (`from` is left as it was).
int platform_replace_file(const char* from, const char* to);

// Removes the file `path` (a symbolic link itself, never its target).
void platform_remove_file(const char* path);

// Removes the directory `path` if it is empty. Result: 0 when removed.
int platform_remove_empty_directory(const char* path);

// --- Temporary files of a run ------------------------------------------------
//
// A page's file is written whole under no name (Linux: O_TMPFILE) or under a
// temporary name, and takes its final name only then. The temporary names in
// flight are noted in a fixed table of PLATFORM_TEMPORARY_NOTES entries, so
// that an interrupted run removes them (platform_install_interrupt_cleanup).

// Answers of the naming calls below besides 0 and -1.
const int PLATFORM_NAME_TAKEN = -2;    // something of that name exists
const int PLATFORM_NAME_REFUSED = -3;  // the file system refuses the name
                                       // itself: invalid characters, too
                                       // long, an encoding it does not take,
                                       // a missing folder part, no right to
                                       // give or replace that name

// Temporary names that can be noted at one time; a name that finds no free
// note is written all the same, only not removed by an interrupt.
const int PLATFORM_TEMPORARY_NOTES = 16;

// Which file a name or handle stands for: the device and inode on Linux.
struct PlatformFileId {
    unsigned long long device;
    unsigned long long inode;
};

// Fills `id` for the file behind `handle`, or behind `path` (following
// symbolic links). Result: true when told; always false on Windows, whose
// names are compared by letter case instead.
bool platform_handle_file_id(int handle, PlatformFileId& id);
bool platform_name_file_id(const char* path, PlatformFileId& id);

// Creates a new file without a name in the folder `folder` (zero-terminated,
// "." for the current one), for writing, with the permissions a new file of
// platform_create_new gets. Result: a handle, or -1 when the system or the
// file system has no such files (Windows always), or the folder cannot take
// one; the caller then writes under a temporary name.
int platform_create_unnamed(const char* folder);

// Gives the unnamed file of `handle` the name `path`, only when nothing of
// that name exists (a symbolic link counts, and is not followed). With
// `temporary` set the name is noted as a temporary name in flight in `note`
// (-1 when no note was free), as platform_create_temporary does.
// Result: 0; PLATFORM_NAME_TAKEN; PLATFORM_NAME_REFUSED; -1 otherwise.
int platform_link_unnamed(int handle, const char* path, bool temporary, int& note);

// platform_create_new for a temporary name, which is noted in flight in
// `note` (-1 when no note was free) in the same step as far as an interrupt
// can tell. Result: a handle, or -1 (no note is kept then).
int platform_create_temporary(const char* path, int& note);

// Gives the temporary file `from` the name `to` as platform_replace_file
// does, and forgets its note once it has. Result: 0; PLATFORM_NAME_REFUSED
// (`from` stays, noted); -1 otherwise (`from` stays, noted).
int platform_rename_temporary(const char* from, const char* to, int& note);

// Removes the temporary file `path` and forgets its note (`note` becomes -1).
void platform_remove_temporary(const char* path, int& note);

// Makes an interrupt remove the temporary files in flight: SIGINT, SIGTERM
// and SIGHUP remove every noted name and then end the process as the signal
// would have (its default action, so the status is the signal's); SIGXFSZ is
// ignored, so a write over the file size limit fails as on a full disk.
// Windows: a console control handler removes the noted names and lets the
// default handler end the process. Called once, at start, by the command line.
void platform_install_interrupt_cleanup();

// --- Paths -------------------------------------------------------------------

// The separator this system writes between folder names: '\\' on Windows,
// '/' elsewhere.
char platform_path_separator();

// True for every byte this system takes as a folder separator in a path:
// '\\' and '/' on Windows, '/' elsewhere.
bool platform_is_path_separator(char c);

// True when `path` names an existing directory.
bool platform_is_directory(const char* path);

// Creates the directory `path` (its parent must exist). Result: 0 when it was
// made or already exists as a directory, -1 otherwise.
int platform_make_directory(const char* path);

// --- Memory --------------------------------------------------------------------

// Tells the system that the new, not yet touched block [block, block + size)
// will be filled whole: on Linux its aligned middle is offered transparent
// huge pages, so that filling a block of many megabytes takes a few hundred
// page faults instead of thousands. A hint only; nothing else changes.
void platform_advise_large_block(void* block, std::size_t size);

// Makes the C library's allocator give large blocks back to the system as
// soon as they are freed (glibc: a fixed mmap threshold of 1 MiB instead of
// one that rises with the blocks freed), so that the pages of a run in
// flight on several workers do not leave freed blocks held in per-thread
// arenas; and keeps every thread to the one arena of the process (glibc:
// M_ARENA_MAX 1), so that each worker thread does not reserve an arena of
// 64 MiB of address space, which a limit on the address space counts, for
// the few small blocks it asks for. Called once, before the first large
// block and before any worker thread starts.
void platform_prepare_large_blocks();

// --- Failures -----------------------------------------------------------------

// Writes the system's own words for why the last call of this thread into
// the system failed ("Permission denied") into `out` (`capacity` bytes,
// NUL-ended; empty when there are none), in the narrow form. Call it right
// after the platform function that failed, before any other. Linux:
// strerror of errno; Windows: FormatMessageW of GetLastError, or the C
// runtime's words for errno when the failure came from it.
void platform_failure_reason(char* out, int capacity);

// The system's error number of the last call of this thread into the system
// that failed (Linux: errno; Windows: GetLastError, or the C runtime's errno
// as 0x20000000 + errno when the system's is 0), for a reason to be worded
// later by platform_error_text. 0 when there is none.
int platform_last_error();

// Writes the system's own words for the error number `error` of
// platform_last_error into `out` (`capacity` bytes, NUL-ended; empty for 0).
void platform_error_text(int error, char* out, int capacity);
// Bytes of memory this process may still obtain, as far as the system tells:
// Linux: MemAvailable of /proc/meminfo (the free and reclaimable memory of
// sysinfo where that line is missing), held to what a limit on the address
// space (RLIMIT_AS) and on the data segment (RLIMIT_DATA) leaves above what
// the process maps now; Windows: GlobalMemoryStatusEx's available physical
// memory, held to the process's available virtual address space.
// Result: 0 or more, or -1 when nothing can be told.
long long platform_memory_available();

// --- Loadable modules and the program's own file -------------------------------
//
// A part of the program that needs libraries a run seldom uses is a module
// of its own (a shared object on Linux, a DLL on Windows), loaded the first
// time it is needed, so that every other run starts without mapping them.
// A loaded module stays loaded until the process ends: nothing unloads it.

// A loaded module (empty: handle null).
struct PlatformModule {
    void* handle;
};

// A function of a module, as the system hands it out; the caller converts
// it to the function's own type.
typedef void (*PlatformProcedure)();

// Loads the module file at `path` with every library it needs, its symbols
// bound at once (so that a missing one shows here, not in the middle of a
// run), kept apart from the symbols of the program and of other modules.
// Loading the same file again answers the same module. Result: 0 with
// `module` filled; -1 with `module` empty and the system's words on why in
// `reason` (`capacity` bytes, NUL-ended, one line: on Linux dlerror's,
// which name a library the module needs that cannot be found).
int platform_load_module(const char* path, PlatformModule& module, char* reason, int capacity);

// The exported function `name` of a loaded module, or null with the
// system's words on why in `reason` (`capacity` bytes, NUL-ended).
PlatformProcedure platform_module_symbol(const PlatformModule& module, const char* name,
                                         char* reason, int capacity);

// Writes the absolute path of the running program's own file into `out`
// (`capacity` bytes): on Linux /proc/self/exe with every symbolic link
// resolved, so a program started through a link finds the files installed
// beside its real file; on Windows GetModuleFileNameW of the process's
// .exe. Result: 0, or -1 when it cannot be told or does not fit.
int platform_program_path(char* out, int capacity);

// --- Console and environment -------------------------------------------------

// Number of processors this process may run on (1 or more): the workers a
// run starts when it is not told how many. Linux: the processors of the
// process's affinity mask; Windows: the logical processors of its group.
int platform_core_count();

// True when standard error is an interactive terminal.
bool platform_stderr_is_terminal();

// Columns of the terminal standard error shows on, or 0 when it cannot be
// told (not a terminal).
int platform_stderr_columns();

// Writes `length` bytes of `text` to `file` as the console's own wide
// characters when `file` is a console (Windows: WriteConsoleW, after what
// `file` holds has been flushed), so that every character shows whatever
// the console's code page. `utf8` tells the text's encoding: UTF-8, or the
// narrow form of names (UTF-8 on both systems now; the flag says which of
// the two the caller means, for a stream that writes them differently).
// Result: 1 written to the console, 0 `file` is no console (the caller
// writes the bytes as they are; always so on Linux, whose terminals take
// the bytes), -1 the console refused the write.
int platform_write_console(std::FILE* file, const char* text, std::size_t length, bool utf8);

// Holds the standard descriptors 0, 1 and 2 that the process was started
// without (`vexlor >&-`) open on the null device, read-only, so that no
// file the run opens takes their numbers: a write to a closed standard
// output then keeps failing (EBADF) instead of landing in an image file.
// Linux only; on Windows the C runtime keeps the numbers 0 to 2 for the
// standard streams whatever handles they have, so nothing is done.
void platform_hold_standard_descriptors();

// The user's default interface language: 1 for Japanese, 0 for anything else.
int platform_default_language_is_japanese();

#endif
