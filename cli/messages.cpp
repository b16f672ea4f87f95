// Texts of the command line (see messages.h).
#include "cli/messages.h"

#include "extract/bitmap_writer.h"
#include "extract/image_locator.h"
#include "extract/inflate.h"
#include "platform/text_conversion.h"
#include "texts/reason_texts.h"
#include "texts/text_catalog.h"

#include <cstddef>

#include <cerrno>
#include <cstring>

// Rows in CliText order: English, Japanese. %s and %d as noted per row.
static const char* const cli_texts[][2] = {
    {"Try 'vexlor --help' for more information.", "詳しくは 'vexlor --help' を見てください。"},
    // %s: the input file name.
    {nullptr, nullptr},  // REASON_NO_SUCH_FILE (texts/reason_texts.cpp)
    {"%s: is a directory, not a PDF file", "%s: フォルダーです。PDFファイルではありません"},
    {"%s: not a regular file (a pipe, a device or a socket)",
     "%s: 通常のファイルではありません (パイプ、デバイスまたはソケット)"},
    {nullptr, nullptr},  // REASON_CANNOT_OPEN (texts/reason_texts.cpp)
    {nullptr, nullptr},  // REASON_CANNOT_READ (texts/reason_texts.cpp)
    {nullptr, nullptr},  // REASON_OUT_OF_MEMORY (texts/reason_texts.cpp)
    {nullptr, nullptr},  // REASON_ENCRYPTED (texts/reason_texts.cpp)
    {nullptr, nullptr},  // REASON_NOT_PDF (texts/reason_texts.cpp)
    // %s: the file name, %d: the reader's code.
    {nullptr, nullptr},  // REASON_BROKEN_XREF (texts/reason_texts.cpp)
    {nullptr, nullptr},  // REASON_BROKEN_INFO (texts/reason_texts.cpp)
    {nullptr, nullptr},  // REASON_REFUSED_PRODUCER (texts/reason_texts.cpp)
    {nullptr, nullptr},  // REASON_NO_PAGES (texts/reason_texts.cpp)
    {nullptr, nullptr},  // REASON_BROKEN_PAGE_TREE (texts/reason_texts.cpp)
    {nullptr, nullptr},  // REASON_BROKEN_OUTLINES (texts/reason_texts.cpp)
    {nullptr, nullptr},  // REASON_OUTLINES_ONLY (texts/reason_texts.cpp)
    // %s: the file name, %d: the page count.
    {nullptr, nullptr},  // REASON_PAGE_OUT_OF_RANGE (texts/reason_texts.cpp)
    // %s: the folder name.
    {nullptr, nullptr},  // REASON_CANNOT_MAKE_DIR (texts/reason_texts.cpp)
    {"%s: is not a folder", "%s: フォルダーではありません"},
    // %d: page number, %s: output file name.
    {"page %d: %s", "ページ %d: %s"},
    // %s: the bookmark title the name was made from.
    {" (bookmark \"%s\")", " (しおり「%s」)"},
    // %d: page number, %s: reason, %d: code.
    {"page %d: failed: %s (code %d)", "ページ %d: 失敗: %s (コード %d)"},
    // %s: the file name, %d: page number, %s: reason, %d: code.
    {"%s: no page was written; page %d failed first: %s (code %d)",
     "%s: 書き込めたページはありません。最初に失敗したのはページ %d: %s (コード %d)"},
    {"the page's image is not in the expected layout", "ページの画像が想定した形式ではありません"},
    {"corrupt image data", "画像データが壊れています"},
    {"not enough memory", "メモリーが足りません"},
    {"the image's /Length is negative", "画像の /Length が負の値です"},
    {"the image's /Length is 0 (no image data)", "画像の /Length が 0 です (画像データがありません)"},
    {"the image's /Length does not end where its data ends (at endstream)",
     "画像の /Length が画像データの終わり (endstream) と合いません"},
    {"image data far shorter than its size", "画像データが画像の大きさに比べて短すぎます"},
    {"image too large for a bitmap file (2 GiB or more)",
     "画像がビットマップファイルには大きすぎます (2 GiB 以上)"},
    {"unsupported bits per component", "対応していないビット深度です"},
    {"invalid image size", "画像の大きさが不正です"},
    // %s: output file name.
    {"cannot create %s", "%s を作成できません"},
    {"cannot write %s (disk full?)", "%s を書き込めません (ディスクがいっぱい?)"},
    {"the output file name would be too long", "出力ファイル名が長すぎます"},
    // %d: pages done, %d: pages in the range.
    {"\r%d/%d pages", "\r%d/%d ページ"},
    // Summary lines of a run over several files. %s: the file, %d: pages.
    {"%s: complete, %d page(s) written", "%s: 完了 (%d ページ)"},
    // %s: the file, %d: pages written, %d: pages in the range.
    {"%s: complete but partly, %d of %d page(s) written",
     "%s: 一部完了 (%d / %d ページ)"},
    {"%s: failed", "%s: 失敗"},
    // %d: files, %d: complete, %d: partly, %d: failed, %d: pages written.
    {"%d file(s): %d complete, %d partly, %d failed; %d page(s) written",
     "%d ファイル: 完了 %d、一部完了 %d、失敗 %d、書き込んだページ %d"},
    // %s: a folder given without -r.
    {"%s: is a directory (use -r to extract the PDF files below it)",
     "%s: フォルダーです (その下の PDF ファイルを取り出すには -r を付けてください)"},
    {"%s: no PDF file below it", "%s: その下に PDF ファイルがありません"},
    // %s: a file, %s: the earlier file whose names it would reuse.
    {"%s: skipped: its images would take the names of those of %s",
     "%s: 飛ばしました: %s の画像と同じ名前になります"},
    {"%s: the folder cannot be read", "%s: フォルダーを読み込めません"},
    // %s: a file, %s: the earlier file of the same name.
    {"%s: skipped: its images would take the names of those of %s (to keep both, give their "
     "folders with -r, or run each with a -d of its own)",
     "%s: 飛ばしました: %s の画像と同じ名前になります (両方を残すには、それぞれのフォルダーを "
     "-r で指定するか、別々の -d を付けて実行してください)"},
    // %s: a file, %s: the earlier entry naming the same file.
    {"%s: given twice (as %s); extracted once", "%s: 2 回指定されています (%s)。1 回だけ取り出します"},
    // %s: a link below a folder argument.
    {"%s: skipped: a link to a folder (links to folders are not followed)",
     "%s: 飛ばしました: フォルダーへのリンクです (フォルダーへのリンクはたどりません)"},
    {"%s: skipped: a link to a file outside the folder argument",
     "%s: 飛ばしました: 指定したフォルダーの外のファイルへのリンクです"},
    // %s: the file, %d: page number, %s: reason, %d: code.
    {"%s: page %d: %s (code %d)", "%s: ページ %d: %s (コード %d)"},
    // %s: the file, %d: failed pages not listed.
    {"%s: ... and %d more pages failed (-v lists every page)",
     "%s: ... ほかに %d ページが失敗しました (-v ですべてのページを表示します)"},
    // %s: the file, %s: the producer named in the document.
    {nullptr, nullptr},  // REASON_REFUSED_PRODUCER_NAMED (texts/reason_texts.cpp)
    {nullptr, nullptr},  // REASON_XREF_STREAM (texts/reason_texts.cpp)
    {nullptr, nullptr},  // REASON_EMPTY_FILE (texts/reason_texts.cpp)
    // Usage errors; the option or value follows after ": ".
    {"a page number (0 or more) is expected after", "次のオプションにはページ番号 (0 以上) が必要です"},
    {"a folder is expected after", "次のオプションにはフォルダーが必要です"},
    {"a number of workers (0 to 1024) is expected after",
     "次のオプションにはワーカー数 (0 から 1024) が必要です"},
    {"--lang takes en or ja", "--lang には en か ja を指定してください"},
    {"--png is not available in this build", "このビルドでは --png を使えません"},
    {"unknown option", "不明なオプションです"},
    {"this option takes no value", "このオプションは値を取りません"},
    {"no PDF file given", "PDF ファイルが指定されていません"},
    // %s: the file (perhaps shortened), %d: pages done, %d: pages in the range.
    {"\r%s: %d/%d pages", "\r%s: %d/%d ページ"},
    // %s: output file name; the system's words for why follow.
    {"cannot write %s", "%s を書き込めません"},
    // %s: why the write failed (one of the rows below, or the system's text).
    {"write error on standard output: %s", "標準出力に書き込めません: %s"},
    {"no space left on the device", "デバイスに空き領域がありません"},
    {"it is closed or not open for writing", "閉じられているか、書き込み用に開かれていません"},
    {"the file size limit was reached", "ファイルサイズの上限に達しました"},
    {"the disk quota is used up", "ディスククォータを使い切りました"},
    {"input/output error", "入出力エラーです"},
    // %s: output file name.
    {"%s was already written by this run", "%s はこの実行ですでに書き込まれています"},
    {"--any-pdf is not available in this build", "このビルドでは --any-pdf を使えません"},
    {"--password is not available in this build", "このビルドでは --password を使えません"},
    {"a password is expected after", "次のオプションにはパスワードが必要です"},
    // Ends the reason of a file the Tarnel reader refuses, where -a exists.
    {" (--any-pdf reads it as a general PDF)", " (--any-pdf で一般の PDF として読めます)"},
    // %s: the file.
    {"%s: is encrypted: a password is needed (--password PW)",
     "%s: 暗号化されています: パスワードが必要です (--password PW)"},
    {"%s: is encrypted: the password given is neither its user nor its owner password",
     "%s: 暗号化されています: 指定したパスワードはユーザーパスワードでもオーナーパスワードでもありません"},
    // %s: the file, %s: the general reader's own reason.
    {"%s: cannot be read as a general PDF: %s", "%s: 一般の PDF として読めません: %s"},
    {"the page draws no image", "このページには画像がありません"},
    {"the page's content cannot be read", "ページの内容を読めません"},
    {"a filter, colour space or depth that is not read", "読めないフィルター、色空間または深さです"},
    {"the image's data cannot be decoded", "画像のデータを復号できません"},
    {"its images are drawn only inside forms nested more than 12 deep",
     "画像は 12 段を超えて入れ子になったフォームの中でしか描かれていません"},
    // %s: what is missing, as the loader says it.
    {"--any-pdf cannot load the general reader: %s",
     "--any-pdf の一般 PDF 読み取り部を読み込めません: %s"},
    // %s: output file name.
    {"%s already exists and is kept (--no-clobber)",
     "%s はすでにあるため置き換えません (--no-clobber)"},
    // -v's lines of a page that draws no image (%d: page number) and of a
    // page whose image an earlier page wrote (%d: page number, %s: that
    // page's file, --unique).
    {"page %d: no image", "ページ %d: 画像なし"},
    {"page %d: same image as %s", "ページ %d: %s と同じ画像"},
    // The listing's name column of the same pages (%s: the earlier file).
    {"no image", "画像なし"},
    {"same as %s", "%s と同じ"},
    // %s: the file, none of whose pages draws an image.
    {"%s: no page draws an image", "%s: 画像を描いているページがありません"},
    // %s: the file, %s: the accepted producer its rewritten entry names.
    {nullptr, nullptr},  // REASON_PRODUCER_REWRITTEN (texts/reason_texts.cpp)
    // %s: the file, %d: the reader's code.
    {nullptr, nullptr},  // REASON_PAGE_TREE_LAYOUT (texts/reason_texts.cpp)
    // After a page's name. %s: what decoded ("12 of 23 rows decoded: ...").
    {" (partly: %s)", " (一部のみ: %s)"},
    // %s: the file name, %d: page number, %s: output file name, %s: what
    // decoded, %d: code.
    {"%s: page %d: %s written partly: %s (code %d)",
     "%s: ページ %d: %s は一部のみ書き込みました: %s (コード %d)"},
    {"the file's content exceeds the reader's budget (50000000 operators, 512 MiB decoded)",
     "ファイルの内容が読み取りの上限 (演算子 50000000 個、復号後 512 MiB) を超えています"},
    {"--separate-masks is not available in this build",
     "このビルドでは --separate-masks を使えません"},
    // %s: the file of the image's mask (--separate-masks).
    {" (mask %s)", " (マスク %s)"},
};

