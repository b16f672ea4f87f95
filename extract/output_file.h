// Writing one output file whole, or not at all.
#ifndef VEXLOR_EXTRACT_OUTPUT_FILE_H
#define VEXLOR_EXTRACT_OUTPUT_FILE_H

#include <cstddef>

const int OUTPUT_CANNOT_CREATE = -1;
const int OUTPUT_CANNOT_WRITE = -2;

// Creates (or cuts to nothing) the file `path` in binary mode and writes the
// `count` bytes at `data` through a buffered stream, then closes it.
// Result: 0 when every byte was written and the close succeeded;
// OUTPUT_CANNOT_CREATE when the file cannot be created (nothing touched);
// OUTPUT_CANNOT_WRITE when a write or the close failed, in which case the
// partial file has been removed.
int write_output_file(const char* path, const void* data, std::size_t count);

#endif
