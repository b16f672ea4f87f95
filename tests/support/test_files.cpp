// Files and folders for tests.
//
// Scratch folders live under the system's temporary folder, one per call,
// named "vexlor-<label>-<process>-<n>" so that suites running side by side
// never share one. Files are read and written whole through stdio in binary
// mode.
//
// On Windows the folder work goes through the C runtime's narrow calls
// (_mkdir, _findfirst, _rmdir, remove), which take and give names in the
// ANSI code page, exactly as the program under test names its output files;
// a listing then shows a Japanese output name as the same bytes the program
// wrote. Elsewhere std::filesystem does the same job, names being plain bytes.
#include "tests/support/test_files.h"

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <direct.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <unistd.h>

#include <filesystem>
#include <system_error>
#endif

namespace fixture {

namespace {

// Letters, digits, '-' and '_' of `label`, everything else as '_'.
std::string safe_label(const std::string& label) {
    std::string out;
    for (char c : label) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
        out += keep ? c : '_';
    }
    return out.empty() ? std::string("scratch") : out;
}

#ifdef _WIN32

std::string temp_base() {
    for (const char* name : {"TEMP", "TMP"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            std::string dir = value;
            while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
            return dir;
        }
    }
    return ".";
}

int process_id() { return _getpid(); }

bool make_dir_at(const std::string& path) { return _mkdir(path.c_str()) == 0; }

// Calls `visit(name, is_dir)` for each entry of `dir` except "." and "..".
template <typename Visit>
void each_entry(const std::string& dir, Visit visit) {
    std::string pattern = dir + "\\*";
    struct _finddata_t found;
    intptr_t handle = _findfirst(pattern.c_str(), &found);
    if (handle == -1) return;
    do {
        std::string name = found.name;
        if (name == "." || name == "..") continue;
        visit(name, (found.attrib & _A_SUBDIR) != 0);
    } while (_findnext(handle, &found) == 0);
    _findclose(handle);
}

void remove_tree_at(const std::string& path) {
    std::vector<std::pair<std::string, bool>> entries;
    each_entry(path, [&](const std::string& name, bool is_dir) {
        entries.emplace_back(name, is_dir);
    });
    for (const auto& entry : entries) {
        std::string child = path + "\\" + entry.first;
        if (entry.second) {
            remove_tree_at(child);
        } else {
            _chmod(child.c_str(), _S_IREAD | _S_IWRITE);
            std::remove(child.c_str());
        }
    }
    _rmdir(path.c_str());
}

#else

std::string temp_base() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp") : dir.string();
}

int process_id() { return static_cast<int>(getpid()); }

bool make_dir_at(const std::string& path) {
    std::error_code ec;
    return std::filesystem::create_directory(path, ec) && !ec;
}

#endif

}  // namespace

// Makes a new empty folder and returns its path; "" when none could be made.
std::string make_scratch_dir(const std::string& label) {
    const std::string stem =
        join_path(temp_base(), "vexlor-" + safe_label(label) + "-" + std::to_string(process_id()));
    for (int n = 0; n < 10000; ++n) {
        std::string path = stem + "-" + std::to_string(n);
        // Creation fails for a folder that exists, so a fresh one is ours alone.
        if (make_dir_at(path)) return path;
    }
    return std::string();
}

bool make_dir(const std::string& path) { return make_dir_at(path); }

// Removes `path` and everything under it; a missing path is no error.
void remove_tree(const std::string& path) {
    if (path.empty()) return;
#ifdef _WIN32
    remove_tree_at(path);
#else
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
#endif
}

// True when the last character of `dir` is a separator. On Windows the
// walk steps over the second byte of each double-byte character, which may
// be a backslash (as in the Shift-JIS 表).
static bool ends_with_separator(const std::string& dir) {
#ifdef _WIN32
    bool separator = false;
    for (size_t i = 0; i < dir.size(); ++i) {
        separator = dir[i] == '\\' || dir[i] == '/';
        if (IsDBCSLeadByte(static_cast<BYTE>(dir[i])) && i + 1 < dir.size()) ++i;
    }
    return separator;
#else
    return !dir.empty() && dir.back() == '/';
#endif
}

std::string join_path(const std::string& dir, const std::string& name) {
#ifdef _WIN32
    const char separator = '\\';
#else
    const char separator = '/';
#endif
    if (dir.empty()) return name;
    if (ends_with_separator(dir)) return dir + name;
    return dir + separator + name;
}

// Writes `bytes` as the whole file; false when it cannot be created or written.
bool write_file(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

// The whole file's bytes; "" and *ok false when it cannot be opened or read.
std::string read_file(const std::string& path, bool* ok) {
    if (ok != nullptr) *ok = false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::string();
    std::string bytes;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
    bool good = std::ferror(f) == 0;
    std::fclose(f);
    if (ok != nullptr) *ok = good;
    return good ? bytes : std::string();
}

// True when something (file or folder) exists at `path`.
bool file_exists(const std::string& path) {
#ifdef _WIN32
    struct _stat info;
    return _stat(path.c_str(), &info) == 0;
#else
    std::error_code ec;
    return std::filesystem::exists(path, ec);
#endif
}

std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> names;
#ifdef _WIN32
    each_entry(dir, [&](const std::string& name, bool) { names.push_back(name); });
#else
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
#endif
    std::sort(names.begin(), names.end());
    return names;
}

#ifndef _WIN32
bool with_file_size_limit(long long bytes, const std::function<void()>& body)
{
    struct rlimit saved;
    if (getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return false;
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(bytes);
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0) {
        std::signal(SIGXFSZ, old_handler);
        return false;
    }
    body();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    return true;
}
#endif

}  // namespace fixture
