// The main window of Vexlor.exe: its eleven controls, the commands (exit,
// browse, extract, help, about, and the File menu's check item "PNG
// instead of BMP"), dropped files, and the message box that reports each
// extraction run.
//
// A run reads with the Tarnel reader alone. When that reader refuses the
// file's layout before its pages (another producer, a cross-reference
// stream, encryption, a page tree it cannot walk), the failure box asks in
// a last line whether to read the file as a general PDF; Yes starts the
// same run again with the general reader (as the command line's -a), No
// ends as the failure. The window has no password field: an encrypted file
// with a user password fails there with the general reader's "a password
// is needed".
//
// Everything but the extraction runs on the one thread of the message
// loop. The extract command starts the run on a thread of its own and
// returns; the window keeps answering messages, hears of each page through
// posted messages and shows the result when the run has ended. A run that
// lasts longer than RUN_QUIET_MS shows its progress in the caption and on
// the taskbar button, with the controls and commands that would start or
// change anything disabled; a shorter one looks as if the window had run
// it itself. Closing the window during a run (or the end of the session)
// stops the run after the page in flight and closes without a message.
#include "extract/page_stages.h"
#include "extract/png_writer.h"
#include "extract/producers.h"
#include "pdf/page_tree.h"
#include "pdf/scanner.h"
#include "pdf/xref_reader.h"
#include "extract/run.h"
#include "shell/shell_ids.h"
#include "shell/shell_logic.h"
#include "shell/shell_state.h"
#include "texts/reason_texts.h"
#include "texts/text_catalog.h"

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdio>
#include <cstring>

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

// Every field, the check box and the buttons are tab stops, in creation
// (reading) order; Extract is the default button, which Enter presses.
static const DWORD LABEL_STYLE = WS_CHILD | WS_VISIBLE;
static const DWORD EDIT_STYLE = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
static const DWORD PUSH_STYLE = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | BS_PUSHBUTTON;
static const DWORD DEFAULT_PUSH_STYLE =
    WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | BS_DEFPUSHBUTTON;
static const DWORD CHECK_STYLE = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;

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
    {"BUTTON", TEXT_BUTTON_EXTRACT, DEFAULT_PUSH_STYLE, 90, 136, 88, 25, CMD_EXTRACT,
     &shell_state.extract_button},
    {"BUTTON", TEXT_BUTTON_END, PUSH_STYLE, 230, 136, 88, 25, CMD_EXIT, &shell_state.end_button},
};

// How long a run may last before the window shows it as busy, in
// milliseconds: a run of a second or less changes nothing but the cursor.
static const UINT RUN_QUIET_MS = 1000;

// The timer that ends the quiet time of a run, and the messages the run's
// thread posts to the window: the progress changed (no parameters: the
// window reads run_progress), the run has ended.
static const UINT_PTR RUN_QUIET_TIMER = 1;
static const UINT WM_RUN_PROGRESS = WM_APP + 1;
static const UINT WM_RUN_ENDED = WM_APP + 2;

// What the run's thread shares with the window. The window fills in the
// first four fields and `settings` before the thread starts and reads
// `result` and `report` after it has ended; `stop` and the progress fields are read and written on both.
struct WindowRun {
    char path[NAME_BUFFER_SIZE];         // the file, in the core's narrow form (UTF-8)
    int first_page;
    int last_page;
    HWND window;
    int result;
    std::atomic<bool> stop;              // set by the window: stop after the page in flight
    std::atomic<int> pages_done;         // pages of the range done so far
    std::atomic<int> pages_total;        // pages of the range; 0 before the first page
    std::atomic<bool> progress_posted;   // a WM_RUN_PROGRESS is on its way
    int pages_failed;                    // pages of the range that failed (the run's thread's)
    int first_failed_page;               // 1-based; 0 while none failed
    RunSettings settings;                // the run's, filled by the window before it starts
    RunReport report;                    // the run's thread's until the run has ended
};

static WindowRun window_run;

// The taskbar button's progress display, asked for once, the first time a
// run shows as busy; null where the system has none (or only a stub that
// refuses it), and then the caption alone shows the progress.
static ITaskbarList3* taskbar = nullptr;
static bool taskbar_asked = false;

