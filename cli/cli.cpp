// The command line front end over the extraction driver.
//
//   vexlor [options] FILE.pdf
//
// It runs one extraction as the Windows program does and prints the same
// final message (in UTF-8), with a one-line reason when the run stopped
// before any page was tried, and optionally one line per page.
#include "cli/cli.h"

#include "cli/dump.h"

#include "extract/bitmap_writer.h"
#include "extract/image_locator.h"
#include "extract/inflate.h"
#include "extract/outline_names.h"
#include "extract/run.h"
#include "pdf/page_tree.h"
#include "pdf/scanner.h"
#include "pdf/xref_reader.h"
#include "platform/platform.h"
#include "texts/text_catalog.h"

#include <climits>
#include <cstdio>
#include <cstring>

// Runs with at least this many pages show a progress line on a terminal.
static const int PROGRESS_MIN_PAGES = 4;

struct CliOptions {
    int first_page;
    int last_page;
    const char* output_dir;   // null: outputs go next to the PDF
    const char* input_path;
    int language;
    bool outline_names;
    bool quiet;
    bool verbose;
    bool help;
    bool version;
    bool dump;
};

// Texts of the command line itself, English and Japanese, UTF-8.
enum CliText {
    CLI_USAGE_HINT,
    CLI_NO_SUCH_FILE,
    CLI_IS_DIRECTORY,
    CLI_CANNOT_OPEN,
    CLI_CANNOT_READ,
    CLI_OUT_OF_MEMORY,
    CLI_ENCRYPTED,
    CLI_NOT_PDF,
    CLI_BROKEN_XREF,
    CLI_BROKEN_INFO,
    CLI_REFUSED_PRODUCER,
    CLI_NO_PAGES,
    CLI_BROKEN_PAGE_TREE,
    CLI_BROKEN_OUTLINES,
    CLI_PAGE_OUT_OF_RANGE,
    CLI_CANNOT_MAKE_DIR,
    CLI_PAGE_WRITTEN,
    CLI_PAGE_TITLE,
    CLI_PAGE_FAILED,
    CLI_REASON_LAYOUT,
    CLI_REASON_CORRUPT,
    CLI_REASON_NO_MEMORY,
    CLI_REASON_DEPTH,
    CLI_REASON_SIZE,
    CLI_REASON_CANNOT_CREATE,
    CLI_REASON_CANNOT_WRITE,
    CLI_REASON_NAME_TOO_LONG,
    CLI_PROGRESS,
    CLI_TEXT_COUNT
};

// Rows in CliText order: English, Japanese. %s and %d as noted per row.
static const char* const cli_texts[CLI_TEXT_COUNT][2] = {
    {"Try 'vexlor --help' for more information.", "詳しくは 'vexlor --help' を見てください。"},
    // %s: the input file name.
    {"%s: no such file", "%s: ファイルがありません"},
    {"%s: is a directory, not a PDF file", "%s: フォルダーです。PDFファイルではありません"},
    {"%s: cannot be opened for reading", "%s: 読み込み用に開けません"},
    {"%s: cannot be read", "%s: 読み込めません"},
    {"%s: not enough memory", "%s: メモリーが足りません"},
    {"%s: the document is encrypted", "%s: 暗号化された文書です"},
    {"%s: not a PDF file, or cut short (no end-of-file marker or cross-reference offset)",
     "%s: PDFファイルではないか、途中で切れています (%%%%EOF または startxref がありません)"},
    // %s: the file name, %d: the reader's code.
    {"%s: broken cross-reference data (code %d)", "%s: 相互参照データが壊れています (コード %d)"},
    {"%s: the document information dictionary cannot be read",
     "%s: 文書情報辞書を読み込めません"},
    {"%s: made by a producer that is not accepted", "%s: 対応していない作成ツールの文書です"},
    {"%s: the document has no pages", "%s: ページがありません"},
    {"%s: the page tree cannot be read (code %d)", "%s: ページツリーを読み込めません (コード %d)"},
    {"%s: the page tree or the outline (bookmarks) cannot be read (code %d)",
     "%s: ページツリーまたはしおりを読み込めません (コード %d)"},
    // %s: the file name, %d: the page count.
    {"%s: page out of range: the document has %d page(s)",
     "%s: ページ番号が範囲外です (全 %d ページ)"},
    // %s: the folder name.
    {"%s: the output folder cannot be created", "%s: 出力フォルダーを作成できません"},
    // %d: page number, %s: output file name.
    {"page %d: %s", "ページ %d: %s"},
    // %s: the bookmark title the name was made from.
    {" (bookmark \"%s\")", " (しおり「%s」)"},
    // %d: page number, %s: reason, %d: code.
    {"page %d: failed: %s (code %d)", "ページ %d: 失敗: %s (コード %d)"},
    {"the page's image is not in the expected layout", "ページの画像が想定した形式ではありません"},
    {"corrupt image data", "画像データが壊れています"},
    {"not enough memory", "メモリーが足りません"},
    {"unsupported bits per component", "対応していないビット深度です"},
    {"invalid image size", "画像の大きさが不正です"},
    // %s: output file name.
    {"cannot create %s", "%s を作成できません"},
    {"cannot write %s (disk full?)", "%s を書き込めません (ディスクがいっぱい?)"},
    {"the output file name would be too long", "出力ファイル名が長すぎます"},
    // %d: pages done, %d: pages in the range.
    {"\r%d/%d pages", "\r%d/%d ページ"},
};

