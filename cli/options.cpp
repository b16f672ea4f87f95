// Reading the command line's options (see options.h).
//
// Each option is one row of a table: its short letter (or none), its long
// name and what it sets. The reader walks the arguments once: an argument
// that starts with "-" (but is not "-" alone) holds options until "--" has
// been seen; every other argument is an operand, wherever it stands.
#include "cli/options.h"

#include "cli/messages.h"
#include "extract/png_writer.h"
#include "platform/heap.h"
#include "texts/text_catalog.h"

#include <cstring>

namespace {

enum OptionId {
    OPTION_FIRST,
    OPTION_LAST,
    OPTION_OUTPUT_DIR,
    OPTION_OUTLINE_NAMES,
    OPTION_NO_CLOBBER,
    OPTION_RECURSIVE,
    OPTION_JOBS,
    OPTION_PNG,
    OPTION_ANY_PDF,
    OPTION_PASSWORD,
    OPTION_SEPARATE_MASKS,
    OPTION_LIST,
    OPTION_JSON,
    OPTION_LANG,
    OPTION_DUMP,
    OPTION_UNIQUE,
    OPTION_QUIET,
    OPTION_VERBOSE,
    OPTION_HELP,
    OPTION_VERSION,
};

// takes_value decides how parse_options reads the arguments: when true, the option uses up the
// rest of its group or the following argument. When it is false, apply_option receives a null
// value and the option's case ignores it.
struct OptionRow {
    char letter;        // 0: long form only
    const char* name;   // the long form without "--"
    bool takes_value;
    OptionId id;
};

const OptionRow OPTION_ROWS[] = {
    {'f', "first", true, OPTION_FIRST},
    {'l', "last", true, OPTION_LAST},
    {'d', "output-dir", true, OPTION_OUTPUT_DIR},
    {'b', "outline-names", false, OPTION_OUTLINE_NAMES},
    {'n', "no-clobber", false, OPTION_NO_CLOBBER},
    {'r', "recursive", false, OPTION_RECURSIVE},
    {'j', "jobs", true, OPTION_JOBS},
    {0, "png", false, OPTION_PNG},
    {'a', "any-pdf", false, OPTION_ANY_PDF},
    {0, "password", true, OPTION_PASSWORD},
    {0, "separate-masks", false, OPTION_SEPARATE_MASKS},
    {0, "list", false, OPTION_LIST},
    {0, "json", false, OPTION_JSON},
    {0, "lang", true, OPTION_LANG},
    {0, "dump", false, OPTION_DUMP},
    {0, "unique", false, OPTION_UNIQUE},
    {'q', "quiet", false, OPTION_QUIET},
    {'v', "verbose", false, OPTION_VERBOSE},
    {'h', "help", false, OPTION_HELP},
    {0, "version", false, OPTION_VERSION},
};

// Finds the row whose long name is exactly the first `length` characters of `name`. The name need
// not end there: for "--first=3" the caller passes "first=3" with length 5. Abbreviations are not
// accepted, and an unknown name gives null.
const OptionRow* find_long(const char* name, std::size_t length)
{
    for (const OptionRow& row : OPTION_ROWS) {
        // The length test is needed beside strncmp: on its own, comparing 3 characters would take
        // "fir" for "first".
        if (std::strlen(row.name) == length && std::strncmp(row.name, name, length) == 0)
            return &row;
    }
    return nullptr;
}

const OptionRow* find_short(char letter)
{
    for (const OptionRow& row : OPTION_ROWS) {
        // Rows without a short form hold 0, and the first test keeps them from ever matching a
        // letter.
        if (row.letter != 0 && row.letter == letter)
            return &row;
    }
    return nullptr;
}

// Parses a number: an optional sign and 1 to 9 decimal digits.
bool parse_number(const char* text, int& value)
{
    // `value` is written only on success, so a refused text leaves the caller's number as it was.
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    // Refuses an empty text and a sign with nothing after it.
    if (*p == '\0')
        return false;
    long long number = 0;
    int digits = 0;
    for (; *p != '\0'; ++p) {
        // Nine digits give at most 999999999, which fits a 32-bit int, so the cast below loses
        // nothing. Leading zeros count as digits too: "0000000001" has ten and is refused.
        if (*p < '0' || *p > '9' || ++digits > 9)
            return false;
        number = number * 10 + (*p - '0');
    }
    value = static_cast<int>(negative ? -number : number);
    return true;
}

// Applies one option; `value` is null when an option that takes one ended
// the arguments. `shown` is the option as the user wrote it, for messages.
// Result: false after a usage error.
bool apply_option(const OptionRow& row, const char* value, const char* shown, CliOptions& options,
                  CliStream& err)
{
    int number = 0;
    static const char NONE[] = "";
    bool missing = value == nullptr;
    if (missing)
        value = NONE;
    switch (row.id) {
    case OPTION_FIRST:
    case OPTION_LAST:
        // A page is counted from 1 (0: the range's open end); a negative
        // number is a usage error, said once, not a range every file fails.
        if (missing || !parse_number(value, number) || number < 0)
            return usage_error(err, CLI_USAGE_PAGE_NUMBER, shown, options.language);
        (row.id == OPTION_FIRST ? options.first_page : options.last_page) = number;
        return true;
    case OPTION_OUTPUT_DIR:
        if (value[0] == '\0')
            return usage_error(err, CLI_USAGE_FOLDER, shown, options.language);
        options.output_dir = value;
        return true;
    case OPTION_JOBS:
        if (missing || !parse_number(value, number) || number < 0 || number > 1024)
            return usage_error(err, CLI_USAGE_JOBS, shown, options.language);
        options.jobs = number;
        return true;
    case OPTION_LANG:
        if (missing)
            return usage_error(err, CLI_USAGE_LANG, nullptr, options.language);
        if (std::strcmp(value, "en") == 0)
            options.language = LANGUAGE_ENGLISH;
        else if (std::strcmp(value, "ja") == 0)
            options.language = LANGUAGE_JAPANESE;
        else
            return usage_error(err, CLI_USAGE_LANG, value, options.language);
        return true;
    case OPTION_OUTLINE_NAMES: options.outline_names = true; return true;
    case OPTION_NO_CLOBBER: options.no_clobber = true; return true;
    case OPTION_RECURSIVE: options.recursive = true; return true;
    case OPTION_PNG:
        if (!png_writer_available())
            return usage_error(err, CLI_USAGE_PNG, nullptr, options.language);
        options.png = true;
        return true;
    case OPTION_ANY_PDF:
        if (!general_reader_available())
            return usage_error(err, CLI_USAGE_ANY_PDF, nullptr, options.language);
        options.any_pdf = true;
        return true;
    case OPTION_PASSWORD:
        if (!general_reader_available())
            return usage_error(err, CLI_USAGE_PASSWORD, nullptr, options.language);
        if (missing)
            return usage_error(err, CLI_USAGE_PASSWORD_VALUE, shown, options.language);
        options.password = value;
        return true;
    case OPTION_SEPARATE_MASKS:
        if (!general_reader_available())
            return usage_error(err, CLI_USAGE_SEPARATE_MASKS, nullptr, options.language);
        options.separate_masks = true;
        return true;
    case OPTION_LIST: options.list = true; return true;
    case OPTION_JSON: options.json = true; return true;
    case OPTION_DUMP: options.dump = true; return true;
    case OPTION_UNIQUE: options.unique = true; return true;
    case OPTION_QUIET: options.quiet = true; return true;
    case OPTION_VERBOSE: options.verbose = true; return true;
    case OPTION_HELP: options.help = true; return true;
    case OPTION_VERSION: options.version = true; return true;
    }
    return true;
}

}  // namespace

