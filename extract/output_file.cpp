// Writing one output file whole, or not at all (see output_file.h).
//
// Every page's file is written whole first, into a file without a name
// (Linux, where the file system has them) or under a temporary name in the
// folder it belongs to, and only then given its final name: linked there
// when nothing has that name, else renamed over it. A page that fails half
// way (a full disk, a decoding error found late) thus never costs the user
// an existing file of the same name, no partial file is ever seen under a
// final name, and a name the file system refuses is known before anything
// stands under it.
#include "extract/output_file.h"
#include "extract/output_file_test_hooks.h"

#include "extract/output_names.h"
#include "extract/page_stages.h"
#include "platform/platform.h"
#include "platform/platform_test_hooks.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>

// Tries made for a free temporary name before giving up.
static const unsigned TEMPORARY_ATTEMPTS = 100;

// Letters of the varying part of a temporary name.
static const char NAME_LETTERS[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Varies from process to process (the address of a static object moves
// with address space layout randomisation) and from call to call, so that
// several runs writing into one folder rarely try the same name; the
// exclusive create settles every collision that remains.
static std::atomic<unsigned> temporary_counter{0};

static uint32_t mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

bool temporary_name_beside(const char* path, unsigned attempt, char* temporary)
{
    std::size_t folder = static_cast<std::size_t>(directory_part(path));
    // "~vx" and ".tmp" take 7 bytes; the letters what is left, at most 6.
    const std::size_t fixed = 7;
    std::size_t room = static_cast<std::size_t>(MAX_NAME_LENGTH);
    std::size_t folder_measure =
        static_cast<std::size_t>(narrow_measure(path, static_cast<int>(folder)));
    if (folder_measure + fixed > room) {
        temporary[0] = '\0';
        return false;
    }
    std::size_t letters = room - folder_measure - fixed;
    if (letters > 6)
        letters = 6;
    std::memcpy(temporary, path, folder);
    char* at = temporary + folder;
    std::memcpy(at, "~vx", 3);
    at += 3;
    uint32_t seed = mix(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&temporary_counter)) ^
                        mix(static_cast<uint32_t>(std::time(nullptr)) + attempt * 0x9E3779B9u));
    for (std::size_t i = 0; i < letters; ++i) {
        *at++ = NAME_LETTERS[seed % 36];
        seed = mix(seed + static_cast<uint32_t>(i) + 1);
    }
    std::memcpy(at, ".tmp", 5);
    return true;
}

static OutputCommitHook commit_hook = nullptr;

void set_output_commit_hook(OutputCommitHook hook)
{
    commit_hook = hook;
}

static std::atomic<OutputNamingFailure> naming_failure{nullptr};

void set_output_naming_failure(OutputNamingFailure hook)
{
    naming_failure.store(hook);
}

// The error number the test hook makes the naming of `path` fail with, or 0.
static int injected_failure(const char* path)
{
    OutputNamingFailure hook = naming_failure.load();
    return hook != nullptr ? hook(path) : 0;
}

static std::atomic<bool> unnamed_files{true};

void use_unnamed_output_files(bool use)
{
    unnamed_files.store(use);
}

// Empties the record: nothing waits.
static void clear_file(OutputFile& file)
{
    file.handle = -1;
    file.writing = false;
    file.unnamed = false;
    file.waiting = false;
    file.note = -1;
    file.temporary[0] = '\0';
    file.has_id = false;
    file.id = PlatformFileId{};
    file.error = 0;
}

// Opens a new file without a name in the folder of `path`, or -1.
static int open_unnamed_beside(const char* path)
{
    if (!unnamed_files.load())
        return -1;
    std::size_t folder = static_cast<std::size_t>(directory_part(path));
    char directory[PLATFORM_MAX_PATH_BYTES + 1];
    if (folder == 0) {
        std::memcpy(directory, ".", 2);
    } else {
        std::memcpy(directory, path, folder);
        directory[folder] = '\0';
    }
    return platform_create_unnamed(directory);
}

int output_file_open(OutputFile& file, const char* path)
{
    clear_file(file);
    std::size_t length = std::strlen(path);
    if (length == 0 || name_too_long(path, length))
        return OUTPUT_CANNOT_CREATE;
    int handle = open_unnamed_beside(path);
    int error = handle < 0 ? platform_last_error() : 0;
    bool unnamed = handle >= 0;
    for (unsigned tries = 0; !unnamed && tries < TEMPORARY_ATTEMPTS && handle < 0; ++tries) {
        if (!temporary_name_beside(path, temporary_counter.fetch_add(1), file.temporary))
            break;
        handle = platform_create_temporary(file.temporary, file.note);
        if (handle < 0)
            error = platform_last_error();
        // A name that is merely taken is tried again; a folder that is
        // missing or closed to us fails every try alike.
        if (handle < 0 && !platform_name_exists(file.temporary))
            break;
    }
    if (handle < 0) {
        clear_file(file);
        file.error = error;
        return OUTPUT_CANNOT_CREATE;
    }
    file.handle = handle;
    file.unnamed = unnamed;
    file.writing = true;
    return 0;
}

// Gives up a file being written after a failure with the system's error
// number `error`: nothing of it is left. Result: OUTPUT_CANNOT_WRITE.
static int fail_writing(OutputFile& file, int error)
{
    platform_close(file.handle);
    if (!file.unnamed)
        platform_remove_temporary(file.temporary, file.note);
    clear_file(file);
    file.error = error;
    return OUTPUT_CANNOT_WRITE;
}

int output_file_append(OutputFile& file, const void* data, std::size_t count)
{
    if (!file.writing)
        return OUTPUT_CANNOT_WRITE;
    if (!platform_write_all(file.handle, data, count))
        return fail_writing(file, platform_last_error());
    return 0;
}

