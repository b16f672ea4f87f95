// Output names taken from outline titles (see outline_names.h).
//
// A page that an outline entry targets is named after the entry's title, in
// the folder of the PDF: for /scans/book.pdf and the title "Chapter 1" the
// name is /scans/Chapter 1.jpg. Only the first entry in table order that
// targets the page is considered. Whenever that entry's title cannot give a
// safe, new and creatable name, the answer is "no name" and the driver uses
// the numbered name instead; nothing is reported.
//
// Titles come from the file, so a title is refused when it would reach
// outside the PDF's folder (a folder separator, on Windows also a drive
// colon or a device name) or hold a NUL or a control character, or is
// blank. A name that an earlier page of the program's runs was written
// under is refused too (by name, case folded in a folder that ignores
// letter case, and on Linux by the file it opens to), and
// so is a title that equals the numbered name of a page of the range, so no
// page replaces another page's file. Making a name never touches the file
// system but to look whether a folder has that name (the folder's letter
// case is asked once, by learn_folder_case, before).
#include "extract/outline_names.h"
#include "extract/output_file.h"
#include "extract/output_names.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "pdf/scanner.h"
#include "pdf/text_string.h"
#include "platform/heap.h"
#include "platform/platform.h"
#include "platform/text_conversion.h"

// The title buffer holds TITLE_GROWTH bytes per byte of the title's token,
// and 2 more. Decoded text is never longer than its token, and a Windows
// code page needs at most two bytes for the two bytes of a UTF-16 unit; but
// UTF-8 needs three for most of the BMP, and normalisation form C may write
// a character as up to three (U+0F73 as U+0F71 U+0F72: six bytes for two),
// so a literal string of raw UTF-16 bytes can make three times its length.
static const int TITLE_GROWTH = 3;

// The name at `offset` of the record's block.
static const char* name_at(const WrittenNames& names, std::size_t offset)
{
    return reinterpret_cast<const char*>(names.begin + offset);
}

// Room for a name with the case of its last part folded: full case folding
// makes at most three code points of one, each of up to four bytes for a
// character of two or more bytes, and turns no single byte into more than
// three (ASCII stays one byte).
static const int KEY_BUFFER_SIZE = 4 * NAME_BUFFER_SIZE;

// Tries made for a free probe name.
static const unsigned PROBE_ATTEMPTS = 20;

// The record's entry of the folder part of `name`, or null.
static const FolderCase* folder_entry(const WrittenNames& names, const char* name)
{
    std::size_t length = static_cast<std::size_t>(directory_part(name));
    for (std::size_t i = 0; i < names.folder_count; ++i) {
        const char* folder = names.folders[i].folder;
        if (std::strlen(folder) == length && std::memcmp(folder, name, length) == 0)
            return &names.folders[i];
    }
    return nullptr;
}

bool folder_ignores_case(const WrittenNames& names, const char* name)
{
    const FolderCase* entry = folder_entry(names, name);
    return entry != nullptr && entry->ignores_case;
}

// The form of `name` the record keeps and compares: `name` itself, or, in
// a folder that ignores letter case, its folder part and its last part
// with the case folded, written into `key` (KEY_BUFFER_SIZE bytes). A name
// that cannot be folded is kept as it is.
static const char* record_key(const WrittenNames& names, const char* name, char* key)
{
    if (names.folder_count == 0 || !folder_ignores_case(names, name))
        return name;
    std::size_t folder = static_cast<std::size_t>(directory_part(name));
    if (folder >= static_cast<std::size_t>(KEY_BUFFER_SIZE))
        return name;
    std::memcpy(key, name, folder);
    if (narrow_fold_case(name + folder, key + folder,
                         KEY_BUFFER_SIZE - static_cast<int>(folder)) < 0)
        return name;
    return key;
}