static const char* cli_text(CliText id, int language)
{
    return cli_texts[id][language == LANGUAGE_JAPANESE ? 1 : 0];
}

static void print_usage(std::FILE* out)
{
    std::fputs(
        "Usage: vexlor [options] FILE.pdf\n"
        "Writes the image of every page of FILE.pdf next to it: JPEG pages as\n"
        "NAME-001.jpg, Flate pages as NAME-002.bmp, numbered after the PDF.\n"
        "\n"
        "Options:\n"
        "  -f, --first N        first page to extract (1-based; 0 or absent: the first)\n"
        "  -l, --last N         last page to extract (0 or absent: the last)\n"
        "  -d, --output-dir DIR write the images into DIR (created when missing)\n"
        "  -b, --outline-names  name each page after the bookmark that points to it\n"
        "      --lang en|ja     language of the messages (default: from the environment)\n"
        "      --dump           print what the reader makes of the file; write no image\n"
        "  -q, --quiet          print nothing but errors\n"
        "  -v, --verbose        print one line per page\n"
        "  -h, --help           show this help\n"
        "      --version        show the version\n"
        "\n"
        "Exit status: 0 complete, 1 complete but some pages failed, 2 failure,\n"
        "64 usage error.\n",
        out);
}

// Parses a page number: an optional sign and 1 to 9 decimal digits.
static bool parse_page_number(const char* text, int& value)
{
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        ++p;
    }
    if (*p == '\0')
        return false;
    long long number = 0;
    int digits = 0;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || ++digits > 9)
            return false;
        number = number * 10 + (*p - '0');
    }
    value = static_cast<int>(negative ? -number : number);
    return true;
}

// Takes the value of an option: the text after "=" in "--name=value", or
// the next argument. Null when there is none.
static const char* option_value(int argc, char** argv, int& i, const char* inline_value)
{
    if (inline_value != nullptr)
        return inline_value;
    if (i + 1 >= argc)
        return nullptr;
    return argv[++i];
}

static bool usage_error(std::FILE* err, const char* what, const char* argument, int language)
{
    std::fprintf(err, "vexlor: %s%s%s\n", what, argument != nullptr ? ": " : "",
                 argument != nullptr ? argument : "");
    std::fprintf(err, "%s\n", cli_text(CLI_USAGE_HINT, language));
    return false;
}

