// Writing one output file whole, or not at all.
#ifndef VEXLOR_EXTRACT_OUTPUT_FILE_H
#define VEXLOR_EXTRACT_OUTPUT_FILE_H

#include <cstddef>

const int OUTPUT_CANNOT_CREATE = -1;
const int OUTPUT_CANNOT_WRITE = -2;

// Writes the `count` bytes at `data` as the file `path`. The bytes go to a
// new temporary file in the same folder first, which takes the name `path`
// only once it is whole and closed; so an existing file of that name stays
// exactly as it was until then, and a symbolic link at the name is replaced,
// never followed.
// Result:
//   0                     every byte written; `path` names the new file
//   OUTPUT_CANNOT_CREATE  the temporary file cannot be created, or it cannot
//                         take the name (a folder of that name, no right to
//                         replace the file); nothing is left behind
//   OUTPUT_CANNOT_WRITE   a write or the close failed (a full disk); the
//                         temporary file is removed, `path` untouched
int write_output_file(const char* path, const void* data, std::size_t count);

// Makes the name of a temporary file beside `path` into `temporary`
// (at least as large as `path` with its terminator): the folder part of
// `path` and a file name no longer than `path`'s own, at most 13 bytes,
// that starts with "~" and varies with `attempt`. Exposed for the tests.
void temporary_name_beside(const char* path, unsigned attempt, char* temporary);

#endif
