// Files and folders for tests.
//
// Scratch folders live under the system's temporary folder, one per call,
// named "vexlor-<label>-<process>-<n>" so that suites running side by side
// never share one. Files are read and written whole through stdio in binary
// mode.
//
// Names are in the narrow form of the program under test, UTF-8 on both
// systems: on Windows the folder and file work goes through the C
// runtime's wide calls (_wmkdir, _wfindfirst, _wrmdir, _wremove, _wfopen)
// with each name converted, exactly as the program names its output
// files; a listing then shows a Japanese output name as the same bytes the
// program wrote. Elsewhere std::filesystem does the same job, names being
// plain bytes.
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

// The UTF-16 form of a UTF-8 name, and back.
std::wstring wide(const std::string& text) {
    int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], units);
    out.resize(static_cast<std::size_t>(units - 1));
    return out;
}

std::string narrow(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

bool make_dir_at(const std::string& path) { return _wmkdir(wide(path).c_str()) == 0; }

// Calls `visit(name, is_dir)` for each entry of `dir` except "." and "..".
template <typename Visit>
void each_entry(const std::string& dir, Visit visit) {
    std::wstring pattern = wide(dir + "\\*");
    struct _wfinddata_t found;
    intptr_t handle = _wfindfirst(pattern.c_str(), &found);
    if (handle == -1) return;
    do {
        std::string name = narrow(found.name);
        if (name == "." || name == "..") continue;
        visit(name, (found.attrib & _A_SUBDIR) != 0);
    } while (_wfindnext(handle, &found) == 0);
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
            _wchmod(wide(child).c_str(), _S_IREAD | _S_IWRITE);
            _wremove(wide(child).c_str());
        }
    }
    _wrmdir(wide(path).c_str());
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

// True when the last character of `dir` is a separator.
static bool ends_with_separator(const std::string& dir) {
#ifdef _WIN32
    return !dir.empty() && (dir.back() == '\\' || dir.back() == '/');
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
// Opens `path` as fopen does, the name converted on Windows.
static std::FILE* open_file(const std::string& path, const char* mode) {
#ifdef _WIN32
    return _wfopen(wide(path).c_str(), wide(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::FILE* f = open_file(path, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

// The whole file's bytes; "" and *ok false when it cannot be opened or read.
std::string read_file(const std::string& path, bool* ok) {
    if (ok != nullptr) *ok = false;
    std::FILE* f = open_file(path, "rb");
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
    return _wstat(wide(path).c_str(), &info) == 0;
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

// Converts `text` from the code page `from` into the code page `to`.
static std::string recode(const std::string& text, unsigned from, unsigned to) {
#ifdef _WIN32
    if (text.empty()) return text;
    int units = MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (units <= 0) return text;
    std::wstring wide_text(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), &wide_text[0], units);
    int size = WideCharToMultiByte(to, 0, wide_text.data(), units, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return text;
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(to, 0, wide_text.data(), units, &out[0], size, nullptr, nullptr);
    return out;
#else
    (void)from;
    (void)to;
    return text;
#endif
}

#ifdef _WIN32
std::string system_text_as_utf8(const std::string& text) { return recode(text, CP_ACP, CP_UTF8); }
std::string utf8_as_system_text(const std::string& text) { return recode(text, CP_UTF8, CP_ACP); }
#else
std::string system_text_as_utf8(const std::string& text) { return recode(text, 0, 0); }
std::string utf8_as_system_text(const std::string& text) { return recode(text, 0, 0); }
#endif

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