// Fills `options` from the arguments. Result: false after a usage error
// has been printed.
static bool parse_options(int argc, char** argv, CliOptions& options, std::FILE* err)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0' || options.input_path != nullptr) {
            if (options.input_path != nullptr)
                return usage_error(err, "only one PDF file can be given", arg, options.language);
            options.input_path = arg;
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            if (i + 2 != argc)
                return usage_error(err, "exactly one PDF file must follow --", nullptr,
                                   options.language);
            options.input_path = argv[i + 1];
            break;
        }
        // Long options may carry their value after "=".
        char name[32];
        const char* inline_value = nullptr;
        const char* equals = std::strchr(arg, '=');
        std::size_t name_length = equals != nullptr && arg[1] == '-'
                                      ? static_cast<std::size_t>(equals - arg)
                                      : std::strlen(arg);
        if (name_length >= sizeof name)
            return usage_error(err, "unknown option", arg, options.language);
        std::memcpy(name, arg, name_length);
        name[name_length] = '\0';
        if (equals != nullptr && arg[1] == '-')
            inline_value = equals + 1;

        bool takes_value = false;
        if (std::strcmp(name, "-f") == 0 || std::strcmp(name, "--first") == 0 ||
            std::strcmp(name, "-l") == 0 || std::strcmp(name, "--last") == 0) {
            takes_value = true;
            const char* value = option_value(argc, argv, i, inline_value);
            int number = 0;
            if (value == nullptr || !parse_page_number(value, number))
                return usage_error(err, "a page number is expected after", name,
                                   options.language);
            if (name[1] == 'f' || name[2] == 'f')
                options.first_page = number;
            else
                options.last_page = number;
        } else if (std::strcmp(name, "-d") == 0 || std::strcmp(name, "--output-dir") == 0) {
            takes_value = true;
            const char* value = option_value(argc, argv, i, inline_value);
            if (value == nullptr || value[0] == '\0')
                return usage_error(err, "a folder is expected after", name, options.language);
            options.output_dir = value;
        } else if (std::strcmp(name, "--lang") == 0) {
            takes_value = true;
            const char* value = option_value(argc, argv, i, inline_value);
            if (value != nullptr && std::strcmp(value, "en") == 0)
                options.language = LANGUAGE_ENGLISH;
            else if (value != nullptr && std::strcmp(value, "ja") == 0)
                options.language = LANGUAGE_JAPANESE;
            else
                return usage_error(err, "--lang takes en or ja", value, options.language);
        } else if (std::strcmp(name, "-b") == 0 || std::strcmp(name, "--outline-names") == 0) {
            options.outline_names = true;
        } else if (std::strcmp(name, "-q") == 0 || std::strcmp(name, "--quiet") == 0) {
            options.quiet = true;
        } else if (std::strcmp(name, "-v") == 0 || std::strcmp(name, "--verbose") == 0) {
            options.verbose = true;
        } else if (std::strcmp(name, "-h") == 0 || std::strcmp(name, "--help") == 0) {
            options.help = true;
        } else if (std::strcmp(name, "--version") == 0) {
            options.version = true;
        } else if (std::strcmp(name, "--dump") == 0) {
            options.dump = true;
        } else {
            return usage_error(err, "unknown option", arg, options.language);
        }
        if (inline_value != nullptr && !takes_value)
            return usage_error(err, "this option takes no value", arg, options.language);
    }
    return true;
}

// Creates `path` and its missing parents. Result: 0 or -1. Folder parts
// are found by directory_part, which knows the system's separators and, on
// Windows, steps over the second byte of a double-byte character (which may
// be a backslash).
static int make_directories(const char* path)
{
    if (platform_is_directory(path))
        return 0;
    char parent[NAME_BUFFER_SIZE * 4];
    std::size_t length = std::strlen(path);
    if (length >= sizeof parent)
        return -1;
    std::memcpy(parent, path, length + 1);
    // Without its trailing separators, so that its folder part is shorter.
    while (length > 1 && platform_is_path_separator(parent[length - 1]))
        parent[--length] = '\0';
    std::size_t folder = static_cast<std::size_t>(directory_part(parent));
    if (folder > 0 && folder < length) {
        parent[folder] = '\0';
        if (make_directories(parent) != 0)
            return -1;
    }
    return platform_make_directory(path);
}

// The file name part of `path`: what follows its folder part.
static const char* file_name_part(const char* path)
{
    return path + directory_part(path);
}

struct PageReport {
    std::FILE* out;
    std::FILE* err;
    int language;
    bool verbose;
    bool progress;
    int pages_done;
    int pages_in_range;   // 0 until the first page is reported
    int first_page;       // the range as asked for
    int last_page;
};

