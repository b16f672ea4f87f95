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
    CLI_TEXT_COUNT
};

// The text `id` in `language` (LANGUAGE_ENGLISH or LANGUAGE_JAPANESE).
const char* cli_text(CliText id, int language);

// The names listings and JSON lines give a page's image: its kind ("jpeg",
// "flate") and its colour ("gray", "rgb"), or null while the filter was
// not read.
const char* page_kind_name(const PageFacts& facts);
const char* page_color_name(const PageFacts& facts);

// The short reason of a failed page, from the stage that failed and its
// code; it may hold one %s for the output name.
const char* page_reason(PageOutcome outcome, int code, int language);

#endif
