// The command line with a stop at the naming step, for the tests of what an
// interrupted or limited run leaves behind.
//
//   vexlor_probe [--named] [--stop SIGNAL AT] [--] VEXLOR-ARGUMENTS...
//
// --named writes every page under a temporary name, as systems without
// unnamed files do. --stop sends the process SIGNAL (a number) when the
// AT-th page file (from 1) is whole and about to be named, and waits to be
// ended by it; a process still alive five seconds later goes on. Otherwise
// the program is `vexlor`: it installs the interrupt cleanup as main does.
#include "cli/cli.h"
#include "extract/output_file.h"
#include "extract/output_file_test_hooks.h"
#include "platform/platform.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

int stop_signal = 0;
int stop_at = 0;
int commits = 0;

void stop_here(const char*)
{
    if (++commits != stop_at)
        return;
    kill(getpid(), stop_signal);
    for (int i = 0; i < 500; ++i) {
        struct timespec pause = {0, 10000000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    platform_install_interrupt_cleanup();
    int at = 1;
    while (at < argc) {
        if (std::strcmp(argv[at], "--named") == 0) {
            use_unnamed_output_files(false);
            ++at;
        } else if (std::strcmp(argv[at], "--stop") == 0 && at + 2 < argc) {
            stop_signal = std::atoi(argv[at + 1]);
            stop_at = std::atoi(argv[at + 2]);
            set_output_commit_hook(stop_here);
            at += 3;
        } else if (std::strcmp(argv[at], "--") == 0) {
            ++at;
            break;
        } else {
            break;
        }
    }
    // argv[at - 1] stands in for the program name.
    return run_cli(argc - at + 1, argv + at - 1, stdout, stderr);
}
