// Entry point of the `vexlor` command line program.
#include "cli/cli.h"

int main(int argc, char** argv)
{
    return run_cli_program(argc, argv);
}
