// Driving a running Vexlor.exe from another process (see gui_session.h).
#include "tests/gui/gui_session.h"

#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gui {

namespace {

// Pause between two looks at the program while waiting.
const DWORD POLL_MS = 10;

// A message answered within this time, or the program counts as hung.
const UINT SEND_TIMEOUT_MS = 5000;

// Filled in by collect_window during one EnumWindows call; the caller reads `found` once that call
// has returned.
struct WindowSearch {
    DWORD process_id;
    const char* class_wanted;   // null: any class
    std::vector<HWND> found;
};

// Returns TRUE on every path, because FALSE would end the enumeration and lose the windows after
// it. The owner and visibility tests come first, so the class name is fetched only for this
// process's visible windows.
BOOL CALLBACK collect_window(HWND window, LPARAM context)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->process_id || !IsWindowVisible(window))
        return TRUE;
    if (search->class_wanted != nullptr && class_name(window) != search->class_wanted)
        return TRUE;
    search->found.push_back(window);
    return TRUE;
}

std::vector<HWND> top_windows(DWORD process_id, const char* class_wanted)
{
    WindowSearch search = {process_id, class_wanted, {}};
    EnumWindows(collect_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Two tests are needed: a dialog that has a control with the message text's identifier but also
// holds the file name combo counts as a file dialog, so no dialog satisfies both predicates.
bool is_message_box(HWND dialog)
{
    HWND text = GetDlgItem(dialog, MESSAGE_TEXT_ID);
    return text != nullptr && find_descendant(dialog, FILE_NAME_COMBO_ID, "") == nullptr;
}

bool is_file_dialog(HWND dialog)
{
    return find_descendant(dialog, FILE_NAME_COMBO_ID, "") != nullptr;
}

// Looks once before testing the clock, so even a `wait_ms` of 0 gets one look. The tick difference
// is unsigned and stays right when GetTickCount wraps round to 0.
HWND wait_for_dialog(const Program& program, bool (*wanted)(HWND), DWORD wait_ms)
{
    DWORD start = GetTickCount();
    do {
        for (HWND dialog : dialogs_of(program)) {
            if (wanted(dialog))
                return dialog;
        }
        Sleep(POLL_MS);
    } while (GetTickCount() - start < wait_ms);
    return nullptr;
}

struct DescendantSearch {
    int identifier;
    const std::string* class_wanted;
    HWND found;
};

// Returning FALSE stops the enumeration, so the first match is kept. Class names are compared
// without regard to case here, unlike in collect_window, where the match is exact.
BOOL CALLBACK match_descendant(HWND window, LPARAM context)
{
    DescendantSearch* search = reinterpret_cast<DescendantSearch*>(context);
    if (GetDlgCtrlID(window) == search->identifier &&
        (search->class_wanted->empty() ||
         lstrcmpiA(class_name(window).c_str(), search->class_wanted->c_str()) == 0)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

bool launch(Program& program, const std::string& program_path, const std::string& arguments,
            const std::string& directory)
{
    // Zeroing first leaves `running` false and `main` null, so close_program does nothing and
    // returns true after a start that failed.
    std::memset(&program, 0, sizeof program);
    // With no separate application name given, CreateProcessA takes the program from the command
    // line; the quotes keep a path with spaces in one piece.
    std::string command = "\"" + program_path + "\"";
    if (!arguments.empty())
        command += " " + arguments;
    // The command line parameter is a non-const pointer, so it gets a writable buffer. The vector
    // copies only the characters, hence the NUL added by hand.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    // Under a loaded machine Wine now and then refuses to create a process
    // with an internal error (1359) and creates it on the next try, so a
    // start is tried three times before the scenario fails.
    bool started = false;
    for (int attempt = 1; attempt <= 3 && !started; ++attempt) {
        started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 directory.empty() ? nullptr : directory.c_str(), &startup,
                                 &program.process) != FALSE;
        if (!started) {
            std::printf("  cannot start %s (error %lu)%s\n", command.c_str(), GetLastError(),
                        attempt < 3 ? ", trying again" : "");
            if (attempt < 3)
                Sleep(500);
        }
    }
    if (!started)
        return false;
    // From here on the process handles are open, and close_program must run to release them.
    program.running = true;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < WAIT_MS) {
        std::vector<HWND> windows = top_windows(program.process.dwProcessId, "Vexlor");
        if (!windows.empty()) {
            program.main = windows[0];
            break;
        }
        // This wait is also the pause between looks. It returns early when the process ends, so a
        // program that dies at start does not use up the whole WAIT_MS.
        if (WaitForSingleObject(program.process.hProcess, POLL_MS) == WAIT_OBJECT_0)
            break;
    }
    if (program.main == nullptr) {
        std::printf("  no main window from %s\n", command.c_str());
        // `running` is already true, so this dismisses any box the program shows instead of its
        // window, ends the process and closes both handles.
        close_program(program);
        return false;
    }
    WaitForInputIdle(program.process.hProcess, WAIT_MS);
    return true;
}

// Only the result tells a timeout from an exit with code 0, since `exit_code` is 0 in both cases.
// The handles stay open and `running` stays true, so close_program is still needed afterwards.
bool wait_for_exit(Program& program, DWORD wait_ms, DWORD& exit_code)
{
    exit_code = 0;
    if (WaitForSingleObject(program.process.hProcess, wait_ms) != WAIT_OBJECT_0)
        return false;
    GetExitCodeProcess(program.process.hProcess, &exit_code);
    return true;
}

bool close_program(Program& program)
{
    // Makes a second call harmless: the handles were closed by the first one.
    if (!program.running)
        return true;
    bool clean = true;
    // A wait of 0 only asks whether the process has already ended. If so, no windows are left to
    // close and just the exit code and the handles remain to be dealt with.
    if (WaitForSingleObject(program.process.hProcess, 0) != WAIT_OBJECT_0) {
        // Boxes first, or the main window's close would wait behind them.
        for (int round = 0; round < 4; ++round) {
            // The list is taken anew each round because answering one box can bring up the next;
            // after four rounds the main window is closed regardless.
            std::vector<HWND> dialogs = dialogs_of(program);
            if (dialogs.empty())
                break;
            // A file dialog is cancelled so that no file gets chosen; other dialogs get OK. All
            // commands are posted before the first wait, so one slow dialog does not delay the
            // others' commands.
            for (HWND dialog : dialogs)
                PostMessageA(dialog, WM_COMMAND, is_file_dialog(dialog) ? IDCANCEL : IDOK, 0);
            for (HWND dialog : dialogs)
                wait_until_gone(dialog, 2000);
        }
        // `main` is null when launch gave up waiting for the window.
        if (program.main != nullptr)
            PostMessageA(program.main, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(program.process.hProcess, WAIT_MS) != WAIT_OBJECT_0) {
            TerminateProcess(program.process.hProcess, 99);
            // TerminateProcess only starts the ending; this second wait lets the process finish
            // before its exit code is read.
            WaitForSingleObject(program.process.hProcess, WAIT_MS);
            clean = false;
        }
    }
    // A program that closed by itself with a nonzero code, say 3, also gives false, as does one
    // that had ended that way before this call.
    DWORD code = 0;
    GetExitCodeProcess(program.process.hProcess, &code);
    if (code != 0)
        clean = false;
    CloseHandle(program.process.hThread);
    CloseHandle(program.process.hProcess);
    program.running = false;
    program.main = nullptr;
    return clean;
}

std::vector<HWND> dialogs_of(const Program& program)
{
    return top_windows(program.process.dwProcessId, "#32770");
}

HWND wait_for_message_box(const Program& program, DWORD wait_ms)
{
    return wait_for_dialog(program, is_message_box, wait_ms);
}

HWND wait_for_file_dialog(const Program& program, DWORD wait_ms)
{
    return wait_for_dialog(program, is_file_dialog, wait_ms);
}

// A window that still exists but is hidden counts as gone, which matches dialogs_of listing
// visible windows only.
bool wait_until_gone(HWND window, DWORD wait_ms)
{
    DWORD start = GetTickCount();
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (GetTickCount() - start >= wait_ms)
            return false;
        Sleep(POLL_MS);
    }
    return true;
}

// Caption and text are cut to fit their buffers, at 511 and 2047 bytes. The buttons are listed in
// the order in which GetWindow walks the children.
MessageBoxView read_message_box(HWND box)
{
    MessageBoxView view;
    char caption[512] = "";
    GetWindowTextA(box, caption, sizeof caption);
    view.caption = caption;
    char text[2048] = "";
    GetDlgItemTextA(box, MESSAGE_TEXT_ID, text, sizeof text);
    view.text = text;
    view.shows_icon = false;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child))
            continue;
        std::string name = class_name(child);
        // The low bits of a static control's style hold one type number, not separate flags, so
        // they are masked out and compared as a whole with SS_ICON.
        LONG style = GetWindowLongA(child, GWL_STYLE);
        if (lstrcmpiA(name.c_str(), "Button") == 0)
            view.buttons.push_back(GetDlgCtrlID(child));
        // Wine keeps an empty icon control in every box; only one that
        // holds an icon shows one.
        if (lstrcmpiA(name.c_str(), "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
            // Stays 0 when the message times out, so a box that does not answer is reported as
            // showing no icon.
            DWORD_PTR icon = 0;
            SendMessageTimeoutA(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS,
                                &icon);
            if (icon != 0)
                view.shows_icon = true;
        }
    }
    view.owner = GetWindow(box, GW_OWNER);
    return view;
}