// The short reason of a failed page, from the stage and its code.
static const char* page_reason(PageOutcome outcome, int code, int language)
{
    if (outcome == PAGE_LOCATE_FAILED)
        return cli_text(code == LOCATE_NO_MEMORY ? CLI_REASON_NO_MEMORY : CLI_REASON_LAYOUT,
                        language);
    if (outcome == PAGE_DECODE_FAILED)
        return cli_text(code == INFLATE_FEED_FAILED || code == INFLATE_CUT_SHORT
                            ? CLI_REASON_CORRUPT
                            : CLI_REASON_NO_MEMORY,
                        language);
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
    case PAGE_NAME_TOO_LONG:
        return cli_text(CLI_REASON_NAME_TOO_LONG, language);
    default:
        return cli_text(CLI_REASON_NO_MEMORY, language);
    }
}

static void observe_page(void* context, int page_index, int, PageOutcome outcome,
                         const char* output_name, const char* title, int code)
{
    PageReport& report = *static_cast<PageReport*>(context);
    ++report.pages_done;
    if (report.verbose) {
        if (outcome == PAGE_WRITTEN) {
            std::fprintf(report.out, cli_text(CLI_PAGE_WRITTEN, report.language), page_index + 1,
                         output_name);
            if (title[0] != '\0')
                std::fprintf(report.out, cli_text(CLI_PAGE_TITLE, report.language), title);
        } else {
            char reason[NAME_BUFFER_SIZE * 2];
            std::snprintf(reason, sizeof reason, page_reason(outcome, code, report.language),
                          output_name);
            std::fprintf(report.out, cli_text(CLI_PAGE_FAILED, report.language), page_index + 1,
                         reason, code);
        }
        std::fputc('\n', report.out);
        std::fflush(report.out);
    }
    if (report.progress) {
        std::fprintf(report.err, cli_text(CLI_PROGRESS, report.language), report.pages_done,
                     report.pages_in_range);
        std::fflush(report.err);
    }
}

// Prints one reason line: "vexlor: " and the text `id` with `subject` (a
// file or folder name) and `number` filled in.
static void print_reason(std::FILE* err, CliText id, int language, const char* subject,
                         int number = 0)
{
    std::fputs("vexlor: ", err);
    std::fprintf(err, cli_text(id, language), subject, number);
    std::fputc('\n', err);
}

// Prints the reason of a run that stopped before the page loop.
static void print_run_failure(std::FILE* err, int result, const char* path, int language,
                              bool outline_names)
{
    CliText text = CLI_BROKEN_XREF;
    int number = scan_error;
    switch (result) {
    case RUN_CANNOT_OPEN:
        text = CLI_CANNOT_OPEN;
        break;
    case RUN_CANNOT_LOAD:
        text = scan_error == LOAD_CANNOT_OPEN ? CLI_CANNOT_OPEN : CLI_CANNOT_READ;
        break;
    case RUN_BROKEN_XREF:
        if (scan_error == ENCRYPTED_DOCUMENT)
            text = CLI_ENCRYPTED;
        else if (scan_error >= XREF_NO_START_OFFSET && scan_error <= XREF_NO_EOF_MARKER)
            text = CLI_NOT_PDF;
        break;
    case RUN_BROKEN_PAGE_TREE:
        text = scan_error == PAGE_TREE_NO_PAGES ? CLI_NO_PAGES
               : outline_names    ? CLI_BROKEN_OUTLINES
                                  : CLI_BROKEN_PAGE_TREE;
        break;
    case RUN_PAGE_OUT_OF_RANGE:
        text = CLI_PAGE_OUT_OF_RANGE;
        number = extraction_run.page_count;
        break;
    case RUN_INFO_NOT_LISTED:
    case RUN_INFO_NOT_OPENED:
        text = CLI_BROKEN_INFO;
        break;
    case RUN_PRODUCER_REFUSED:
        text = CLI_REFUSED_PRODUCER;
        break;
    default:
        text = CLI_OUT_OF_MEMORY;
        break;
    }
    print_reason(err, text, language, path, number);
}

// Prints one catalogue message on its own lines.
static void print_message(std::FILE* out, TextId id, int language)
{
    std::fputs(catalog_text(id, language), out);
    std::fputc('\n', out);
}

