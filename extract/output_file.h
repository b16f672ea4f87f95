// Writing one output file whole, then giving it its name, or leaving nothing.
#ifndef VEXLOR_EXTRACT_OUTPUT_FILE_H
#define VEXLOR_EXTRACT_OUTPUT_FILE_H

#include "platform/platform.h"

#include <cstddef>

// The codes of output_file_write, output_file_commit and write_output_file
// (each routine tells what is left behind after it).
const int OUTPUT_CANNOT_CREATE = -1;   // the file cannot be made, or cannot take its name
const int OUTPUT_CANNOT_WRITE = -2;    // a write or the close failed
const int OUTPUT_NAME_REFUSED = -3;    // the file system refuses the name itself
const int OUTPUT_NAME_TAKEN = -4;      // the name holds a file that must not be replaced
const int OUTPUT_NAME_EXISTS = -5;     // something stands at the name and is kept

// Answers true for a file that must not be replaced (one the caller wrote
// earlier); `context` is the caller's.
typedef bool (*ProtectedFile)(const void* context, const PlatformFileId& id);

// A file written whole and waiting for its name. On Linux it has no name at
// all (O_TMPFILE), where the file system has such files: then nothing of it
// outlives the process, whatever ends it. Elsewhere it has a temporary name
// "~vx" + up to 6 letters + ".tmp" beside its final name, noted for the
// interrupt cleanup (platform_install_interrupt_cleanup). Fill it with
// output_file_write; end it with output_file_commit or output_file_abandon.
struct OutputFile {
    int handle;                              // the unnamed file's, or the temporary
                                             // file's while it is written; -1 otherwise
    bool writing;                            // opened, being written (output_file_open)
    bool unnamed;                            // the file has no name (O_TMPFILE)
    bool waiting;                            // written whole, not yet named
    int note;                                // the temporary name's note, or -1
    char temporary[PLATFORM_MAX_PATH_BYTES + 1];  // "" for an unnamed file
    bool has_id;                             // `id` tells which file it is
    PlatformFileId id;
    int error;  // after a failure: the system's error number of the call
                // that failed (platform_last_error), 0 when none was told
};

// Opens a new file in the folder of `path` (only its folder part is used),
// to be filled piece by piece with output_file_append and ended with
// output_file_finish (or output_file_abandon), so that a file need not be
// held whole in memory to be written whole. Result:
//   0                     `file` is being written
//   OUTPUT_CANNOT_CREATE  no file can be made in that folder; nothing is
//                         left, and `file` needs no abandoning
int output_file_open(OutputFile& file, const char* path);

// Appends the `count` bytes at `data` to the file being written. Result:
//   0                     written
//   OUTPUT_CANNOT_WRITE   the write failed (a full disk, the file size
//                         limit), or `file` is not being written: nothing
//                         of the file is left, `error` tells the system's
//                         error number, and `file` needs no abandoning
int output_file_append(OutputFile& file, const void* data, std::size_t count);

// Ends the writing of `file`. Result:
//   0                     written whole; `file` waits for its name
//   OUTPUT_CANNOT_WRITE   the close failed (a delayed write error), or
//                         `file` is not being written; nothing is left
int output_file_finish(OutputFile& file);

// Writes the `count` bytes at `data` whole into a new file in the folder of
// `path` (only its folder part is used): output_file_open, one
// output_file_append and output_file_finish. Result:
//   0                     written whole; `file` waits for its name
//   OUTPUT_CANNOT_CREATE  no file can be made in that folder
//   OUTPUT_CANNOT_WRITE   a write or the close failed (a full disk, the file
//                         size limit)
// Nothing is left behind after a failure, and `file` needs no abandoning.
int output_file_write(OutputFile& file, const char* path, const void* data, std::size_t count);

// Gives the waiting `file` the name `path` (in the folder it was written
// for), replacing a file or a symbolic link (never followed) of that name.
// Result:
//   0                     `path` names the file
//   OUTPUT_NAME_REFUSED   the file system refuses the name itself (invalid
//                         characters, too long, an encoding it does not
//                         take, a folder part it does not have, no
//                         right to give or replace that name, EPERM or
//                         EACCES on Linux): `file` still waits, for
//                         another name or abandoning, its `error` set
//   OUTPUT_CANNOT_CREATE  it cannot take the name (a folder of that name);
//                         nothing is left
//   OUTPUT_CANNOT_WRITE   a delayed write error showed at the close;
//                         nothing is left, and `path` as it was
//   OUTPUT_NAME_TAKEN     `path` holds a file that `protect` (when not null)
//                         answers true for: `file` still waits. The file at
//                         the name is looked at only when something is
//                         there, so a new name costs no look-up.
//   OUTPUT_NAME_EXISTS    with `keep_existing`: something `protect` does
//                         not answer true for stands at `path` (a file, a
//                         symbolic link, dangling or not) and is kept:
//                         `file` still waits. Where the file is written
//                         under a temporary name, another program that
//                         makes the name between the look and the rename
//                         still loses its file.
int output_file_commit(OutputFile& file, const char* path, ProtectedFile protect = nullptr,
                       const void* context = nullptr, bool keep_existing = false);

// Removes a waiting file; nothing of it is left. Safe on a file that is not
// waiting.
void output_file_abandon(OutputFile& file);

// Writes the `count` bytes at `data` as the file `path`: output_file_write
// and output_file_commit, a refused name counting as OUTPUT_CANNOT_CREATE.
// An existing file of that name stays exactly as it was until the new one
// is whole.
int write_output_file(const char* path, const void* data, std::size_t count);

// Makes the name of a temporary file beside `path` into `temporary` (at
// least NAME_BUFFER_SIZE bytes): the folder part of `path`, "~vx", up to 6
// letters that vary with `attempt`, and ".tmp", so that the whole name keeps
// to MAX_NAME_LENGTH (fewer letters when the folder leaves less room).
// Result: true, or false when the folder leaves no room for "~vx.tmp".
bool temporary_name_beside(const char* path, unsigned attempt, char* temporary);

#endif
