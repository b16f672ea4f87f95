// Output names taken from outline (bookmark) titles, and the record of the
// names written by the program's runs (WrittenNames).
#ifndef VEXLOR_EXTRACT_OUTLINE_NAMES_H
#define VEXLOR_EXTRACT_OUTLINE_NAMES_H

#include "extract/page_stages.h"
#include "pdf/outlines.h"
#include "platform/platform.h"

#include <cstddef>

// The names written by one invocation of the program (every file of a run
// over several files), one after another, each zero-terminated, in one
// growing block [begin, end) of which `used` bytes are taken. The caller
// owns the record: it starts zeroed (WrittenNames{}), goes to every run of
// the invocation (extract_file) and is freed once by
// release_written_names. `incomplete` is set when a name could not be added
// (see outline_names.h). `slots` is a hash set over the names (each slot 0,
// or a name's offset in the block plus 1), so that looking a name up costs
// the same at any count; null when it could not be obtained, and then the
// names are compared one by one.
//
// The record compares names as their folder does: `folders` holds what is
// known of `folder_count` output folders (room for `folder_capacity`),
// whether each ignores letter case (learn_folder_case finds it out once a
// folder). A name in a folder that does is kept and looked up with the
// case of its last part folded (narrow_fold_case), so that "Cover.jpg" and
// "COVER.jpg" are one name there even where the file system gives each
// spelling a file number of its own; every other name is kept as it is.
//
// `files` is a hash set of the files written (their device and inode, on
// Linux; empty on Windows), `file_slots` entries of which `file_count` are
// taken (an entry of inode 0 and device 0 is free): a name also counts as
// written when what it opens to is one of them, so that a folder that takes
// two names as one file (letter case, normalisation) never lets a file of
// the run replace another. `files_incomplete` is set when a file could not
// be added.
struct FolderCase {
    char* folder;        // the folder part of its names, zero-terminated
    bool ignores_case;   // the folder takes names of other case as one
};

struct WrittenNames {
    Byte* begin;
    Byte* end;
    std::size_t used;
    bool incomplete;
    std::size_t* slots;
    std::size_t slot_count;
    std::size_t count;
    bool linear;             // a name without a hash was added: compare all
    PlatformFileId* files;
    std::size_t file_slots;
    std::size_t file_count;
    bool files_incomplete;
    FolderCase* folders;
    std::size_t folder_count;
    std::size_t folder_capacity;
};

// What outline naming reads of a run: whether it is on, the document's
// outline table (entry 0 the root; null when there is none) and page
// count, and the run's range (0-based) with the digit count of its numbered
// names. Made by the driver for one run, read and added to by
// outline_output_name: `first_entries` is the first outline entry that
// targets each page (0: none), made on the first look-up for the table it
// names; null when it could not be obtained or there is no page count, and
// then the table is searched. Freed by release_outline_names.
struct OutlineNaming {
    bool on;
    const OutlineEntry* outlines;
    int outline_count;
    int page_count;
    int range_first;
    int range_last;
    int digit_count;
    int* first_entries;
    int first_entry_count;
    const OutlineEntry* first_entries_of;  // the table the map was made of
    int first_entries_items;               // and its item count
};

// Makes the output name of the page `page_index` (0-based) from the title of
// the first outline entry that targets it: the folder part of `base`, the
// title (cut so that the whole name has at most 259 bytes) and `extension`
// (".jpg" or ".bmp"). Reads `naming` (and makes its map of first entries)
// and `names`. Nothing is created or opened:
// whether the file system takes the name shows only when the page's whole
// file is given it (output_file_commit), and a name it refuses then gives
// the page its numbered name after all.
//   names      the names written so far (read)
//   base       the driver's base name, zero-terminated (read)
//   extension  zero-terminated (read)
//   name       receives the name, zero-terminated (NAME_BUFFER_SIZE bytes;
//              written; empty when the result is 0)
// Result: the name's length in bytes (1 to 259), or 0 for no name, so that
// the page gets its numbered name. No name when: outline naming is off, or
// there is no outline table, or `page_index` is negative; no entry targets
// the page; its title is missing, cannot be decoded or decodes to nothing;
// the title holds a NUL, a control character (below 0x20, or 0x7F) or a
// folder separator (on Windows also a ':', a device name or a character of
// * ? " < > |), or is made of
// white space only; the folder part leaves no room for a title; the name's
// stem is the numbered name of a page of the run's range (any extension), so
// that no numbered file of the run can meet a bookmark-named one; the name
// was already written (name_already_written) or the record
// of written names is incomplete; a work buffer cannot be obtained; a
// folder of that name exists. On Linux a title
// that is not valid UTF-8 is taken as PDF's single-byte text encoding and
// converted to UTF-8, and the name's last part is cut to 255 bytes.
int outline_output_name(OutlineNaming& naming, const WrittenNames& names, const char* base,
                        int page_index, const char* extension, char* name);

// True when `name` (zero-terminated) is the same file as a name of `names`:
// the same name as the file system compares names (on Windows, and in a
// folder the record knows to ignore letter case, without regard to it), or,
// on Linux, a name that opens to a file the record holds (stat, following
// symbolic links).
bool name_already_written(const WrittenNames& names, const char* name);

// The record's half of name_already_written: true when `name` was written
// (as the file system compares names), without looking at the file system.
bool name_written_before(const WrittenNames& names, const char* name);

// True when the file `id` is one the record holds (`names` is a
// WrittenNames): the ProtectedFile test of output_file_commit, so that a
// name is looked at on the file system only when something stands there.
bool run_wrote_file(const void* names, const PlatformFileId& id);

// Finds out, once for each folder, whether the folder of `name` (its folder
// part; the current folder when it has none) ignores letter case, and keeps
// the answer in `names` for the comparisons of the record. It asks the
// folder itself: a probe file of a new temporary name ("~vx...tmp", lower
// case) is created there, looked up with its letters in upper case and
// removed. A folder where no probe can be made (missing, closed to us) is
// taken as one that minds letter case, and is asked again next time; a
// folder whose answer cannot be kept is asked again too. Call it before the
// names of a folder are made or compared in a run that writes; a listing
// creates nothing and calls it not.
void learn_folder_case(WrittenNames& names, const char* name);

// True when the record knows the folder of `name` to ignore letter case.
bool folder_ignores_case(const WrittenNames& names, const char* name);

// The code of remember_written_name.
const int NAMES_CANNOT_GROW = -1;   // the record of names cannot grow

// Adds `name` (zero-terminated) and, when `id` is not null, the file it was
// written as, to `names`; name_already_written answers true for it from
// then on. Call it after a page's file has been written under `name`.
// Result: 0, or NAMES_CANNOT_GROW; outline_output_name then answers 0
// until the record is released, since it can no longer tell.
// A file that cannot be added sets files_incomplete only: its name is
// still compared.
int remember_written_name(WrittenNames& names, const char* name, const PlatformFileId* id);

// Frees the record and empties it (WrittenNames{}).
void release_written_names(WrittenNames& names);

// Frees the map of first outline entries of `naming` and empties it; the
// rest of the record is left as it is.
void release_outline_names(OutlineNaming& naming);

#endif
