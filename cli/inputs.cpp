// The PDF files of a command line run (see inputs.h).
#include "cli/inputs.h"

#include "cli/messages.h"
#include "extract/output_names.h"
#include "extract/run.h"
#include "platform/heap.h"
#include "platform/platform.h"
#include "platform/text_conversion.h"

#include <cstdlib>
#include <cstring>

namespace {

// Deepest folder level a walk goes down to.
const int DEEPEST_FOLDER = 256;

// A copy of `length` bytes of `text` in a block of its own; null when it
// cannot be obtained.
char* copy_text(const char* text, std::size_t length)
{
    char* copy = static_cast<char*>(heap_alloc(length + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// `a`, this system's separator unless `a` is empty or ends in one, and `b`.
char* join(const char* a, const char* b)
{
    std::size_t length_a = std::strlen(a);
    std::size_t length_b = std::strlen(b);
    bool separator = length_a > 0 && !platform_is_path_separator(a[length_a - 1]);
    char* joined = static_cast<char*>(heap_alloc(length_a + separator + length_b + 1));
    if (joined == nullptr)
        return nullptr;
    std::memcpy(joined, a, length_a);
    if (separator)
        joined[length_a] = platform_path_separator();
    std::memcpy(joined + length_a + separator, b, length_b + 1);
    return joined;
}

// Adds a file; takes the blocks `path`, `base` and `folder` (any may be null
// when memory ran out, which fails the call). Result: 0 or -1.
int add_file(InputList& list, char* path, char* base, char* folder, bool wants_folder,
             int refusal)
{
    if (path == nullptr || base == nullptr || (wants_folder && folder == nullptr)) {
        heap_free(path);
        heap_free(base);
        heap_free(folder);
        return -1;
    }
    if (list.count == list.capacity) {
        int capacity = list.capacity == 0 ? 16 : list.capacity * 2;
        InputFile* grown = static_cast<InputFile*>(
            heap_alloc(sizeof(InputFile) * static_cast<std::size_t>(capacity)));
        if (grown == nullptr) {
            heap_free(path);
            heap_free(base);
            heap_free(folder);
            return -1;
        }
        if (list.count > 0)
            std::memcpy(grown, list.files, sizeof(InputFile) * static_cast<std::size_t>(list.count));
        heap_free(list.files);
        list.files = grown;
        list.capacity = capacity;
    }
    InputFile& file = list.files[list.count++];
    file.path = path;
    file.output_base = base;
    file.output_folder = folder;
    file.refusal = refusal;
    file.clashes_with = nullptr;
    return 0;
}

// Adds the PDF `path` whose images go under `relative` below the -d folder
// (or next to it without -d).
int add_pdf(InputList& list, const CliOptions& options, const char* path, const char* relative,
            int refusal = CLI_TEXT_COUNT)
{
    char* copy = copy_text(path, std::strlen(path));
    if (options.output_dir == nullptr)
        return add_file(list, copy, copy_text(path, std::strlen(path)), nullptr, false, refusal);
    char* base = join(options.output_dir, relative);
    char* folder = nullptr;
    if (base != nullptr)
        folder = copy_text(base, static_cast<std::size_t>(directory_part(base)));
    return add_file(list, copy, base, folder, true, refusal);
}

// One entry of a folder being walked.
struct Entry {
    char* name;
    PathKind kind;
    bool is_link;
};

struct EntryList {
    Entry* entries;
    int count;
    int capacity;
    bool failed;
};

void collect_entry(void* context, const char* name, PathKind kind, bool is_link)
{
    EntryList& list = *static_cast<EntryList*>(context);
    if (list.failed)
        return;
    if (list.count == list.capacity) {
        int capacity = list.capacity == 0 ? 32 : list.capacity * 2;
        Entry* grown =
            static_cast<Entry*>(heap_alloc(sizeof(Entry) * static_cast<std::size_t>(capacity)));
        if (grown == nullptr) {
            list.failed = true;
            return;
        }
        if (list.count > 0)
            std::memcpy(grown, list.entries, sizeof(Entry) * static_cast<std::size_t>(list.count));
        heap_free(list.entries);
        list.entries = grown;
        list.capacity = capacity;
    }
    char* copy = copy_text(name, std::strlen(name));
    if (copy == nullptr) {
        list.failed = true;
        return;
    }
    list.entries[list.count++] = {copy, kind, is_link};
}

int compare_entries(const void* a, const void* b)
{
    return std::strcmp(static_cast<const Entry*>(a)->name, static_cast<const Entry*>(b)->name);
}

void release_entries(EntryList& list)
{
    for (int i = 0; i < list.count; ++i)
        heap_free(list.entries[i].name);
    heap_free(list.entries);
}

// True when the real path `real` lies inside the folder whose real path is
// `root`.
bool lies_inside(const char* real, const char* root)
{
    std::size_t length = std::strlen(root);
    return std::strncmp(real, root, length) == 0 &&
           (platform_is_path_separator(real[length]) ||
            (length > 0 && platform_is_path_separator(root[length - 1])));
}

struct Walk {
    const CliOptions* options;
    InputList* list;
    char root_real[PLATFORM_MAX_PATH_LENGTH + 1];
    int found;
};

// Adds the PDF files below `folder`, whose images go under `relative` (the
// path below the folder argument, empty at the top). Result: 0 or -1.
int walk_folder(Walk& walk, const char* folder, const char* relative, int depth)
{
    EntryList entries = {nullptr, 0, 0, false};
    if (platform_list_folder(folder, collect_entry, &entries) != 0) {
        release_entries(entries);
        return add_pdf(*walk.list, *walk.options, folder, relative, CLI_CANNOT_LIST);
    }
    if (entries.failed) {
        release_entries(entries);
        return -1;
    }
    if (entries.count > 1)
        std::qsort(entries.entries, static_cast<std::size_t>(entries.count), sizeof(Entry),
                   compare_entries);
    int result = 0;
    for (int i = 0; i < entries.count && result == 0; ++i) {
        const Entry& entry = entries.entries[i];
        char* path = join(folder, entry.name);
        char* below = join(relative, entry.name);
        if (path == nullptr || below == nullptr) {
            result = -1;
        } else if (entry.kind == PATH_DIRECTORY) {
            // A link to a folder is never followed: the walk stays in the
            // tree and cannot loop.
            if (!entry.is_link && depth < DEEPEST_FOLDER)
                result = walk_folder(walk, path, below, depth + 1);
        } else if (entry.kind == PATH_REGULAR && has_pdf_ending(entry.name, std::strlen(entry.name))) {
            char real[PLATFORM_MAX_PATH_LENGTH + 1];
            bool inside = !entry.is_link ||
                          (platform_real_path(path, real, sizeof real) == 0 &&
                           lies_inside(real, walk.root_real));
            if (inside) {
                ++walk.found;
                result = add_pdf(*walk.list, *walk.options, path, below);
            }
        }
        heap_free(path);
        heap_free(below);
    }
    release_entries(entries);
    return result;
}

// True when the images of two files with these output bases would take the
// same names: their bases without the ".pdf" ending (which the driver
// drops in any letter case) name the same file. Bases too long for a name
// compare whole.
bool same_output_names(const char* a, const char* b)
{
    char base_a[NAME_BUFFER_SIZE];
    char base_b[NAME_BUFFER_SIZE];
    if (make_base_name(a, base_a) != 0 || make_base_name(b, base_b) != 0)
        return narrow_same_name(a, b);
    return narrow_same_name(base_a, base_b);
}

// The bases same_output_names compares, made once a file instead of once a
// pair: entry i is file i's base, or null where its base is too long for a
// name or the file is refused (then the pair compares through
// same_output_names). Optional blocks, a speed aid only: null when there
// is no memory for the array, and an entry null when there is none for it.
char** make_bases(const InputList& list)
{
    if (list.count < 2)
        return nullptr;
    char** bases = static_cast<char**>(
        heap_alloc_optional(static_cast<std::size_t>(list.count) * sizeof(char*)));
    if (bases == nullptr)
        return nullptr;
    for (int i = 0; i < list.count; ++i) {
        bases[i] = nullptr;
        char base[NAME_BUFFER_SIZE];
        if (list.files[i].refusal != CLI_TEXT_COUNT ||
            make_base_name(list.files[i].output_base, base) != 0)
            continue;
        std::size_t size = std::strlen(base) + 1;
        bases[i] = static_cast<char*>(heap_alloc_optional(size));
        if (bases[i] != nullptr)
            std::memcpy(bases[i], base, size);
    }
    return bases;
}

void release_bases(char** bases, int count)
{
    if (bases == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        heap_free(bases[i]);
    heap_free(bases);
}

// The file name part of `path`.
const char* file_name_part(const char* path)
{
    return path + directory_part(path);
}

}  // namespace

int collect_inputs(const CliOptions& options, InputList& list, CliStream& err)
{
    list = {nullptr, 0, 0, options.operand_count > 1};
    int result = 0;
    for (int i = 0; i < options.operand_count && result == 0; ++i) {
        const char* operand = options.operands[i];
        PathKind kind = platform_path_kind(operand);
        if (kind == PATH_DIRECTORY && options.recursive) {
            list.several = true;
            Walk walk = {&options, &list, {}, 0};
            if (platform_real_path(operand, walk.root_real, sizeof walk.root_real) != 0)
                walk.root_real[0] = '\0';
            result = walk_folder(walk, operand, "", 0);
            if (result == 0 && walk.found == 0)
                result = add_pdf(list, options, operand, "", CLI_NO_PDF_BELOW);
            continue;
        }
        int refusal = kind == PATH_DIRECTORY ? CLI_FOLDER_NEEDS_RECURSIVE : CLI_TEXT_COUNT;
        result = add_pdf(list, options, operand, file_name_part(operand), refusal);
    }
    if (result != 0) {
        stream_puts(err, "vexlor: not enough memory\n");
        return -1;
    }
    // A later file whose images would take the names of an earlier one's.
    char** bases = make_bases(list);
    for (int i = 1; i < list.count; ++i) {
        InputFile& file = list.files[i];
        for (int k = 0; k < i && file.refusal == CLI_TEXT_COUNT; ++k) {
            const InputFile& earlier = list.files[k];
            if (earlier.refusal != CLI_TEXT_COUNT)
                continue;
            bool same = bases != nullptr && bases[k] != nullptr && bases[i] != nullptr
                            ? narrow_same_name(bases[k], bases[i])
                            : same_output_names(earlier.output_base, file.output_base);
            if (same) {
                file.refusal = CLI_SAME_OUTPUT;
                file.clashes_with = earlier.path;
            }
        }
    }
    release_bases(bases, list.count);
    return 0;
}

void release_inputs(InputList& list)
{
    for (int i = 0; i < list.count; ++i) {
        heap_free(list.files[i].path);
        heap_free(list.files[i].output_base);
        heap_free(list.files[i].output_folder);
    }
    heap_free(list.files);
    list = {nullptr, 0, 0, false};
}
