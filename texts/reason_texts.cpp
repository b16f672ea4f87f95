// The reasons of a failed run both programs give (see reason_texts.h).
#include "texts/reason_texts.h"

#include "texts/text_catalog.h"

#include <cstdio>
#include <cstring>

// Rows in ReasonText order: English, Japanese.
static const char* const reason_texts[][2] = {
    {"%s: no such file", "%s: ファイルがありません"},
    {"%s: cannot be opened for reading", "%s: 読み込み用に開けません"},
    {"%s: cannot be read", "%s: 読み込めません"},
    {"%s: not enough memory", "%s: メモリーが足りません"},
    {"%s: the document is encrypted", "%s: 暗号化された文書です"},
    {"%s: not a PDF file, or cut short (no end-of-file marker or cross-reference offset)",
     "%s: PDFファイルではないか、途中で切れています (%%%%EOF または startxref がありません)"},
    {"%s: broken cross-reference data (code %d)", "%s: 相互参照データが壊れています (コード %d)"},
    {"%s: the document information dictionary cannot be read",
     "%s: 文書情報辞書を読み込めません"},
    {"%s: made by a producer that is not accepted", "%s: 対応していない作成ツールの文書です"},
    {"%s: the document has no pages", "%s: ページがありません"},
    {"%s: the page tree cannot be read (code %d)", "%s: ページツリーを読み込めません (コード %d)"},
    {"%s: the page tree or the outline (bookmarks) cannot be read (code %d)",
     "%s: ページツリーまたはしおりを読み込めません (コード %d)"},
    {"%s: the outline (bookmarks) cannot be read (code %d); the same command without -b "
     "extracts the pages with numbered names",
     "%s: しおりを読み込めません (コード %d)。-b を付けずに実行すると、番号の付いた名前で"
     "ページを取り出せます"},
    {"%s: page out of range: the document has %d page(s)",
     "%s: ページ番号が範囲外です (全 %d ページ)"},
    {"%s: the output folder cannot be created", "%s: 出力フォルダーを作成できません"},
    {"%s: made by %s, not by an accepted producer", "%s: %s で作成された文書です (対応していない作成ツール)"},
    {"%s: uses a cross-reference stream (PDF 1.5 or later), which this reader does not read",
     "%s: 相互参照ストリーム (PDF 1.5 以降) を使っています。この読み取り機能では読めません"},
    {"%s: is empty", "%s: 空のファイルです"},
    // %s: the file, %s: the accepted producer its rewritten entry names.
    {"%s: made by %s, but its producer entry was rewritten by another program",
     "%s: %s で作成された文書ですが、作成ツールの項目が別のプログラムで書き換えられています"},
    // %s: the file, %d: the reader's code.
    {"%s: its page tree is not in the layout Tarnel writes (code %d)",
     "%s: ページツリーが Tarnel の書く形式ではありません (コード %d)"},
    // The window's partly completed run. %d: the first page that failed,
    // %d: how many failed.
    {"page %d failed first; %d page(s) failed",
     "最初に失敗したのはページ %d、失敗したのは %d ページです"},
    // The window's run through the general reader of an encrypted file: it
    // takes no password, so none is asked for. %s: the file.
    {"%s: is encrypted: a password is needed", "%s: 暗号化されています: パスワードが必要です"},
    // %s: the file, %s: the general reader's own reason.
    {"%s: cannot be read as a general PDF: %s", "%s: 一般の PDF として読めません: %s"},
    // %s: the file, %s: how the general reader's child stopped
    // (general_stop_words).
    {"%s: cannot be read as a general PDF: the general reader stopped: %s",
     "%s: 一般の PDF として読めません: 一般の PDF の読み取り機能が止まりました: %s"},
};

static_assert(sizeof reason_texts / sizeof reason_texts[0] == REASON_TEXT_COUNT,
              "one row of texts for every ReasonText");

const char* reason_text(ReasonText id, int language)
{
    return reason_texts[id][language == LANGUAGE_JAPANESE ? 1 : 0];
}

// How the general reader's child stopped: its English words (a whole
// text, or a start that a number follows), and the Japanese.
static const struct {
    const char* english;
    bool numbered;
    const char* japanese;
} stop_words[] = {
    {"stack overflow", false, "スタックがあふれました"},
    {"memory limit", false, "メモリーの上限に達しました"},
    {"time limit", false, "CPU 時間の上限に達しました"},
    {"it stopped answering", false, "応答しなくなりました"},
    {"it cannot be waited for", false, "終了を確かめられません"},
    {"its answer broke the channel's rules", false, "応答が取り決めに反しています"},
    {"a forbidden system call", false, "禁止されたシステムコールを使いました"},
    {"access violation", false, "不正なメモリーアクセスをしました"},
    {"exit code ", true, "終了コード "},
    {"exception ", true, "例外 "},
    {"signal ", true, "シグナル "},
};

const char* general_stop_words(const char* how, int language, char* buffer, int capacity)
{
    if (language != LANGUAGE_JAPANESE)
        return how;
    for (const auto& row : stop_words) {
        std::size_t length = std::strlen(row.english);
        if (!row.numbered && std::strcmp(how, row.english) == 0)
            return row.japanese;
        if (row.numbered && std::strncmp(how, row.english, length) == 0 && capacity > 0) {
            std::snprintf(buffer, static_cast<std::size_t>(capacity), "%s%s", row.japanese,
                          how + length);
            return buffer;
        }
    }
    return how;
}
