// Whether a test can count on large files being read as snapshots in a
// folder: the folder's file system must keep leases for every writer, the
// process must be free of a limit on its address space, and leases must be
// switched on. Tested by making one: a file of the threshold's size is
// written into the folder and mapped. Where none can be made the program
// reads the file instead, which its other tests cover, so the tests of the
// snapshot itself are skipped with the reason.
#ifndef VEXLOR_TESTS_SUPPORT_SNAPSHOT_PROBE_H
#define VEXLOR_TESTS_SUPPORT_SNAPSHOT_PROBE_H

#include "platform/platform.h"

#include <cstdio>
#include <string>

#include <unistd.h>

// Null when a snapshot can be made of a file in `folder`; otherwise why not.
inline const char* why_no_snapshot_in(const std::string& folder)
{
    // A name of this process's own: tests of other processes probe the same
    // folder at once, and a file one of them is still writing takes no lease.
    std::string path = folder + "/snapshot-probe-" + std::to_string(getpid()) + ".bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return "the folder takes no file";
    std::string chunk(65536, 'p');
    bool written = true;
    for (std::size_t done = 0; done < PLATFORM_SNAPSHOT_THRESHOLD; done += chunk.size())
        written = written && std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
    written = std::fclose(f) == 0 && written;
    const char* why = written ? nullptr : "the probe file cannot be written";
    if (why == nullptr) {
        int handle = platform_open_read(path.c_str());
        MappedSnapshot snapshot = {nullptr, 0, -1};
        if (handle < 0 || platform_map_snapshot(handle, PLATFORM_SNAPSHOT_THRESHOLD, snapshot) != 0)
            why = "no snapshot can be made here (a file system without leases for every "
                  "writer, a limit on the address space, or leases switched off)";
        platform_unmap_snapshot(snapshot);
        if (handle >= 0)
            platform_close(handle);
    }
    std::remove(path.c_str());
    return why;
}

#endif