// Prints the message and the hint to try --help, and returns false in every case, so that a caller
// can report and fail in one return statement. With an argument the line reads "vexlor: unknown
// option: --foo"; with null the ": " is dropped too.
bool usage_error(CliStream& err, CliText what, const char* argument, int language)
{
    stream_printf(err, "vexlor: %s%s%s\n", cli_text(what, language), argument != nullptr ? ": " : "",
                  argument != nullptr ? argument : "");
    stream_printf(err, "%s\n", cli_text(CLI_USAGE_HINT, language));
    return false;
}

// Walks the arguments twice, first for the language, then for everything, and stops at the first
// usage error. Fields whose option is absent keep what the caller put in them, so the defaults
// must be set beforehand. The operand array belongs to `options` until release_options, after a
// failure in the walk as well.
bool parse_options(int argc, char** argv, CliOptions& options, CliStream& err)
{
    // argv[0] is skipped, so at most argc - 1 operands are stored and the array cannot overflow,
    // even when every argument is a file.
    options.operands =
        static_cast<const char**>(heap_alloc(sizeof(const char*) * static_cast<std::size_t>(argc)));
    options.operand_count = 0;
    if (options.operands == nullptr) {
        stream_puts(err, "vexlor: not enough memory\n");
        return false;
    }
    // The language is known before any other option is read, so that every
    // usage error comes in it, wherever --lang stands (its own errors come
    // when it is read in turn).
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        // A value that is neither "en" nor "ja" changes nothing in this pass. The second pass
        // reports it, in the language known by then.
        const char* value = nullptr;
        // 7 is the length of "--lang=", so the value starts right behind the equals sign.
        if (std::strncmp(argv[i], "--lang=", 7) == 0)
            value = argv[i] + 7;
        else if (std::strcmp(argv[i], "--lang") == 0 && i + 1 < argc)
            value = argv[++i];
        if (value != nullptr && std::strcmp(value, "en") == 0)
            options.language = LANGUAGE_ENGLISH;
        else if (value != nullptr && std::strcmp(value, "ja") == 0)
            options.language = LANGUAGE_JAPANESE;
    }
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // arg[1] is read only after arg[0] is known to be '-', so an empty argument is not read
        // past its end; it counts as an operand, as "-" alone does.
        if (options_ended || arg[0] != '-' || arg[1] == '\0') {
            options.operands[options.operand_count++] = arg;
            continue;
        }
        // The first "--" is not stored. A later one is an operand, because options_ended is tested
        // before this line.
        if (std::strcmp(arg, "--") == 0) {
            options_ended = true;
            continue;
        }
        if (arg[1] == '-') {
            const char* name = arg + 2;
            const char* equals = std::strchr(name, '=');
            // The name ends at the first '=' only, so "--output-dir=a=b" gives the folder "a=b".
            std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - name)
                                                   : std::strlen(name);
            const OptionRow* row = find_long(name, length);
            if (row == nullptr)
                return usage_error(err, CLI_USAGE_UNKNOWN, arg, options.language);
            const char* value = nullptr;
            if (row->takes_value) {
                // The following argument is taken whatever it looks like: "--first -3" hands "-3"
                // to apply_option, which refuses it as negative. At the end of the arguments the
                // value stays null.
                if (equals != nullptr)
                    value = equals + 1;
                else if (i + 1 < argc)
                    value = argv[++i];
            } else if (equals != nullptr) {
                // An option without a value must not be given one: "--png=1" is an error rather
                // than being read as "--png".
                return usage_error(err, CLI_USAGE_NO_VALUE, arg, options.language);
            }
            if (!apply_option(*row, value, arg, options, err))
                return false;
            continue;
        }
        // A group of short options; one that takes a value takes the rest
        // of the group, or the next argument.
        for (const char* p = arg + 1; *p != '\0'; ++p) {
            // Rebuilt for each letter, so that an error in "-rqx" names "-x" and not the whole
            // group.
            char shown[3] = {'-', *p, '\0'};
            const OptionRow* row = find_short(*p);
            if (row == nullptr)
                return usage_error(err, CLI_USAGE_UNKNOWN, shown, options.language);
            const char* value = nullptr;
            if (row->takes_value) {
                // "-f12" and "-rf12" both give "12", and "-rf 12" takes it from the next argument.
                // An equals sign is not skipped here: "-f=12" gives "=12", which is no number.
                if (p[1] != '\0')
                    value = p + 1;
                else if (i + 1 < argc)
                    value = argv[++i];
            }
            if (!apply_option(*row, value, shown, options, err))
                return false;
            // The rest of the group was the value. Without this break, "-f12" would go on to look
            // up "1" as an option.
            if (row->takes_value)
                break;
        }
    }
    // Having no operand is not an error at this point, so operand_count may be 0 on success.
    return true;
}

