// Running the command line in-process, as a test does.
#ifndef VEXLOR_TESTS_SUPPORT_CLI_RUN_H
#define VEXLOR_TESTS_SUPPORT_CLI_RUN_H

#include "cli/cli.h"
#include "platform/text_conversion.h"
#include "tests/support/test_files.h"

#include <cstdio>
#include <sstream>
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

// Runs `vexlor ARGS...` through run_cli with files of a scratch folder of
// its own for its standard output and standard error. (Not tmpfile: the
// Windows C runtime makes its files in the root of the current drive under
// names that test programs running side by side under Wine share, so one
// of them may get none.) A capture file that cannot be made answers -1
// with a reason in `err`.
inline CliResult run_vexlor_raw(std::vector<std::string> args)
{
    args.insert(args.begin(), "vexlor");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    std::string dir = make_scratch_dir("cli-run");
    std::FILE* out = std::fopen(join_path(dir, "out.txt").c_str(), "w+b");
    std::FILE* err = std::fopen(join_path(dir, "err.txt").c_str(), "w+b");
    CliResult result = {-1, "", "the capture files cannot be made in " + dir};
    if (out != nullptr && err != nullptr) {
        int code = run_cli(static_cast<int>(args.size()), argv.data(), out, err);
        result = {code, drain(out), drain(err)};
    } else {
        if (out != nullptr)
            std::fclose(out);
        if (err != nullptr)
            std::fclose(err);
    }
    remove_tree(dir);
    return result;
}

// The lines of `text`, without their line feeds.
inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The command line's text brought back to UTF-8 for comparing with the
// tests' texts: on Windows it writes into a file in the ANSI code page (the
// JSON lines in UTF-8); elsewhere it is UTF-8 already.
inline std::string as_utf8(const std::string& text)
{
    return system_text_as_utf8(text);
}

// run_vexlor_raw with the text in UTF-8 (standard output of a --json run is
// UTF-8 already and stays as it is).
inline CliResult run_vexlor(std::vector<std::string> args)
{
    bool json = false;
    for (const std::string& arg : args)
        json = json || arg == "--json";
    CliResult result = run_vexlor_raw(args);
    if (!json)
        result.out = as_utf8(result.out);
    result.err = as_utf8(result.err);
    return result;
}

}  // namespace fixture

#endif
