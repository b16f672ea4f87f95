// The texts and resources built into Vexlor.exe, read back from the
// executable itself: the Shift-JIS catalogue, the two menus, the
// accelerator table, the icon group and the version block.
//
// The expected Japanese texts are written here as UTF-16 literals and
// turned into Shift-JIS by the system's own converter (code page 932), so
// the check does not lean on the compiler's conversion that built the
// catalogue; a few rows also give the Shift-JIS bytes outright. Runs under
// Wine from the directory that holds Vexlor.exe.
#include "shell/shell_ids.h"
#include "texts/text_catalog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const PROGRAM = "Vexlor.exe";

std::string to_cp932(const std::wstring& text)
{
    if (text.empty())
        return "";
    int size = WideCharToMultiByte(932, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(932, 0, text.c_str(), static_cast<int>(text.size()), &out[0], size,
                        nullptr, nullptr);
    return out;
}

std::string hex(const std::string& bytes)
{
    std::string out;
    char piece[4];
    for (unsigned char c : bytes) {
        std::snprintf(piece, sizeof piece, "%02X ", c);
        out += piece;
    }
    return out;
}

std::string program_bytes()
{
    std::string bytes;
    std::FILE* file = std::fopen(PROGRAM, "rb");
    if (file == nullptr)
        return bytes;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

struct JapaneseText {
    TextId id;
    const wchar_t* text;
};

// Every text whose Japanese form differs from the English one.
const JapaneseText JAPANESE_TEXTS[] = {
    {TEXT_FONT_FACE, L"ＭＳ Ｐ ゴシック"},
    {TEXT_LABEL_FILE, L"ファイル名"},
    {TEXT_BUTTON_BROWSE, L"参照"},
    {TEXT_LABEL_PAGE, L"ページ"},
    {TEXT_CHECK_OUTLINE, L"しおりをファイル名に"},
    {TEXT_DRAG_HINT, L"※このウィンドウにファイルをドラッグしても\n  ファイル名の入力が可能です"},
    {TEXT_BUTTON_EXTRACT, L"BMP/JPG抽出"},
    {TEXT_BUTTON_END, L"終了"},
    {TEXT_DIALOG_TITLE, L"ファイルを参照"},
    {TEXT_MSG_ONLY_ONE_FILE, L"一度にドラッグ 入力できるファイルは一つです"},
    {TEXT_MSG_NOT_PDF, L"ドラッグされたファイルはＰＤＦファイルではありません\n\n%s"},
    {TEXT_MSG_PAGE_INPUT_ERROR, L"ページの入力値に誤りがあります"},
    {TEXT_MSG_COMPLETE, L"完了"},
    {TEXT_MSG_COMPLETE_PARTLY, L"完了\n\n但し抽出できなかったページがあります"},
    {TEXT_MSG_FAILURE, L"ファイル抽出に失敗しました"},
    {TEXT_MSG_HELP_FAILED, L"ヘルプファイルの起動に失敗しました"},
    {TEXT_MSG_ABOUT, L"%s %s"},
    {TEXT_MSG_ASK_GENERAL, L"一般の PDF として読み込みますか?"},
};

TEST(ProgramTexts, CatalogueIsShiftJis)
{
    for (const JapaneseText& row : JAPANESE_TEXTS) {
        SCOPED_TRACE(row.id);
        std::string expected = to_cp932(row.text);
        ASSERT_FALSE(expected.empty());
        std::string built = catalog_text(row.id, LANGUAGE_JAPANESE);
        EXPECT_EQ(hex(built), hex(expected));
    }
}

TEST(ProgramTexts, ShiftJisBytesOutright)
{
    struct Row {
        TextId id;
        const char* bytes;
    };
    // 能 ends in 0x5C, the byte of a backslash; ※ and the full-width
    // letters are double-byte characters.
    const Row rows[] = {
        {TEXT_MSG_COMPLETE, "\x8A\xAE\x97\xB9"},
        {TEXT_BUTTON_END, "\x8F\x49\x97\xB9"},
        {TEXT_FONT_FACE, "\x82\x6C\x82\x72\x20\x82\x6F\x20\x83\x53\x83\x56\x83\x62\x83\x4E"},
        {TEXT_BUTTON_EXTRACT, "BMP/JPG\x92\x8A\x8F\x6F"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(hex(catalog_text(row.id, LANGUAGE_JAPANESE)), hex(row.bytes));
    }
    std::string hint = catalog_text(TEXT_DRAG_HINT, LANGUAGE_JAPANESE);
    EXPECT_EQ(hint.substr(0, 2), "\x81\xA6");
    EXPECT_EQ(hex(hint.substr(hint.size() - 6)), hex("\x94\x5C\x82\xC5\x82\xB7"));
}

TEST(ProgramTexts, ExecutableHoldsTheShiftJisTexts)
{
    std::string program = program_bytes();
    ASSERT_FALSE(program.empty()) << "cannot read " << PROGRAM;
    for (const JapaneseText& row : JAPANESE_TEXTS) {
        SCOPED_TRACE(row.id);
        std::string expected = to_cp932(row.text);
        expected.push_back('\0');
        EXPECT_NE(program.find(expected), std::string::npos) << hex(expected);
    }
    // And nowhere in UTF-8: the program's own texts are all converted.
    EXPECT_EQ(program.find("\xE5\xAE\x8C\xE4\xBA\x86"), std::string::npos);   // 完了
}

// The program loaded as a data file, for its resources.
class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = LoadLibraryExA(PROGRAM, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << "cannot load " << PROGRAM << " as data";
    }
    void TearDown() override
    {
        if (module != nullptr)
            FreeLibrary(module);
    }
    HMODULE module = nullptr;
};

struct MenuRow {
    int level;            // 0: menu bar, 1: inside a pop-up
    const wchar_t* text;  // null: separator
    int command;          // 0: a pop-up or a separator
};

const MenuRow JAPANESE_MENU[] = {
    {0, L"ファイル(&F)", 0},
    {1, L"参照(&R)", CMD_BROWSE},
    {1, L"BMP の代わりに PNG(&P)", CMD_PNG_OUTPUT},
    {1, nullptr, 0},
    {1, L"終了(&X)\tCtrl+E", CMD_EXIT},
    {0, L"BMP/JPG抽出(&E)", CMD_EXTRACT},
    {0, L"ヘルプ(&H)", 0},
    {1, L"ヘルプを読む(&H)\tF1", CMD_HELP},
    {1, nullptr, 0},
    {1, L"バージョン情報(&A)", CMD_ABOUT},
};

const MenuRow ENGLISH_MENU[] = {
    {0, L"&File", 0},
    {1, L"&Ref", CMD_BROWSE},
    {1, L"&PNG instead of BMP", CMD_PNG_OUTPUT},
    {1, nullptr, 0},
    {1, L"E&xit\tCtrl+E", CMD_EXIT},
    {0, L"&Extract", CMD_EXTRACT},
    {0, L"&Help", 0},
    {1, L"&Help\tF1", CMD_HELP},
    {1, nullptr, 0},
    {1, L"&About Vexlor", CMD_ABOUT},
};

// The menu as rows in the same form, walked with the Unicode calls so the
// result does not depend on the code page Wine runs with.
void walk_menu(HMENU menu, int level, std::vector<MenuRow>& rows, std::vector<std::wstring>& texts)
{
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t text[128] = L"";
        MENUITEMINFOW info;
        std::memset(&info, 0, sizeof info);
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = 128;
        ASSERT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info));
        bool separator = (info.fType & MFT_SEPARATOR) != 0;
        texts.push_back(separator ? L"" : text);
        rows.push_back({level, nullptr, info.hSubMenu != nullptr ? 0 : static_cast<int>(info.wID)});
        if (info.hSubMenu != nullptr)
            walk_menu(info.hSubMenu, level + 1, rows, texts);
    }
}