// Shows `text` in a message box owned by `window` with the program's name
// as caption, an OK button only and no icon, brought to the foreground.
static void show_message(HWND window, const char* text)
{
    MessageBoxA(window, text, shell_text(TEXT_APP_NAME), MB_OK | MB_SETFOREGROUND);
}

// The same box with Yes and No instead of OK. Result: true for Yes; No,
// and a box that cannot be shown, are false.
static bool ask_question(HWND window, const char* text)
{
    return MessageBoxA(window, text, shell_text(TEXT_APP_NAME), MB_YESNO | MB_SETFOREGROUND) ==
           IDYES;
}

// Makes the interface font and the controls of CONTROL_ROWS as children of
// `window`, each given the font. A control or font that cannot be made is
// left out; the window still opens.
// The file field is a Unicode edit control inside the ANSI window, so that
// a path of any script can be typed, pasted, chosen or dropped into it; its
// text reaches the run as UTF-16 and then UTF-8, the core's narrow form.
// Every other control, and every text the window shows, stays ANSI.
static HWND create_control(const ControlRow& row, HWND window, const char* text)
{
    HMENU identifier = reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.identifier));
    if (row.handle == &shell_state.file_edit)
        return CreateWindowExW(0, L"EDIT", L"", row.style, row.x, row.y, row.width, row.height,
                               window, identifier, shell_state.instance, nullptr);
    return CreateWindowExA(0, row.class_name, text, row.style, row.x, row.y, row.width,
                           row.height, window, identifier, shell_state.instance, nullptr);
}

// The file field's text as the core's narrow form (UTF-8) in `path`
// (NAME_BUFFER_SIZE bytes); empty when there is none or it does not fit.
static void file_field_path(char* path)
{
    wchar_t wide[SHELL_TEXT_SIZE];
    path[0] = '\0';
    if (GetWindowTextW(shell_state.file_edit, wide, SHELL_TEXT_SIZE) <= 0)
        return;
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, path, NAME_BUFFER_SIZE, nullptr, nullptr) <= 0)
        path[0] = '\0';
}

// Puts the UTF-16 path `wide` into the file field, and its ANSI form (what
// the code page cannot hold as its default character) into file_text.
static void set_file_field(const wchar_t* wide)
{
    SetWindowTextW(shell_state.file_edit, wide);
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, shell_state.file_text, SHELL_TEXT_SIZE, nullptr,
                            nullptr) <= 0)
        shell_state.file_text[0] = '\0';
}

// The ANSI text `text` of the catalogue as UTF-16 into `wide` (`units`),
// `length` bytes of it, NULs inside included (a filter's pairs).
static void widen_text(const char* text, int length, wchar_t* wide, int units)
{
    int done = text != nullptr ? MultiByteToWideChar(CP_ACP, 0, text, length, wide, units - 1) : 0;
    wide[done > 0 ? done : 0] = L'\0';
}

