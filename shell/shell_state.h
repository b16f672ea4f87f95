// The Windows program's process-wide state and the routines that share it:
// the entry point (winmain.cpp) fills in the first fields, the main
// window's procedure (main_window.cpp) the rest.
#ifndef VEXLOR_SHELL_SHELL_STATE_H
#define VEXLOR_SHELL_SHELL_STATE_H

#include "shell/shell_logic.h"

#include <windows.h>

struct ShellState {
    HINSTANCE instance;
    int ui_language;                           // LANGUAGE_ENGLISH or LANGUAGE_JAPANESE
    char startup_directory[SHELL_TEXT_SIZE];   // empty when it was too long to keep
    HWND main_window;
    HACCEL accelerators;
    HFONT ui_font;
    HWND file_edit;
    HWND page_from_edit;
    HWND page_to_edit;
    HWND browse_button;
    HWND outline_check;
    HWND extract_button;
    HWND end_button;
    // The file field's text in the ANSI code page (a character it lacks as
    // its default character), for the messages; the run takes the field's
    // own UTF-16 text (main_window.cpp).
    char file_text[SHELL_TEXT_SIZE];
    char page_from_text[SHELL_TEXT_SIZE];
    char page_to_text[SHELL_TEXT_SIZE];
    HCURSOR saved_cursor;
    // The extraction run of the extract command while it lasts (see
    // main_window.cpp): the thread it runs on (null when no run lasts),
    // whether the window shows it as busy yet (controls disabled, progress
    // in the caption), whether the window closes once it has stopped, and
    // the last pages done and pages of the range the window has heard of.
    HANDLE run_thread;
    bool run_shown;
    bool close_after_run;
    int run_pages_done;
    int run_pages_total;
    // The File menu's "PNG instead of BMP": Flate pages are written as PNG
    // while it is checked. For the session only; nothing is saved.
    bool png_output;
};

extern ShellState shell_state;

// The text `id` in the language fixed at start-up (Shift-JIS in Japanese).
const char* shell_text(TextId id);

// The main window's procedure: builds the controls on creation, runs the
// commands, takes dropped files, follows an extraction run and ends it when
// the window closes. Answers 0 for every message it handles
// and the default procedure's answer for the rest.
LRESULT CALLBACK main_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

#endif
