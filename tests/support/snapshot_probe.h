// Whether a test can count on large files being read as snapshots in a
// folder, told from the system alone and not by making one: the folder's
// file system must keep leases for every writer (the local ones, where every
// open for writing goes through this kernel; not an overlay, FUSE or NFS),
// leases must be switched on (/proc/sys/fs/leases-enable), and the process
// must be free of a limit on its address space. Where all three hold, a
// test that finds no snapshot has found a fault. Elsewhere the program
// reads the file instead, which its other tests cover, so the tests of the
// snapshot itself are skipped with the reason.
#ifndef VEXLOR_TESTS_SUPPORT_SNAPSHOT_PROBE_H
#define VEXLOR_TESTS_SUPPORT_SNAPSHOT_PROBE_H

#ifdef __linux__

#include <cstdio>
#include <string>

#include <sys/resource.h>
#include <sys/vfs.h>

// Null when a snapshot can be made of a file in `folder`; otherwise why not.
inline const char* why_no_snapshot_in(const std::string& folder)
{
    struct statfs fs;
    if (statfs(folder.c_str(), &fs) != 0)
        return "the folder's file system cannot be told";
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0xF2F52010UL:  // f2fs
    case 0x01021994UL:  // tmpfs
        break;
    default:
        return "the folder's file system does not keep leases for every writer";
    }
    // Leases are on unless the system says otherwise.
    int enabled = 1;
    if (std::FILE* f = std::fopen("/proc/sys/fs/leases-enable", "r")) {
        if (std::fscanf(f, "%d", &enabled) != 1)
            enabled = 1;
        std::fclose(f);
    }
    if (enabled == 0)
        return "leases are switched off on this system";
    rlimit address_limit{};
    if (getrlimit(RLIMIT_AS, &address_limit) != 0 || address_limit.rlim_cur != RLIM_INFINITY)
        return "the process has a limit on its address space";
    return nullptr;
}

#endif

#endif
