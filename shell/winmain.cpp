// Start-up of Vexlor.exe: the language, the window class, the start-up
// directory, the main window, the accelerators and the message loop.
#include "shell/shell_ids.h"
#include "shell/shell_logic.h"
#include "shell/shell_state.h"
#include "texts/text_catalog.h"

#include <windows.h>

#ifdef VEXLOR_HAVE_GENERAL
#include "general/reader_child_entry.h"
#endif

ShellState shell_state;

const char* shell_text(TextId id)
{
    return catalog_text(id, shell_state.ui_language);
}

// Entry point.
//   instance      the program's module, kept for resources and windows
//   command_line  the text after the program's name; only an optional
//                 "/us" or "/jp" at its very start is looked at ("/jp"
//                 counts only on a system of code page 932)
//   show_command  how the main window is first shown
// Result: the quit message's code (0) after the main window is destroyed;
// 0 as well when the window class cannot be registered or the main window
// cannot be created, or when fetching a message fails.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int show_command)
{
#ifdef VEXLOR_HAVE_GENERAL
    // Started again as its general reader's child (no window): it serves
    // the program that started it there and never comes back.
    reader_child_entry();
#endif
    shell_state.instance = instance;
    // Japanese texts are Shift-JIS: a system of another code page shows
    // them as empty boxes, so it gets the English ones.
    shell_state.ui_language = language_for_code_page(
        language_from_command_line(command_line,
                                   language_from_language_id(GetUserDefaultLangID())),
        GetACP());

    WNDCLASSA window_class;
    ZeroMemory(&window_class, sizeof window_class);
    window_class.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    window_class.lpfnWndProc = main_window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconA(instance, RES_ICON_NAME);
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // The button-face system colour: its index plus one.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    window_class.lpszMenuName =
        shell_state.ui_language == LANGUAGE_JAPANESE ? RES_MENU_JAPANESE : RES_MENU_ENGLISH;
    window_class.lpszClassName = catalog_text(TEXT_APP_NAME, LANGUAGE_ENGLISH);
    if (RegisterClassA(&window_class) == 0)
        return 0;

    // A directory that does not fit the buffer is as good as too long.
    char current[SHELL_TEXT_SIZE];
    DWORD length = GetCurrentDirectoryA(sizeof current, current);
    take_startup_directory(length == 0 || length >= sizeof current ? nullptr : current,
                           shell_state.startup_directory);

    const char* app_name = shell_text(TEXT_APP_NAME);
    shell_state.main_window = CreateWindowExA(0, app_name, app_name,
                                              WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                              CW_USEDEFAULT, CW_USEDEFAULT, 400, 220, nullptr,
                                              nullptr, instance, nullptr);
    if (shell_state.main_window == nullptr)
        return 0;
    ShowWindow(shell_state.main_window, show_command);
    UpdateWindow(shell_state.main_window);
    if (shell_state.file_edit != nullptr)
        SetFocus(shell_state.file_edit);

    shell_state.accelerators = LoadAcceleratorsA(instance, RES_ACCELERATORS);

    MSG message;
    ZeroMemory(&message, sizeof message);
    BOOL got;
    // GetMessageA answers -1 on a failure; that ends the loop too rather
    // than spinning on it. After the accelerators, the keys of a dialog:
    // Tab and Shift+Tab move through the controls, Enter is Extract.
    while ((got = GetMessageA(&message, nullptr, 0, 0)) > 0) {
        if (TranslateAcceleratorA(shell_state.main_window, shell_state.accelerators, &message))
            continue;
        if (IsDialogMessageA(shell_state.main_window, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : 0;
}