// Asks the folder of `name` whether it ignores letter case (see
// learn_folder_case). Result: 1 it does, 0 it does not, -1 no probe could
// be made.
static int probe_folder_case(const char* name)
{
    char probe[NAME_BUFFER_SIZE];
    int note = -1;
    int handle = -1;
    for (unsigned attempt = 0; attempt < PROBE_ATTEMPTS && handle < 0; ++attempt) {
        if (!temporary_name_beside(name, attempt * 7919u + 17u, probe))
            return -1;
        handle = platform_create_temporary(probe, note);
        // A name that is merely taken is tried again; a folder that is
        // missing or closed to us fails every try alike.
        if (handle < 0 && !platform_name_exists(probe))
            return -1;
    }
    if (handle < 0)
        return -1;
    platform_close(handle);
    // The probe's last part has the letters "vx" at least, all lower case.
    char upper[NAME_BUFFER_SIZE];
    std::size_t length = std::strlen(probe);
    std::size_t folder = static_cast<std::size_t>(directory_part(probe));
    std::memcpy(upper, probe, length + 1);
    for (std::size_t i = folder; i < length; ++i) {
        if (upper[i] >= 'a' && upper[i] <= 'z')
            upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
    }
    bool ignores = platform_name_exists(upper);
    platform_remove_temporary(probe, note);
    return ignores ? 1 : 0;
}

void learn_folder_case(WrittenNames& names, const char* name)
{
    if (name == nullptr || folder_entry(names, name) != nullptr)
        return;
    int answer = probe_folder_case(name);
    if (answer < 0)
        return;
    if (names.folder_count == names.folder_capacity) {
        std::size_t grown = names.folder_capacity == 0 ? 4 : names.folder_capacity * 2;
        FolderCase* folders =
            static_cast<FolderCase*>(heap_alloc_zeroed(grown * sizeof(FolderCase)));
        if (folders == nullptr)
            return;
        for (std::size_t i = 0; i < names.folder_count; ++i)
            folders[i] = names.folders[i];
        heap_free(names.folders);
        names.folders = folders;
        names.folder_capacity = grown;
    }
    std::size_t length = static_cast<std::size_t>(directory_part(name));
    char* folder = static_cast<char*>(heap_alloc(length + 1));
    if (folder == nullptr)
        return;
    std::memcpy(folder, name, length);
    folder[length] = '\0';
    names.folders[names.folder_count].folder = folder;
    names.folders[names.folder_count].ignores_case = answer == 1;
    ++names.folder_count;
}

// True when `name` is a name of the record as the file system compares
// names: through the hash set, or name by name when there is none.
static bool name_in_record(const WrittenNames& names, const char* given)
{
    char key[KEY_BUFFER_SIZE];
    const char* name = record_key(names, given, key);
    uint32_t hash = 0;
    if (names.slots != nullptr && !names.linear && narrow_name_hash(name, hash)) {
        std::size_t mask = names.slot_count - 1;
        for (std::size_t i = hash & mask; names.slots[i] != 0; i = (i + 1) & mask) {
            if (narrow_same_name(name_at(names, names.slots[i] - 1), name))
                return true;
        }
        return false;
    }
    std::size_t at = 0;
    while (at < names.used) {
        const char* entry = name_at(names, at);
        if (narrow_same_name(entry, name))
            return true;
        at += std::strlen(entry) + 1;
    }
    return false;
}

// The slot of the file set where `id` is, or the free slot where it would
// go; the set has a free slot.
static std::size_t file_slot(const PlatformFileId* files, std::size_t slot_count,
                             const PlatformFileId& id)
{
    uint64_t mixed = (id.inode * 0x9E3779B97F4A7C15ull) ^ (id.device * 0xC2B2AE3D27D4EB4Full);
    mixed ^= mixed >> 29;
    std::size_t mask = slot_count - 1;
    std::size_t i = static_cast<std::size_t>(mixed) & mask;
    while (files[i].inode != 0 || files[i].device != 0) {
        if (files[i].inode == id.inode && files[i].device == id.device)
            return i;
        i = (i + 1) & mask;
    }
    return i;
}

bool name_written_before(const WrittenNames& names, const char* name)
{
    return name_in_record(names, name);
}

bool run_wrote_file(const void* context, const PlatformFileId& id)
{
    const WrittenNames& names = *static_cast<const WrittenNames*>(context);
    if (names.file_count == 0 || (id.inode == 0 && id.device == 0))
        return false;
    const PlatformFileId& at = names.files[file_slot(names.files, names.file_slots, id)];
    return at.inode == id.inode && at.device == id.device;
}