void check_menu(HMODULE module, const char* name, const MenuRow* expected, size_t count)
{
    HMENU menu = LoadMenuA(module, name);
    ASSERT_NE(menu, nullptr) << name;
    std::vector<MenuRow> rows;
    std::vector<std::wstring> texts;
    walk_menu(menu, 0, rows, texts);
    ASSERT_EQ(rows.size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(::testing::Message() << name << " row " << i);
        EXPECT_EQ(rows[i].level, expected[i].level);
        EXPECT_EQ(rows[i].command, expected[i].command);
        EXPECT_TRUE(texts[i] == (expected[i].text == nullptr ? L"" : expected[i].text));
    }
    // With a Japanese code page the ANSI call hands out Shift-JIS.
    if (GetACP() == 932) {
        char text[128];
        GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
        EXPECT_EQ(hex(text), hex(to_cp932(expected[0].text)));
    }
    DestroyMenu(menu);
}

TEST_F(ProgramResources, JapaneseMenu)
{
    check_menu(module, RES_MENU_JAPANESE, JAPANESE_MENU,
               sizeof JAPANESE_MENU / sizeof JAPANESE_MENU[0]);
    // The extract command is an item of the bar itself.
    HMENU menu = LoadMenuA(module, RES_MENU_JAPANESE);
    EXPECT_EQ(GetSubMenu(menu, 1), nullptr);
    EXPECT_EQ(GetMenuItemID(menu, 1), static_cast<UINT>(CMD_EXTRACT));
    DestroyMenu(menu);
}