static void create_controls(HWND window)
{
    bool japanese = shell_state.ui_language == LANGUAGE_JAPANESE;
    shell_state.ui_font = CreateFontA(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                      japanese ? FONT_CHARSET_JAPANESE : FONT_CHARSET_ENGLISH,
                                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                                      FIXED_PITCH | FF_MODERN, shell_text(TEXT_FONT_FACE));
    for (const ControlRow& row : CONTROL_ROWS) {
        const char* text = row.text == TEXT_COUNT ? "" : shell_text(row.text);
        HWND control = create_control(row, window, text);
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

    // The dialog is the wide one, so that any name can be chosen; its texts
    // are the window's ANSI ones brought into UTF-16. The filter is pairs
    // of texts, each ended by a NUL, and one more NUL.
    const char* filter = shell_text(TEXT_DIALOG_FILTER);
    int filter_length = 0;
    while (filter[filter_length] != '\0' || filter[filter_length + 1] != '\0')
        ++filter_length;
    wchar_t wide_filter[128];
    widen_text(filter, filter_length + 2, wide_filter, 128);
    wchar_t wide_title[128];
    const char* title = shell_text(TEXT_DIALOG_TITLE);
    widen_text(title, -1, wide_title, 128);
    wchar_t wide_extension[16];
    widen_text(shell_text(TEXT_DIALOG_DEFAULT_EXTENSION), -1, wide_extension, 16);

    wchar_t chosen[SHELL_TEXT_SIZE] = L"";
    OPENFILENAMEW dialog;
    ZeroMemory(&dialog, sizeof dialog);
    // The full record from version 5 on, the record without the fields
    // version 5 added before it; both sizes as this build lays them out.
    dialog.lStructSize = version.dwMajorVersion >= 5 ? sizeof(OPENFILENAMEW)
                                                     : OPENFILENAME_SIZE_VERSION_400W;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = wide_filter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = chosen;
    dialog.nMaxFile = SHELL_TEXT_SIZE;
    dialog.lpstrTitle = title != nullptr ? wide_title : nullptr;   // null in English: the system's title
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    dialog.lpstrDefExt = wide_extension;
    if (!GetOpenFileNameW(&dialog))
        return;
    set_file_field(chosen);
}

// The run's observer, on the run's thread: counts the pages done and lets
// the window know, posting one message at a time (the window reads the
// latest counts when it takes it). Reads the range from the run's report,
// which this thread owns while the run lasts.
static void note_page(void*, const PageEvent& page)
{
    const int page_index = page.page_index;
    const RunReport& report = window_run.report;
    if (page.outcome != PAGE_WRITTEN) {
        if (window_run.pages_failed++ == 0)
            window_run.first_failed_page = page_index + 1;
    }
    window_run.pages_total.store(report.range_last - report.range_first + 1);
    window_run.pages_done.store(page_index - report.range_first + 1);
    if (!window_run.progress_posted.exchange(true) &&
        !PostMessageA(window_run.window, WM_RUN_PROGRESS, 0, 0))
        window_run.progress_posted.store(false);
}

// The run's thread: the whole extraction, then the message that it has
// ended. That message must arrive, so a full queue is tried again; a
// window that is gone wants it no more.
static DWORD WINAPI run_extraction(void*)
{
    window_run.result = extract_pages(window_run.path, window_run.first_page,
                                      window_run.last_page, window_run.path, note_page, nullptr,
                                      window_run.settings, &window_run.report);
    while (!PostMessageA(window_run.window, WM_RUN_ENDED, 0, 0) && IsWindow(window_run.window))
        Sleep(10);
    return 0;
}

// The controls and menu commands that start or change anything (the PNG
// item among them): enabled when `enabled`, disabled (greyed) otherwise. The End button, the exit
// command, help and about stay as they are.
static void enable_commands(HWND window, bool enabled)
{
    HWND controls[] = {shell_state.file_edit,    shell_state.browse_button,
                       shell_state.page_from_edit, shell_state.page_to_edit,
                       shell_state.outline_check, shell_state.extract_button};
    for (HWND control : controls) {
        if (control != nullptr)
            EnableWindow(control, enabled ? TRUE : FALSE);
    }
    HMENU menu = GetMenu(window);
    if (menu != nullptr) {
        UINT state = MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED);
        EnableMenuItem(menu, CMD_BROWSE, state);
        // A build without the PNG writer keeps the PNG item greyed.
        EnableMenuItem(menu, CMD_PNG_OUTPUT,
                       MF_BYCOMMAND |
                           (enabled && png_writer_available() ? MF_ENABLED : MF_GRAYED));
        EnableMenuItem(menu, CMD_EXTRACT, state);
        DrawMenuBar(window);
    }
}

// Shows the progress heard last in the caption and on the taskbar button;
// nothing before the first page is done.
static void show_progress(HWND window)
{
    int done = shell_state.run_pages_done;
    int total = shell_state.run_pages_total;
    if (total < 1)
        return;
    char caption[64];
    if (progress_caption(caption, sizeof caption, shell_text(TEXT_APP_NAME), done, total) > 0)
        SetWindowTextA(window, caption);
    if (taskbar != nullptr) {
        taskbar->SetProgressState(window, TBPF_NORMAL);
        taskbar->SetProgressValue(window, static_cast<ULONGLONG>(done),
                                  static_cast<ULONGLONG>(total));
    }
}

