// The window test driver: runs Vexlor.exe under Wine as a user would and
// checks what it shows and what it writes.
//
//   gui_driver run ja|en [NAME...]   runs every scenario (or those whose
//                                    name holds one of the NAMEs) and
//                                    prints one line per scenario
//   gui_driver pose ja|en RECT_FILE  starts the program with its fields
//                                    filled in for a screenshot, writes the
//                                    window's screen rectangle ("x y w h")
//                                    to RECT_FILE and leaves it running
//   gui_driver pose-run ja|en RECT_FILE  the same during a long run, the
//                                    caption showing its progress
//
// "ja" or "en" names the language the system is expected to be in (Wine
// takes it from LANG); the driver checks that first. The programs it drives
// lie beside it: Vexlor.exe with its two help documents, gui_probe.dll
// (loaded into the program to read its class record, menu and fonts) and
// help_recorder.exe (the test prefix opens ".htm" documents with it). Its
// fixtures and output folders are made under C:\vxgui.
//
// Exit status: 0 when every check passed, 1 otherwise, 2 wrong arguments.
#include "general/reader_process.h"
#include "shell/shell_ids.h"
#include "texts/reason_texts.h"
#include "texts/text_catalog.h"
#include "tests/gui/gui_session.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using gui::Program;
using gui::shown;

// ---- Setting ----------------------------------------------------------------------

struct Setting {
    int language;              // the system's language: LANGUAGE_JAPANESE or LANGUAGE_ENGLISH
    std::string here;          // folder of this driver and the programs beside it
    std::string program;       // Vexlor.exe
    std::string probe;         // gui_probe.dll
    std::string root;          // C:\vxgui
    std::string work;          // the folder the program runs in when nothing else is asked
};

Setting setting;

const char* text_in(TextId id, int language)
{
    const char* text = catalog_text(id, language);
    return text == nullptr ? "" : text;
}

const char* text_of(TextId id)
{
    return text_in(id, setting.language);
}

std::string folder(const std::string& name)
{
    std::string path = setting.root + "\\" + name;
    CreateDirectoryA(path.c_str(), nullptr);
    return path;
}

// ---- Checks -----------------------------------------------------------------------

int scenario_failures = 0;

void expect(bool ok, const std::string& what)
{
    if (!ok) {
        ++scenario_failures;
        std::printf("  FAIL: %s\n", what.c_str());
    }
}

void expect_text(const std::string& actual, const std::string& expected, const std::string& what)
{
    expect(actual == expected, what + ": got " + shown(actual) + ", expected " + shown(expected));
}

void expect_number(long long actual, long long expected, const std::string& what)
{
    expect(actual == expected,
           what + ": got " + std::to_string(actual) + ", expected " + std::to_string(expected));
}

bool start(Program& program, const std::string& arguments = "", const std::string& directory = "")
{
    bool started = gui::launch(program, setting.program, arguments,
                               directory.empty() ? setting.work : directory);
    expect(started, "Vexlor.exe " + arguments + " starts and shows its window");
    return started;
}

void finish(Program& program)
{
    expect(gui::close_program(program), "the program closes cleanly with exit code 0");
}

// Waits for the next message box, checks that it is the program's own
// (caption, no icon, owned by the main window) and shows `expected`, with
// an OK button only, or with Yes and No when `answer` is IDYES or IDNO;
// and presses OK or `answer`. Result: false when no box came.
bool expect_box(Program& program, const std::string& expected, int answer,
                const std::string& what)
{
    HWND box = gui::wait_for_message_box(program);
    expect(box != nullptr, what + ": a message box shows");
    if (box == nullptr)
        return false;
    gui::MessageBoxView view = gui::read_message_box(box);
    expect_text(view.text, expected, what + ": message text");
    expect_text(view.caption, text_of(TEXT_APP_NAME), what + ": message caption");
    std::vector<int> buttons = view.buttons;
    std::sort(buttons.begin(), buttons.end());
    if (answer == IDOK)
        expect(buttons == std::vector<int>{IDOK},
               what + ": the box has only an OK button (" + std::to_string(buttons.size()) +
                   " buttons)");
    else
        expect(buttons == std::vector<int>{IDYES, IDNO},
               what + ": the box has Yes and No (" + std::to_string(buttons.size()) +
                   " buttons)");
    expect(!view.shows_icon, what + ": the box shows no icon");
    expect(view.owner == program.main, what + ": the box is owned by the main window");
    expect(gui::press_dialog_button(box, answer), what + ": the button closes the box");
    return true;
}

bool expect_message(Program& program, const std::string& expected, const std::string& what)
{
    return expect_box(program, expected, IDOK, what);
}

// Proves that no message box is pending: asks for the about box and
// checks that it is the next one to show.
void expect_no_message(Program& program, const std::string& what)
{
    PostMessageA(program.main, WM_COMMAND, CMD_ABOUT, 0);
    HWND box = gui::wait_for_message_box(program);
    expect(box != nullptr, what + ": the about box shows");
    if (box == nullptr)
        return;
    gui::MessageBoxView view = gui::read_message_box(box);
    std::string about(text_of(TEXT_APP_NAME));
    about = about + " " + text_of(TEXT_VERSION);
    expect(view.text.compare(0, about.size(), about) == 0,
           what + ": no other message came first (got " + shown(view.text) + ")");
    expect(gui::dialogs_of(program).size() == 1, what + ": only one box is open");
    gui::press_dialog_button(box, IDOK);
}

// ---- Fixtures and output files -------------------------------------------------------

// A recognisable stand-in for a JPEG stream: the reader copies DCT streams
// byte for byte, so each page gets bytes of its own.
std::string jpeg_bytes(int page)
{
    std::string bytes = "\xFF\xD8\xFF\xE0 page ";
    bytes += std::to_string(page);
    bytes += " \xFF\xD9";
    return bytes;
}

// A 2 x 2 RGB Flate page.
fixture::FixturePage flate_page()
{
    std::string samples = "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF";
    return fixture::flate_page(2, 2, 8, false, samples);
}

// Five pages: JPEG, JPEG, Flate, JPEG, JPEG.
std::vector<fixture::FixturePage> five_pages()
{
    std::vector<fixture::FixturePage> pages;
    for (int i = 1; i <= 5; ++i)
        pages.push_back(i == 3 ? flate_page() : fixture::jpeg_page(1, 1, jpeg_bytes(i)));
    return pages;
}

// The driver's paths are ANSI, as the window's texts are; the file helpers
// take UTF-8. These bring one into the other.
std::string utf8_path(const std::string& ansi)
{
    return fixture::system_text_as_utf8(ansi);
}

std::vector<std::string> ansi_listing(const std::string& dir)
{
    std::vector<std::string> names;
    for (const std::string& name : fixture::list_dir(utf8_path(dir)))
        names.push_back(fixture::utf8_as_system_text(name));
    return names;
}

// Removes the file of the UTF-8 `path`.
void remove_file_utf8(const std::string& path)
{
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, MAX_PATH) > 0)
        DeleteFileW(wide);
}

void write_fixture(const std::string& path, const std::string& bytes)
{
    expect(fixture::write_file(utf8_path(path), bytes), "fixture " + path + " is written");
}

// Files of `dir` other than the inputs, which are removed as well, so the
// next run of the same scenario starts from an empty folder.
std::vector<std::string> take_outputs(const std::string& dir, const std::set<std::string>& inputs)
{
    std::vector<std::string> outputs;
    for (const std::string& name : ansi_listing(dir)) {
        if (inputs.count(name) != 0)
            continue;
        outputs.push_back(name);
    }
    return outputs;
}

void remove_outputs(const std::string& dir, const std::set<std::string>& inputs)
{
    for (const std::string& name : take_outputs(dir, inputs))
        DeleteFileA((dir + "\\" + name).c_str());
}

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : ", ") + shown(name);
    return "[" + out + "]";
}

// Checks that `dir` holds exactly `expected` besides the inputs, that each
// ".jpg" holds the stream of its page (`pages` maps a name to its page
// number, from 1) and each ".bmp" is a bitmap of 2 x 2 pixels; then removes
// the outputs.
void expect_outputs(const std::string& dir, const std::set<std::string>& inputs,
                    const std::vector<std::pair<std::string, int>>& expected,
                    const std::string& what)
{
    std::vector<std::string> outputs = take_outputs(dir, inputs);
    std::vector<std::string> wanted;
    for (const auto& file : expected)
        wanted.push_back(file.first);
    std::sort(outputs.begin(), outputs.end());
    std::sort(wanted.begin(), wanted.end());
    expect(outputs == wanted,
           what + ": files written " + joined(outputs) + ", expected " + joined(wanted));
    for (const auto& file : expected) {
        bool ok = false;
        std::string bytes = fixture::read_file(utf8_path(dir + "\\" + file.first), &ok);
        if (!ok)
            continue;
        if (file.first.size() > 4 && file.first.substr(file.first.size() - 4) == ".jpg") {
            expect(bytes == jpeg_bytes(file.second),
                   what + ": " + shown(file.first) + " holds the stream of page " +
                       std::to_string(file.second));
        } else {
            bool bitmap = bytes.size() >= 26 && bytes.compare(0, 2, "BM") == 0 &&
                          bytes[18] == 2 && bytes[22] == 2;
            expect(bitmap, what + ": " + shown(file.first) + " is a 2 x 2 bitmap");
        }
    }
    remove_outputs(dir, inputs);
}

// ---- Window contents ----------------------------------------------------------------

struct ControlRow {
    const char* class_name;
    TextId text;          // TEXT_COUNT: empty
    DWORD style;
    int x, y, width, height;
    int identifier;
};

const DWORD LABEL = WS_CHILD | WS_VISIBLE;
// Fields, the check box and the buttons are tab stops; Extract is the
// default button.
const DWORD EDIT = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
const DWORD PUSH = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | BS_PUSHBUTTON;
const DWORD DEFAULT_PUSH = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | BS_DEFPUSHBUTTON;
const DWORD CHECK = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;