static_assert(sizeof cli_texts / sizeof cli_texts[0] == CLI_TEXT_COUNT,
              "one row of texts for every CliText");

// The reason a row left empty takes from the texts the window shares
// (texts/reason_texts.h), or REASON_TEXT_COUNT for a row of its own.
static ReasonText shared_reason(CliText id)
{
    switch (id) {
    case CLI_NO_SUCH_FILE: return REASON_NO_SUCH_FILE;
    case CLI_CANNOT_OPEN: return REASON_CANNOT_OPEN;
    case CLI_CANNOT_READ: return REASON_CANNOT_READ;
    case CLI_OUT_OF_MEMORY: return REASON_OUT_OF_MEMORY;
    case CLI_ENCRYPTED: return REASON_ENCRYPTED;
    case CLI_NOT_PDF: return REASON_NOT_PDF;
    case CLI_BROKEN_XREF: return REASON_BROKEN_XREF;
    case CLI_BROKEN_INFO: return REASON_BROKEN_INFO;
    case CLI_REFUSED_PRODUCER: return REASON_REFUSED_PRODUCER;
    case CLI_NO_PAGES: return REASON_NO_PAGES;
    case CLI_BROKEN_PAGE_TREE: return REASON_BROKEN_PAGE_TREE;
    case CLI_BROKEN_OUTLINES: return REASON_BROKEN_OUTLINES;
    case CLI_OUTLINES_ONLY: return REASON_OUTLINES_ONLY;
    case CLI_PAGE_OUT_OF_RANGE: return REASON_PAGE_OUT_OF_RANGE;
    case CLI_CANNOT_MAKE_DIR: return REASON_CANNOT_MAKE_DIR;
    case CLI_REFUSED_PRODUCER_NAMED: return REASON_REFUSED_PRODUCER_NAMED;
    case CLI_XREF_STREAM: return REASON_XREF_STREAM;
    case CLI_EMPTY_FILE: return REASON_EMPTY_FILE;
    case CLI_PRODUCER_REWRITTEN: return REASON_PRODUCER_REWRITTEN;
    case CLI_PAGE_TREE_LAYOUT: return REASON_PAGE_TREE_LAYOUT;
    default: return REASON_TEXT_COUNT;
    }
}