// The quiet time of the run is over: the window shows the run as busy.
static void show_run(HWND window)
{
    KillTimer(window, RUN_QUIET_TIMER);
    if (shell_state.run_thread == nullptr || shell_state.run_shown)
        return;
    shell_state.run_shown = true;
    if (!taskbar_asked) {
        taskbar_asked = true;
        HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        void* made = nullptr;
        if (SUCCEEDED(started) &&
            SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ITaskbarList3, &made))) {
            taskbar = static_cast<ITaskbarList3*>(made);
            if (FAILED(taskbar->HrInit())) {
                taskbar->Release();
                taskbar = nullptr;
            }
        }
    }
    enable_commands(window, false);
    show_progress(window);
}

// The reason a run that wrote nothing stopped, in the window's language
// and in the words the command line gives it (texts/reason_texts.h), with
// the file's name: one line into `out` (`capacity` bytes); empty when the
// report tells none.
static void run_failure_reason(const RunReport& report, const char* file, char* out,
                               std::size_t capacity)
{
    out[0] = '\0';
    int language = shell_state.ui_language;
    const ReadError& error = report.error;
    ReasonText text = REASON_TEXT_COUNT;
    int number = error.code;
    switch (error.stage) {
    case STAGE_LOAD:
        text = error.code == LOAD_CANNOT_OPEN ? REASON_CANNOT_OPEN : REASON_CANNOT_READ;
        break;
    case STAGE_XREF:
        text = error.code == ENCRYPTED_DOCUMENT ? REASON_ENCRYPTED
               : error.code == XREF_IS_STREAM   ? REASON_XREF_STREAM
               : xref_code_not_pdf(error.code)  ? REASON_NOT_PDF
                                                : REASON_BROKEN_XREF;
        break;
    case STAGE_PAGE_TREE:
        text = error.code == PAGE_TREE_NO_PAGES        ? REASON_NO_PAGES
               : page_tree_code_is_layout(error.code) ? REASON_PAGE_TREE_LAYOUT
                                                       : REASON_BROKEN_PAGE_TREE;
        break;
    case STAGE_OUTLINE:
        text = REASON_BROKEN_OUTLINES;
        break;
    case STAGE_RANGE:
        text = REASON_PAGE_OUT_OF_RANGE;
        number = report.page_count;
        break;
    case STAGE_GENERAL:
        if (error.code == GENERAL_STAGE_PASSWORD_NEEDED) {
            text = REASON_GENERAL_PASSWORD_NEEDED;
        } else {
            // The general reader's reason is UTF-8; the box shows it in the
            // code page.
            wchar_t wide[READER_REASON_SIZE];
            char reason[2 * READER_REASON_SIZE];
            if (MultiByteToWideChar(CP_UTF8, 0, report.reader_reason, -1, wide,
                                    READER_REASON_SIZE) <= 0 ||
                WideCharToMultiByte(CP_ACP, 0, wide, -1, reason, sizeof reason, nullptr,
                                    nullptr) <= 0)
                reason[0] = '\0';
            // A child that stopped: how, in the window's language.
            const char* stopped = "the general reader stopped: ";
            std::size_t prefix = std::strlen(stopped);
            if (std::strncmp(reason, stopped, prefix) == 0) {
                char words[2 * READER_REASON_SIZE];
                std::snprintf(out, capacity, reason_text(REASON_GENERAL_STOPPED, language), file,
                              general_stop_words(reason + prefix, language, words,
                                                 sizeof words));
                return;
            }
            std::snprintf(out, capacity, reason_text(REASON_GENERAL_REFUSED, language), file,
                          reason);
            return;
        }
        break;
    case STAGE_PRODUCER:
        if (error.code != RUN_PRODUCER_REFUSED) {
            text = REASON_BROKEN_INFO;
        } else if (report.refused_producer[0] != '\0') {
            // The producer's name is UTF-8; the box shows it in the code
            // page. An accepted tool's name in another form: another
            // program wrote the entry again.
            const char* accepted = accepted_producer_in(report.refused_producer);
            wchar_t wide[PRODUCER_TEXT_SIZE];
            char producer[2 * PRODUCER_TEXT_SIZE];
            if (MultiByteToWideChar(CP_UTF8, 0,
                                    accepted != nullptr ? accepted : report.refused_producer, -1, wide,
                                    PRODUCER_TEXT_SIZE) <= 0 ||
                WideCharToMultiByte(CP_ACP, 0, wide, -1, producer, sizeof producer, nullptr,
                                    nullptr) <= 0)
                producer[0] = '\0';
            std::snprintf(out, capacity,
                          reason_text(accepted != nullptr ? REASON_PRODUCER_REWRITTEN
                                                          : REASON_REFUSED_PRODUCER_NAMED,
                                      language),
                          file, producer);
            return;
        } else {
            text = REASON_REFUSED_PRODUCER;
        }
        break;
    default:
        break;
    }
    if (text != REASON_TEXT_COUNT) {
        std::snprintf(out, capacity, reason_text(text, language), file, number);
        return;
    }
    // No page was written although the pages were tried: the first failure.
    if (window_run.pages_failed > 0)
        std::snprintf(out, capacity, reason_text(REASON_PARTLY_FIRST_PAGE, language),
                      window_run.first_failed_page, window_run.pages_failed);
}

