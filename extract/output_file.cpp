// Writing one output file whole, or not at all (see output_file.h).
#include "extract/output_file.h"

#include <cstdio>

int write_output_file(const char* path, const void* data, std::size_t count)
{
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return OUTPUT_CANNOT_CREATE;
    bool whole = count == 0 || std::fwrite(data, 1, count, file) == count;
    // The close flushes the stream's buffer, so a full disk often shows only
    // here; both must succeed.
    if (std::fclose(file) != 0)
        whole = false;
    if (!whole) {
        std::remove(path);
        return OUTPUT_CANNOT_WRITE;
    }
    return 0;
}