// The row's text, or the shared one it leaves to reason_texts.
static const char* row_text(CliText id, int column)
{
    const char* text = cli_texts[id][column];
    if (text != nullptr)
        return text;
    return reason_text(shared_reason(id), column == 1 ? LANGUAGE_JAPANESE : LANGUAGE_ENGLISH);
}

FileFailure refusal_failure(CliText id)
{
    switch (id) {
    case CLI_NO_SUCH_FILE: return {FILE_NO_SUCH_FILE, "input"};
    case CLI_IS_DIRECTORY:
    case CLI_FOLDER_NEEDS_RECURSIVE: return {FILE_IS_DIRECTORY, "input"};
    case CLI_NOT_REGULAR: return {FILE_NOT_REGULAR, "input"};
    case CLI_EMPTY_FILE: return {FILE_IS_EMPTY, "input"};
    case CLI_NO_PDF_BELOW: return {FILE_NO_PDF_BELOW, "input"};
    case CLI_CANNOT_LIST: return {FILE_CANNOT_LIST, "input"};
    case CLI_SAME_OUTPUT:
    case CLI_SAME_OUTPUT_FILES: return {FILE_SAME_OUTPUT, "input"};
    case CLI_CANNOT_MAKE_DIR: return {FILE_CANNOT_MAKE_FOLDER, "output"};
    case CLI_NOT_A_FOLDER: return {FILE_NOT_A_FOLDER, "output"};
    case CLI_CANNOT_OPEN: return {RUN_CANNOT_OPEN, "load"};
    default: return {RUN_CANNOT_LOAD, "load"};
    }
}

