// The main window of Vexlor.exe: its eleven controls, the five commands
// (exit, browse, extract, help, about), dropped files, and the message box
// that reports each extraction run.
//
// Everything runs on the one thread of the message loop; the extract
// command calls the extraction driver directly and the window handles no
// message until the run is over.
#include "extract/run.h"
#include "shell/shell_ids.h"
#include "shell/shell_logic.h"
#include "shell/shell_state.h"
#include "texts/text_catalog.h"

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

// Character sets of the interface font: Shift-JIS in Japanese, the
// default set in English.
static const BYTE FONT_CHARSET_JAPANESE = SHIFTJIS_CHARSET;   // 128
static const BYTE FONT_CHARSET_ENGLISH = DEFAULT_CHARSET;     // 1

// Size of the buffer a dropped-file message is filled into: the longer
// (Japanese) text and a name of SHELL_TEXT_MAX bytes fit with room to spare.
static const int MESSAGE_BUFFER_SIZE = 512;

// One control of the main window, in creation order.
struct ControlRow {
    const char* class_name;
    TextId text;            // TEXT_COUNT: created empty
    DWORD style;
    int x;
    int y;
    int width;
    int height;
    int identifier;         // ID_NO_CONTROL_ID: none of its own
    HWND* handle;           // where the handle is kept; null for the labels
};

static const DWORD LABEL_STYLE = WS_CHILD | WS_VISIBLE;
static const DWORD EDIT_STYLE = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL;
static const DWORD PUSH_STYLE = WS_CHILD | WS_VISIBLE | WS_BORDER | BS_PUSHBUTTON;
static const DWORD CHECK_STYLE = WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX;

static const ControlRow CONTROL_ROWS[] = {
    {"STATIC", TEXT_LABEL_FILE, LABEL_STYLE, 14, 14, 80, 20, ID_NO_CONTROL_ID, nullptr},
    {"EDIT", TEXT_COUNT, EDIT_STYLE, 94, 12, 230, 19, ID_FILE_EDIT, &shell_state.file_edit},
    {"BUTTON", TEXT_BUTTON_BROWSE, PUSH_STYLE, 334, 10, 50, 25, CMD_BROWSE,
     &shell_state.browse_button},
    {"STATIC", TEXT_LABEL_PAGE, LABEL_STYLE, 14, 45, 100, 20, ID_NO_CONTROL_ID, nullptr},
    {"EDIT", TEXT_COUNT, EDIT_STYLE, 94, 43, 50, 19, ID_PAGE_FROM_EDIT,
     &shell_state.page_from_edit},
    {"STATIC", TEXT_RANGE_DASH, LABEL_STYLE, 150, 45, 20, 12, ID_NO_CONTROL_ID, nullptr},
    {"EDIT", TEXT_COUNT, EDIT_STYLE, 162, 43, 50, 19, ID_PAGE_TO_EDIT, &shell_state.page_to_edit},
    {"BUTTON", TEXT_CHECK_OUTLINE, CHECK_STYLE, 94, 72, 250, 20, ID_OUTLINE_CHECK,
     &shell_state.outline_check},
    {"STATIC", TEXT_DRAG_HINT, LABEL_STYLE, 60, 102, 260, 28, ID_NO_CONTROL_ID, nullptr},
    {"BUTTON", TEXT_BUTTON_EXTRACT, PUSH_STYLE, 90, 136, 88, 25, CMD_EXTRACT,
     &shell_state.extract_button},
    {"BUTTON", TEXT_BUTTON_END, PUSH_STYLE, 230, 136, 88, 25, CMD_EXIT, &shell_state.end_button},
};

// Shows `text` in a message box owned by `window` with the program's name
// as caption, an OK button only and no icon, brought to the foreground.
static void show_message(HWND window, const char* text)
{
    MessageBoxA(window, text, shell_text(TEXT_APP_NAME), MB_OK | MB_SETFOREGROUND);
}

// Makes the interface font and the controls of CONTROL_ROWS as children of
// `window`, each given the font. A control or font that cannot be made is
// left out; the window still opens.
static void create_controls(HWND window)
{
    bool japanese = shell_state.ui_language == LANGUAGE_JAPANESE;
    shell_state.ui_font = CreateFontA(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                      japanese ? FONT_CHARSET_JAPANESE : FONT_CHARSET_ENGLISH,
                                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                                      FIXED_PITCH | FF_MODERN, shell_text(TEXT_FONT_FACE));
    for (const ControlRow& row : CONTROL_ROWS) {
        const char* text = row.text == TEXT_COUNT ? "" : shell_text(row.text);
        HMENU identifier = reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.identifier));
        HWND control = CreateWindowExA(0, row.class_name, text, row.style, row.x, row.y,
                                       row.width, row.height, window, identifier,
                                       shell_state.instance, nullptr);
        if (row.handle != nullptr)
            *row.handle = control;
        if (control != nullptr)
            SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(shell_state.ui_font),
                         TRUE);
    }
}