// True when the program can read a file through the general reader now.
static bool general_reader_usable()
{
    char missing[MESSAGE_BUFFER_SIZE];
    return general_reader_available() && general_reader_ready(missing, sizeof missing) == 0;
}

// The message box of a run that answered `result`: the message of
// extraction_message, and below a failure the reason, below a partly
// completed run the first failed page and how many failed. A failure whose
// layout the Tarnel reader refused asks in one more line whether to read
// the file as a general PDF, with Yes and No (asks_general_reader).
// Result: true when that question was answered Yes; false for every other
// box (OK, or No).
static bool show_run_message(HWND window, int result)
{
    TextId id = extraction_message(result, window_run.report.any_page_written);
    bool ask = asks_general_reader(result, window_run.report.any_page_written,
                                   window_run.report.layout_refused,
                                   window_run.settings.reader == READ_TARNEL,
                                   general_reader_usable());
    char reason[MESSAGE_BUFFER_SIZE] = "";
    if (id == TEXT_MSG_FAILURE)
        run_failure_reason(window_run.report, shell_state.file_text, reason, sizeof reason);
    else if (id == TEXT_MSG_COMPLETE_PARTLY && window_run.pages_failed > 0)
        std::snprintf(reason, sizeof reason, reason_text(REASON_PARTLY_FIRST_PAGE,
                                                         shell_state.ui_language),
                      window_run.first_failed_page, window_run.pages_failed);
    char text[3 * MESSAGE_BUFFER_SIZE];
    std::snprintf(text, sizeof text, "%s%s%s%s%s", shell_text(id), reason[0] != '\0' ? "\n" : "",
                  reason, ask ? "\n" : "", ask ? shell_text(TEXT_MSG_ASK_GENERAL) : "");
    if (ask)
        return ask_question(window, text);
    show_message(window, text);
    return false;
}

static bool start_run(HWND window, ReaderChoice reader);

// The run's thread has ended or is about to: waits for it, puts the window
// back as it was before the run and, unless the window is closing or the
// run was stopped, shows the result and only then enables the commands
// again; a closing window is destroyed. Does nothing when no run lasts.
static void end_run(HWND window)
{
    if (shell_state.run_thread == nullptr)
        return;
    WaitForSingleObject(shell_state.run_thread, INFINITE);
    CloseHandle(shell_state.run_thread);
    shell_state.run_thread = nullptr;
    KillTimer(window, RUN_QUIET_TIMER);
    bool shown = shell_state.run_shown;
    shell_state.run_shown = false;
    if (shown) {
        SetWindowTextA(window, shell_text(TEXT_APP_NAME));
        if (taskbar != nullptr)
            taskbar->SetProgressState(window, TBPF_NOPROGRESS);
    }
    SetCursor(shell_state.saved_cursor);
    if (shell_state.close_after_run) {
        DestroyWindow(window);
        return;
    }
    bool again = window_run.result != RUN_STOPPED && show_run_message(window, window_run.result);
    if (shown)
        enable_commands(window, true);
    // Yes to the question: the same file, pages and options again, read
    // as the command line's -a reads it; a run as any other.
    if (again)
        start_run(window, READ_ANY_PDF);
}

