// Writing one output file whole, or not at all (see output_file.h).
//
// Every page's file is written under a temporary name in the folder it
// belongs to and renamed over its final name once it is complete. A page
// that fails half way (a full disk, a decoding error found late) thus never
// costs the user an existing file of the same name, and no partial file is
// ever seen under a final name.
#include "extract/output_file.h"

#include "extract/output_names.h"
#include "platform/platform.h"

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

void temporary_name_beside(const char* path, unsigned attempt, char* temporary)
{
    std::size_t length = std::strlen(path);
    std::size_t folder = static_cast<std::size_t>(directory_part(path));
    std::size_t entry = length - folder;
    std::memcpy(temporary, path, folder);
    char* at = temporary + folder;
    // "~vx" + 6 letters + ".tmp" where the final name is as long, else "~"
    // and as many letters as the final name leaves room for.
    bool full = entry >= 13;
    std::size_t letters = full ? 6 : (entry > 1 ? entry - 1 : 0);
    *at++ = '~';
    if (full) {
        *at++ = 'v';
        *at++ = 'x';
    }
    uint32_t seed = mix(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&temporary_counter)) ^
                        mix(static_cast<uint32_t>(std::time(nullptr)) + attempt * 0x9E3779B9u));
    for (std::size_t i = 0; i < letters; ++i) {
        *at++ = NAME_LETTERS[seed % 36];
        seed = mix(seed + static_cast<uint32_t>(i) + 1);
    }
    if (full) {
        std::memcpy(at, ".tmp", 4);
        at += 4;
    }
    *at = '\0';
}

int write_output_file(const char* path, const void* data, std::size_t count)
{
    std::size_t length = std::strlen(path);
    if (length == 0 || length > static_cast<std::size_t>(PLATFORM_MAX_PATH_LENGTH))
        return OUTPUT_CANNOT_CREATE;
    char temporary[PLATFORM_MAX_PATH_LENGTH + 1];
    int handle = -1;
    for (unsigned tries = 0; tries < TEMPORARY_ATTEMPTS && handle < 0; ++tries) {
        temporary_name_beside(path, temporary_counter.fetch_add(1), temporary);
        handle = platform_create_new(temporary);
        // A name that is merely taken is tried again; a folder that is
        // missing or closed to us fails every try alike.
        if (handle < 0 && !platform_name_exists(temporary))
            break;
    }
    if (handle < 0)
        return OUTPUT_CANNOT_CREATE;
    bool whole = platform_write_all(handle, data, count);
    // A delayed write error (a full disk on some file systems) shows only
    // at the close; both must succeed.
    if (!platform_close_written(handle))
        whole = false;
    if (!whole) {
        platform_remove_file(temporary);
        return OUTPUT_CANNOT_WRITE;
    }
    if (platform_replace_file(temporary, path) != 0) {
        platform_remove_file(temporary);
        return OUTPUT_CANNOT_CREATE;
    }
    return 0;
}
