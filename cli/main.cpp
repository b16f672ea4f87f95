// Entry point of the `vexlor` command line program.
#include "cli/cli.h"

#include "platform/platform.h"

int main(int argc, char** argv)
{
    // An interrupt removes the temporary file of the page being written.
    platform_install_interrupt_cleanup();
    return run_cli_program(argc, argv);
}
