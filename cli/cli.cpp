#include "cli/cli.h"
int run_cli(int, char**, std::FILE*, std::FILE*) { return EXIT_USAGE; }
