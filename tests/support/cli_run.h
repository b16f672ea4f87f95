// Running the command line in-process, as a test does.
#ifndef VEXLOR_TESTS_SUPPORT_CLI_RUN_H
#define VEXLOR_TESTS_SUPPORT_CLI_RUN_H

#include "cli/cli.h"

#include <cstdio>
#include <string>
#include <vector>

namespace fixture {

// What one run of the command line answered and printed.
struct CliResult {
    int code;
    std::string out;
    std::string err;
};

// The whole content of `file`, which is closed afterwards.
inline std::string drain(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

// Runs `vexlor ARGS...` through run_cli with temporary files for its
// standard output and standard error.
inline CliResult run_vexlor(std::vector<std::string> args)
{
    args.insert(args.begin(), "vexlor");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int code = run_cli(static_cast<int>(args.size()), argv.data(), out, err);
    return {code, drain(out), drain(err)};
}

}  // namespace fixture

#endif
