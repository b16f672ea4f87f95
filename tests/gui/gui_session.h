// Driving a running Vexlor.exe from another Windows process, as the window
// tests do under Wine: starting it, finding its windows, reading and
// setting control texts, message boxes and the open-file dialog, keys,
// dropped files and the probe library.
//
// Every wait polls with a bound (WAIT_MS unless told), so a window that
// never comes is a failed check, not a hung run. Clicks whose handler opens
// a modal box are posted, never sent; texts of another process's controls
// are read with WM_GETTEXT, which Wine answers across processes.
#ifndef VEXLOR_TESTS_GUI_GUI_SESSION_H
#define VEXLOR_TESTS_GUI_GUI_SESSION_H

#include <windows.h>

#include <string>
#include <vector>

namespace gui {

// How long any one wait lasts at most, in milliseconds.
const DWORD WAIT_MS = 10000;

// Identifiers of the open-file dialog's parts and of a message box's text.
const int FILE_NAME_COMBO_ID = 0x47C;
const int FILE_TYPE_COMBO_ID = 0x470;
const int MESSAGE_TEXT_ID = 0xFFFF;

// One running copy of the program.
struct Program {
    PROCESS_INFORMATION process;
    HWND main;
    bool running;
};

// Starts `program_path` with `arguments` after its name, in `directory`,
// and waits until its main window shows and its message loop idles.
// Result: true with `program` filled in; false when it did not start or
// showed no window in time (the process is then ended).
bool launch(Program& program, const std::string& program_path, const std::string& arguments,
            const std::string& directory);

// True once the process has ended within `wait_ms`; `exit_code` receives
// its code.
bool wait_for_exit(Program& program, DWORD wait_ms, DWORD& exit_code);

// Ends the program: closes every box it shows, then its main window, and
// ends the process if it is still there after that. Result: true when it
// ended by closing (exit code 0), false when it had to be ended by force.
bool close_program(Program& program);

// The top-level dialogs (#32770 windows) the program shows, visible only.
std::vector<HWND> dialogs_of(const Program& program);

// The first visible message box (a dialog with a text control 0xFFFF) or
// open-file dialog (one with the file name combo 0x47C somewhere inside)
// of the program; null when none came within `wait_ms`.
HWND wait_for_message_box(const Program& program, DWORD wait_ms = WAIT_MS);
HWND wait_for_file_dialog(const Program& program, DWORD wait_ms = WAIT_MS);

// True when `window` is gone within `wait_ms`.
bool wait_until_gone(HWND window, DWORD wait_ms = WAIT_MS);

// What a message box shows.
struct MessageBoxView {
    std::string caption;
    std::string text;
    std::vector<int> buttons;   // identifiers of the visible push buttons
    bool shows_icon;            // a visible icon control
    HWND owner;
};

MessageBoxView read_message_box(HWND box);

// Presses a dialog's button by posting its command; waits until it is gone.
bool press_dialog_button(HWND dialog, int identifier);

// Texts of another process's windows, through WM_GETTEXT / WM_SETTEXT in
// the ANSI form (the bytes of this process's code page).
std::string window_text(HWND window);
bool set_window_text(HWND window, const std::string& text);

// The same through WM_GETTEXT / WM_SETTEXT in the wide form, the text given
// and taken as UTF-8, for names no code page holds.
std::string window_text_utf8(HWND window);
bool set_window_text_utf8(HWND window, const std::string& text);

// The control of the program that has the keyboard focus (its GUI
// thread's), or null.
HWND focused_window(const Program& program);

// Class name, client-area rectangle in the parent's coordinates, and
// identifier of a child window.
std::string class_name(HWND window);
RECT rect_in_parent(HWND window);

// Waits until `window`'s text is `expected`. Result: true when it became
// so within `wait_ms`.
bool wait_for_text(HWND window, const std::string& expected, DWORD wait_ms = WAIT_MS);

// The child of `root` (at any depth) with identifier `identifier` and, when
// `class_wanted` is not empty, that class; null when there is none.
HWND find_descendant(HWND root, int identifier, const std::string& class_wanted);

// Posts a click to a button (BM_CLICK).
void post_click(HWND button);

// Brings `window` to the foreground and presses the keys `keys` together
// (virtual-key codes, pressed in order and released in reverse). Result:
// false when the window could not be made the foreground window.
bool press_keys(HWND window, const std::vector<WORD>& keys);

// Posts a dropped-files message to the main window whose drop block (the
// DROPFILES header and the names, ANSI or UTF-16 when `wide`) is written
// into the program's own memory, as the shell does. Names are in this
// process's ANSI code page. Result: false when the block could not be
// placed.
bool post_drop(const Program& program, const std::vector<std::string>& names, bool wide);

// post_drop with UTF-16 names given in UTF-8.
bool post_drop_utf8(const Program& program, const std::vector<std::string>& names);

// Loads `library_path` into the program and waits for the report it writes
// beside itself, "probe-<process id>.txt". Result: the report's lines as
// key=value with \xNN escapes undone; empty when no report came.
std::vector<std::pair<std::string, std::string>> probe_program(const Program& program,
                                                                const std::string& library_path);

// Bytes shown as hex with their text where printable, for failure reports.
std::string shown(const std::string& bytes);

}  // namespace gui

#endif
