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
//
// Another process may share the parents: two runs writing into out/a and
// out/b both make out, and a run whose file fails takes the folders it made
// away again while they are empty. A parent that is gone again when its
// child is made is therefore made anew, a few times, rather than failing a
// run that raced another one's clean-up.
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
    bool has_parent = folder > 0 && folder < length;
    if (has_parent)
        parent[folder] = '\0';
    const int attempts = 16;
    for (int attempt = 1;; ++attempt) {
        if (has_parent && make_directories(parent, created, depth + 1) != 0)
            return -1;
        bool existed = platform_name_exists(path);
        if (platform_make_directory(path) == 0) {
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
        // Any other failure (a file in the way, no right to write, a full
        // disk) fails the same way again: a few calls more, then -1 with the
        // system's error of the last one.
        if (attempt == attempts || !has_parent)
            return -1;
    }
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