// Asks the run to stop after the page in flight and marks the window to
// close once it has.
static void stop_run_and_close()
{
    shell_state.close_after_run = true;
    window_run.stop.store(true);
}

// Starts the run of window_run.path over window_run's pages with the
// window's options (the check box, the PNG item) and `reader`, on a thread
// of its own; end_run reports the result. When no thread can be started,
// the run is made here and reported at once (and a Yes to its question
// runs again here). Result: true when a thread was started.
static bool start_run(HWND window, ReaderChoice reader)
{
    window_run.settings = RunSettings{};
    window_run.settings.outline_naming =
        SendMessageA(shell_state.outline_check, BM_GETCHECK, 0, 0) == BST_CHECKED;
    window_run.settings.flate_format = shell_state.png_output ? FLATE_AS_PNG : FLATE_AS_BMP;
    window_run.settings.reader = reader;
    shell_state.saved_cursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));

    window_run.window = window;
    window_run.result = 0;
    window_run.stop.store(false);
    window_run.pages_done.store(0);
    window_run.pages_total.store(0);
    window_run.progress_posted.store(false);
    window_run.pages_failed = 0;
    window_run.first_failed_page = 0;
    shell_state.run_shown = false;
    shell_state.close_after_run = false;
    shell_state.run_pages_done = 0;
    shell_state.run_pages_total = 0;
    window_run.settings.stop_requested = &window_run.stop;
    shell_state.run_thread = CreateThread(nullptr, 0, run_extraction, nullptr, 0, nullptr);
    if (shell_state.run_thread != nullptr) {
        SetTimer(window, RUN_QUIET_TIMER, RUN_QUIET_MS, nullptr);
        return true;
    }
    window_run.settings.stop_requested = nullptr;
    int result = extract_pages(window_run.path, window_run.first_page, window_run.last_page,
                               window_run.path, nullptr, nullptr, window_run.settings,
                               &window_run.report);
    SetCursor(shell_state.saved_cursor);
    if (show_run_message(window, result))
        start_run(window, READ_ANY_PDF);
    return false;
}

// Extract: checks the page fields, then starts the extraction of the file
// field's PDF with the outputs next to it (start_run). A bad page field
// shows the input error; an empty file field does nothing.
static void extract_file(HWND window)
{
    if (shell_state.run_thread != nullptr)
        return;
    GetWindowTextA(shell_state.file_edit, shell_state.file_text, SHELL_TEXT_SIZE);
    file_field_path(window_run.path);
    GetWindowTextA(shell_state.page_from_edit, shell_state.page_from_text, SHELL_TEXT_SIZE);
    GetWindowTextA(shell_state.page_to_edit, shell_state.page_to_text, SHELL_TEXT_SIZE);
    int first_page = 0;
    int last_page = 0;
    if (read_page_field(shell_state.page_from_text, &first_page) != 0 ||
        read_page_field(shell_state.page_to_text, &last_page) != 0) {
        show_message(window, shell_text(TEXT_MSG_PAGE_INPUT_ERROR));
        return;
    }
    if (window_run.path[0] == '\0')
        return;
    window_run.first_page = first_page;
    window_run.last_page = last_page;
    start_run(window, READ_TARNEL);
}