#ifdef _WIN32
// The texts in the ANSI code page, made on first use: the file names a line
// holds are in it, so a line is in one encoding. A pool of fixed size keeps
// them (they are constant for the life of the process); a text that does
// not fit in it, or cannot be converted, is given in UTF-8.
static char converted_pool[32768];
static std::size_t converted_used = 0;
static const char* converted_texts[CLI_TEXT_COUNT][2];

static const char* in_code_page(CliText id, int column)
{
    const char*& converted = converted_texts[id][column];
    if (converted != nullptr)
        return converted;
    const char* text = row_text(id, column);
    int length = narrow_from_utf8(text, nullptr, 0);
    std::size_t room = sizeof converted_pool - converted_used;
    if (length < 0 || static_cast<std::size_t>(length) + 1 > room)
        return text;
    char* at = converted_pool + converted_used;
    narrow_from_utf8(text, at, static_cast<int>(room));
    converted_used += static_cast<std::size_t>(length) + 1;
    converted = at;
    return converted;
}
#endif

const char* cli_text(CliText id, int language)
{
    int column = language == LANGUAGE_JAPANESE ? 1 : 0;
#ifdef _WIN32
    return in_code_page(id, column);
#else
    return row_text(id, column);
#endif
}

const char* write_error_reason(int error, int language)
{
    switch (error) {
    case ENOSPC:
        return cli_text(CLI_WRITE_NO_SPACE, language);
    case EBADF:
        return cli_text(CLI_WRITE_CLOSED, language);
    case EFBIG:
        return cli_text(CLI_WRITE_TOO_LARGE, language);
#ifdef EDQUOT
    case EDQUOT:
        return cli_text(CLI_WRITE_QUOTA, language);
#endif
    case EIO:
        return cli_text(CLI_WRITE_IO, language);
    case ENOMEM:
        // A line that could not be made (a JSON line, see json_lines.h).
        return cli_text(CLI_REASON_NO_MEMORY, language);
    default:
        return std::strerror(error);
    }
}


