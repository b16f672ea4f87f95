// Texts of the command line, English and Japanese, in UTF-8, and the short
// reason of a failed page.
#ifndef VEXLOR_CLI_MESSAGES_H
#define VEXLOR_CLI_MESSAGES_H

#include "extract/run.h"

enum CliText {
    CLI_USAGE_HINT,
    CLI_NO_SUCH_FILE,
    CLI_IS_DIRECTORY,
    CLI_NOT_REGULAR,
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
    CLI_OUTLINES_ONLY,
    CLI_PAGE_OUT_OF_RANGE,
    CLI_CANNOT_MAKE_DIR,
    CLI_NOT_A_FOLDER,
    CLI_PAGE_WRITTEN,
    CLI_PAGE_TITLE,
    CLI_PAGE_FAILED,
    CLI_FIRST_FAILURE,
    CLI_REASON_LAYOUT,
    CLI_REASON_CORRUPT,
    CLI_REASON_NO_MEMORY,
    CLI_REASON_NEGATIVE_LENGTH,
    CLI_REASON_EMPTY_STREAM,
    CLI_REASON_LENGTH_NOT_AT_END,
    CLI_REASON_FAR_TOO_SHORT,
    CLI_REASON_TOO_LARGE,
    CLI_REASON_DEPTH,
    CLI_REASON_SIZE,
    CLI_REASON_CANNOT_CREATE,
    CLI_REASON_CANNOT_WRITE,
    CLI_REASON_NAME_TOO_LONG,
    CLI_PROGRESS,
    CLI_FILE_COMPLETE,
    CLI_FILE_PARTLY,
    CLI_FILE_FAILED,
    CLI_TOTAL,
    CLI_FOLDER_NEEDS_RECURSIVE,
    CLI_NO_PDF_BELOW,
    CLI_SAME_OUTPUT,
    CLI_CANNOT_LIST,
    CLI_SAME_OUTPUT_FILES,
    CLI_GIVEN_TWICE,
    CLI_SKIPPED_FOLDER_LINK,
    CLI_SKIPPED_OUTSIDE_LINK,
    CLI_PAGE_FAILED_LINE,
    CLI_MORE_PAGES_FAILED,
    CLI_REFUSED_PRODUCER_NAMED,
    CLI_XREF_STREAM,
    CLI_EMPTY_FILE,
    CLI_USAGE_PAGE_NUMBER,
    CLI_USAGE_FOLDER,
    CLI_USAGE_JOBS,
    CLI_USAGE_LANG,
    CLI_USAGE_PNG,
    CLI_USAGE_UNKNOWN,
    CLI_USAGE_NO_VALUE,
    CLI_USAGE_NO_FILE,
    CLI_PROGRESS_OF_FILE,
    CLI_REASON_CANNOT_WRITE_PLAIN,
    CLI_WRITE_ERROR,
    CLI_WRITE_NO_SPACE,
    CLI_WRITE_CLOSED,
    CLI_WRITE_TOO_LARGE,
    CLI_WRITE_QUOTA,
    CLI_WRITE_IO,
    CLI_REASON_NAME_TAKEN,
    CLI_USAGE_ANY_PDF,
    CLI_USAGE_PASSWORD,
    CLI_USAGE_PASSWORD_VALUE,
    CLI_ANY_PDF_HINT,
    CLI_GENERAL_PASSWORD_NEEDED,
    CLI_GENERAL_WRONG_PASSWORD,
    CLI_GENERAL_REFUSED,
    CLI_REASON_GENERAL_NO_IMAGE,
    CLI_REASON_GENERAL_CONTENT,
    CLI_REASON_GENERAL_UNSUPPORTED,
    CLI_REASON_GENERAL_DATA,
    CLI_REASON_GENERAL_FORMS_TOO_DEEP,
    CLI_GENERAL_MISSING,
    CLI_REASON_NAME_EXISTS,
    CLI_PAGE_EMPTY,
    CLI_PAGE_SAME,
    CLI_LIST_EMPTY,
    CLI_LIST_SAME,
    CLI_NO_PAGE_DRAWS_IMAGE,
    CLI_PRODUCER_REWRITTEN,
    CLI_PAGE_TREE_LAYOUT,
    CLI_PAGE_PARTLY,
    CLI_PAGE_PARTLY_LINE,
    CLI_REASON_GENERAL_CONTENT_BUDGET,
    CLI_USAGE_SEPARATE_MASKS,
    CLI_PAGE_MASK_FILE,
    CLI_TEXT_COUNT
};

// Codes of the files that the command line's own checks refuse before a
// run reads them, beside extract_pages' codes (-1 to -16) and the readers'
// codes that some reasons show. A JSON failure line carries one of them
// with its stage (see FileFailure).
const int FILE_NO_SUCH_FILE = -41;       // nothing of that name
const int FILE_IS_DIRECTORY = -42;       // a folder, given without -r
const int FILE_NOT_REGULAR = -43;        // a pipe, a device or a socket
const int FILE_IS_EMPTY = -44;           // a file of 0 bytes
const int FILE_NO_PDF_BELOW = -45;       // a folder argument without a PDF
const int FILE_CANNOT_LIST = -46;        // a folder that cannot be read
const int FILE_SAME_OUTPUT = -47;        // its images would take an earlier file's names
const int FILE_CANNOT_MAKE_FOLDER = -48; // the output folder cannot be made
const int FILE_NOT_A_FOLDER = -49;       // the -d argument names a file

// A failure of a whole file as a JSON line tells it: its code and the
// stage that failed ("input", "load", "xref", "producer", "page-tree",
// "outline", "range", "output").
struct FileFailure {
    int code;
    const char* stage;
};

// The code and stage of a refusal of the command line's own (the texts of
// collect_inputs and of the checks before a run).
FileFailure refusal_failure(CliText id);

// The text `id` in `language` (LANGUAGE_ENGLISH or LANGUAGE_JAPANESE).
const char* cli_text(CliText id, int language);

// The names listings and JSON lines give a page's image: its kind ("jpeg",
// "flate") and its colour ("gray", "rgb", "cmyk" for a copied CMYK JPEG),
// or null while the filter was not read.
const char* page_kind_name(const PageFacts& facts);

const char* page_color_name(const PageFacts& facts);

// The names listings and JSON lines give an image's mask ("smask",
// "stencil", "color-key"), what became of it ("alpha", "file",
// "not-applied", "not-written") and of its ICC profile ("carried",
// "too-large", "not-carried"); null for none (or not yet converted).
const char* page_mask_name(const PageFacts& facts);
const char* page_mask_use_name(const PageFacts& facts);
const char* page_profile_name(const PageFacts& facts);

// Why a write to standard output failed, from the system's error number
// `error`: the catalogue's text for the common ones, else the C library's.
const char* write_error_reason(int error, int language);

// The short reason of a failed page, from the stage that failed and its
// code; it may hold one %s for the output name.
const char* page_reason(PageOutcome outcome, int code, int language);

#endif