// True means the dialog went away, not merely that the command was posted. A button that leaves
// its dialog open costs the full WAIT_MS and gives false.
bool press_dialog_button(HWND dialog, int identifier)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(identifier, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, identifier)));
    return wait_until_gone(dialog);
}

std::string window_text(HWND window)
{
    char text[1024] = "";
    DWORD_PTR copied = 0;
    // A timeout yields a marker text rather than an empty string, so a hung program cannot pass
    // for an empty control.
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &copied))
        return "<no answer>";
    // `copied` counts the characters without the closing NUL, so at most 1023 fit; a count outside
    // the buffer is treated as no text.
    return std::string(text, copied < sizeof text ? copied : 0);
}

// True says that the window answered in time; what the control made of the text is not checked.
bool set_window_text(HWND window, const std::string& text)
{
    DWORD_PTR answer = 0;
    return SendMessageTimeoutA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                               SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &answer) != 0;
}

// `text` between UTF-8 and UTF-16.
static std::wstring utf16_of(const std::string& text)
{
    int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(units > 0 ? units : 1), L'\0');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], units);
    wide.resize(wide.size() - 1);
    return wide;
}

static std::string utf8_of(const wchar_t* wide, int units)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, units, &text[0], size, nullptr, nullptr);
    return text;
}

