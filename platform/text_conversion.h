// Narrow text: the byte form in which the core carries file names and the
// texts printed with them.
//
// On Linux that is UTF-8, as the system's names are. On Windows it is UTF-8
// as well, and the platform layer converts every name to UTF-16 for the
// system's wide calls (and back), so that a name of any script can be
// opened, listed and made whatever the system's ANSI code page; the
// command line takes its arguments as UTF-16 and the desktop program its
// paths from wide controls and calls. What earlier versions decided by the
// ANSI code page is still decided by it on Windows: which characters a
// bookmark title may hold, how PDF's byte strings are read, the length of
// a name (narrow_measure), and the encoding of text written into a file or
// pipe (narrow_to_system). These routines hold everything about narrow
// names that differs between the two systems: the conversion of UTF-16
// text into narrow text, where a path's folder part ends, how long a name
// is and where a too long one may be cut, which titles cannot stand as one
// plain file name, and when two names name the same file.
// text_conversion_windows.cpp implements them with Win32 calls,
// text_conversion_posix.cpp with utf8proc for Unicode composition.
#ifndef VEXLOR_PLATFORM_TEXT_CONVERSION_H
#define VEXLOR_PLATFORM_TEXT_CONVERSION_H

#include <cstdint>

// Converts UTF-16 text into zero-terminated narrow text.
//   units     the code units, in the machine's own byte order; the text ends
//             at the first zero unit or after `count` units, whichever comes
//             first (read)
//   count     number of units at `units` (0 or more)
//   out       receives the text and its terminating NUL (written)
//   capacity  size of `out` in bytes, terminator included
// A base character followed by combining marks becomes the precomposed
// character where one exists. Windows: UTF-8 of the text brought through
// the ANSI code page, whose default character ('?', which no name takes)
// stands for what the code page cannot represent. Linux: UTF-8 in
// normalisation form C; a surrogate without its partner becomes U+FFFD.
// Result: the length of the text in bytes without the terminator (0 or
// more), or
//   -1  the text and its terminator do not fit in `capacity`, or the
//       conversion failed (on Linux also: a work block cannot be obtained,
//       or the text holds more than 30 combining marks in a row, whose
//       ordering would take unreasonably long); the content of `out` is
//       undefined
int narrow_from_utf16(const uint16_t* units, int count, char* out, int capacity);

// Length in bytes of the folder part of the zero-terminated `path`: up to and
// including its last folder separator, 0 when it has none. Windows: '\\' or
// '/'; Linux: '/' only. Every byte is examined (no UTF-8 sequence holds a
// separator).
int narrow_directory_length(const char* path);

// The length of the `length` bytes at `text` as the limits of names count
// it (PLATFORM_MAX_PATH_LENGTH, PLATFORM_MAX_ENTRY_LENGTH). Linux: the
// bytes. Windows: the larger of the text's bytes in the ANSI code page
// (the measure of the names earlier versions made in it, and the larger
// one for every name the code page holds) and its UTF-16 units (what the
// system's own limit counts), so a name within the limit is one that
// both measures take.
int narrow_measure(const char* text, int length);

// Where `text` (`length` bytes) may be cut so that what remains measures at
// most `limit` (narrow_measure). Windows: after the last whole character
// that fits. Linux: at `limit` bytes, or up to three bytes earlier so that
// no UTF-8 character is split. Result: the number of bytes to keep
// (`length` when it measures no more than `limit`; 0 when `limit` is 0 or
// less).
int narrow_cut_length(const char* text, int length, int limit);

// True when `text` (`length` bytes), given as one file name inside a folder,
// would name something other than a plain file in that folder: on Windows a
// '\\', '/' or ':', or
// a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9 in any
// letter case, alone or before a '.' or a space); on Linux a '/'.
bool narrow_name_leaves_folder(const char* text, int length);

// True when the `length` bytes at `text` are nothing but white space (the
// space, the no-break space and the ideographic space), or `length` is 0.
bool narrow_is_blank(const char* text, int length);