const ControlRow CONTROLS[11] = {
    {"Static", TEXT_LABEL_FILE, LABEL, 14, 14, 80, 20, -1},
    {"Edit", TEXT_COUNT, EDIT, 94, 12, 230, 19, ID_FILE_EDIT},
    {"Button", TEXT_BUTTON_BROWSE, PUSH, 334, 10, 50, 25, CMD_BROWSE},
    {"Static", TEXT_LABEL_PAGE, LABEL, 14, 45, 100, 20, -1},
    {"Edit", TEXT_COUNT, EDIT, 94, 43, 50, 19, ID_PAGE_FROM_EDIT},
    {"Static", TEXT_RANGE_DASH, LABEL, 150, 45, 20, 12, -1},
    {"Edit", TEXT_COUNT, EDIT, 162, 43, 50, 19, ID_PAGE_TO_EDIT},
    {"Button", TEXT_CHECK_OUTLINE, CHECK, 94, 72, 250, 20, ID_OUTLINE_CHECK},
    {"Static", TEXT_DRAG_HINT, LABEL, 60, 102, 260, 28, -1},
    {"Button", TEXT_BUTTON_EXTRACT, DEFAULT_PUSH, 90, 136, 88, 25, CMD_EXTRACT},
    {"Button", TEXT_BUTTON_END, PUSH, 230, 136, 88, 25, CMD_EXIT},
};