std::string window_text_utf8(HWND window)
{
    wchar_t text[1024] = L"";
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &copied))
        return "<no answer>";
    return utf8_of(text, static_cast<int>(copied < 1024 ? copied : 0));
}

bool set_window_text_utf8(HWND window, const std::string& text)
{
    std::wstring wide = utf16_of(text);
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()),
                               SMTO_ABORTIFHUNG, SEND_TIMEOUT_MS, &answer) != 0;
}

HWND focused_window(const Program& program)
{
    GUITHREADINFO info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(program.process.dwThreadId, &info))
        return nullptr;
    return info.hwndFocus;
}

std::string class_name(HWND window)
{
    char name[256] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

// The whole window rectangle, borders included, starts in screen coordinates and is mapped as two
// points, its corners. With the parent's client area starting at (200, 150), a control at (210,
// 180)-(290, 204) becomes (10, 30)-(90, 54).
RECT rect_in_parent(HWND window)
{
    RECT rect;
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Each look can itself block for SEND_TIMEOUT_MS if the window hangs, so the call may last that
// much longer than `wait_ms`.
bool wait_for_text(HWND window, const std::string& expected, DWORD wait_ms)
{
    DWORD start = GetTickCount();
    while (window_text(window) != expected) {
        if (GetTickCount() - start >= wait_ms)
            return false;
        Sleep(POLL_MS);
    }
    return true;
}

HWND find_descendant(HWND root, int identifier, const std::string& class_wanted)
{
    // The search holds a pointer to the caller's string. That is sound because EnumChildWindows
    // runs its callbacks before it returns.
    DescendantSearch search = {identifier, &class_wanted, nullptr};
    EnumChildWindows(root, match_descendant, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void post_click(HWND button)
{
    PostMessageA(button, BM_CLICK, 0, 0);
}

// SendInput names no target: keys go to whatever window has the focus. So the window must be seen
// in front before anything is sent, and each round asks again because the system may refuse or
// delay the change.
bool press_keys(HWND window, const std::vector<WORD>& keys)
{
    DWORD start = GetTickCount();
    bool front = false;
    while (GetTickCount() - start < WAIT_MS) {
        SetForegroundWindow(window);
        if (GetForegroundWindow() == window) {
            front = true;
            break;
        }
        Sleep(POLL_MS * 2);
    }
    if (!front)
        return false;
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        INPUT input;
        std::memset(&input, 0, sizeof input);
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    // For Ctrl+E the list becomes Ctrl down, E down, E up, Ctrl up. The decrement inside the
    // condition lets the unsigned index stop after 0, and an empty list adds nothing.
    for (size_t i = keys.size(); i-- > 0;) {
        INPUT input;
        std::memset(&input, 0, sizeof input);
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = keys[i];
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    // SendInput returns how many events it inserted; fewer than asked for means the input was
    // blocked.
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) ==
           inputs.size();
}

bool post_drop_utf8(const Program& program, const std::vector<std::string>& names)
{
    // The same block as post_drop's with fWide set, the names converted
    // from UTF-8.
    std::string block(sizeof(DROPFILES), '\0');
    DROPFILES header;
    std::memset(&header, 0, sizeof header);
    header.pFiles = sizeof(DROPFILES);
    header.pt.x = 100;
    header.pt.y = 60;
    header.fWide = TRUE;
    std::memcpy(&block[0], &header, sizeof header);
    for (const std::string& name : names) {
        std::wstring wide = utf16_of(name);
        block.append(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * 2);
    }
    block.append(2, '\0');
    HANDLE process = program.process.hProcess;
    void* remote = VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE,
                                  PAGE_READWRITE);
    if (remote == nullptr)
        return false;
    SIZE_T written = 0;
    if (!WriteProcessMemory(process, remote, block.data(), block.size(), &written) ||
        written != block.size())
        return false;
    return PostMessageA(program.main, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0) != 0;
}

bool post_drop(const Program& program, const std::vector<std::string>& names, bool wide)
{
    // DROPFILES: offset of the name list, drop point, non-client flag,
    // wide flag; then the names, each NUL-ended, and one more NUL.
    std::string block(sizeof(DROPFILES), '\0');
    DROPFILES header;
    std::memset(&header, 0, sizeof header);
    // The names start right behind the header, so the offset is the header's own size.
    header.pFiles = sizeof(DROPFILES);
    header.pt.x = 100;
    header.pt.y = 60;
    header.fWide = wide ? TRUE : FALSE;
    std::memcpy(&block[0], &header, sizeof header);
    for (const std::string& name : names) {
        if (wide) {
            // A length of -1 makes the count include the closing NUL: "a.pdf" gives 6 units,
            // appended below as 12 bytes.
            int units = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
            std::vector<wchar_t> text(static_cast<size_t>(units));
            MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, text.data(), units);
            block.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
        } else {
            block.append(name);
            block.push_back('\0');
        }
    }
    // The list's last NUL must be as wide as its characters: two bytes for UTF-16, one for ANSI.
    block.append(wide ? 2 : 1, '\0');

    HANDLE process = program.process.hProcess;
    // The address is valid in the program's memory, not in this process's, hence the separate
    // write. The message is posted and may be read after this function returns, so the block is
    // not released here once posted.
    void* remote = VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE,
                                  PAGE_READWRITE);
    if (remote == nullptr)
        return false;
    SIZE_T written = 0;
    if (!WriteProcessMemory(process, remote, block.data(), block.size(), &written) ||
        written != block.size())
        return false;
    // True means the message was queued, not that the program has handled the drop.
    return PostMessageA(program.main, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0) != 0;
}

std::vector<std::pair<std::string, std::string>> probe_program(const Program& program,
                                                                const std::string& library_path)
{
    std::vector<std::pair<std::string, std::string>> lines;
    // Keeps the trailing backslash. Without a backslash in the path, npos + 1 wraps to 0 and the
    // folder is empty, so the report is looked for in the current directory.
    std::string folder = library_path.substr(0, library_path.find_last_of('\\') + 1);
    std::string report_path =
        folder + "probe-" + std::to_string(program.process.dwProcessId) + ".txt";
    // Process ids are reused, so a report left by an earlier run could otherwise be read as this
    // one's.
    DeleteFileA(report_path.c_str());

    HANDLE process = program.process.hProcess;
    void* remote = VirtualAllocEx(process, nullptr, library_path.size() + 1,
                                  MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote == nullptr)
        return lines;
    SIZE_T written = 0;
    WriteProcessMemory(process, remote, library_path.c_str(), library_path.size() + 1, &written);
    // kernel32 sits at the same address in every process, so this
    // process's LoadLibraryA is the program's too.
    FARPROC load = GetProcAddress(GetModuleHandleA("kernel32.dll"), "LoadLibraryA");
    // LoadLibraryA takes one pointer argument, as a thread routine does, so it can serve as the
    // thread's start, with the copied path as its argument.
    HANDLE thread = CreateRemoteThread(process, nullptr, 0,
                                       reinterpret_cast<LPTHREAD_START_ROUTINE>(
                                           reinterpret_cast<void*>(load)),
                                       remote, 0, nullptr);
    if (thread == nullptr)
        return lines;
    WaitForSingleObject(thread, WAIT_MS);
    CloseHandle(thread);

    std::string report;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < WAIT_MS) {
        std::FILE* file = std::fopen(report_path.c_str(), "rb");
        if (file != nullptr) {
            char buffer[4096];
            size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                report.append(buffer, got);
            std::fclose(file);
            break;
        }
        Sleep(POLL_MS);
    }
    size_t at = 0;
    while (at < report.size()) {
        // A last line without a newline runs to the end of the report; `at` then passes the size
        // and the loop stops.
        size_t end = report.find('\n', at);
        if (end == std::string::npos)
            end = report.size();
        std::string line = report.substr(at, end - at);
        at = end + 1;
        // The first equals sign splits the line, so a value may contain more of them; lines
        // without one are dropped.
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string value;
        for (size_t i = equals + 1; i < line.size(); ++i) {
            // Both hex digits must be present. In `a\x41b` the escape yields `A`, and the skip of
            // 3 plus the loop's own step lands on `b`. An escape cut short by the line's end is
            // copied as it stands.
            if (line[i] == '\\' && i + 3 < line.size() && line[i + 1] == 'x') {
                value.push_back(static_cast<char>(std::strtol(line.substr(i + 2, 2).c_str(),
                                                              nullptr, 16)));
                i += 3;
            } else {
                value.push_back(line[i]);
            }
        }
        lines.emplace_back(line.substr(0, equals), value);
    }
    return lines;
}

std::string shown(const std::string& bytes)
{
    std::string out = "\"";
    // The unsigned type matters: a negative char would be sign-extended and print as eight hex
    // digits. The bytes 41 0A come out as "A\x0A", while backslashes and quotes in the input are
    // not escaped.
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char piece[8];
            std::snprintf(piece, sizeof piece, "\\x%02X", c);
            out += piece;
        }
    }
    out += "\"";
    return out;
}

}  // namespace gui
