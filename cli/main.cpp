// Entry point of the `vexlor` command line program.
#include "cli/cli.h"

#include <cstdio>

int main(int argc, char** argv)
{
    return run_cli(argc, argv, stdout, stderr);
}
