// Files and folders for tests: a fresh scratch folder per test, whole-file
// reading and writing, and a listing of what a run left behind.
#ifndef VEXLOR_TESTS_SUPPORT_TEST_FILES_H
#define VEXLOR_TESTS_SUPPORT_TEST_FILES_H

#include <functional>
#include <string>
#include <vector>

namespace fixture {

// A new empty folder under the system's temporary folder, named after
// `label`; removed with everything in it by remove_tree.
std::string make_scratch_dir(const std::string& label);
void remove_tree(const std::string& path);
// Creates the folder `path` (its parent must exist); false when it exists
// already or cannot be made.
bool make_dir(const std::string& path);

// `dir` + separator + `name`, with the separator this system writes.
std::string join_path(const std::string& dir, const std::string& name);

bool write_file(const std::string& path, const std::string& bytes);
// The whole file; `ok` (when given) tells whether it could be read.
std::string read_file(const std::string& path, bool* ok = nullptr);
bool file_exists(const std::string& path);

// The names of the entries of `dir` (no "." or ".."), sorted.
std::vector<std::string> list_dir(const std::string& dir);

// Text a program wrote into a file or pipe, in the system's encoding for
// them, as UTF-8: on Windows from the ANSI code page; elsewhere unchanged.
std::string system_text_as_utf8(const std::string& text);

// UTF-8 text in the system's encoding for files and pipes (the ANSI code
// page on Windows, '?' for what it lacks); elsewhere unchanged.
std::string utf8_as_system_text(const std::string& text);

#ifdef VEXLOR_SOURCE_DIR
// The path of `parts` below the source tree (VEXLOR_SOURCE_DIR, which the
// test programs are built with), joined by join_path.
inline std::string source_path(const std::vector<std::string>& parts)
{
    std::string path = VEXLOR_SOURCE_DIR;
    for (const std::string& part : parts)
        path = join_path(path, part);
    return path;
}
#endif

#ifndef _WIN32
// Runs `body` while no file may grow past `bytes` (as on a full disk: a
// write beyond fails, without the signal that would end the process).
// False when the limit cannot be set; `body` has not run then.
bool with_file_size_limit(long long bytes, const std::function<void()>& body);
#endif

}  // namespace fixture

#endif