const char* page_reason(PageOutcome outcome, int code, int language)
{
    // The general reader's pages (their codes belong to no other stage).
    switch (code) {
    case PAGE_GENERAL_NO_IMAGE: return cli_text(CLI_REASON_GENERAL_NO_IMAGE, language);
    case PAGE_GENERAL_CONTENT: return cli_text(CLI_REASON_GENERAL_CONTENT, language);
    case PAGE_GENERAL_UNSUPPORTED: return cli_text(CLI_REASON_GENERAL_UNSUPPORTED, language);
    case PAGE_GENERAL_DATA: return cli_text(CLI_REASON_GENERAL_DATA, language);
    case PAGE_GENERAL_TOO_LARGE: return cli_text(CLI_REASON_TOO_LARGE, language);
    case PAGE_GENERAL_NO_MEMORY: return cli_text(CLI_REASON_NO_MEMORY, language);
    case PAGE_GENERAL_INTERNAL: return cli_text(CLI_REASON_GENERAL_DATA, language);
    case PAGE_GENERAL_FORMS_TOO_DEEP:
        return cli_text(CLI_REASON_GENERAL_FORMS_TOO_DEEP, language);
    case PAGE_GENERAL_CONTENT_BUDGET:
        return cli_text(CLI_REASON_GENERAL_CONTENT_BUDGET, language);
    default: break;
    }
    if (outcome == PAGE_LOCATE_FAILED) {
        if (code == LOCATE_NO_MEMORY)
            return cli_text(CLI_REASON_NO_MEMORY, language);
        if (code == LOCATE_NEGATIVE_LENGTH)
            return cli_text(CLI_REASON_NEGATIVE_LENGTH, language);
        if (code == LOCATE_EMPTY_STREAM)
            return cli_text(CLI_REASON_EMPTY_STREAM, language);
        if (code == LOCATE_LENGTH_NOT_AT_END)
            return cli_text(CLI_REASON_LENGTH_NOT_AT_END, language);
        return cli_text(CLI_REASON_LAYOUT, language);
    }
    if (outcome == PAGE_DECODE_FAILED) {
        if (code == PAGE_DATA_FAR_TOO_SHORT)
            return cli_text(CLI_REASON_FAR_TOO_SHORT, language);
        return cli_text(code == INFLATE_FEED_FAILED || code == INFLATE_CUT_SHORT
                            ? CLI_REASON_CORRUPT
                            : CLI_REASON_NO_MEMORY,
                        language);
    }
    switch (code) {
    case PAGE_JPEG_CANNOT_CREATE:
    case BMP_CANNOT_CREATE:
        return cli_text(CLI_REASON_CANNOT_CREATE, language);
    case PAGE_JPEG_CANNOT_WRITE:
    case BMP_CANNOT_WRITE:
        return cli_text(CLI_REASON_CANNOT_WRITE, language);
    case BMP_UNSUPPORTED_DEPTH:
        return cli_text(CLI_REASON_DEPTH, language);
    case BMP_BAD_SIZE:
        return cli_text(CLI_REASON_SIZE, language);
    case BMP_TOO_LARGE:
        return cli_text(CLI_REASON_TOO_LARGE, language);
    case PAGE_NAME_TOO_LONG:
        return cli_text(CLI_REASON_NAME_TOO_LONG, language);
    case PAGE_NAME_TAKEN:
        return cli_text(CLI_REASON_NAME_TAKEN, language);
    case PAGE_NAME_EXISTS:
        return cli_text(CLI_REASON_NAME_EXISTS, language);
    default:
        return cli_text(CLI_REASON_NO_MEMORY, language);
    }
}