bool name_already_written(const WrittenNames& names, const char* name)
{
    if (name_in_record(names, name))
        return true;
    if (names.file_count == 0)
        return false;
    PlatformFileId id{};
    if (!platform_name_file_id(name, id) || (id.inode == 0 && id.device == 0))
        return false;
    const PlatformFileId& at = names.files[file_slot(names.files, names.file_slots, id)];
    return at.inode == id.inode && at.device == id.device;
}

// Adds `id` to the file set, doubling the set when it is half full. A set
// that cannot grow takes files up to three quarters full, then no more.
static void add_file(WrittenNames& names, const PlatformFileId& id)
{
    if (id.inode == 0 && id.device == 0)
        return;
    if ((names.file_count + 1) * 2 > names.file_slots) {
        std::size_t grown = names.file_slots == 0 ? 64 : names.file_slots * 2;
        PlatformFileId* files = static_cast<PlatformFileId*>(
            heap_alloc_zeroed(grown * sizeof(PlatformFileId)));
        if (files != nullptr) {
            for (std::size_t i = 0; i < names.file_slots; ++i) {
                const PlatformFileId& old = names.files[i];
                if (old.inode != 0 || old.device != 0)
                    files[file_slot(files, grown, old)] = old;
            }
            heap_free(names.files);
            names.files = files;
            names.file_slots = grown;
        } else if ((names.file_count + 1) * 4 > names.file_slots * 3) {
            names.files_incomplete = true;
            return;
        }
    }
    PlatformFileId& slot = names.files[file_slot(names.files, names.file_slots, id)];
    if (slot.inode == id.inode && slot.device == id.device)
        return;
    slot = id;
    ++names.file_count;
}

// Puts the name at `offset` into the hash set, which has a free slot.
static void insert_slot(std::size_t* slots, std::size_t slot_count, std::size_t offset,
                        uint32_t hash)
{
    std::size_t mask = slot_count - 1;
    std::size_t i = hash & mask;
    while (slots[i] != 0)
        i = (i + 1) & mask;
    slots[i] = offset + 1;
}

// Adds the name at `offset` to the hash set, doubling the set when it is
// half full. A set that cannot grow is given up (names are then compared
// one by one, with the same answers).
static void add_to_set(WrittenNames& record, std::size_t offset)
{
    uint32_t hash = 0;
    if (!narrow_name_hash(name_at(record, offset), hash)) {
        record.linear = true;
        return;
    }
    if ((record.count + 1) * 2 > record.slot_count) {
        std::size_t grown = record.slot_count == 0 ? 64 : record.slot_count * 2;
        std::size_t* slots =
            static_cast<std::size_t*>(heap_alloc_zeroed(grown * sizeof(std::size_t)));
        if (slots == nullptr) {
            heap_free(record.slots);
            record.slots = nullptr;
            record.slot_count = 0;
            record.linear = true;
            return;
        }
        for (std::size_t i = 0; i < record.slot_count; ++i) {
            std::size_t old = record.slots[i];
            uint32_t old_hash = 0;
            if (old != 0 && narrow_name_hash(name_at(record, old - 1), old_hash))
                insert_slot(slots, grown, old - 1, old_hash);
        }
        heap_free(record.slots);
        record.slots = slots;
        record.slot_count = grown;
    }
    insert_slot(record.slots, record.slot_count, offset, hash);
    ++record.count;
}

int remember_written_name(WrittenNames& names, const char* given, const PlatformFileId* id)
{
    if (given == nullptr)
        return 0;
    char key[KEY_BUFFER_SIZE];
    const char* name = record_key(names, given, key);
    if (id != nullptr)
        add_file(names, *id);
    std::size_t length = std::strlen(name) + 1;
    std::size_t size = static_cast<std::size_t>(names.end - names.begin);
    if (size - names.used < length) {
        // Doubled (at least by GROW_STEP, and by enough for the name), so
        // that a run of many pages does not copy the record once per step.
        std::size_t extra = size > static_cast<std::size_t>(GROW_STEP)
                                ? size
                                : static_cast<std::size_t>(GROW_STEP);
        if (extra < length)
            extra = length;
        if (grow_buffer(names.begin, names.end, extra) != 0) {
            names.incomplete = true;
            return NAMES_CANNOT_GROW;
        }
    }
    std::size_t offset = names.used;
    std::memcpy(names.begin + offset, name, length);
    names.used += length;
    if (!names.linear)
        add_to_set(names, offset);
    return 0;
}

