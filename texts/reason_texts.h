// The words in which both programs give the reason a run of one file
// failed: the command line on its reason line, the window on the line its
// failure box shows below the failure message. One UTF-8 source, compiled
// with the catalogue for each character set (texts/CMakeLists.txt): UTF-8
// for the command line, CP932 for the window's ANSI calls in Japanese.
#ifndef VEXLOR_TEXTS_REASON_TEXTS_H
#define VEXLOR_TEXTS_REASON_TEXTS_H

// Each text takes printf's arguments: the file or folder name (%s) first,
// then the number the row notes (%d), or the producer's name (%s).
enum ReasonText {
    REASON_NO_SUCH_FILE,
    REASON_CANNOT_OPEN,
    REASON_CANNOT_READ,
    REASON_OUT_OF_MEMORY,
    REASON_ENCRYPTED,
    REASON_NOT_PDF,
    REASON_BROKEN_XREF,
    REASON_BROKEN_INFO,
    REASON_REFUSED_PRODUCER,
    REASON_NO_PAGES,
    REASON_BROKEN_PAGE_TREE,
    REASON_BROKEN_OUTLINES,
    REASON_OUTLINES_ONLY,
    REASON_PAGE_OUT_OF_RANGE,
    REASON_CANNOT_MAKE_DIR,
    REASON_REFUSED_PRODUCER_NAMED,
    REASON_XREF_STREAM,
    REASON_EMPTY_FILE,
    REASON_PRODUCER_REWRITTEN,
    REASON_PAGE_TREE_LAYOUT,
    REASON_PARTLY_FIRST_PAGE,
    REASON_GENERAL_PASSWORD_NEEDED,
    REASON_GENERAL_REFUSED,
    REASON_GENERAL_STOPPED,
    REASON_TEXT_COUNT
};

// The text `id` in `language` (LANGUAGE_ENGLISH or LANGUAGE_JAPANESE of
// texts/text_catalog.h); never null.
const char* reason_text(ReasonText id, int language);

// How the general reader's child stopped, in `language`: `how` is the
// reader's own words after "the general reader stopped: " ("stack
// overflow", "memory limit", "exit code 9", ...). Result: the words in
// that language, never null; for words the table does not hold (or in
// English), `how` itself. A number the words end in ("exit code 9",
// "exception 0xC0000094") is written after the translated part into
// `buffer` (`capacity` bytes), which the result then is.
const char* general_stop_words(const char* how, int language, char* buffer, int capacity);

#endif
