// The output folders of -d (see output_folders.h).
#include "cli/output_folders.h"

#include "extract/output_names.h"
#include "extract/page_stages.h"
#include "platform/heap.h"
#include "platform/platform.h"

#include <cstring>

// Creates `path` and its missing parents, noting each folder made in
// `created`. Result: 0 or -1. Folder parts are found by directory_part,
// which knows the system's separators and, on Windows, steps over the
// second byte of a double-byte character (which may be a backslash).
int make_directories(const char* path, CreatedFolders& created, int depth)
{
    if (platform_is_directory(path))
        return 0;
    if (depth > CreatedFolders::MOST)
        return -1;
    std::size_t length = std::strlen(path);
    if (name_too_long(path, length))
        return -1;
    char parent[NAME_BUFFER_SIZE];
    std::memcpy(parent, path, length + 1);
    // Without its trailing separators, so that its folder part is shorter.
    while (length > 1 && platform_is_path_separator(parent[length - 1]))
        parent[--length] = '\0';
    std::size_t folder = static_cast<std::size_t>(directory_part(parent));
    if (folder > 0 && folder < length) {
        parent[folder] = '\0';
        if (make_directories(parent, created, depth + 1) != 0)
            return -1;
    }
    bool existed = platform_name_exists(path);
    if (platform_make_directory(path) != 0)
        return -1;
    if (!existed && created.count < CreatedFolders::MOST) {
        std::size_t size = std::strlen(path) + 1;
        char* copy = static_cast<char*>(heap_alloc(size));
        if (copy != nullptr) {
            std::memcpy(copy, path, size);
            created.paths[created.count++] = copy;
        }
    }
    return 0;
}

// Removes the folders of `created` that are still empty, deepest first, when
// `remove` is true, and forgets them.
void forget_created_folders(CreatedFolders& created, bool remove)
{
    while (created.count > 0) {
        char* path = created.paths[--created.count];
        if (remove)
            platform_remove_empty_directory(path);
        heap_free(path);
    }
}