void release_written_names(WrittenNames& names)
{
    heap_free(names.begin);
    heap_free(names.slots);
    heap_free(names.files);
    for (std::size_t i = 0; i < names.folder_count; ++i)
        heap_free(names.folders[i].folder);
    heap_free(names.folders);
    names = WrittenNames{};
}

void release_outline_names(OutlineNaming& run)
{
    heap_free(run.first_entries);
    run.first_entries = nullptr;
    run.first_entry_count = 0;
    run.first_entries_of = nullptr;
    run.first_entries_items = 0;
}

// The first entry after the root whose target is `page_index`, or null.
static const OutlineEntry* entry_for_page(OutlineNaming& record, int page_index)
{
    const OutlineEntry* table = record.outlines;
    int count = record.outline_count;
    if (table == nullptr)
        return nullptr;
    // The first entry of every page, made once a run, so that a book of many
    // pages and items is not searched from its first item for every page.
    int pages = record.page_count;
    if (record.first_entries_of != table || record.first_entries_items != count) {
        heap_free(record.first_entries);
        record.first_entries = nullptr;
        record.first_entry_count = 0;
        record.first_entries_of = table;
        record.first_entries_items = count;
        if (pages > 0)
            record.first_entries =
                static_cast<int*>(heap_alloc_zeroed(static_cast<std::size_t>(pages) * sizeof(int)));
        if (record.first_entries != nullptr) {
            record.first_entry_count = pages;
            for (int i = count - 1; i >= 1; --i) {
                int target = table[i].page_index;
                if (target >= 0 && target < pages)
                    record.first_entries[target] = i;
            }
        }
    }
    if (record.first_entries != nullptr && page_index < record.first_entry_count) {
        int first = record.first_entries[page_index];
        return first > 0 ? &table[first] : nullptr;
    }
    for (int i = 1; i < count; ++i) {
        if (table[i].page_index == page_index)
            return &table[i];
    }
    return nullptr;
}

// True when the page's file may take the name `name`: anything of that
// name but a folder (a file, or a symbolic link, which the write replaces
// without following). Whether the file system takes the name itself shows
// when the page's whole file is given it; nothing is created here.
static bool name_is_usable(const char* name)
{
    return platform_path_kind(name) != PATH_DIRECTORY;
}

// True when the `stem` bytes at `name` (the name without its extension)
// are the numbered name of a page of the run's range, without its
// extension, as the file system compares names.
static bool is_numbered_stem_of_range(const OutlineNaming& run, const WrittenNames& names,
                                      const char* base, const char* name, int stem)
{
    int digits = run.digit_count;
    if (digits <= 0 || digits > 10 || stem < digits + 1)
        return false;
    long long number = 0;
    for (int i = stem - digits; i < stem; ++i) {
        char c = name[i];
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
    }
    if (name[stem - digits - 1] != '-')
        return false;
    long long index = number - 1;
    if (index < run.range_first || index > run.range_last)
        return false;
    char numbered[NAME_BUFFER_SIZE];
    char candidate[NAME_BUFFER_SIZE];
    if (numbered_output_name(base, static_cast<int>(index), digits, "", numbered) != 0)
        return false;
    std::memcpy(candidate, name, static_cast<std::size_t>(stem));
    candidate[stem] = '\0';
    char candidate_key[KEY_BUFFER_SIZE];
    char numbered_key[KEY_BUFFER_SIZE];
    return narrow_same_name(record_key(names, candidate, candidate_key),
                            record_key(names, numbered, numbered_key));
}

// True when the `length` bytes at `title` hold a control character.
// True when every one of the `length` bytes at `text` is ASCII, which every
// system's narrow form takes as it is.
static bool is_ascii(const char* text, int length)
{
    for (int i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    }
    return true;
}

static bool has_control_character(const char* title, int length)
{
    for (int i = 0; i < length; ++i) {
        unsigned char b = static_cast<unsigned char>(title[i]);
        // Trail bytes of double-byte code pages are 0x40 and up, and UTF-8
        // continuation bytes 0x80 and up, so bytes can be read one by one.
        if (b < 0x20 || b == 0x7F)
            return true;
    }
    return false;
}

