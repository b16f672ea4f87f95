// The text catalogue (see text_catalog.h). UTF-8 source; the Windows
// program's copy is compiled with -fexec-charset=CP932.
#include "texts/text_catalog.h"

#include "vexlor_version.h"

struct CatalogRow {
    TextId id;
    const char* japanese;
    const char* english;
};

// One row per identifier, in identifier order (checked below).
static constexpr CatalogRow catalog[TEXT_COUNT] = {
    {TEXT_APP_NAME, "Vexlor", "Vexlor"},
    {TEXT_VERSION, "Ver " VEXLOR_VERSION_TEXT, "Ver " VEXLOR_VERSION_TEXT},
    {TEXT_HELP_FILE_ENGLISH, "\\VexlorE.htm", "\\VexlorE.htm"},
    {TEXT_HELP_FILE, "\\Vexlor.htm", "\\Vexlor.htm"},
    {TEXT_DIALOG_FILTER, "pdf(*.pdf)\0*.pdf\0", "pdf(*.pdf)\0*.pdf\0"},
    {TEXT_DIALOG_DEFAULT_EXTENSION, "pdf", "pdf"},
    {TEXT_RANGE_DASH, "-", "-"},
    {TEXT_FONT_FACE, "ＭＳ Ｐ ゴシック", ""},
    {TEXT_LABEL_FILE, "ファイル名", "File Name"},
    {TEXT_BUTTON_BROWSE, "参照", "Ref"},
    {TEXT_LABEL_PAGE, "ページ", "Page"},
    {TEXT_CHECK_OUTLINE, "しおりをファイル名に", "Outline to File Name"},
    {TEXT_DRAG_HINT, "※このウィンドウにファイルをドラッグしても\n  ファイル名の入力が可能です",
     "* You can drag PDF File into this window"},
    {TEXT_BUTTON_EXTRACT, "BMP/JPG抽出", "Extract"},
    {TEXT_BUTTON_END, "終了", "End"},
    {TEXT_DIALOG_TITLE, "ファイルを参照", nullptr},
    {TEXT_MSG_ONLY_ONE_FILE, "一度にドラッグ 入力できるファイルは一つです",
     "Only One PDF File is Available"},
    // %s: the dropped file's full name.
    {TEXT_MSG_NOT_PDF, "ドラッグされたファイルはＰＤＦファイルではありません\n\n%s", "Not PDF File\n\n%s"},
    {TEXT_MSG_PAGE_INPUT_ERROR, "ページの入力値に誤りがあります", "Page Input Error"},
    {TEXT_MSG_COMPLETE, "完了", "Complete"},
    {TEXT_MSG_COMPLETE_PARTLY, "完了\n\n但し抽出できなかったページがあります", "Complete\n\nBut Partly"},
    {TEXT_MSG_FAILURE, "ファイル抽出に失敗しました", "Failure"},
    {TEXT_MSG_HELP_FAILED, "ヘルプファイルの起動に失敗しました", "Can't Find Help File"},
    // %s: the application name, %s: the version text.
    {TEXT_MSG_ABOUT, "%s %s", "%s %s  (Image Extractor for PDF)"},
    {TEXT_MSG_ASK_GENERAL, "一般の PDF として読み込みますか?", "Read it as a general PDF?"},
};

// True when row i holds identifier i for every row; a missing row is
// zero-filled and so holds TEXT_APP_NAME, which only row 0 may.
static constexpr bool rows_in_identifier_order()
{
    for (int i = 0; i < TEXT_COUNT; ++i) {
        if (catalog[i].id != i)
            return false;
    }
    return true;
}
static_assert(rows_in_identifier_order(),
              "the catalogue needs one row per TextId, in identifier order");

const char* catalog_text(TextId id, int language)
{
    if (id < 0 || id >= TEXT_COUNT)
        return "";
    const CatalogRow& row = catalog[id];
    return language == LANGUAGE_JAPANESE ? row.japanese : row.english;
}