const char* page_kind_name(const PageFacts& facts)
{
    return facts.filter_kind == FILTER_DCT     ? "jpeg"
           : facts.filter_kind == FILTER_FLATE ? "flate"
           : facts.filter_kind == FILTER_JPX   ? "jpx"
           : facts.filter_kind == FILTER_CCITT ? "ccitt"
           : facts.filter_kind == FILTER_JBIG2 ? "jbig2"
                                               : nullptr;
}

const char* page_color_name(const PageFacts& facts)
{
    if (facts.filter_kind < 0)
        return nullptr;
    if (facts.origin.copied_cmyk)
        return "cmyk";  // a JPEG copied as it is keeps its CMYK samples
    return facts.gray != 0 ? "gray" : "rgb";
}

const char* page_mask_name(const PageFacts& facts)
{
    switch (facts.origin.mask_kind) {
    case MASK_SMASK: return "smask";
    case MASK_STENCIL: return "stencil";
    case MASK_COLOR_KEY: return "color-key";
    default: return nullptr;
    }
}

const char* page_mask_use_name(const PageFacts& facts)
{
    switch (facts.origin.mask_use) {
    case MASK_AS_ALPHA: return "alpha";
    case MASK_AS_FILE: return "file";
    case MASK_NOT_APPLIED: return "not-applied";
    case MASK_NOT_WRITTEN: return "not-written";
    default: return nullptr;
    }
}

const char* page_profile_name(const PageFacts& facts)
{
    switch (facts.origin.profile_use) {
    case PROFILE_CARRIED: return "carried";
    case PROFILE_TOO_LARGE: return "too-large";
    case PROFILE_NOT_CARRIED: return "not-carried";
    default: return nullptr;
    }
}