// Builds the name from the folder part of `base` (`directory` bytes), the
// decoded `title` (`title_length` bytes, 1 or more) and `extension` into
// `name`. Result: the name's length, or 0 for no name.
static int compose_name(const OutlineNaming& naming, const WrittenNames& names,
                        const char* base, int directory,
                        const char* title, int title_length, const char* extension, char* name)
{
    if (has_control_character(title, title_length) || narrow_is_blank(title, title_length))
        return 0;
    if (narrow_name_leaves_folder(title, title_length) ||
        narrow_name_has_refused_character(title, title_length))
        return 0;
    std::size_t extension_size = std::strlen(extension);
    if (extension_size > static_cast<std::size_t>(MAX_NAME_LENGTH))
        return 0;
    int extension_length = static_cast<int>(extension_size);
    // The length rule: a title too long for 259 bytes keeps as much as
    // fits (on Linux without splitting a character, and so that the file
    // name itself has at most 255 bytes). A folder part that leaves no room
    // for a title gives no name.
    // Lengths as narrow_measure counts them; the bytes the buffer holds
    // follow (at most three a unit).
    int room = MAX_NAME_LENGTH - extension_length - narrow_measure(base, directory);
    if (room > PLATFORM_MAX_ENTRY_LENGTH - extension_length)
        room = PLATFORM_MAX_ENTRY_LENGTH - extension_length;
    int keep = title_length;
    if (narrow_measure(title, title_length) > room) {
        keep = narrow_cut_length(title, title_length, room);
        if (keep <= 0 || narrow_name_leaves_folder(title, keep) || narrow_is_blank(title, keep))
            return 0;
    }
    int length = directory + keep + extension_length;
    std::memcpy(name, base, static_cast<std::size_t>(directory));
    std::memcpy(name + directory, title, static_cast<std::size_t>(keep));
    std::memcpy(name + directory + keep, extension, extension_size);
    name[length] = '\0';
    // No page replaces the file of an earlier page, and no numbered page of
    // the range can later replace this one.
    if (names.incomplete || name_already_written(names, name) ||
        is_numbered_stem_of_range(naming, names, base, name, directory + keep) || !name_is_usable(name)) {
        name[0] = '\0';
        return 0;
    }
    return length;
}

int outline_output_name(OutlineNaming& naming, const WrittenNames& names, const char* base,
                        int page_index, const char* extension, char* name)
{
    if (name == nullptr)
        return 0;
    name[0] = '\0';
    if (!naming.on || base == nullptr || extension == nullptr ||
        page_index < 0)
        return 0;
    const OutlineEntry* entry = entry_for_page(naming, page_index);
    if (entry == nullptr || entry->title == nullptr || entry->title_length <= 0 ||
        entry->title_length > (INT_MAX - 2) / TITLE_GROWTH)
        return 0;
    int directory = directory_part(base);
    if (name_too_long(base, static_cast<std::size_t>(directory)))
        return 0;
    int capacity = entry->title_length * TITLE_GROWTH + 2;
    char* title = static_cast<char*>(heap_alloc(static_cast<std::size_t>(capacity)));
    if (title == nullptr)
        return 0;
    int length = 0;
    int title_length = decode_text_string(entry->title, entry->title_length, title, capacity);
    if (title_length > 0) {
        // Text that is not in the system's form for names (on Linux: bytes
        // of PDF's single-byte encoding that are not UTF-8) is converted.
        int needed = narrow_from_document_text(title, title_length, nullptr, 0);
        if (is_ascii(title, title_length)) {
            length = compose_name(naming, names, base, directory, title, title_length, extension,
                                  name);
        } else if (needed > 0) {
            char* converted = static_cast<char*>(heap_alloc(static_cast<std::size_t>(needed) + 1));
            if (converted != nullptr &&
                narrow_from_document_text(title, title_length, converted, needed + 1) == needed)
                length = compose_name(naming, names, base, directory, converted, needed,
                                      extension, name);
            heap_free(converted);
        }
    }
    heap_free(title);
    return length;
}
