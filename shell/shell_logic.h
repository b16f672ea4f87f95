// The decisions of the Windows program that need no window: the language
// switch at the start of the command line, the check of the page fields,
// the check of a dropped file's name, the message that reports a run, the
// help documents to try and their paths, the start-up directory rule and
// the filling-in of a message text.
//
// Plain C++ with no system header, so the same code is built into the
// Windows program and tested natively. Texts are byte strings in the
// system's narrow code page (Shift-JIS on a Japanese system); every rule
// here looks only at ASCII bytes, which never occur as the second byte of a
// Shift-JIS character in the places looked at (see is_pdf_drop_name).
#ifndef VEXLOR_SHELL_SHELL_LOGIC_H
#define VEXLOR_SHELL_SHELL_LOGIC_H

#include "texts/text_catalog.h"

#include <cstddef>

// The user's default language identifier that makes the interface
// Japanese: Japanese as used in Japan.
const unsigned JAPANESE_LANGUAGE_ID = 0x0411;

// Longest field text, path or name the shell holds, and its buffer size.
const int SHELL_TEXT_MAX = 259;
const int SHELL_TEXT_SIZE = 260;

// Longest start-up directory that is kept (held in SHELL_TEXT_SIZE bytes).
const int STARTUP_DIRECTORY_MAX = 258;

// At most this many help documents are tried, in order.
const int HELP_ATTEMPT_MAX = 2;

// The language the user's default language identifier stands for.
// Result: LANGUAGE_JAPANESE for exactly 0x0411, LANGUAGE_ENGLISH for any
// other identifier.
int language_from_language_id(unsigned language_id);

// The language after the switch at the very start of `command_line` (the
// text after the program's name, may be null). "/" followed by "us" in any
// letter case gives English, "/" followed by "jp" in any letter case gives
// Japanese; only those three bytes are looked at, so "/usa" is "/us" and a
// switch later on the line counts for nothing.
// Result: LANGUAGE_ENGLISH or LANGUAGE_JAPANESE from the switch, or
// `default_language` unchanged when the line does not start with one.
int language_from_command_line(const char* command_line, int default_language);

// The language the window takes on a system whose ANSI code page is
// `code_page`: Japanese only where the code page can show its texts (932);
// everywhere else English, "/jp" or a Japanese user language included.
// Result: LANGUAGE_ENGLISH or LANGUAGE_JAPANESE.
int language_for_code_page(int language, unsigned code_page);

// Checks one page field and converts it.
//   text  the field's text, NUL-terminated (read)
//   page  receives the page number; 0 for an empty field, which stands for
//         the first or the last page; a number too large for an int becomes
//         INT_MAX, which lies beyond every document's page count (written;
//         left alone on failure)
// Result:
//    0  every byte is an ASCII digit 0 to 9, or the field is empty
//   -1  a byte other than 0 to 9 (a space, a sign, a full-width digit), or
//       the field is exactly "0"
int read_page_field(const char* text, int* page);

// True when a dropped file's name is taken as a PDF file name: more than
// four bytes, the fourth byte from the end '.', and the last three 'P', 'D'
// and 'F' in either letter case. A Shift-JIS second byte is never below
// 0x40, so none of them can be taken for that '.', and the three letters
// after an ASCII '.' are single-byte characters.
bool is_pdf_drop_name(const char* name);

// The message that reports an extraction run.
//   result            what extract_pages answered
//   any_page_written  whether the run wrote at least one file
// Result: TEXT_MSG_COMPLETE for 0; otherwise TEXT_MSG_COMPLETE_PARTLY when
// a file was written and TEXT_MSG_FAILURE when none was.
TextId extraction_message(int result, bool any_page_written);

// Whether the failure box of a run asks to read the file again through the
// general reader.
//   result            what extract_pages answered
//   any_page_written  whether the run wrote at least one file
//   layout_refused    the run's report: the Tarnel reader refused the file's
//                     layout before its pages (not a file that is no PDF,
//                     cannot be read, or a range beyond the pages)
//   tarnel_only       the run read with the Tarnel reader alone; a run that
//                     already had the general reader is never asked again
//   general_ready     the program has the general reader and can use it
// Result: true only when all of that holds for a run that failed (a
// failure message, not a partly completed run).
bool asks_general_reader(int result, bool any_page_written, bool layout_refused, bool tarnel_only,
                         bool general_ready);

// The main window's caption while a run lasts: `app_name`, " - ", the
// pages done, " / " and the pages of the range, as in "Vexlor - 37 / 120".
//   out       receives the caption and its NUL (written)
//   capacity  size of `out` in bytes, 1 or more
// Result: the caption's length, or -1 when it does not fit (`out` then
// holds as much as fits, NUL-terminated).
int progress_caption(char* out, std::size_t capacity, const char* app_name, int done, int total);

// The help documents to try, in order, for `language`.
//   names  receives HELP_ATTEMPT_MAX identifiers at most (written)
// Result: the number of documents: 2 in English (TEXT_HELP_FILE_ENGLISH,
// then TEXT_HELP_FILE), 1 in Japanese (TEXT_HELP_FILE).
int help_attempts(int language, TextId names[HELP_ATTEMPT_MAX]);

// Joins the start-up directory and a help document's name ("\Vexlor.htm")
// into `path` (SHELL_TEXT_SIZE bytes). An empty directory leaves the name
// alone, so the document is looked for in the root of the current drive.
// Result:
//    0  `path` holds the joined path
//   -1  it would have more than SHELL_TEXT_MAX bytes; `path` is empty and
//       that document counts as one that cannot be opened
int make_help_path(const char* startup_directory, const char* file_name, char* path);

// Keeps the current directory as the start-up directory.
//   current            the current directory, or null when it could not be
//                      asked for (read)
//   startup_directory  receives it when it has at most
//                      STARTUP_DIRECTORY_MAX bytes, and the empty text
//                      otherwise (SHELL_TEXT_SIZE bytes, written)
// Result: the length kept (0 or more).
int take_startup_directory(const char* current, char* startup_directory);

// Fills in a message text: `format` with each "%s" replaced by the next of
// `first` and `second` (null stands for the empty text); "%%" gives "%".
// Any other '%' is copied as it is. The values are copied, never read as
// formats.
//   out       receives the text and its NUL (written)
//   capacity  size of `out` in bytes, 1 or more
// Result: the length of the text (0 or more), or -1 when it does not fit;
// `out` then holds as much as fits, NUL-terminated.
int format_message(char* out, std::size_t capacity, const char* format, const char* first,
                   const char* second);

#endif