// The PNG item: checks or unchecks it; the next run writes Flate pages as
// PNG while it is checked, as bitmaps otherwise.
static void toggle_png_output(HWND window)
{
    shell_state.png_output = !shell_state.png_output;
    HMENU menu = GetMenu(window);
    if (menu != nullptr)
        CheckMenuItem(menu, CMD_PNG_OUTPUT,
                      MF_BYCOMMAND | (shell_state.png_output ? MF_CHECKED : MF_UNCHECKED));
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
    // While a run lasts the file field is not changed: the drop is let go.
    if (shell_state.run_thread != nullptr) {
        DragFinish(drop);
        return;
    }
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    if (count != 1)
        show_message(window, shell_text(TEXT_MSG_ONLY_ONE_FILE));
    // The name as UTF-16, for the field; its ANSI form for the message.
    wchar_t dropped[SHELL_TEXT_SIZE] = L"";
    DragQueryFileW(drop, 0, dropped, SHELL_TEXT_SIZE);
    char narrow[NAME_BUFFER_SIZE];
    if (WideCharToMultiByte(CP_UTF8, 0, dropped, -1, narrow, sizeof narrow, nullptr, nullptr) <= 0)
        narrow[0] = '\0';
    if (WideCharToMultiByte(CP_ACP, 0, dropped, -1, shell_state.file_text, SHELL_TEXT_SIZE,
                            nullptr, nullptr) <= 0)
        shell_state.file_text[0] = '\0';
    if (is_pdf_drop_name(narrow)) {
        set_file_field(dropped);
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
// notifications among them, do nothing; so do browse, extract and the PNG
// item while a run lasts (their accelerator and any posted command
// included).
static void run_command(HWND window, int command)
{
    if (shell_state.run_thread != nullptr &&
        (command == CMD_BROWSE || command == CMD_EXTRACT || command == CMD_PNG_OUTPUT))
        return;
    if (command == CMD_PNG_OUTPUT && !png_writer_available())
        return;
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
    case CMD_PNG_OUTPUT:
        toggle_png_output(window);
        break;
    default:
        break;
    }
}

LRESULT CALLBACK main_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case DM_GETDEFID:
        // Enter in a field presses the default button: Extract.
        return MAKELRESULT(CMD_EXTRACT, DC_HASDEFID);
    case WM_CREATE:
        create_controls(window);
        DragAcceptFiles(window, TRUE);
        if (!png_writer_available())
            EnableMenuItem(GetMenu(window), CMD_PNG_OUTPUT, MF_BYCOMMAND | MF_GRAYED);
        return 0;
    case WM_COMMAND:
        run_command(window, LOWORD(wparam));
        return 0;
    case WM_DROPFILES:
        take_dropped_file(window, reinterpret_cast<HDROP>(wparam));
        return 0;
    case WM_TIMER:
        if (wparam == RUN_QUIET_TIMER)
            show_run(window);
        return 0;
    case WM_RUN_PROGRESS:
        window_run.progress_posted.store(false);
        if (shell_state.run_thread == nullptr)
            return 0;
        shell_state.run_pages_done = window_run.pages_done.load();
        shell_state.run_pages_total = window_run.pages_total.load();
        if (shell_state.run_shown)
            show_progress(window);
        return 0;
    case WM_RUN_ENDED:
        end_run(window);
        return 0;
    case WM_SETCURSOR:
        // The wait cursor over the whole window while a run lasts.
        if (shell_state.run_thread == nullptr)
            return DefWindowProcA(window, message, wparam, lparam);
        SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        return TRUE;
    case WM_CLOSE:
        // During a run the window closes once the run has stopped.
        if (shell_state.run_thread != nullptr) {
            stop_run_and_close();
            return 0;
        }
        DestroyWindow(window);
        return 0;
    case WM_QUERYENDSESSION:
        // The session may end: a run stops after its page in flight and the
        // window closes, before the answer.
        if (shell_state.run_thread != nullptr) {
            stop_run_and_close();
            end_run(window);
        }
        return TRUE;
    case WM_ENDSESSION:
        // The session ends without having asked first: the same.
        if (wparam != FALSE && shell_state.run_thread != nullptr) {
            stop_run_and_close();
            end_run(window);
        }
        return 0;
    case WM_DESTROY:
        if (taskbar != nullptr) {
            taskbar->Release();
            taskbar = nullptr;
        }
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wparam, lparam);
    }
}