// True when the `length` bytes at `text` hold a character this system never
// takes in a file name, so that a name made of them need not be tried.
// Windows: any of * ? " < > | (also what a title's conversion through the
// code page gave for a character the page lacks); Linux: none (every byte but
// '/' and NUL may stand in a name).
bool narrow_name_has_refused_character(const char* text, int length);

// Brings text decoded from a PDF string without a byte-order mark into the
// narrow form of file names. Both systems keep valid UTF-8 as it is (what
// a UTF-16 string was decoded into). Windows: other text is taken in the
// ANSI code page and written as UTF-8. Linux: other text is
// PDF's single-byte text encoding and becomes UTF-8, a byte the encoding
// leaves undefined becoming U+FFFD.
//   text      `length` bytes (read)
//   out       receives the text and a NUL (written); may be null when
//             `capacity` is 0, to learn the length
// Result: the length of the result in bytes without the NUL; when it and
// its NUL do not fit in `capacity`, nothing is written (the length is still
// the answer).
int narrow_from_document_text(const char* text, int length, char* out, int capacity);

// Writes the zero-terminated UTF-8 `text` (the program's own texts) in the
// narrow form that file names take, so that a line made of both is in one
// encoding. Unchanged on both systems, whose narrow form is UTF-8. `out` may be null when
// `capacity` is 0, to learn the length.
// Result: the length of the result (without a NUL), or -1 when the
// conversion failed; when it and a NUL do not fit in `capacity`, nothing
// is written.
int narrow_from_utf8(const char* text, char* out, int capacity);

// Writes the zero-terminated narrow `text` as UTF-8 for other programs to
// read (JSON): Windows keeps it as it is (its narrow text is always valid
// UTF-8); Linux keeps valid
// UTF-8 and writes each byte that is not part of it as the four characters
// "\xNN" (so that the result is always valid UTF-8 and the byte can still
// be told). `out` may be null when `capacity` is 0, to learn the length.
// Result: the length of the UTF-8 text (without a NUL); when it and a NUL
// do not fit in `capacity`, nothing is written.
int narrow_as_utf8(const char* text, char* out, int capacity);

// Writes the `length` bytes of narrow `text` in the byte encoding the
// system's programs read from a file or pipe: Windows the ANSI code page,
// whose default character stands for what it cannot represent (a console
// gets wide characters instead, see platform_write_console); Linux
// unchanged. Result and `out` as narrow_from_utf8's (-1 when the
// conversion failed).
int narrow_to_system(const char* text, int length, char* out, int capacity);

// A hash of the zero-terminated `name` such that two names that
// narrow_same_name takes as the same file have the same hash (on Windows
// letters count only as letters, whatever their case). Result: true with
// `hash` set, or false when the name has none (it cannot be converted).
bool narrow_name_hash(const char* name, uint32_t& hash);

// True when the zero-terminated names `a` and `b` name the same file as this
// system's file systems compare names: Windows without regard to letter case
// (ordinal comparison of the UTF-16 forms, as NTFS does; true as well when a
// name cannot be converted, so a caller avoiding equal names stays safe);
// Linux byte for byte.
bool narrow_same_name(const char* a, const char* b);

// Writes the zero-terminated `name` with its letter case folded, as a
// folder that ignores letter case compares names, so that two names such a
// folder takes as one give the same bytes. Linux: valid UTF-8 is case
// folded by Unicode's full folding and brought to normalisation form C;
// other text has its ASCII letters folded, every other byte kept. Windows:
// the bytes unchanged, since narrow_same_name already compares without
// regard to letter case there.
//   out       receives the result and its NUL (written)
//   capacity  size of `out` in bytes, NUL included
// Result: the length of the result in bytes without the NUL, or -1 when it
// and its NUL do not fit (or a work block cannot be obtained); the content
// of `out` is undefined then.
int narrow_fold_case(const char* name, char* out, int capacity);

#endif