// Browse: the open-file dialog for one existing PDF file; the chosen full
// path becomes the file field's text. Cancelling, or a dialog that cannot
// open, changes nothing.
static void browse_for_file(HWND window)
{
    OSVERSIONINFOA version;
    ZeroMemory(&version, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);

    char chosen[SHELL_TEXT_SIZE] = "";
    OPENFILENAMEA dialog;
    ZeroMemory(&dialog, sizeof dialog);
    // The full record from version 5 on, the record without the fields
    // version 5 added before it; both sizes as this build lays them out.
    dialog.lStructSize = version.dwMajorVersion >= 5 ? sizeof(OPENFILENAMEA)
                                                     : OPENFILENAME_SIZE_VERSION_400A;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = shell_text(TEXT_DIALOG_FILTER);
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = chosen;
    dialog.nMaxFile = sizeof chosen;
    dialog.lpstrTitle = shell_text(TEXT_DIALOG_TITLE);   // null in English: the system's title
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    dialog.lpstrDefExt = shell_text(TEXT_DIALOG_DEFAULT_EXTENSION);
    if (!GetOpenFileNameA(&dialog))
        return;
    lstrcpynA(shell_state.file_text, chosen, SHELL_TEXT_SIZE);
    SetWindowTextA(shell_state.file_edit, shell_state.file_text);
}

// Extract: checks the page fields, then runs the extraction of the file
// field's PDF with the outputs next to it and reports the result. A bad
// page field shows the input error; an empty file field does nothing.
static void extract_file(HWND window)
{
    GetWindowTextA(shell_state.file_edit, shell_state.file_text, SHELL_TEXT_SIZE);
    GetWindowTextA(shell_state.page_from_edit, shell_state.page_from_text, SHELL_TEXT_SIZE);
    GetWindowTextA(shell_state.page_to_edit, shell_state.page_to_text, SHELL_TEXT_SIZE);
    int first_page = 0;
    int last_page = 0;
    if (read_page_field(shell_state.page_from_text, &first_page) != 0 ||
        read_page_field(shell_state.page_to_text, &last_page) != 0) {
        show_message(window, shell_text(TEXT_MSG_PAGE_INPUT_ERROR));
        return;
    }
    if (shell_state.file_text[0] == '\0')
        return;
    extraction_run.outline_naming =
        SendMessageA(shell_state.outline_check, BM_GETCHECK, 0, 0) == BST_CHECKED;
    shell_state.saved_cursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    int result = extract_pages(shell_state.file_text, first_page, last_page,
                               shell_state.file_text);
    SetCursor(shell_state.saved_cursor);
    show_message(window, shell_text(extraction_message(result, extraction_run.any_page_written)));
}

// Help: opens the help document of the start-up directory with its
// associated program, the English one first when the language is
// English. A path too long to hold is not tried. When none opens, says so.
static void open_help(HWND window)
{
    TextId names[HELP_ATTEMPT_MAX];
    int count = help_attempts(shell_state.ui_language, names);
    for (int i = 0; i < count; ++i) {
        char path[SHELL_TEXT_SIZE];
        if (make_help_path(shell_state.startup_directory, shell_text(names[i]), path) != 0)
            continue;
        HINSTANCE opened = ShellExecuteA(window, nullptr, path, nullptr, nullptr, SW_SHOWNORMAL);
        // Values above 32 mean success; the rest are error codes.
        if (reinterpret_cast<INT_PTR>(opened) > 32)
            return;
    }
    show_message(window, shell_text(TEXT_MSG_HELP_FAILED));
}

// About: the program's name and version.
static void show_about(HWND window)
{
    char text[MESSAGE_BUFFER_SIZE];
    // The text's first %s is the program's name, the second its version.
    format_message(text, sizeof text, shell_text(TEXT_MSG_ABOUT), shell_text(TEXT_APP_NAME),
                   shell_text(TEXT_VERSION));
    show_message(window, text);
}

// Dropped files: the first file's name goes into the file field when it is
// a ".pdf" name; more than one file, or another name, is reported. The drop
// is released in every case.
static void take_dropped_file(HWND window, HDROP drop)
{
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    if (count != 1)
        show_message(window, shell_text(TEXT_MSG_ONLY_ONE_FILE));
    shell_state.file_text[0] = '\0';
    DragQueryFileA(drop, 0, shell_state.file_text, SHELL_TEXT_SIZE);
    if (is_pdf_drop_name(shell_state.file_text)) {
        SetWindowTextA(shell_state.file_edit, shell_state.file_text);
    } else {
        char text[MESSAGE_BUFFER_SIZE];
        // The text's %s is the dropped file's full name.
        format_message(text, sizeof text, shell_text(TEXT_MSG_NOT_PDF), shell_state.file_text,
                       nullptr);
        show_message(window, text);
    }
    DragFinish(drop);
}

// Runs command `command` (the low word of a command message's first
// parameter). Other identifiers, the edit fields' and the check box's
// notifications among them, do nothing.
static void run_command(HWND window, int command)
{
    switch (command) {
    case CMD_EXIT:
        SendMessageA(window, WM_CLOSE, 0, 0);
        break;
    case CMD_BROWSE:
        browse_for_file(window);
        break;
    case CMD_EXTRACT:
        extract_file(window);
        break;
    case CMD_HELP:
        open_help(window);
        break;
    case CMD_ABOUT:
        show_about(window);
        break;
    default:
        break;
    }
}

LRESULT CALLBACK main_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        create_controls(window);
        DragAcceptFiles(window, TRUE);
        return 0;
    case WM_COMMAND:
        run_command(window, LOWORD(wparam));
        return 0;
    case WM_DROPFILES:
        take_dropped_file(window, reinterpret_cast<HDROP>(wparam));
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wparam, lparam);
    }
}