int output_file_finish(OutputFile& file)
{
    if (!file.writing)
        return OUTPUT_CANNOT_WRITE;
    file.has_id = platform_handle_file_id(file.handle, file.id);
    file.writing = false;
    if (file.unnamed) {
        // The close waits for the name: without one the file would be gone.
        file.waiting = true;
        return 0;
    }
    // A delayed write error (a full disk on some file systems) shows only
    // at the close.
    int handle = file.handle;
    file.handle = -1;
    if (!platform_close_written(handle)) {
        int error = platform_last_error();
        platform_remove_temporary(file.temporary, file.note);
        clear_file(file);
        file.error = error;
        return OUTPUT_CANNOT_WRITE;
    }
    file.waiting = true;
    return 0;
}

int output_file_write(OutputFile& file, const char* path, const void* data, std::size_t count)
{
    int opened = output_file_open(file, path);
    if (opened != 0)
        return opened;
    int written = output_file_append(file, data, count);
    if (written != 0)
        return written;
    return output_file_finish(file);
}

// Gives the unnamed file of `file` a temporary name beside `path` and closes
// it, so that it can be renamed over what stands at `path`. Result: 0,
// OUTPUT_CANNOT_CREATE or OUTPUT_CANNOT_WRITE (nothing left then).
static int name_unnamed_for_rename(OutputFile& file, const char* path)
{
    int linked = -1;
    for (unsigned tries = 0; tries < TEMPORARY_ATTEMPTS; ++tries) {
        if (!temporary_name_beside(path, temporary_counter.fetch_add(1), file.temporary))
            break;
        linked = platform_link_unnamed(file.handle, file.temporary, true, file.note);
        if (linked != PLATFORM_NAME_TAKEN)
            break;
    }
    if (linked != 0) {
        // The last name tried is not ours.
        file.temporary[0] = '\0';
        output_file_abandon(file);
        return OUTPUT_CANNOT_CREATE;
    }
    bool closed = platform_close_written(file.handle);
    file.handle = -1;
    if (!closed) {
        output_file_abandon(file);
        return OUTPUT_CANNOT_WRITE;
    }
    return 0;
}

// True when `path` holds a file `protect` answers true for.
static bool holds_protected_file(const char* path, ProtectedFile protect, const void* context)
{
    PlatformFileId id{};
    return protect != nullptr && platform_name_file_id(path, id) && protect(context, id);
}

int output_file_commit(OutputFile& file, const char* path, ProtectedFile protect,
                       const void* context, bool keep_existing)
{
    if (!file.waiting)
        return OUTPUT_CANNOT_CREATE;
    std::size_t length = std::strlen(path);
    if (length == 0 || name_too_long(path, length)) {
        output_file_abandon(file);
        return OUTPUT_CANNOT_CREATE;
    }
    if (commit_hook != nullptr)
        commit_hook(path);
    if (file.handle >= 0) {
        int note = -1;
        int failed = injected_failure(path);
        int linked = failed != 0 ? platform_naming_answer(failed)
                                 : platform_link_unnamed(file.handle, path, false, note);
        if (linked == PLATFORM_NAME_REFUSED) {
            file.error = failed != 0 ? failed : platform_last_error();
            return OUTPUT_NAME_REFUSED;
        }
        if (linked == 0) {
            bool closed = platform_close_written(file.handle);
            file.handle = -1;
            file.waiting = false;
            if (!closed) {
                file.error = platform_last_error();
                // Nothing stood at the name before the link.
                platform_remove_file(path);
                return OUTPUT_CANNOT_WRITE;
            }
            return 0;
        }
        if (linked != PLATFORM_NAME_TAKEN) {
            int error = failed != 0 ? failed : platform_last_error();
            output_file_abandon(file);
            file.error = error;
            return OUTPUT_CANNOT_CREATE;
        }
        if (holds_protected_file(path, protect, context))
            return OUTPUT_NAME_TAKEN;
        if (keep_existing)
            return OUTPUT_NAME_EXISTS;
        int named = name_unnamed_for_rename(file, path);
        if (named != 0)
            return named;
    } else if (holds_protected_file(path, protect, context)) {
        // A temporary name replaces whatever stands at the name: what does
        // is looked at first.
        return OUTPUT_NAME_TAKEN;
    } else if (keep_existing && platform_name_exists(path)) {
        return OUTPUT_NAME_EXISTS;
    }
    int failed = injected_failure(path);
    int renamed = failed != 0 ? platform_naming_answer(failed)
                              : platform_rename_temporary(file.temporary, path, file.note);
    if (renamed == PLATFORM_NAME_REFUSED) {
        file.error = failed != 0 ? failed : platform_last_error();
        return OUTPUT_NAME_REFUSED;
    }
    if (renamed != 0) {
        int error = failed != 0 ? failed : platform_last_error();
        output_file_abandon(file);
        file.error = error;
        return OUTPUT_CANNOT_CREATE;
    }
    file.temporary[0] = '\0';
    file.waiting = false;
    return 0;
}

void output_file_abandon(OutputFile& file)
{
    if (file.handle >= 0)
        platform_close(file.handle);
    if (file.temporary[0] != '\0')
        platform_remove_temporary(file.temporary, file.note);
    clear_file(file);
}

int write_output_file(const char* path, const void* data, std::size_t count)
{
    OutputFile file;
    int written = output_file_write(file, path, data, count);
    if (written != 0)
        return written;
    written = output_file_commit(file, path);
    if (written == OUTPUT_NAME_REFUSED) {
        output_file_abandon(file);
        return OUTPUT_CANNOT_CREATE;
    }
    return written;
}
