// The JSON lines a run of the command line printed, parsed, for the tests
// that read --json output.
#ifndef VEXLOR_TESTS_SUPPORT_JSON_OUTPUT_H
#define VEXLOR_TESTS_SUPPORT_JSON_OUTPUT_H

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace fixture {

// Every line of `out` that ends with a line feed, parsed (a line that is
// not JSON throws, which fails the test that reads it).
inline std::vector<nlohmann::json> json_lines(const std::string& out)
{
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));
    return lines;
}

}  // namespace fixture

#endif