// Frees only the array; the strings in it are argv's own. Clearing the pointer and the count
// leaves an empty list behind instead of a dangling one.
void release_options(CliOptions& options)
{
    heap_free(options.operands);
    options.operands = nullptr;
    options.operand_count = 0;
}

// The help text in English and Japanese: the part before the --png line,
// the --png line (with and without the PNG writer), the lines of -a and
// --password (with and without the general reader) and the rest.
const char* const USAGE_HEAD[2] = {
    "Usage: vexlor [options] FILE.pdf...\n"
    "       vexlor -r [options] FOLDER...\n"
    "Writes the image of every page of each FILE.pdf next to it: JPEG pages as\n"
    "NAME-001.jpg, Flate pages as NAME-002.bmp, numbered after the PDF.\n"
    "Options may come before or after the files; -- ends them.\n"
    "\n"
    "Options:\n"
    "  -f, --first N        first page to extract (1-based; 0 or absent: the first)\n"
    "  -l, --last N         last page to extract (0 or absent: the last)\n"
    "  -d, --output-dir DIR write the images into DIR (created when missing): a\n"
    "                       file argument's straight into DIR (of two files of one\n"
    "                       name the second is skipped); with -r, into DIR plus\n"
    "                       the folder argument's name and the path below it\n"
    "  -b, --outline-names  name each page after the bookmark that points to it\n"
    "  -n, --no-clobber     never replace an existing file that this run did not\n"
    "                       write: that page fails instead\n"
    "  -r, --recursive      extract every .pdf file below each FOLDER argument\n"
    "  -j, --jobs N         page workers per file (0: one per core, the default)\n",
    "使い方: vexlor [オプション] FILE.pdf...\n"
    "        vexlor -r [オプション] FOLDER...\n"
    "各 FILE.pdf の全ページの画像を PDF と同じ場所に書き出します。JPEG のページは\n"
    "NAME-001.jpg、Flate のページは NAME-002.bmp のように PDF の名前に番号を付けます。\n"
    "オプションはファイルの前にも後にも置けます。-- 以降はすべてファイルです。\n"
    "\n"
    "オプション:\n"
    "  -f, --first N        最初のページ (1 から数える。0 または省略: 最初のページ)\n"
    "  -l, --last N         最後のページ (0 または省略: 最後のページ)\n"
    "  -d, --output-dir DIR 画像を DIR に書き出す (なければ作成)。ファイルの引数は\n"
    "                       DIR の直下へ (同じ名前の 2 つ目のファイルは飛ばす)。\n"
    "                       -r では DIR の下の、指定したフォルダーの名前とその下の\n"
    "                       パスの場所へ\n"
    "  -b, --outline-names  ページを指すしおりの名前をファイル名にする\n"
    "  -n, --no-clobber     この実行が書いていない既存のファイルを置き換えない:\n"
    "                       そのページは失敗になる\n"
    "  -r, --recursive      各 FOLDER の下のすべての .pdf ファイルを取り出す\n"
    "  -j, --jobs N         ファイルごとのページのワーカー数 (0: コアごとに 1、既定)\n",
};
const char* const USAGE_PNG[2][2] = {
    {"      --png            write Flate pages as PNG: not available in this build\n",
     "      --png            write Flate pages as PNG (NAME-002.png) instead of BMP\n"},
    {"      --png            Flate のページを PNG で書き出す: このビルドでは使えません\n",
     "      --png            Flate のページを BMP ではなく PNG (NAME-002.png) で書き出す\n"},
};
const char* const USAGE_ANY_PDF[2][2] = {
    {"  -a, --any-pdf        read a file the Tarnel reader refuses as a general PDF:\n"
     "                       not available in this build\n"
     "      --password PW    the password of an encrypted file (with -a): not\n"
     "                       available in this build\n"
     "      --separate-masks write an image's mask as a file of its own (with -a):\n"
     "                       not available in this build\n",
     "  -a, --any-pdf        read a file the Tarnel reader refuses (another producer,\n"
     "                       object streams, encryption, ...) as a general PDF: every\n"
     "                       image each page draws (NAME-002-1.jpg, NAME-002-2.png for\n"
     "                       a page of two): JPEG and JPEG 2000 copied, CCITT fax as\n"
     "                       .tif, JBIG2 as black and white, CMYK as RGB, 16-bit\n"
     "                       samples kept with --png; nothing is rendered: vector art\n"
     "                       and text are not images; a mask becomes the file's\n"
     "                       alpha channel, an ICC profile goes into the file\n"
     "      --password PW    the user or owner password of an encrypted file (with -a)\n"
     "      --separate-masks write an image's mask as a file of its own beside it\n"
     "                       (NAME-002-mask.png, 8-bit gray or 1-bit; with -a)\n"},
    {"  -a, --any-pdf        Tarnel の読み取りで読めないファイルを一般の PDF として読む:\n"
     "                       このビルドでは使えません\n"
     "      --password PW    暗号化されたファイルのパスワード (-a と共に): このビルド\n"
     "                       では使えません\n"
     "      --separate-masks 画像のマスクを別のファイルに書き出す (-a と共に): この\n"
     "                       ビルドでは使えません\n",
     "  -a, --any-pdf        Tarnel の読み取りで読めないファイル (ほかの作成ツール、\n"
     "                       オブジェクトストリーム、暗号化など) を一般の PDF として読み、\n"
     "                       各ページが描く画像をすべて書き出す (2 枚のページは\n"
     "                       NAME-002-1.jpg、NAME-002-2.png): JPEG と JPEG 2000 は\n"
     "                       そのままコピー、CCITT ファクスは .tif、JBIG2 は白黒、\n"
     "                       CMYK は RGB、16 ビットのサンプルは --png で 16 ビットの\n"
     "                       まま。描画はしない: ベクターの絵や文字は画像では\n"
     "                       ありません。マスクはファイルのアルファチャンネルに、\n"
     "                       ICC プロファイルはファイルに入れる\n"
     "      --password PW    暗号化されたファイルのユーザーまたはオーナーパスワード\n"
     "                       (-a と共に)\n"
     "      --separate-masks 画像のマスクを画像の隣の別のファイルに書き出す\n"
     "                       (NAME-002-mask.png、8 ビットのグレーか 1 ビット。-a と共に)\n"},
};
const char* const USAGE_TAIL[2] = {
    "      --list           list each page's image and the name it would get;\n"
    "                       write nothing\n"
    "      --json           print one JSON object per page (and per file that\n"
    "                       stopped early) on standard output\n"
    "      --lang en|ja     language of the messages (default: from the environment)\n"
    "      --dump           print what the reader makes of the file; write no image\n"
    "      --unique         write an image that several pages of a file draw once,\n"
    "                       for the first of them; the others name its file\n"
    "  -q, --quiet          print nothing but errors\n"
    "  -v, --verbose        print one line per page\n"
    "  -h, --help           show this help\n"
    "      --version        show the version\n"
    "\n"
    "Exit status: 0 complete, 1 complete but some pages (or files) failed,\n"
    "2 failure (nothing written, or standard output or standard error could not\n"
    "be written), 64 usage error.\n",
    "      --list           各ページの画像と付く名前を一覧にする。何も書き出さない\n"
    "      --json           ページごと (と途中で止まったファイルごと) に JSON\n"
    "                       オブジェクトを 1 行ずつ標準出力に書く\n"
    "      --lang en|ja     メッセージの言語 (既定: 環境から)\n"
    "      --dump           ファイルの読み取り結果を表示する。画像は書き出さない\n"
    "      --unique         ファイルの複数のページが描く画像は最初のページで 1 回だけ\n"
    "                       書き出す。ほかのページはそのファイルの名前を示す\n"
    "  -q, --quiet          エラーだけを表示する\n"
    "  -v, --verbose        ページごとに 1 行表示する\n"
    "  -h, --help           この説明を表示する\n"
    "      --version        バージョンを表示する\n"
    "\n"
    "終了ステータス: 0 完了、1 一部のページ (またはファイル) が失敗、\n"
    "2 失敗 (何も書き出していない、または標準出力か標準エラー出力に書き込めない)、\n"
    "64 使い方の誤り。\n",
};

bool print_usage(CliStream& out, int language)
{
    int l = language == LANGUAGE_JAPANESE ? 1 : 0;
    stream_puts_own(out, USAGE_HEAD[l]);
    stream_puts_own(out, USAGE_PNG[l][png_writer_available() ? 1 : 0]);
    stream_puts_own(out, USAGE_ANY_PDF[l][general_reader_available() ? 1 : 0]);
    return stream_puts_own(out, USAGE_TAIL[l]);
}
