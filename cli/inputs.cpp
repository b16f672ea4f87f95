// The PDF files of a command line run (see inputs.h).
#include "cli/inputs.h"

#include "cli/messages.h"
#include "extract/output_names.h"
#include "extract/page_stages.h"
#include "platform/heap.h"
#include "platform/platform.h"
#include "platform/text_conversion.h"

#include <cstdio>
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
    file.operand = list.operand;
    file.below_folder = list.walking;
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
    CliStream* err;  // where -v names the links left out
    char root_real[PLATFORM_MAX_PATH_BYTES + 1];
    int found;
};

// Names a link the walk leaves out, with -v: "vexlor: PATH: skipped: ...".
void note_skipped_link(const Walk& walk, CliText id, const char* path)
{
    if (!walk.options->verbose || walk.options->quiet)
        return;
    stream_puts(*walk.err, "vexlor: ");
    stream_printf(*walk.err, cli_text(id, walk.options->language), path);
    stream_putc(*walk.err, '\n');
}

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
            if (entry.is_link)
                note_skipped_link(walk, CLI_SKIPPED_FOLDER_LINK, path);
            else if (depth < DEEPEST_FOLDER)
                result = walk_folder(walk, path, below, depth + 1);
        } else if (entry.kind == PATH_REGULAR && has_pdf_ending(entry.name, std::strlen(entry.name))) {
            char real[PLATFORM_MAX_PATH_BYTES + 1];
            bool inside = !entry.is_link ||
                          (platform_real_path(path, real, sizeof real) == 0 &&
                           lies_inside(real, walk.root_real));
            if (inside) {
                ++walk.found;
                result = add_pdf(*walk.list, *walk.options, path, below);
            } else {
                note_skipped_link(walk, CLI_SKIPPED_OUTSIDE_LINK, path);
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

// Writes into `name` (NAME_BUFFER_SIZE bytes) the folder's own name that a
// folder argument's files go below in the -d folder, as cp -r copies a
// folder: the last part of `folder` without trailing separators ("shelf"
// for "books/shelf/"), that of its real path for "..", and empty for "."
// and the root, whose files go straight below the -d folder.
void folder_own_name(const char* folder, char* name)
{
    name[0] = '\0';
    char trimmed[NAME_BUFFER_SIZE];
    std::size_t length = std::strlen(folder);
    if (name_too_long(folder, length))
        return;
    std::memcpy(trimmed, folder, length + 1);
    while (length > 1 && platform_is_path_separator(trimmed[length - 1]))
        trimmed[--length] = '\0';
    const char* last = trimmed + directory_part(trimmed);
    if (std::strcmp(last, "..") == 0) {
        char real[PLATFORM_MAX_PATH_BYTES + 1];
        if (platform_real_path(folder, real, sizeof real) != 0)
            return;
        folder_own_name(real, name);
        return;
    }
    // "." and a root ("/", on Windows also "C:\\" and "C:") name no folder
    // of their own.
    if (last[0] == '\0' || std::strcmp(last, ".") == 0 || platform_is_path_separator(last[0]) ||
        std::strchr(last, ':') != nullptr)
        return;
    std::snprintf(name, NAME_BUFFER_SIZE, "%s", last);
}

// One entry's real path, for finding a file given twice.
struct RealEntry {
    char* real;
    int index;
};

int compare_real_entries(const void* a, const void* b)
{
    const RealEntry& x = *static_cast<const RealEntry*>(a);
    const RealEntry& y = *static_cast<const RealEntry*>(b);
    int order = std::strcmp(x.real, y.real);
    return order != 0 ? order : x.index - y.index;
}

// Refuses with CLI_GIVEN_TWICE every entry whose file an earlier entry of
// another operand already names (the same real path), so that a file given
// twice, or given and also found below a folder argument, is extracted
// once. Entries of one operand are left alone: a link inside a walked
// tree is a file of its own there. Sorting the real paths keeps this at
// n log n for a shelf of thousands of files; without memory for it, no
// entry is refused.
void refuse_files_given_twice(InputList& list, int operands)
{
    if (operands < 2 || list.count < 2)
        return;
    RealEntry* entries = static_cast<RealEntry*>(
        heap_alloc_optional(sizeof(RealEntry) * static_cast<std::size_t>(list.count)));
    if (entries == nullptr)
        return;
    int count = 0;
    for (int i = 0; i < list.count; ++i) {
        if (list.files[i].refusal != CLI_TEXT_COUNT)
            continue;
        char real[PLATFORM_MAX_PATH_BYTES + 1];
        if (platform_real_path(list.files[i].path, real, sizeof real) != 0)
            continue;
        std::size_t size = std::strlen(real) + 1;
        char* copy = static_cast<char*>(heap_alloc_optional(size));
        if (copy == nullptr)
            continue;
        std::memcpy(copy, real, size);
        entries[count++] = {copy, i};
    }
    if (count > 1)
        std::qsort(entries, static_cast<std::size_t>(count), sizeof(RealEntry),
                   compare_real_entries);
    // Within a run of equal real paths (in entry order), each entry of an
    // operand other than the first's goes.
    for (int start = 0; start < count;) {
        int end = start + 1;
        while (end < count && std::strcmp(entries[end].real, entries[start].real) == 0)
            ++end;
        InputFile& first = list.files[entries[start].index];
        for (int k = start + 1; k < end; ++k) {
            InputFile& file = list.files[entries[k].index];
            if (file.operand != first.operand) {
                file.refusal = CLI_GIVEN_TWICE;
                file.clashes_with = first.path;
                ++list.given_twice;
            }
        }
        start = end;
    }
    for (int i = 0; i < count; ++i)
        heap_free(entries[i].real);
    heap_free(entries);
}

}  // namespace

int collect_inputs(const CliOptions& options, InputList& list, CliStream& err)
{
    list = {nullptr, 0, 0, options.operand_count > 1, 0, 0, false};
    bool walked = false;
    int result = 0;
    for (int i = 0; i < options.operand_count && result == 0; ++i) {
        const char* operand = options.operands[i];
        list.operand = i;
        PathKind kind = platform_path_kind(operand);
        if (kind == PATH_DIRECTORY && options.recursive) {
            list.several = true;
            walked = true;
            Walk walk = {&options, &list, &err, {}, 0};
            if (platform_real_path(operand, walk.root_real, sizeof walk.root_real) != 0)
                walk.root_real[0] = '\0';
            char own[NAME_BUFFER_SIZE];
            folder_own_name(operand, own);
            list.walking = true;
            result = walk_folder(walk, operand, own, 0);
            list.walking = false;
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
    refuse_files_given_twice(list, options.operand_count);
    // A file given twice and nothing else is a run of one file.
    if (!walked && list.count - list.given_twice == 1)
        list.several = false;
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
                // Two files given as files can only be kept apart by the
                // user; the reason says how.
                bool files = !file.below_folder && !earlier.below_folder;
                file.refusal = files ? CLI_SAME_OUTPUT_FILES : CLI_SAME_OUTPUT;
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
    list = {nullptr, 0, 0, false, 0, 0, false};
}
