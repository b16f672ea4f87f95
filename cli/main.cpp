// Entry point of the `vexlor` command line program.
#include "cli/cli.h"

#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>

#ifdef VEXLOR_HAVE_GENERAL
#include "general/reader_child_entry.h"
#endif

// Windows: the arguments come as UTF-16 (wmain, linked with -municode) and
// are handed on in the narrow form of the core, UTF-8, so that a file or
// folder name of any script reaches the run whatever the system's code
// page. An argument that cannot be converted, or no memory for the
// converted ones, ends the program as a failed run (code 2) before it
// starts.
int wmain(int argc, wchar_t** wargv)
{
#ifdef VEXLOR_HAVE_GENERAL
    // The program started again as its general reader's child serves
    // there and never comes back.
    reader_child_entry();
#endif
    platform_install_interrupt_cleanup();
    char** argv = static_cast<char**>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char*)));
    if (argv == nullptr)
        return EXIT_FAILURE_RUN;
    for (int i = 0; i < argc; ++i) {
        int size = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
        argv[i] = size > 0 ? static_cast<char*>(std::malloc(static_cast<std::size_t>(size))) : nullptr;
        if (argv[i] == nullptr)
            return EXIT_FAILURE_RUN;
        WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, argv[i], size, nullptr, nullptr);
    }
    // The converted arguments stay for the life of the process.
    return run_cli_program(argc, argv);
}
#else
int main(int argc, char** argv)
{
    // An interrupt removes the temporary file of the page being written.
    platform_install_interrupt_cleanup();
    return run_cli_program(argc, argv);
}
#endif