TEST_F(ProgramResources, EnglishMenu)
{
    check_menu(module, RES_MENU_ENGLISH, ENGLISH_MENU, sizeof ENGLISH_MENU / sizeof ENGLISH_MENU[0]);
}

TEST_F(ProgramResources, AcceleratorTable)
{
    HACCEL table = LoadAcceleratorsA(module, RES_ACCELERATORS);
    ASSERT_NE(table, nullptr);
    ACCEL entries[8];
    int count = CopyAcceleratorTableA(table, entries, 8);
    ASSERT_EQ(count, 3);
    const ACCEL expected[3] = {
        {FVIRTKEY | FCONTROL | FNOINVERT, 0x45, CMD_EXIT},
        {FVIRTKEY | FCONTROL | FNOINVERT, 0x52, CMD_BROWSE},
        {FVIRTKEY | FNOINVERT, 0x70, CMD_HELP},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].fVirt & 0x7F, expected[i].fVirt);
        EXPECT_EQ(entries[i].key, expected[i].key);
        EXPECT_EQ(entries[i].cmd, expected[i].cmd);
    }
    DestroyAcceleratorTable(table);
}

TEST_F(ProgramResources, IconGroupOf32And16PixelsIn16Colours)
{
    HRSRC found = FindResourceA(module, RES_ICON_NAME, MAKEINTRESOURCEA(14));   // RT_GROUP_ICON
    ASSERT_NE(found, nullptr);
    const unsigned char* group =
        static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(group, nullptr);
    ASSERT_GE(SizeofResource(module, found), 6u + 2u * 14u);
    EXPECT_EQ(group[2] | group[3] << 8, 1);   // icons
    ASSERT_EQ(group[4] | group[5] << 8, 2);   // two images
    const int sizes[2] = {32, 16};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(sizes[i]);
        const unsigned char* entry = group + 6 + 14 * i;
        EXPECT_EQ(entry[0], sizes[i]);
        EXPECT_EQ(entry[1], sizes[i]);
        EXPECT_EQ(entry[2], 16);                        // colours
        EXPECT_EQ(entry[6] | entry[7] << 8, 4);         // bits per pixel
    }
}

TEST(ProgramVersion, VersionBlock)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(PROGRAM, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(PROGRAM, 0, size, block.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    const WORD* translation = static_cast<const WORD*>(value);
    EXPECT_EQ(translation[0], 0x0411);
    EXPECT_EQ(translation[1], 1200);

    struct Row {
        const char* field;
        const char* text;   // null: present and not empty
    };
    const Row rows[] = {
        {"FileVersion", "0.85"},
        {"ProductVersion", "0.85"},
        {"FileDescription", "Extract BMP/JPG File from PDF File"},
        {"ProductName", "Vexlor.exe"},
        {"InternalName", "Vexlor"},
        {"CompanyName", nullptr},
        {"LegalCopyright", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field);
        std::string path = std::string("\\StringFileInfo\\041104B0\\") + row.field;
        ASSERT_TRUE(VerQueryValueA(block.data(), path.c_str(), &value, &length));
        std::string text(static_cast<const char*>(value));
        if (row.text != nullptr)
            EXPECT_EQ(text, row.text);
        else
            EXPECT_FALSE(text.empty());
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00000055u);   // 0.85
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace
