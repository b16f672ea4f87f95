// The catalogue of the texts both front ends show, in Japanese and English.
//
// text_catalog.cpp is kept in UTF-8 and compiled once per character set
// (texts/CMakeLists.txt): as UTF-8 for the command line, and with the
// execution character set CP932 for the Windows program, whose ANSI calls
// show Shift-JIS. The version text comes from the project version in
// CMakeLists.txt (vexlor_version.h, generated).
#ifndef VEXLOR_TEXTS_TEXT_CATALOG_H
#define VEXLOR_TEXTS_TEXT_CATALOG_H

const int LANGUAGE_ENGLISH = 0;
const int LANGUAGE_JAPANESE = 1;

enum TextId {
    // The same in both languages.
    TEXT_APP_NAME,
    TEXT_VERSION,
    TEXT_HELP_FILE_ENGLISH,
    TEXT_HELP_FILE,
    TEXT_DIALOG_FILTER,            // description and pattern, each NUL-ended
    TEXT_DIALOG_DEFAULT_EXTENSION,
    TEXT_RANGE_DASH,
    // By language.
    TEXT_FONT_FACE,
    TEXT_LABEL_FILE,
    TEXT_BUTTON_BROWSE,
    TEXT_LABEL_PAGE,
    TEXT_CHECK_OUTLINE,
    TEXT_DRAG_HINT,
    TEXT_BUTTON_EXTRACT,
    TEXT_BUTTON_END,
    TEXT_DIALOG_TITLE,             // null in English: the dialog keeps its own
    TEXT_MSG_ONLY_ONE_FILE,
    TEXT_MSG_NOT_PDF,              // %s: the dropped file's full name
    TEXT_MSG_PAGE_INPUT_ERROR,
    TEXT_MSG_COMPLETE,
    TEXT_MSG_COMPLETE_PARTLY,
    TEXT_MSG_FAILURE,
    TEXT_MSG_HELP_FAILED,
    TEXT_MSG_ABOUT,                // %s: TEXT_APP_NAME, %s: TEXT_VERSION
    TEXT_MSG_ASK_GENERAL,          // the failure box's last line when the general
                                   // reader may read the file (Yes and No)
    TEXT_COUNT
};

// The text `id` in `language` (LANGUAGE_ENGLISH or LANGUAGE_JAPANESE; any
// other value is taken as English). May be null where a language has no
// form (TEXT_DIALOG_TITLE in English).
const char* catalog_text(TextId id, int language);

#endif