int run_cli(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    platform_prepare_utf8_console();
    CliOptions options = {};
    options.language = platform_default_language_is_japanese() ? LANGUAGE_JAPANESE
                                                               : LANGUAGE_ENGLISH;
    if (!parse_options(argc, argv, options, err))
        return EXIT_USAGE;
    if (options.help) {
        print_usage(out);
        return EXIT_COMPLETE;
    }
    if (options.version) {
        std::fprintf(out, "%s %s\n", catalog_text(TEXT_APP_NAME, options.language),
                     catalog_text(TEXT_VERSION, options.language));
        return EXIT_COMPLETE;
    }
    if (options.input_path == nullptr) {
        usage_error(err, "no PDF file given", nullptr, options.language);
        return EXIT_USAGE;
    }
    const char* path = options.input_path;
    int language = options.language;

    // Reasons the driver cannot tell apart, looked at before the run.
    if (platform_is_directory(path)) {
        print_reason(err, CLI_IS_DIRECTORY, language, path);
        return EXIT_FAILURE_RUN;
    }
    if (!platform_can_open_read(path)) {
        std::FILE* probe = std::fopen(path, "rb");
        bool exists = probe != nullptr;
        if (probe != nullptr)
            std::fclose(probe);
        print_reason(err, exists ? CLI_CANNOT_OPEN : CLI_NO_SUCH_FILE, language, path);
        return EXIT_FAILURE_RUN;
    }

    if (options.dump)
        return dump_document(path, out) == 0 ? EXIT_COMPLETE : EXIT_FAILURE_RUN;

    // The output base: the PDF's own path, or DIR plus the PDF's file name.
    char output_base[NAME_BUFFER_SIZE * 4];
    if (options.output_dir != nullptr) {
        if (make_directories(options.output_dir) != 0) {
            print_reason(err, CLI_CANNOT_MAKE_DIR, language, options.output_dir);
            return EXIT_FAILURE_RUN;
        }
        std::size_t dir_length = std::strlen(options.output_dir);
        bool has_separator =
            dir_length > 0 && platform_is_path_separator(options.output_dir[dir_length - 1]);
        std::snprintf(output_base, sizeof output_base, "%s%s%s", options.output_dir,
                      has_separator ? "" : (platform_path_separator() == '/' ? "/" : "\\"),
                      file_name_part(path));
    } else {
        std::snprintf(output_base, sizeof output_base, "%s", path);
    }

    PageReport report = {};
    report.out = out;
    report.err = err;
    report.language = language;
    report.verbose = options.verbose && !options.quiet;
    // With -v every page has its own line already.
    report.progress = !options.quiet && !options.verbose && platform_stderr_is_terminal();
    // The range is not known before the page tree is read; the observer
    // learns the count from the first call. Progress is shown only for runs
    // of several pages, so it is switched on after the first page when the
    // range turns out large enough.
    extraction_run.outline_naming = options.outline_names;
    report.pages_in_range = 0;
    report.first_page = options.first_page;
    report.last_page = options.last_page;

    struct RangeProbe {
        static void observe(void* context, int page_index, int page_count, PageOutcome outcome,
                            const char* output_name, const char* title, int code)
        {
            PageReport& r = *static_cast<PageReport*>(context);
            if (r.pages_in_range == 0) {
                int first_page = r.first_page == 0 ? 1 : r.first_page;
                int last_page = r.last_page == 0 ? page_count : r.last_page;
                r.pages_in_range = first_page <= last_page ? last_page - first_page + 1
                                                           : first_page - last_page + 1;
                if (r.pages_in_range < PROGRESS_MIN_PAGES)
                    r.progress = false;
            }
            observe_page(context, page_index, page_count, outcome, output_name, title, code);
        }
    };
    int result = extract_pages(path, options.first_page, options.last_page, output_base,
                               RangeProbe::observe, &report);
    if (report.progress && report.pages_done > 0)
        std::fputc('\n', err);

    if (result != 0 && result != RUN_PAGES_FAILED) {
        print_run_failure(err, result, path, language, options.outline_names);
        if (!options.quiet)
            print_message(out, TEXT_MSG_FAILURE, language);
        return EXIT_FAILURE_RUN;
    }
    if (result == 0) {
        if (!options.quiet)
            print_message(out, TEXT_MSG_COMPLETE, language);
        return EXIT_COMPLETE;
    }
    if (extraction_run.any_page_written) {
        if (!options.quiet)
            print_message(out, TEXT_MSG_COMPLETE_PARTLY, language);
        return EXIT_PARTLY;
    }
    if (!options.quiet)
        print_message(out, TEXT_MSG_FAILURE, language);
    return EXIT_FAILURE_RUN;
}
