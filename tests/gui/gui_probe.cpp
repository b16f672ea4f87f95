// A small library the window test driver loads into the running Vexlor.exe
// to read what Wine does not hand out across processes: the window class
// record (menu name, styles, brush, icon, cursor, extra bytes), the menu in
// use with the greyed and checked states of its commands, and the font each
// control was given.
//
// Loading it starts one thread, which finds the process's main window,
// writes a report beside this library as "probe-<process id>.txt" (written
// under another name first and then renamed, so the driver never reads a
// half-written report) and ends, unloading the library. One line per fact: a key, '=', the value,
// with bytes below 0x20 and the backslash written as \xNN so Shift-JIS
// texts come across unchanged.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

HMODULE probe_module;

std::string escaped(const char* text)
{
    std::string out;
    char piece[8];
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); *at != 0; ++at) {
        if (*at < 0x20 || *at == '\\') {
            std::snprintf(piece, sizeof piece, "\\x%02X", *at);
            out += piece;
        } else {
            out += static_cast<char>(*at);
        }
    }
    return out;
}

struct Finder {
    DWORD process;
    HWND window;
};

BOOL CALLBACK find_main_window(HWND window, LPARAM context)
{
    Finder* finder = reinterpret_cast<Finder*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    if (owner == finder->process && std::strcmp(name, "Vexlor") == 0) {
        finder->window = window;
        return FALSE;
    }
    return TRUE;
}

void add(std::string& report, const std::string& key, const std::string& value)
{
    report += key + "=" + value + "\n";
}

void add_number(std::string& report, const std::string& key, long long value)
{
    add(report, key, std::to_string(value));
}

void describe_menu(std::string& report, HMENU menu, const std::string& prefix)
{
    int count = GetMenuItemCount(menu);
    add_number(report, prefix + ".count", count);
    for (int i = 0; i < count; ++i) {
        std::string key = prefix + "." + std::to_string(i);
        UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        HMENU sub = GetSubMenu(menu, i);
        if (sub == nullptr && (state & MF_SEPARATOR) != 0) {
            add(report, key, "separator");
            continue;
        }
        char text[256] = "";
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        add(report, key, escaped(text));
        if (sub != nullptr) {
            describe_menu(report, sub, key);
        } else {
            add_number(report, key + ".id", static_cast<long long>(GetMenuItemID(menu, i)));
            add_number(report, key + ".grayed", (state & MF_GRAYED) != 0);
            add_number(report, key + ".checked", (state & MF_CHECKED) != 0);
        }
    }
}

std::string describe_font(HFONT font)
{
    LOGFONTA f;
    std::memset(&f, 0, sizeof f);
    if (font == nullptr || GetObjectA(font, sizeof f, &f) == 0)
        return "none";
    char text[128];
    std::snprintf(text, sizeof text, "%ld,%ld,%ld,%ld,%ld,%d,%d,%d,%d,%d,%d,%d,%d,", f.lfHeight,
                  f.lfWidth, f.lfEscapement, f.lfOrientation, f.lfWeight, f.lfItalic,
                  f.lfUnderline, f.lfStrikeOut, f.lfCharSet, f.lfOutPrecision, f.lfClipPrecision,
                  f.lfQuality, f.lfPitchAndFamily);
    return std::string(text) + escaped(f.lfFaceName);
}

DWORD WINAPI probe(void*)
{
    Finder finder = {GetCurrentProcessId(), nullptr};
    // The library is loaded once the window shows, so one pass finds it;
    // a few passes cover a slow start.
    for (int pass = 0; pass < 200 && finder.window == nullptr; ++pass) {
        EnumWindows(find_main_window, reinterpret_cast<LPARAM>(&finder));
        if (finder.window == nullptr)
            Sleep(10);
    }
    std::string report;
    HWND main = finder.window;
    add_number(report, "window.found", main != nullptr);
    if (main != nullptr) {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        WNDCLASSEXA record;
        std::memset(&record, 0, sizeof record);
        record.cbSize = sizeof record;
        BOOL known = GetClassInfoExA(instance, "Vexlor", &record);
        add_number(report, "class.known", known != 0);
        add_number(report, "class.style", static_cast<long long>(record.style));
        add_number(report, "class.class_extra", record.cbClsExtra);
        add_number(report, "class.window_extra", record.cbWndExtra);
        add_number(report, "class.brush",
                   static_cast<long long>(reinterpret_cast<INT_PTR>(record.hbrBackground)));
        bool named_menu = record.lpszMenuName != nullptr && !IS_INTRESOURCE(record.lpszMenuName);
        add(report, "class.menu", named_menu ? escaped(record.lpszMenuName) : "none");
        add_number(report, "class.icon_is_program_icon",
                   record.hIcon != nullptr && record.hIcon == LoadIconA(instance, "VEXLORICON"));
        add_number(report, "class.cursor_is_arrow",
                   record.hCursor != nullptr && record.hCursor == LoadCursorA(nullptr, IDC_ARROW));
        add_number(report, "class.procedure_is_window_procedure",
                   reinterpret_cast<void*>(record.lpfnWndProc) ==
                       reinterpret_cast<void*>(GetWindowLongPtrA(main, GWLP_WNDPROC)));
        HMENU menu = GetMenu(main);
        add_number(report, "window.has_menu", menu != nullptr);
        if (menu != nullptr)
            describe_menu(report, menu, "menu");
        int index = 0;
        HFONT first = nullptr;
        bool same = true;
        for (HWND child = GetWindow(main, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT), ++index) {
            DWORD_PTR answer = 0;
            SendMessageTimeoutA(child, WM_GETFONT, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer);
            HFONT font = reinterpret_cast<HFONT>(answer);
            if (index == 0)
                first = font;
            else if (font != first)
                same = false;
            add(report, "font." + std::to_string(index), describe_font(font));
        }
        add_number(report, "font.controls", index);
        add_number(report, "font.all_the_same", same && first != nullptr);
    }

    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(probe_module, path, MAX_PATH);
    std::string folder(path, length);
    folder = folder.substr(0, folder.find_last_of('\\') + 1);
    std::string final_name = folder + "probe-" + std::to_string(GetCurrentProcessId()) + ".txt";
    std::string temporary = final_name + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file != nullptr) {
        std::fwrite(report.data(), 1, report.size(), file);
        std::fclose(file);
        MoveFileExA(temporary.c_str(), final_name.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    // Out again, so that the next probe of the same program is loaded anew
    // and reports again.
    FreeLibraryAndExitThread(probe_module, 0);
    return 0;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        probe_module = module;
        DisableThreadLibraryCalls(module);
        // The work waits for the loader to finish; a thread started here
        // runs once the library is in.
        HANDLE thread = CreateThread(nullptr, 0, probe, nullptr, 0, nullptr);
        if (thread != nullptr)
            CloseHandle(thread);
    }
    return TRUE;
}