std::vector<HWND> children(HWND main)
{
    std::vector<HWND> found;
    for (HWND child = GetWindow(main, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        found.push_back(child);
    return found;
}

HWND control(const Program& program, int identifier)
{
    return GetDlgItem(program.main, identifier);
}

// Every control's texts in `language`, as the window shows them.
void expect_texts(const Program& program, int language, const std::string& what)
{
    std::vector<HWND> list = children(program.main);
    if (list.size() != 11)
        return;
    for (int i = 0; i < 11; ++i) {
        if (CONTROLS[i].text == TEXT_COUNT)
            continue;
        expect_text(gui::window_text(list[static_cast<size_t>(i)]),
                    text_in(CONTROLS[i].text, language),
                    what + ": text of control " + std::to_string(i + 1));
    }
}

// The menu of the program's resources, in the probe's key=value form.
void describe_menu(HMENU menu, const std::string& prefix,
                   std::vector<std::pair<std::string, std::string>>& lines)
{
    int count = GetMenuItemCount(menu);
    lines.emplace_back(prefix + ".count", std::to_string(count));
    for (int i = 0; i < count; ++i) {
        std::string key = prefix + "." + std::to_string(i);
        UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        HMENU sub = GetSubMenu(menu, i);
        if (sub == nullptr && (state & MF_SEPARATOR) != 0) {
            lines.emplace_back(key, "separator");
            continue;
        }
        char text[256] = "";
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        lines.emplace_back(key, text);
        if (sub != nullptr)
            describe_menu(sub, key, lines);
        else
            lines.emplace_back(key + ".id", std::to_string(GetMenuItemID(menu, i)));
    }
}

std::vector<std::pair<std::string, std::string>> resource_menu(int language)
{
    std::vector<std::pair<std::string, std::string>> lines;
    HMODULE module = LoadLibraryExA(setting.program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr)
        return lines;
    HMENU menu = LoadMenuA(module, language == LANGUAGE_JAPANESE ? RES_MENU_JAPANESE
                                                                 : RES_MENU_ENGLISH);
    if (menu != nullptr) {
        describe_menu(menu, "menu", lines);
        DestroyMenu(menu);
    }
    FreeLibrary(module);
    return lines;
}

std::string value_of(const std::vector<std::pair<std::string, std::string>>& lines,
                     const std::string& key)
{
    for (const auto& line : lines) {
        if (line.first == key)
            return line.second;
    }
    return "<missing>";
}

// What the probe reads inside the program: the class record, the menu of
// `language` on the window, and the font of every control.
void expect_inside(const Program& program, int language, const std::string& what)
{
    auto report = gui::probe_program(program, setting.probe);
    expect(!report.empty(), what + ": the probe reports from inside the program");
    if (report.empty())
        return;
    bool japanese = language == LANGUAGE_JAPANESE;
    expect_text(value_of(report, "class.known"), "1", what + ": class \"Vexlor\" is registered");
    expect_text(value_of(report, "class.style"), "11", what + ": class styles 0x000B");
    expect_text(value_of(report, "class.class_extra"), "0", what + ": no class bytes");
    expect_text(value_of(report, "class.window_extra"), "0", what + ": no window bytes");
    expect_text(value_of(report, "class.brush"), "16", what + ": background brush 16");
    expect_text(value_of(report, "class.menu"), japanese ? RES_MENU_JAPANESE : RES_MENU_ENGLISH,
                what + ": class menu");
    expect_text(value_of(report, "class.icon_is_program_icon"), "1",
                what + ": class icon VEXLORICON");
    expect_text(value_of(report, "class.cursor_is_arrow"), "1", what + ": class cursor arrow");
    expect_text(value_of(report, "class.procedure_is_window_procedure"), "1",
                what + ": class procedure");
    expect_text(value_of(report, "window.has_menu"), "1", what + ": the window shows a menu");

    for (const auto& line : resource_menu(language))
        expect_text(value_of(report, line.first), line.second, what + ": " + line.first);

    expect_text(value_of(report, "font.controls"), "11", what + ": controls with a font");
    expect_text(value_of(report, "font.all_the_same"), "1", what + ": one font for all");
    std::string font = std::string("12,0,0,0,400,0,0,0,") + (japanese ? "128" : "1") +
                       ",0,0,2,49," + text_in(TEXT_FONT_FACE, language);
    for (int i = 0; i < 11; ++i)
        expect_text(value_of(report, "font." + std::to_string(i)), font,
                    what + ": font of control " + std::to_string(i + 1));
}

// ---- Scenarios ---------------------------------------------------------------------

void main_window_and_controls()
{
    Program program;
    if (!start(program))
        return;
    HWND main = program.main;
    expect_text(gui::class_name(main), "Vexlor", "window class");
    char title[64] = "";
    GetWindowTextA(main, title, sizeof title);
    expect_text(title, "Vexlor", "window title");
    LONG style = GetWindowLongA(main, GWL_STYLE);
    const LONG frame = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME |
                       WS_CHILD | WS_POPUP | WS_VSCROLL | WS_HSCROLL;
    expect_number(style & frame, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                  "window style: caption, system menu, minimise box only");
    // No extended style of its own; the system adds the edge, and
    // accepting dropped files adds WS_EX_ACCEPTFILES.
    expect_number(GetWindowLongA(main, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, WS_EX_ACCEPTFILES,
                  "window extended style");
    RECT rect;
    GetWindowRect(main, &rect);
    expect_number(rect.right - rect.left, 400, "window width");
    expect_number(rect.bottom - rect.top, 220, "window height");
    expect(GetParent(main) == nullptr && GetWindow(main, GW_OWNER) == nullptr,
           "the window has no parent or owner");

    std::vector<HWND> list = children(main);
    expect_number(static_cast<long long>(list.size()), 11, "number of controls");
    for (size_t i = 0; i < list.size() && i < 11; ++i) {
        const ControlRow& row = CONTROLS[i];
        std::string what = "control " + std::to_string(i + 1);
        HWND child = list[i];
        expect(lstrcmpiA(gui::class_name(child).c_str(), row.class_name) == 0,
               what + ": class " + gui::class_name(child) + ", expected " + row.class_name);
        expect_text(gui::window_text(child), row.text == TEXT_COUNT ? "" : text_of(row.text),
                    what + ": text");
        RECT at = gui::rect_in_parent(child);
        expect(at.left == row.x && at.top == row.y && at.right - at.left == row.width &&
                   at.bottom - at.top == row.height,
               what + ": at " + std::to_string(at.left) + "," + std::to_string(at.top) + " " +
                   std::to_string(at.right - at.left) + "x" + std::to_string(at.bottom - at.top));
        expect_number(GetDlgCtrlID(child), row.identifier, what + ": identifier");
        DWORD child_style = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
        DWORD wanted = row.style;
        if (row.style == EDIT) {
            // Wine's edit control keeps its border out of the style bits
            // and draws it inside; the text rectangle shows the inset.
            child_style |= WS_BORDER;
            RECT inner;
            SendMessageTimeoutA(child, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&inner),
                                SMTO_ABORTIFHUNG, 5000, nullptr);
            expect(inner.top >= 1, what + ": the edit field has a border inset");
        }
        expect_number(child_style & 0xFFFF00FFu, wanted, what + ": style");
        expect_number(GetWindowLongA(child, GWL_EXSTYLE), 0, what + ": extended style");
        expect(IsWindowVisible(child) != 0, what + ": visible");
    }
    DWORD_PTR checked = 1;
    SendMessageTimeoutA(control(program, ID_OUTLINE_CHECK), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG,
                        5000, &checked);
    expect_number(static_cast<long long>(checked), BST_UNCHECKED, "the check box starts unchecked");
    expect_inside(program, setting.language, "inside");
    finish(program);
}

void language_switches()
{
    struct Row {
        const char* arguments;
        int language;
    };
    const int JA = LANGUAGE_JAPANESE;
    const int EN = LANGUAGE_ENGLISH;
    // On a Japanese system the switches that give English, and the lines
    // that keep Japanese; on an English one the other way round.
    static const Row japanese_system[] = {
        {"/us", EN}, {"/US", EN}, {"/Us", EN}, {"/usa", EN}, {"/us /jp", EN},
        {"-us", JA}, {"/u", JA}, {"/jp C:\\scans\\book.pdf", JA}, {"book.pdf /us", JA}};
    // The English system's code page cannot show the Japanese texts: /jp
    // keeps the English ones there.
    static const Row english_system[] = {
        {"/jp", EN}, {"/JP", EN}, {"/jP", EN}, {"/jpn", EN}, {"/jp /us", EN},
        {"-jp", EN}, {"/j", EN}, {"/jp C:\\scans\\book.pdf", EN}, {"book.pdf /jp", EN}};
    const Row* rows = setting.language == JA ? japanese_system : english_system;
    const size_t count = setting.language == JA ? sizeof japanese_system / sizeof(Row)
                                                : sizeof english_system / sizeof(Row);
    for (size_t i = 0; i < count; ++i) {
        const Row& row = rows[i];
        std::string what = std::string("\"") + row.arguments + "\"";
        Program program;
        if (!start(program, row.arguments))
            continue;
        expect_texts(program, row.language, what);
        expect_text(gui::window_text(control(program, ID_FILE_EDIT)), "",
                    what + ": the file field starts empty");
        expect_inside(program, row.language, what);
        finish(program);
    }
}

std::string with_reason(TextId message, ReasonText reason, const std::string& file, int number);

void page_fields_and_ranges()
{
    std::string dir = folder("pages");
    std::string pdf = dir + "\\book.pdf";
    write_fixture(pdf, fixture::tarnel_pdf(five_pages()));
    const std::set<std::string> inputs = {"book.pdf"};
    Program program;
    if (!start(program))
        return;
    gui::set_window_text(control(program, ID_FILE_EDIT), pdf);

    struct Row {
        const char* what;
        std::string from;
        std::string to;
        TextId message;
        int first;   // pages expected, 0 for none
        int last;
    };
    std::vector<Row> rows = {
        {"both empty: every page", "", "", TEXT_MSG_COMPLETE, 1, 5},
        {"3 to the end", "3", "", TEXT_MSG_COMPLETE, 3, 5},
        {"the start to 3", "", "3", TEXT_MSG_COMPLETE, 1, 3},
        {"5 and 2: pages 2 to 5", "5", "2", TEXT_MSG_COMPLETE, 2, 5},
        {"one page", "2", "2", TEXT_MSG_COMPLETE, 2, 2},
        {"00 stands for 0", "00", "00", TEXT_MSG_COMPLETE, 1, 5},
        {"exactly 0 first", "0", "", TEXT_MSG_PAGE_INPUT_ERROR, 0, 0},
        {"exactly 0 last", "", "0", TEXT_MSG_PAGE_INPUT_ERROR, 0, 0},
        {"a space before 3", " 3", "", TEXT_MSG_PAGE_INPUT_ERROR, 0, 0},
        {"a sign", "", "+3", TEXT_MSG_PAGE_INPUT_ERROR, 0, 0},
        {"beyond the page count", "6", "", TEXT_MSG_FAILURE, 0, 0},
        {"beyond the int range", "99999999999", "", TEXT_MSG_FAILURE, 0, 0},
    };
    if (setting.language == LANGUAGE_JAPANESE)
        rows.push_back({"a full-width 3", "\x82\x52", "", TEXT_MSG_PAGE_INPUT_ERROR, 0, 0});
    for (const Row& row : rows) {
        gui::set_window_text(control(program, ID_PAGE_FROM_EDIT), row.from);
        gui::set_window_text(control(program, ID_PAGE_TO_EDIT), row.to);
        gui::post_click(control(program, CMD_EXTRACT));
        // A range beyond the end says so, with the page count.
        expect_message(program,
                       row.message == TEXT_MSG_FAILURE
                           ? with_reason(TEXT_MSG_FAILURE, REASON_PAGE_OUT_OF_RANGE, pdf, 5)
                           : std::string(text_of(row.message)),
                       row.what);
        std::vector<std::pair<std::string, int>> expected;
        for (int page = row.first; page >= 1 && page <= row.last; ++page)
            expected.emplace_back("book-" + std::to_string(page) + (page == 3 ? ".bmp" : ".jpg"),
                                  page);
        expect_outputs(dir, inputs, expected, row.what);
    }
    // The fields keep their texts between runs.
    expect_text(gui::window_text(control(program, ID_PAGE_FROM_EDIT)), rows.back().from,
                "the first page field keeps its text");
    expect_text(gui::window_text(control(program, ID_FILE_EDIT)), pdf,
                "the file field keeps its text");
    finish(program);
}

void empty_file_field()
{
    Program program;
    if (!start(program))
        return;
    gui::set_window_text(control(program, ID_PAGE_FROM_EDIT), "2");
    gui::post_click(control(program, CMD_EXTRACT));
    expect_no_message(program, "extract with an empty file field");
    // The page fields are checked before the file field.
    gui::set_window_text(control(program, ID_PAGE_FROM_EDIT), "0");
    gui::post_click(control(program, CMD_EXTRACT));
    expect_message(program, text_of(TEXT_MSG_PAGE_INPUT_ERROR), "page 0 and no file");
    finish(program);
}

// The failure message with the reason line below it, as the window words
// it: the reason of texts/reason_texts.h with the file and the number.
std::string with_reason(TextId message, ReasonText reason, const std::string& file, int number)
{
    char line[1024];
    std::snprintf(line, sizeof line, reason_text(reason, setting.language), file.c_str(), number);
    return std::string(text_of(message)) + "\n" + line;
}

// The same failure with the question below it: read it as a general PDF?
std::string with_question(const std::string& failure)
{
    return failure + "\n" + text_of(TEXT_MSG_ASK_GENERAL);
}

void run_results()
{
    std::string dir = folder("results");
    std::vector<fixture::FixturePage> pages = five_pages();
    pages[1] = flate_page();
    pages[1].stream = "these bytes are no zlib stream";
    write_fixture(dir + "\\partly.pdf", fixture::tarnel_pdf(pages));
    fixture::TarnelOptions refused;
    refused.producer = "Otherw";
    write_fixture(dir + "\\refused.pdf", fixture::tarnel_pdf(five_pages(), refused));
    write_fixture(dir + "\\text.pdf", "these are no PDF bytes\n");
    std::string encrypted = fixture::tarnel_pdf(five_pages());
    encrypted.replace(encrypted.rfind("/Root"), 5, "/Encrypt 1 0 R /Root");
    write_fixture(dir + "\\encrypted.pdf", encrypted);
    write_fixture(dir + "\\five.pdf", fixture::tarnel_pdf(five_pages()));
    const std::set<std::string> inputs = {"partly.pdf", "refused.pdf",
                                          "text.pdf", "encrypted.pdf", "five.pdf"};

    Program program;
    if (!start(program))
        return;
    struct Row {
        const char* what;
        std::string file;
        std::string first_page;
        std::string message;
        std::vector<std::pair<std::string, int>> outputs;
        bool asks = false;   // the Tarnel reader refuses the layout: asked, answered No
    };
    char partly[256];
    std::snprintf(partly, sizeof partly, reason_text(REASON_PARTLY_FIRST_PAGE, setting.language),
                  2, 1);
    const Row rows[] = {
        {"a page that cannot be decoded", dir + "\\partly.pdf", "",
         std::string(text_of(TEXT_MSG_COMPLETE_PARTLY)) + "\n" + partly,
         {{"partly-1.jpg", 1}, {"partly-3.bmp", 3}, {"partly-4.jpg", 4}, {"partly-5.jpg", 5}}},
        {"a producer that is not accepted", dir + "\\refused.pdf", "", "", {}, true},
        {"a file that is not there", dir + "\\missing.pdf", "",
         with_reason(TEXT_MSG_FAILURE, REASON_CANNOT_OPEN, dir + "\\missing.pdf", 0), {}},
        {"a file that is no PDF", dir + "\\text.pdf", "",
         with_reason(TEXT_MSG_FAILURE, REASON_NOT_PDF, dir + "\\text.pdf", 0), {}},
        {"an encrypted document", dir + "\\encrypted.pdf", "",
         with_reason(TEXT_MSG_FAILURE, REASON_ENCRYPTED, dir + "\\encrypted.pdf", 0), {}, true},
        {"a first page beyond the end", dir + "\\five.pdf", "9",
         with_reason(TEXT_MSG_FAILURE, REASON_PAGE_OUT_OF_RANGE, dir + "\\five.pdf", 5), {}},
    };
    for (const Row& row : rows) {
        gui::set_window_text(control(program, ID_FILE_EDIT), row.file);
        gui::set_window_text(control(program, ID_PAGE_FROM_EDIT), row.first_page);
        gui::post_click(control(program, CMD_EXTRACT));
        std::string expected = row.message;
        if (expected.empty()) {
            // The producer's name, as the document has it.
            char line[1024];
            std::snprintf(line, sizeof line,
                          reason_text(REASON_REFUSED_PRODUCER_NAMED, setting.language),
                          row.file.c_str(), "Otherw");
            expected = std::string(text_of(TEXT_MSG_FAILURE)) + "\n" + line;
        }
        if (row.asks)
            expect_box(program, with_question(expected), IDNO, row.what);
        else
            expect_message(program, expected, row.what);
        expect_outputs(dir, inputs, row.outputs, row.what);
        if (row.asks)
            expect_no_message(program, std::string(row.what) + ": No ends the run");
    }
    finish(program);
}

void outline_names()
{
    std::string dir = folder("outlines");
    std::string pdf = dir + "\\outlined.pdf";
    std::vector<fixture::FixturePage> pages;
    for (int i = 1; i <= 3; ++i)
        pages.push_back(fixture::jpeg_page(1, 1, jpeg_bytes(i)));
    fixture::TarnelOptions options;
    options.catalog_extra = "/Outlines {extra:0} 0 R\n";
    // "Chapter 1" points at page 1, 表紙 (cover, UTF-16) at page 3; page 2
    // has no entry.
    options.extra_objects = {
        "<<\n/Type /Outlines\n/First {extra:1} 0 R\n/Last {extra:2} 0 R\n/Count 2\n>>",
        "<<\n/Title (Chapter 1)\n/Dest [ {page:0} 0 R /Fit ]\n/Parent {extra:0} 0 R\n"
        "/Next {extra:2} 0 R\n>>",
        "<<\n/Title <FEFF88687D19>\n/Dest [ {page:2} 0 R /Fit ]\n/Parent {extra:0} 0 R\n"
        "/Prev {extra:1} 0 R\n>>",
    };
    write_fixture(pdf, fixture::tarnel_pdf(pages, options));
    const std::set<std::string> inputs = {"outlined.pdf"};

    Program program;
    if (!start(program))
        return;
    gui::set_window_text(control(program, ID_FILE_EDIT), pdf);
    HWND check = control(program, ID_OUTLINE_CHECK);
    gui::post_click(check);
    DWORD start_time = GetTickCount();
    DWORD_PTR state = 0;
    while (GetTickCount() - start_time < gui::WAIT_MS) {
        SendMessageTimeoutA(check, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
        if (state == BST_CHECKED)
            break;
        Sleep(10);
    }
    expect_number(static_cast<long long>(state), BST_CHECKED, "a click ticks the check box");
    gui::post_click(control(program, CMD_EXTRACT));
    expect_message(program, text_of(TEXT_MSG_COMPLETE), "outline names");
    // Under a Japanese code page 表紙 is a file name (its first character
    // ends in the byte 0x5C); elsewhere it becomes "??" and cannot name a
    // file, so the page keeps its number.
    std::string cover = setting.language == LANGUAGE_JAPANESE ? "\x95\x5C\x8E\x86.jpg"
                                                               : "outlined-3.jpg";
    expect_outputs(dir, inputs, {{"Chapter 1.jpg", 1}, {"outlined-2.jpg", 2}, {cover, 3}},
                   "outline names");

    gui::post_click(check);
    gui::post_click(control(program, CMD_EXTRACT));
    expect_message(program, text_of(TEXT_MSG_COMPLETE), "numbered names once unticked");
    expect_outputs(dir, inputs,
                   {{"outlined-1.jpg", 1}, {"outlined-2.jpg", 2}, {"outlined-3.jpg", 3}},
                   "numbered names once unticked");
    finish(program);
}

void dropped_files()
{
    std::string dir = folder("drop");
    const bool japanese = setting.language == LANGUAGE_JAPANESE;
    std::string book = dir + "\\book.pdf";
    std::string mixed = dir + "\\a.PdF";
    std::string notes = dir + "\\notes.txt";
    std::string near_miss = dir + "\\book.pdx";
    for (const std::string& name : {book, mixed, notes, near_miss})
        write_fixture(name, "%PDF-1.3\n");

    Program program;
    if (!start(program))
        return;
    HWND file_edit = control(program, ID_FILE_EDIT);
    gui::set_window_text(control(program, ID_PAGE_FROM_EDIT), "2");
    gui::set_window_text(control(program, ID_PAGE_TO_EDIT), "4");
    gui::post_click(control(program, ID_OUTLINE_CHECK));

    struct Row {
        const char* what;
        std::vector<std::string> names;
        bool wide;
        std::vector<std::string> messages;   // in order
        std::string field;                   // empty: unchanged
    };
    const std::string one = text_of(TEXT_MSG_ONLY_ONE_FILE);
    const std::string not_pdf = text_of(TEXT_MSG_NOT_PDF);
    auto not_pdf_with = [&](const std::string& name) {
        return not_pdf.substr(0, not_pdf.size() - 2) + name;   // the format ends in "%s"
    };
    std::vector<Row> rows = {
        {"one .pdf file", {book}, false, {}, book},
        {"a.PdF, names in UTF-16", {mixed}, true, {}, mixed},
        {"a text file", {notes}, false, {not_pdf_with(notes)}, ""},
        {"a name of four characters", {".pdf"}, false, {not_pdf_with(".pdf")}, ""},
        {"a name of five characters", {"a.pdf"}, false, {}, "a.pdf"},
        {"book.pdx", {near_miss}, true, {not_pdf_with(near_miss)}, ""},
        {"three files, a .pdf first", {book, notes, mixed}, false, {one}, book},
        {"three files, a text file first", {notes, mixed, book}, true,
         {one, not_pdf_with(notes)}, ""},
    };
    if (japanese) {
        std::string cover = dir + "\\\x95\x5C\x8E\x86.pdf";   // 表紙.pdf
        std::string table = dir + "\\\x95\x5C.txt";            // 表.txt
        write_fixture(cover, "%PDF-1.3\n");
        write_fixture(table, "text\n");
        rows.push_back({"a Japanese .pdf name", {cover}, false, {}, cover});
        rows.push_back({"a Japanese .pdf name in UTF-16", {mixed}, false, {}, mixed});
        rows.push_back({"a Japanese .pdf name in UTF-16", {cover}, true, {}, cover});
        rows.push_back({"a Japanese text file name", {table}, true, {not_pdf_with(table)}, ""});
    }
    std::string field = gui::window_text(file_edit);
    for (const Row& row : rows) {
        expect(gui::post_drop(program, row.names, row.wide), std::string(row.what) + ": drop");
        for (const std::string& message : row.messages)
            expect_message(program, message, row.what);
        if (!row.field.empty()) {
            field = row.field;
            expect(gui::wait_for_text(file_edit, field),
                   std::string(row.what) + ": the file field shows " + shown(field) + ", not " +
                       shown(gui::window_text(file_edit)));
        }
        expect_no_message(program, row.what);
        expect_text(gui::window_text(file_edit), field, std::string(row.what) + ": file field");
    }
    expect_text(gui::window_text(control(program, ID_PAGE_FROM_EDIT)), "2",
                "dropping leaves the first page field alone");
    expect_text(gui::window_text(control(program, ID_PAGE_TO_EDIT)), "4",
                "dropping leaves the last page field alone");
    DWORD_PTR state = 0;
    SendMessageTimeoutA(control(program, ID_OUTLINE_CHECK), BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG,
                        5000, &state);
    expect_number(static_cast<long long>(state), BST_CHECKED, "dropping leaves the check box");
    finish(program);
}

// Fills in the open-file dialog's name and presses `button`.
void answer_file_dialog(Program& program, const std::string& name, int button,
                        const std::string& what)
{
    HWND dialog = gui::wait_for_file_dialog(program);
    expect(dialog != nullptr, what + ": the open-file dialog shows");
    if (dialog == nullptr)
        return;
    char title[256] = "";
    GetWindowTextA(dialog, title, sizeof title);
    if (setting.language == LANGUAGE_JAPANESE) {
        expect_text(title, text_of(TEXT_DIALOG_TITLE), what + ": dialog title");
    } else {
        bool ascii = title[0] != '\0';
        for (const char* at = title; *at != '\0'; ++at)
            ascii = ascii && static_cast<unsigned char>(*at) < 0x80;
        expect(ascii, what + ": the dialog keeps the system's title, got " + shown(title));
    }
    HWND types = gui::find_descendant(dialog, gui::FILE_TYPE_COMBO_ID, "ComboBox");
    expect(types != nullptr && gui::window_text(types) == "pdf(*.pdf)",
           what + ": the file type shows pdf(*.pdf), got " +
               shown(types == nullptr ? "" : gui::window_text(types)));
    HWND combo = gui::find_descendant(dialog, gui::FILE_NAME_COMBO_ID, "ComboBox");
    HWND edit = combo == nullptr ? nullptr : gui::find_descendant(combo, gui::FILE_NAME_COMBO_ID,
                                                                    "Edit");
    if (edit == nullptr)
        edit = gui::find_descendant(dialog, gui::FILE_NAME_COMBO_ID, "Edit");
    expect(edit != nullptr, what + ": the dialog's file name field is found");
    if (edit != nullptr && !name.empty())
        gui::set_window_text(edit, name);
    expect(gui::press_dialog_button(dialog, button), what + ": the dialog closes");
}

void open_file_dialog()
{
    std::string dir = folder("browse");
    std::string book = dir + "\\book.pdf";
    write_fixture(book, fixture::tarnel_pdf({fixture::jpeg_page(1, 1, jpeg_bytes(1))}));
    std::string other = setting.language == LANGUAGE_JAPANESE ? dir + "\\\x95\x5C\x8E\x86.pdf"
                                                               : dir + "\\other.pdf";
    write_fixture(other, fixture::tarnel_pdf({fixture::jpeg_page(1, 1, jpeg_bytes(1))}));
    const std::set<std::string> inputs = {"book.pdf", other.substr(dir.size() + 1)};

    Program program;
    if (!start(program))
        return;
    HWND file_edit = control(program, ID_FILE_EDIT);

    expect(gui::press_keys(program.main, {VK_CONTROL, 'R'}), "Ctrl+R is pressed");
    answer_file_dialog(program, book, IDOK, "Ctrl+R");
    expect(gui::wait_for_text(file_edit, book),
           "the chosen file goes into the file field, got " + shown(gui::window_text(file_edit)));

    gui::post_click(control(program, CMD_BROWSE));
    answer_file_dialog(program, "", IDCANCEL, "the browse button, cancelled");
    expect_no_message(program, "cancelled dialog");
    expect_text(gui::window_text(file_edit), book, "cancelling keeps the file field");

    PostMessageA(program.main, WM_COMMAND, CMD_BROWSE, 0);
    answer_file_dialog(program, other, IDOK, "the browse command");
    expect(gui::wait_for_text(file_edit, other),
           "the chosen file goes into the file field, got " + shown(gui::window_text(file_edit)));

    gui::set_window_text(file_edit, book);
    gui::post_click(control(program, CMD_EXTRACT));
    expect_message(program, text_of(TEXT_MSG_COMPLETE), "extract the chosen file");
    expect_outputs(dir, inputs, {{"book-1.jpg", 1}}, "extract the chosen file");
    finish(program);
}

void exit_commands()
{
    struct Row {
        const char* what;
        int how;   // 0 Ctrl+E, 1 End button, 2 menu command, 3 close message
    };
    const Row rows[] = {
        {"Ctrl+E", 0}, {"the End button", 1}, {"the exit command", 2}, {"closing the window", 3}};
    for (const Row& row : rows) {
        Program program;
        if (!start(program))
            continue;
        if (row.how == 0)
            expect(gui::press_keys(program.main, {VK_CONTROL, 'E'}), "Ctrl+E is pressed");
        else if (row.how == 1)
            gui::post_click(control(program, CMD_EXIT));
        else if (row.how == 2)
            PostMessageA(program.main, WM_COMMAND, CMD_EXIT, 0);
        else
            PostMessageA(program.main, WM_CLOSE, 0, 0);
        DWORD code = 99;
        expect(gui::wait_for_exit(program, gui::WAIT_MS, code),
               std::string(row.what) + " ends the program");
        expect_number(code, 0, std::string(row.what) + ": exit code");
        gui::close_program(program);
    }

    // Notifications from the fields and the check box are not commands.
    Program program;
    if (!start(program))
        return;
    PostMessageA(program.main, WM_COMMAND, MAKEWPARAM(ID_FILE_EDIT, EN_CHANGE),
                 reinterpret_cast<LPARAM>(control(program, ID_FILE_EDIT)));
    PostMessageA(program.main, WM_COMMAND, MAKEWPARAM(ID_OUTLINE_CHECK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(control(program, ID_OUTLINE_CHECK)));
    PostMessageA(program.main, WM_COMMAND, 4242, 0);
    expect_no_message(program, "notifications and unknown commands");
    finish(program);
}

// The document the recorder was asked to open since it was last cleared,
// or a message box, whichever comes first.
struct HelpOutcome {
    std::string opened;    // the recorder's line; empty when none
    std::string message;   // the box's text; empty when none
};

HelpOutcome wait_for_help(Program& program, const std::string& record)
{
    HelpOutcome outcome;
    DWORD start_time = GetTickCount();
    while (GetTickCount() - start_time < gui::WAIT_MS) {
        bool ok = false;
        std::string line = fixture::read_file(utf8_path(record), &ok);
        if (ok) {
            outcome.opened = line;
            return outcome;
        }
        HWND box = gui::wait_for_message_box(program, 10);
        if (box != nullptr) {
            outcome.message = gui::read_message_box(box).text;
            gui::press_dialog_button(box, IDOK);
            return outcome;
        }
    }
    return outcome;
}

void help_documents()
{
    const bool english = setting.language == LANGUAGE_ENGLISH;
    std::string english_doc = setting.here + "\\VexlorE.htm";
    std::string japanese_doc = setting.here + "\\Vexlor.htm";
    expect(fixture::file_exists(utf8_path(english_doc)) &&
               fixture::file_exists(utf8_path(japanese_doc)),
           "both help documents ship beside the program");
    std::string record = setting.here + "\\help-opened.txt";

    struct Row {
        const char* what;
        bool with_english;
        bool with_japanese;
        const char* opened;   // the document expected to open; null: the failure message
        bool by_key;
    };
    const Row rows[] = {
        {"both documents", true, true, english ? "VexlorE.htm" : "Vexlor.htm", true},
        {"only the Japanese document", false, true, "Vexlor.htm", false},
        {"only the English document", true, false, english ? "VexlorE.htm" : nullptr, false},
        {"no document", false, false, nullptr, true},
    };
    int index = 0;
    for (const Row& row : rows) {
        std::string dir = folder("help-" + std::to_string(index++));
        if (row.with_english)
            CopyFileA(english_doc.c_str(), (dir + "\\VexlorE.htm").c_str(), FALSE);
        if (row.with_japanese)
            CopyFileA(japanese_doc.c_str(), (dir + "\\Vexlor.htm").c_str(), FALSE);
        Program program;
        if (!start(program, "", dir))
            continue;
        HelpOutcome outcome;
        // Opening a document under Wine fails now and then on its own; one
        // more try tells that apart from a wrong path.
        for (int attempt = 0; attempt < 2; ++attempt) {
            DeleteFileA(record.c_str());
            if (row.by_key)
                expect(gui::press_keys(program.main, {VK_F1}), "F1 is pressed");
            else
                PostMessageA(program.main, WM_COMMAND, CMD_HELP, 0);
            outcome = wait_for_help(program, record);
            if (row.opened == nullptr || !outcome.opened.empty())
                break;
            std::printf("  note: %s: help did not open at the first try\n", row.what);
        }
        if (row.opened != nullptr) {
            std::string path = dir + "\\" + row.opened;
            expect(outcome.opened.find(path) != std::string::npos,
                   std::string(row.what) + ": opens " + path + ", recorder got " +
                       shown(outcome.opened) + ", message " + shown(outcome.message));
        } else {
            expect_text(outcome.message, text_of(TEXT_MSG_HELP_FAILED),
                        std::string(row.what) + ": failure message");
            expect(outcome.opened.empty(), std::string(row.what) + ": nothing opens");
        }
        finish(program);
    }
}

void about_box()
{
    Program program;
    if (!start(program))
        return;
    std::string expected = setting.language == LANGUAGE_JAPANESE
                               ? "Vexlor Ver 0.85"
                               : "Vexlor Ver 0.85  (Image Extractor for PDF)";
    PostMessageA(program.main, WM_COMMAND, CMD_ABOUT, 0);
    expect_message(program, expected, "about");
    finish(program);
}

// ---- Long runs -------------------------------------------------------------------------

// A book that takes the program some seconds under Wine: this many small
// JPEG pages, each written to a file of its own.
const int LONG_BOOK_PAGES = 4000;

// Makes the long book as `dir`\book.pdf once (it is left there for the
// next scenario); answers its path.
std::string long_book(const std::string& dir)
{
    std::string pdf = dir + "\\book.pdf";
    if (!fixture::file_exists(utf8_path(pdf))) {
        std::vector<fixture::FixturePage> pages;
        for (int i = 1; i <= LONG_BOOK_PAGES; ++i)
            pages.push_back(fixture::jpeg_page(1, 1, jpeg_bytes(i)));
        write_fixture(pdf, fixture::tarnel_pdf(pages));
    }
    return pdf;
}

// The numbered name of page `page` of the long book.
std::string long_book_name(int page)
{
    char name[32];
    std::snprintf(name, sizeof name, "book-%04d.jpg", page);
    return name;
}

// Reads a caption of the form "Vexlor - DONE / TOTAL". Result: false for
// any other caption.
bool read_progress(const std::string& caption, int& done, int& total)
{
    std::string prefix = std::string(text_of(TEXT_APP_NAME)) + " - ";
    if (caption.compare(0, prefix.size(), prefix) != 0)
        return false;
    char rest = 0;
    return std::sscanf(caption.c_str() + prefix.size(), "%d / %d%c", &done, &total, &rest) == 2 &&
           std::to_string(done) + " / " + std::to_string(total) ==
               caption.substr(prefix.size());
}

// The controls a run disables (the End button stays).
const int RUN_DISABLED[] = {ID_FILE_EDIT,      CMD_BROWSE,      ID_PAGE_FROM_EDIT,
                            ID_PAGE_TO_EDIT,   ID_OUTLINE_CHECK, CMD_EXTRACT};

// 1 when every control a run disables is enabled, 0 when every one is
// disabled, -1 for a mixture.
int commands_enabled(const Program& program)
{
    int enabled = 0;
    for (int identifier : RUN_DISABLED)
        enabled += IsWindowEnabled(control(program, identifier)) ? 1 : 0;
    const int all = static_cast<int>(sizeof RUN_DISABLED / sizeof RUN_DISABLED[0]);
    return enabled == all ? 1 : enabled == 0 ? 0 : -1;
}

// What the driver saw of a run, polling the program.
struct RunWatch {
    int polls = 0;
    int late_answers = 0;        // polls the window did not answer within the bound
    DWORD slowest_answer = 0;    // in milliseconds
    int progress_captions = 0;   // polls that showed the progress caption
    int first_done = 0;          // the first and last pages done the caption showed
    int last_done = 0;
    int total = 0;               // the pages of the range it showed (0: none)
    bool counts_rise = true;     // the pages done never went down, the total never changed
    std::vector<std::string> other_captions;  // captions neither the own nor progress
    bool controls_follow = true; // disabled whenever progress showed
    bool end_enabled = true;     // the End button stayed enabled
    bool changed = false;        // the caption or a control changed at all
    int dialogs_before_end = 0;  // polls that found a box while the run was going
    HWND box = nullptr;          // the result message box, when one came
    bool exited = false;         // the program ended
};

// How long the window may take to answer a message during a run.
const DWORD ANSWER_MS = 2000;

// Polls the program until a message box shows, the program ends, the
// caption shows at least `until_done` pages done (0: never stop for that)
// or `limit_ms` passes.
void watch_run(Program& program, RunWatch& watch, int until_done, DWORD limit_ms)
{
    const std::string own(text_of(TEXT_APP_NAME));
    DWORD start_time = GetTickCount();
    while (GetTickCount() - start_time < limit_ms) {
        if (WaitForSingleObject(program.process.hProcess, 0) == WAIT_OBJECT_0) {
            watch.exited = true;
            return;
        }
        ++watch.polls;
        DWORD asked = GetTickCount();
        DWORD_PTR answer = 0;
        LRESULT answered = SendMessageTimeoutA(program.main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG,
                                               ANSWER_MS, &answer);
        DWORD took = GetTickCount() - asked;
        watch.slowest_answer = std::max(watch.slowest_answer, took);
        if (answered == 0 && IsWindow(program.main))
            ++watch.late_answers;

        char caption[128] = "";
        GetWindowTextA(program.main, caption, sizeof caption);
        int enabled = commands_enabled(program);
        watch.end_enabled = watch.end_enabled && (IsWindowEnabled(control(program, CMD_EXIT)) ||
                                                  !IsWindow(program.main));
        int done = 0;
        int total = 0;
        if (read_progress(caption, done, total)) {
            ++watch.progress_captions;
            watch.changed = true;
            if (watch.first_done == 0)
                watch.first_done = done;
            if (done < watch.last_done || (watch.total != 0 && total != watch.total))
                watch.counts_rise = false;
            watch.last_done = done;
            watch.total = total;
            if (enabled != 0 && IsWindow(program.main))
                watch.controls_follow = false;
        } else if (caption != own && IsWindow(program.main)) {
            watch.changed = true;
            if (watch.other_captions.size() < 5)
                watch.other_captions.push_back(caption);
        } else if (enabled != 1 && IsWindow(program.main)) {
            // Disabled under the own caption: for a moment as a long run
            // shows as busy or ends, never in a short run.
            watch.changed = true;
        }

        HWND box = gui::wait_for_message_box(program, 0);
        if (box != nullptr) {
            watch.box = box;
            return;
        }
        if (!gui::dialogs_of(program).empty()) {
            // The result's box may have come between the two looks.
            box = gui::wait_for_message_box(program, 0);
            if (box != nullptr) {
                watch.box = box;
                return;
            }
            ++watch.dialogs_before_end;
        }
        if (until_done > 0 && watch.last_done >= until_done)
            return;
        Sleep(20);
    }
}

// The menu commands' greyed states as the probe reports them: "1" greyed,
// "0" not, "<missing>" when the probe did not list the command.
std::string menu_grayed(const std::vector<std::pair<std::string, std::string>>& report,
                        int command)
{
    for (const auto& line : report) {
        const std::string suffix = ".id";
        if (line.second == std::to_string(command) && line.first.size() > suffix.size() &&
            line.first.compare(line.first.size() - suffix.size(), suffix.size(), suffix) == 0)
            return value_of(report, line.first.substr(0, line.first.size() - suffix.size()) +
                                        ".grayed");
    }
    return "<missing>";
}

// Checks that `dir` holds besides its inputs only whole files of the long
// book's first pages, page 1 on without a gap; removes them. Result: the
// number of pages written.
int expect_whole_first_pages(const std::string& dir, const std::set<std::string>& inputs,
                             const std::string& what)
{
    std::vector<std::string> outputs = take_outputs(dir, inputs);
    std::sort(outputs.begin(), outputs.end());
    int count = static_cast<int>(outputs.size());
    std::vector<std::string> strays;
    int broken = 0;
    for (int page = 1; page <= count; ++page) {
        const std::string& name = outputs[static_cast<size_t>(page - 1)];
        if (name != long_book_name(page)) {
            if (strays.size() < 5)
                strays.push_back(name);
            continue;
        }
        bool ok = false;
        std::string bytes = fixture::read_file(utf8_path(dir + "\\" + name), &ok);
        if (!ok || bytes != jpeg_bytes(page))
            ++broken;
    }
    expect(strays.empty(), what + ": only the first pages' files, page 1 on; also " +
                               joined(strays));
    expect_number(broken, 0, what + ": files that do not hold their whole page");
    remove_outputs(dir, inputs);
    return count;
}

// A long run followed from the click to the result: the window answers all
// along, the caption counts the pages up and goes back, the controls and
// commands that start or change anything are disabled and come back, and
// the result is the message of a short run.
void long_run()
{
    std::string dir = folder("long-run");
    std::string pdf = long_book(dir);
    const std::set<std::string> inputs = {"book.pdf"};
    Program program;
    if (!start(program))
        return;
    gui::set_window_text(control(program, ID_FILE_EDIT), pdf);
    gui::post_click(control(program, CMD_EXTRACT));

    // Well into the run: what the menu shows, and commands that must do
    // nothing now.
    RunWatch watch;
    watch_run(program, watch, 2, 60000);
    expect(watch.progress_captions > 0,
           "the caption shows the progress (polls " + std::to_string(watch.polls) + ")");
    auto report = gui::probe_program(program, setting.probe);
    expect(!report.empty(), "the probe reports during the run");
    if (!report.empty()) {
        for (int command : {CMD_BROWSE, CMD_EXTRACT, CMD_PNG_OUTPUT})
            expect_text(menu_grayed(report, command), "1",
                        "menu command " + std::to_string(command) + " greyed during the run");
        for (int command : {CMD_EXIT, CMD_HELP, CMD_ABOUT})
            expect_text(menu_grayed(report, command), "0",
                        "menu command " + std::to_string(command) + " enabled during the run");
    }
    PostMessageA(program.main, WM_COMMAND, CMD_EXTRACT, 0);
    PostMessageA(program.main, WM_COMMAND, CMD_BROWSE, 0);
    expect(gui::press_keys(program.main, {VK_CONTROL, 'R'}), "Ctrl+R is pressed during the run");
    expect(gui::post_drop(program, {dir + "\\other.pdf"}, false), "a drop during the run");

    watch_run(program, watch, 0, 120000);
    expect(watch.box != nullptr, "the result comes when the run ends");
    expect_number(watch.late_answers, 0,
                  "polls the window did not answer within " + std::to_string(ANSWER_MS) +
                      " ms (slowest " + std::to_string(watch.slowest_answer) + " ms)");
    expect(watch.progress_captions >= 2 && watch.last_done > watch.first_done,
           "the caption counts up: " + std::to_string(watch.first_done) + " to " +
               std::to_string(watch.last_done) + " in " +
               std::to_string(watch.progress_captions) + " polls");
    expect(watch.counts_rise, "the pages done never go down");
    expect_number(watch.total, LONG_BOOK_PAGES, "the caption's pages of the range");
    expect(watch.other_captions.empty(),
           "no other caption shows: " + joined(watch.other_captions));
    expect(watch.controls_follow, "the controls are disabled while progress shows");
    expect(watch.end_enabled, "the End button stays enabled");
    expect_number(watch.dialogs_before_end, 0, "polls that found a box before the result");
    char caption[128] = "";
    GetWindowTextA(program.main, caption, sizeof caption);
    expect_text(caption, text_of(TEXT_APP_NAME), "the caption is back when the result shows");
    std::printf("  note: %d pages, %d polls, progress %d to %d, slowest answer %lu ms\n",
                LONG_BOOK_PAGES, watch.polls, watch.first_done, watch.last_done,
                static_cast<unsigned long>(watch.slowest_answer));
    if (watch.box != nullptr) {
        expect(gui::dialogs_of(program).size() == 1, "the result is the only box");
        expect_message(program, text_of(TEXT_MSG_COMPLETE), "the long run");
        DWORD start_time = GetTickCount();
        while (commands_enabled(program) != 1 && GetTickCount() - start_time < gui::WAIT_MS)
            Sleep(10);
        expect_number(commands_enabled(program), 1, "the controls are enabled again");
    }
    expect_text(gui::window_text(control(program, ID_FILE_EDIT)), pdf,
                "the drop during the run left the file field alone");
    expect_no_message(program, "after the long run");
    expect_number(expect_whole_first_pages(dir, inputs, "the long run"), LONG_BOOK_PAGES,
                  "the long run writes every page");
    finish(program);
}

// A run of one page looks as it always did: no caption change, no control
// disabled, the result message.
void short_run()
{
    std::string dir = folder("short-run");
    std::string pdf = dir + "\\one.pdf";
    write_fixture(pdf, fixture::tarnel_pdf({fixture::jpeg_page(1, 1, jpeg_bytes(1))}));
    const std::set<std::string> inputs = {"one.pdf"};
    Program program;
    if (!start(program))
        return;
    gui::set_window_text(control(program, ID_FILE_EDIT), pdf);
    for (int round = 0; round < 3; ++round) {
        std::string what = "one-page run " + std::to_string(round + 1);
        gui::post_click(control(program, CMD_EXTRACT));
        RunWatch watch;
        watch_run(program, watch, 0, gui::WAIT_MS);
        expect(!watch.changed, what + ": neither the caption nor a control changes (captions " +
                                   joined(watch.other_captions) + ", progress " +
                                   std::to_string(watch.progress_captions) + ")");
        expect(watch.box != nullptr, what + ": the result shows");
        if (watch.box != nullptr)
            expect_message(program, text_of(TEXT_MSG_COMPLETE), what);
        expect_outputs(dir, inputs, {{"one-1.jpg", 1}}, what);
    }
    finish(program);
}

// Closing the window in each of its ways during a long run ends the run
// after the page in flight, shows no message and closes; the pages written
// so far stay, each file whole.
void close_during_run()
{
    std::string dir = folder("close-run");
    std::string pdf = long_book(dir);
    const std::set<std::string> inputs = {"book.pdf"};
    struct Row {
        const char* what;
        int how;   // 0 close box, 1 Ctrl+E, 2 End button, 3 session end asked, 4 unasked
    };
    const Row rows[] = {{"the close box", 0},
                        {"Ctrl+E", 1},
                        {"the End button", 2},
                        {"the end of the session", 3},
                        {"the end of the session, unasked", 4}};
    for (const Row& row : rows) {
        std::string what = row.what;
        remove_outputs(dir, inputs);
        Program program;
        if (!start(program))
            continue;
        gui::set_window_text(control(program, ID_FILE_EDIT), pdf);
        gui::post_click(control(program, CMD_EXTRACT));
        RunWatch watch;
        watch_run(program, watch, 2, 60000);
        expect(watch.progress_captions > 0, what + ": the run shows its progress first");
        if (row.how == 0) {
            PostMessageA(program.main, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else if (row.how == 1) {
            expect(gui::press_keys(program.main, {VK_CONTROL, 'E'}), what + ": pressed");
        } else if (row.how == 2) {
            gui::post_click(control(program, CMD_EXIT));
        } else if (row.how == 3) {
            DWORD_PTR answer = 0;
            LRESULT answered = SendMessageTimeoutA(program.main, WM_QUERYENDSESSION, 0, 0,
                                                   SMTO_ABORTIFHUNG, gui::WAIT_MS, &answer);
            expect(answered != 0 && answer == TRUE, what + ": the window agrees to end");
        } else {
            PostMessageA(program.main, WM_ENDSESSION, TRUE, 0);
        }
        RunWatch after;
        watch_run(program, after, 0, gui::WAIT_MS);
        expect(after.exited, what + ": the program ends");
        expect(after.box == nullptr && after.dialogs_before_end == 0, what + ": no message");
        DWORD code = 99;
        if (gui::wait_for_exit(program, gui::WAIT_MS, code))
            expect_number(code, 0, what + ": exit code");
        gui::close_program(program);
        int written = expect_whole_first_pages(dir, inputs, what);
        expect(written > 0 && written < LONG_BOOK_PAGES,
               what + ": the run ended early with its first pages written (" +
                   std::to_string(written) + ")");
    }
}

// ---- The general reader and PNG --------------------------------------------------------

// The books gui-tests.sh makes with the Linux tools beside the driver, in
// "books", with the native program's files of them: streams.pdf (the sample
// book rewritten with object streams) and locked.pdf (encrypted with a
// user password), which the Tarnel reader refuses, and sample.pdf, which it
// reads; expected-any holds `vexlor -a` of streams.pdf, expected-png and
// expected-bmp `vexlor --png` and `vexlor` of sample.pdf. Result: the
// folder, or empty when the books were not made (no native program).
std::string books_folder()
{
    std::string books = setting.here + "\\books";
    if (!fixture::file_exists(utf8_path(books + "\\expected-any\\streams-01.jpg")))
        return "";
    return books;
}

// Copies book `name` of `books` into `dir`; answers its path there.
std::string copy_book(const std::string& books, const std::string& name, const std::string& dir)
{
    std::string to = dir + "\\" + name;
    expect(CopyFileA((books + "\\" + name).c_str(), to.c_str(), FALSE) != 0,
           "the book " + name + " is copied");
    return to;
}

// Checks that `dir` holds besides its inputs exactly the files of
// `expected_dir`, byte for byte; then removes them.
void expect_native_outputs(const std::string& dir, const std::set<std::string>& inputs,
                           const std::string& expected_dir, const std::string& what)
{
    std::vector<std::string> outputs = take_outputs(dir, inputs);
    std::vector<std::string> wanted = ansi_listing(expected_dir);
    std::sort(outputs.begin(), outputs.end());
    std::sort(wanted.begin(), wanted.end());
    expect(!wanted.empty() && outputs == wanted,
           what + ": files written " + joined(outputs) + ", the native program's " +
               joined(wanted));
    int differ = 0;
    for (const std::string& name : wanted) {
        bool ok = false;
        bool expected_ok = false;
        std::string bytes = fixture::read_file(utf8_path(dir + "\\" + name), &ok);
        std::string native = fixture::read_file(utf8_path(expected_dir + "\\" + name), &expected_ok);
        if (ok && expected_ok && bytes != native) {
            if (differ++ < 3)
                expect(false, what + ": " + name + " differs from the native program's");
        }
    }
    expect_number(differ, 0, what + ": files that differ from the native program's");
    remove_outputs(dir, inputs);
}

// The menu item `command`'s check as the probe reports it: "1" checked,
// "0" not, "<missing>" when the probe did not list it.
std::string menu_checked(const std::vector<std::pair<std::string, std::string>>& report,
                         int command)
{
    for (const auto& line : report) {
        const std::string suffix = ".id";
        if (line.second == std::to_string(command) && line.first.size() > suffix.size() &&
            line.first.compare(line.first.size() - suffix.size(), suffix.size(), suffix) == 0)
            return value_of(report, line.first.substr(0, line.first.size() - suffix.size()) +
                                        ".checked");
    }
    return "<missing>";
}

// A file the Tarnel reader refuses before its pages: the failure box asks
// whether to read it as a general PDF. No ends as the failure, with no
// file; Yes writes what `vexlor -a` writes. An encrypted file then fails
// with "a password is needed", without a second question; a file that is
// no PDF at all, dropped, fails plainly.
void general_reader()
{
    std::string books = books_folder();
    if (books.empty()) {
        std::printf("  note: no books of the native program beside the driver; skipped\n");
        return;
    }
    std::string dir = folder("general");
    std::string streams = copy_book(books, "streams.pdf", dir);
    std::string locked = copy_book(books, "locked.pdf", dir);
    std::string text = dir + "\\text.pdf";
    write_fixture(text, "these are no PDF bytes\n");
    const std::set<std::string> inputs = {"streams.pdf", "locked.pdf", "text.pdf"};
    remove_outputs(dir, inputs);

    Program program;
    if (!start(program))
        return;
    HWND file_edit = control(program, ID_FILE_EDIT);
    gui::set_window_text(file_edit, streams);
    const std::string refused =
        with_question(with_reason(TEXT_MSG_FAILURE, REASON_XREF_STREAM, streams, 0));
    gui::post_click(control(program, CMD_EXTRACT));
    expect_box(program, refused, IDNO, "a cross-reference stream, No");
    expect_no_message(program, "No ends the run");
    expect_outputs(dir, inputs, {}, "a cross-reference stream, No");

    gui::post_click(control(program, CMD_EXTRACT));
    expect_box(program, refused, IDYES, "a cross-reference stream, Yes");
    expect_message(program, text_of(TEXT_MSG_COMPLETE), "read as a general PDF");
    expect_native_outputs(dir, inputs, books + "\\expected-any", "read as a general PDF");
    expect_text(gui::window_text(file_edit), streams, "the file field keeps its text");

    gui::set_window_text(file_edit, locked);
    gui::post_click(control(program, CMD_EXTRACT));
    expect_box(program, with_question(with_reason(TEXT_MSG_FAILURE, REASON_ENCRYPTED, locked, 0)),
               IDYES, "an encrypted file, Yes");
    expect_message(program,
                   with_reason(TEXT_MSG_FAILURE, REASON_GENERAL_PASSWORD_NEEDED, locked, 0),
                   "an encrypted file: a password is needed");
    expect_no_message(program, "an encrypted file: no second question");
    expect_outputs(dir, inputs, {}, "an encrypted file");

    expect(gui::post_drop(program, {text}, false), "a .pdf that is no PDF: drop");
    expect(gui::wait_for_text(file_edit, text), "the dropped file goes into the field");
    gui::post_click(control(program, CMD_EXTRACT));
    expect_message(program, with_reason(TEXT_MSG_FAILURE, REASON_NOT_PDF, text, 0),
                   "a dropped file that is no PDF: no question");
    expect_outputs(dir, inputs, {}, "a dropped file that is no PDF");
    finish(program);
}

// The visible top-level windows of processes other than `program` and the
// driver, as "pid class" texts.
std::vector<std::string> strangers_windows(const Program& program)
{
    struct Seen {
        DWORD program;
        std::vector<std::string> windows;
    } seen = {program.process.dwProcessId, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            Seen& found = *reinterpret_cast<Seen*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (IsWindowVisible(window) && owner != found.program &&
                owner != GetCurrentProcessId()) {
                char name[128] = {};
                GetClassNameA(window, name, sizeof name);
                found.windows.push_back(std::to_string(owner) + " " + name);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&seen));
    return seen.windows;
}

// A file read as a general PDF whose reader's child stops, by the test
// hooks the window hands every child it starts: the failure box gives the
// reason line with how the child stopped in the window's language, and no
// file is written. A child that sleeps (until it is taken as stalled)
// shows no window and no console meanwhile.
void general_reader_stopped()
{
    std::string books = books_folder();
    if (books.empty()) {
        std::printf("  note: no books of the native program beside the driver; skipped\n");
        return;
    }
    std::string dir = folder("general-stopped");
    std::string streams = copy_book(books, "streams.pdf", dir);
    const std::set<std::string> inputs = {"streams.pdf"};
    remove_outputs(dir, inputs);
    struct Row {
        const char* what;
        const char* hooks;
        const char* how;   // the reader's own words
    } rows[] = {
        {"a child whose stack overflows", "overflow", "stack overflow"},
        {"a child that stalls", "sleep stall=2", "it stopped answering"},
    };
    for (const Row& row : rows) {
        SetEnvironmentVariableA(READER_HOOKS_VARIABLE, row.hooks);
        Program program;
        bool started = start(program);
        SetEnvironmentVariableA(READER_HOOKS_VARIABLE, nullptr);
        if (!started)
            return;
        gui::set_window_text(control(program, ID_FILE_EDIT), streams);
        gui::post_click(control(program, CMD_EXTRACT));
        expect_box(program,
                   with_question(with_reason(TEXT_MSG_FAILURE, REASON_XREF_STREAM, streams, 0)),
                   IDYES, std::string(row.what) + ", Yes");
        if (std::strcmp(row.hooks, "overflow") != 0) {
            Sleep(700);
            std::vector<std::string> strangers = strangers_windows(program);
            expect(strangers.empty(),
                   std::string(row.what) + ": no window but the program's: " + joined(strangers));
        }
        char words[256];
        char line[1024];
        std::snprintf(line, sizeof line, reason_text(REASON_GENERAL_STOPPED, setting.language),
                      streams.c_str(),
                      general_stop_words(row.how, setting.language, words, sizeof words));
        expect_message(program, std::string(text_of(TEXT_MSG_FAILURE)) + "\n" + line, row.what);
        expect_outputs(dir, inputs, {}, row.what);
        finish(program);
    }
}

// The File menu's "PNG instead of BMP": unchecked at start; checked, the
// Flate pages are written as the native `vexlor --png` writes them;
// unchecked again, as bitmaps.
void png_output()
{
    std::string books = books_folder();
    if (books.empty()) {
        std::printf("  note: no books of the native program beside the driver; skipped\n");
        return;
    }
    std::string dir = folder("png");
    std::string sample = copy_book(books, "sample.pdf", dir);
    const std::set<std::string> inputs = {"sample.pdf"};
    remove_outputs(dir, inputs);
    Program program;
    if (!start(program))
        return;
    gui::set_window_text(control(program, ID_FILE_EDIT), sample);
    struct Row {
        const char* what;
        const char* checked;
        const char* expected;
    };
    const Row rows[] = {{"at start", "0", "expected-bmp"},
                        {"checked", "1", "expected-png"},
                        {"unchecked again", "0", "expected-bmp"}};
    for (const Row& row : rows) {
        std::string what = std::string("the PNG item ") + row.what;
        if (&row != &rows[0])
            PostMessageA(program.main, WM_COMMAND, CMD_PNG_OUTPUT, 0);
        auto report = gui::probe_program(program, setting.probe);
        expect_text(menu_checked(report, CMD_PNG_OUTPUT), row.checked, what + ": its check");
        expect_text(menu_grayed(report, CMD_PNG_OUTPUT), "0", what + ": enabled");
        gui::post_click(control(program, CMD_EXTRACT));
        expect_message(program, text_of(TEXT_MSG_COMPLETE), what);
        expect_native_outputs(dir, inputs, books + "\\" + row.expected, what);
    }
    finish(program);
}

// ---- Running ------------------------------------------------------------------------

struct Scenario {
    const char* name;
    void (*run)();
};

// Tab and Shift+Tab move the focus through the fields, the check box and
// the buttons in reading order, round; Enter in a field is Extract.
void keyboard()
{
    std::string dir = folder("keys");
    std::string pdf = dir + "\\keys.pdf";
    write_fixture(pdf, fixture::tarnel_pdf({fixture::jpeg_page(1, 1, jpeg_bytes(1))}));
    const std::set<std::string> inputs = {"keys.pdf"};
    Program program;
    if (!start(program))
        return;
    const int order[] = {ID_FILE_EDIT,  CMD_BROWSE,  ID_PAGE_FROM_EDIT, ID_PAGE_TO_EDIT,
                         ID_OUTLINE_CHECK, CMD_EXTRACT, CMD_EXIT};
    const int count = sizeof order / sizeof order[0];
    expect(gui::focused_window(program) == control(program, ID_FILE_EDIT),
           "the file field has the focus at start");
    for (int i = 1; i <= count; ++i) {
        expect(gui::press_keys(program.main, {VK_TAB}), "Tab is pressed");
        Sleep(100);
        HWND wanted = control(program, order[i % count]);
        expect(gui::focused_window(program) == wanted,
               "Tab " + std::to_string(i) + " gives the focus to control " +
                   std::to_string(order[i % count]) + ", it is at " +
                   std::to_string(GetDlgCtrlID(gui::focused_window(program))));
    }
    for (int i = count - 1; i >= 0; --i) {
        expect(gui::press_keys(program.main, {VK_SHIFT, VK_TAB}), "Shift+Tab is pressed");
        Sleep(100);
        expect(gui::focused_window(program) == control(program, order[i]),
               "Shift+Tab gives the focus back to control " + std::to_string(order[i]) +
                   ", it is at " + std::to_string(GetDlgCtrlID(gui::focused_window(program))));
    }
    gui::set_window_text(control(program, ID_FILE_EDIT), pdf);
    const int fields[] = {ID_FILE_EDIT, ID_PAGE_FROM_EDIT, ID_PAGE_TO_EDIT};
    for (int field : fields) {
        std::string what = "Enter in field " + std::to_string(field);
        // The focus into the field by Tab from the one before it.
        while (gui::focused_window(program) != control(program, field) &&
               gui::press_keys(program.main, {VK_TAB})) {
            Sleep(50);
        }
        expect(gui::press_keys(program.main, {VK_RETURN}), what + ": Enter is pressed");
        expect_message(program, text_of(TEXT_MSG_COMPLETE), what);
        expect_outputs(dir, inputs, {{"keys-1.jpg", 1}}, what);
    }
    finish(program);
}

// Names outside the system's code page (Japanese on an English system, 𠮷
// and an emoji on a Japanese one) in the file field, through Ref and by a
// drop: the run reads the file and names its pictures after it.
void any_names()
{
    const char* const stems[] = {"写真集 第1巻", "𠮷野 😀"};
    std::string dir = folder("names");
    std::string dir_utf8 = utf8_path(dir);
    Program program;
    if (!start(program))
        return;
    HWND file_edit = control(program, ID_FILE_EDIT);
    for (const char* stem : stems) {
        std::string what = std::string("the name ") + shown(stem);
        std::string folder_utf8 = dir_utf8 + "\\" + stem;
        fixture::make_dir(folder_utf8);
        std::string book = folder_utf8 + "\\" + stem + ".pdf";
        expect(fixture::write_file(book, fixture::tarnel_pdf({fixture::jpeg_page(1, 1, jpeg_bytes(1)),
                                                              fixture::jpeg_page(1, 1, jpeg_bytes(2))})),
               what + ": the book is written");
        // Sorted, as the listing is: '-' before '.'.
        std::vector<std::string> wanted = {std::string(stem) + "-1.jpg",
                                           std::string(stem) + "-2.jpg", std::string(stem) + ".pdf"};

        // Typed into the field (as UTF-16), then Extract.
        expect(gui::set_window_text_utf8(file_edit, book), what + ": the field takes the name");
        expect_text(gui::window_text_utf8(file_edit), book, what + ": the field holds it");
        gui::post_click(control(program, CMD_EXTRACT));
        expect_message(program, text_of(TEXT_MSG_COMPLETE), what + " in the field");
        expect(fixture::list_dir(folder_utf8) == wanted, what + ": the pictures take its name");
        for (const std::string& name : fixture::list_dir(folder_utf8)) {
            if (name != wanted[2])
                remove_file_utf8(folder_utf8 + "\\" + name);
        }

        // Dropped, as UTF-16.
        gui::set_window_text(file_edit, "");
        expect(gui::post_drop_utf8(program, {book}), what + ": drop");
        bool shown_in_field = false;
        for (int tries = 0; tries < 100 && !shown_in_field; ++tries) {
            shown_in_field = gui::window_text_utf8(file_edit) == book;
            if (!shown_in_field)
                Sleep(50);
        }
        expect(shown_in_field, what + ": a drop puts it into the field, it shows " +
                                   shown(gui::window_text_utf8(file_edit)));
        expect_no_message(program, what + ", dropped");

        // Chosen in the open-file dialog.
        gui::set_window_text(file_edit, "");
        gui::post_click(control(program, CMD_BROWSE));
        HWND dialog = gui::wait_for_file_dialog(program);
        expect(dialog != nullptr, what + ": the open-file dialog shows");
        if (dialog != nullptr) {
            HWND combo = gui::find_descendant(dialog, gui::FILE_NAME_COMBO_ID, "ComboBox");
            HWND edit = combo == nullptr
                            ? nullptr
                            : gui::find_descendant(combo, gui::FILE_NAME_COMBO_ID, "Edit");
            if (edit == nullptr)
                edit = gui::find_descendant(dialog, gui::FILE_NAME_COMBO_ID, "Edit");
            expect(edit != nullptr && gui::set_window_text_utf8(edit, book),
                   what + ": the dialog's file name field takes it");
            expect(gui::press_dialog_button(dialog, IDOK), what + ": the dialog closes");
            bool chosen = false;
            for (int tries = 0; tries < 100 && !chosen; ++tries) {
                chosen = gui::window_text_utf8(file_edit) == book;
                if (!chosen)
                    Sleep(50);
            }
            expect(chosen, what + ": the chosen file goes into the field, it shows " +
                               shown(gui::window_text_utf8(file_edit)));
        }
        gui::post_click(control(program, CMD_EXTRACT));
        expect_message(program, text_of(TEXT_MSG_COMPLETE), what + " chosen");
        expect(fixture::list_dir(folder_utf8) == wanted, what + ": the pictures are made again");
    }
    finish(program);
}

const Scenario SCENARIOS[] = {
    {"main-window", main_window_and_controls},
    {"language-switch", language_switches},
    {"page-fields", page_fields_and_ranges},
    {"empty-file-field", empty_file_field},
    {"run-results", run_results},
    {"outline-names", outline_names},
    {"dropped-files", dropped_files},
    {"open-file-dialog", open_file_dialog},
    {"exit", exit_commands},
    {"help", help_documents},
    {"about", about_box},
    {"short-run", short_run},
    {"long-run", long_run},
    {"close-during-run", close_during_run},
    {"keyboard", keyboard},
    {"any-names", any_names},
    {"general-reader", general_reader},
    {"general-reader-stopped", general_reader_stopped},
    {"png-output", png_output},
};

bool prepare(const char* language)
{
    if (std::strcmp(language, "ja") == 0)
        setting.language = LANGUAGE_JAPANESE;
    else if (std::strcmp(language, "en") == 0)
        setting.language = LANGUAGE_ENGLISH;
    else
        return false;
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    setting.here = std::string(path, length);
    setting.here = setting.here.substr(0, setting.here.find_last_of('\\'));
    setting.program = setting.here + "\\Vexlor.exe";
    setting.probe = setting.here + "\\gui_probe.dll";
    setting.root = "C:\\vxgui";
    CreateDirectoryA(setting.root.c_str(), nullptr);
    setting.work = folder("work");
    return true;
}

// Writes the main window's rectangle ("left top width height") into
// `rect_file` for the screenshot and lets the program run on.
// Result: 0, or 1 when the file cannot be written.
int write_window_rect(Program& program, const char* rect_file)
{
    RECT rect;
    GetWindowRect(program.main, &rect);
    std::FILE* file = std::fopen(rect_file, "w");
    if (file == nullptr)
        return 1;
    std::fprintf(file, "%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top);
    std::fclose(file);
    CloseHandle(program.process.hThread);
    CloseHandle(program.process.hProcess);
    return 0;
}

int pose(const char* rect_file)
{
    Program program;
    if (!gui::launch(program, setting.program, "", setting.work))
        return 1;
    gui::set_window_text(control(program, ID_FILE_EDIT), "C:\\scans\\book.pdf");
    gui::set_window_text(control(program, ID_PAGE_FROM_EDIT), "1");
    gui::set_window_text(control(program, ID_PAGE_TO_EDIT), "12");
    SendMessageTimeoutA(control(program, ID_OUTLINE_CHECK), BM_SETCHECK, BST_CHECKED, 0,
                        SMTO_ABORTIFHUNG, 5000, nullptr);
    SetForegroundWindow(program.main);
    // Let the window paint everything before the picture is taken.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(program.main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    RedrawWindow(program.main, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    SendMessageTimeoutA(program.main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    return write_window_rect(program, rect_file);
}

// The window during a long run, for a screenshot: started on the long
// book and held still (its message thread suspended) once the caption
// shows the progress; writes the window's rectangle as pose does and
// leaves the program running.
int pose_run(const char* rect_file)
{
    std::string pdf = long_book(folder("pose-run"));
    Program program;
    if (!gui::launch(program, setting.program, "", setting.work))
        return 1;
    gui::set_window_text(control(program, ID_FILE_EDIT), pdf);
    SetForegroundWindow(program.main);
    gui::post_click(control(program, CMD_EXTRACT));
    RunWatch watch;
    watch_run(program, watch, 100, 60000);
    if (watch.progress_captions == 0)
        return 1;
    DWORD_PTR ignored = 0;
    RedrawWindow(program.main, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    SendMessageTimeoutA(program.main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    SuspendThread(program.process.hThread);
    return write_window_rect(program, rect_file);
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3 || !prepare(argv[2])) {
        std::fprintf(stderr, "usage: gui_driver run ja|en [NAME...] | gui_driver pose|pose-run "
                             "ja|en FILE\n");
        return 2;
    }
    if (std::strcmp(argv[1], "pose") == 0 && argc == 4)
        return pose(argv[3]);
    if (std::strcmp(argv[1], "pose-run") == 0 && argc == 4)
        return pose_run(argv[3]);
    if (std::strcmp(argv[1], "run") != 0)
        return 2;

    bool japanese_system = GetUserDefaultLangID() == 0x0411 && GetACP() == 932;
    if (japanese_system != (setting.language == LANGUAGE_JAPANESE)) {
        std::printf("FAIL setting: language 0x%04X, code page %u, not the expected %s system\n",
                    GetUserDefaultLangID(), GetACP(), argv[2]);
        return 1;
    }
    int failed = 0;
    int ran = 0;
    for (const Scenario& scenario : SCENARIOS) {
        bool wanted = argc == 3;
        for (int i = 3; i < argc; ++i)
            wanted = wanted || std::strstr(scenario.name, argv[i]) != nullptr;
        if (!wanted)
            continue;
        scenario_failures = 0;
        DWORD start_time = GetTickCount();
        scenario.run();
        DWORD took = GetTickCount() - start_time;
        ++ran;
        if (scenario_failures != 0)
            ++failed;
        std::printf("%s %s-%s (%.1f s)\n", scenario_failures == 0 ? "PASS" : "FAIL", argv[2],
                    scenario.name, took / 1000.0);
    }
    std::printf("%d of %d scenarios passed in %s\n", ran - failed, ran, argv[2]);
    return failed == 0 ? 0 : 1;
}
