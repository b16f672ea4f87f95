// Narrow text: the byte character set this system uses for file names.
//
// On Windows that is the ANSI code page of the system (Shift-JIS on a
// Japanese system, a single-byte code page elsewhere); on Linux it is UTF-8.
// These routines hold everything about narrow names that differs between
// the two: the conversion of UTF-16 text into narrow text, where a path's
// folder part ends, where a too long name may be cut, which titles cannot
// stand as one plain file name, and when two names name the same file.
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
// character where one exists. Windows: the ANSI code page, whose default
// character stands for what it cannot represent. Linux: UTF-8 in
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
// '/'; a lead byte of the ANSI code page (IsDBCSLeadByteEx) starts a
// double-byte character whose second byte is passed over unexamined, every
// other byte (a single-byte code page's letters, the half-width katakana of
// code page 932) stands for itself. Linux: '/' only, every byte examined (no
// UTF-8 sequence holds a '/').
int narrow_directory_length(const char* path);

// Where `text` (`length` bytes) may be cut so that at most `limit` bytes
// remain. Windows: at `limit` exactly, even between the two bytes of a
// double-byte character. Linux: at `limit`, or up to three bytes earlier so
// that no UTF-8 character is split. Result: the number of bytes to keep
// (`length` when it is not above `limit`; 0 when `limit` is 0 or less).
int narrow_cut_length(const char* text, int length, int limit);

// True when `text` (`length` bytes), given as one file name inside a folder,
// would name something other than a plain file in that folder: on Windows a
// '\\', '/' or ':' (trail bytes of double-byte characters do not count), or
// a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9 in any
// letter case, alone or before a '.' or a space); on Linux a '/'.
bool narrow_name_leaves_folder(const char* text, int length);

// True when the `length` bytes at `text` are nothing but white space (the
// space, the no-break space and the ideographic space), or `length` is 0.
bool narrow_is_blank(const char* text, int length);

// True when the `length` bytes at `text` hold a character this system never
// takes in a file name, so that a name made of them need not be tried.
// Windows: any of * ? " < > | (also what a title's conversion into the code
// page gave for a character the page lacks); Linux: none (every byte but
// '/' and NUL may stand in a name).
bool narrow_name_has_refused_character(const char* text, int length);

// Brings text decoded from a PDF string without a byte-order mark into the
// narrow form of file names. Windows: the bytes unchanged (they are taken in
// the ANSI code page). Linux: valid UTF-8 is kept as it is; other text is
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
// encoding. Windows: the ANSI code page, whose default character stands for
// what it cannot represent; Linux: unchanged. `out` may be null when
// `capacity` is 0, to learn the length.
// Result: the length of the result (without a NUL), or -1 when the
// conversion failed; when it and a NUL do not fit in `capacity`, nothing
// is written.
int narrow_from_utf8(const char* text, char* out, int capacity);

// Writes the zero-terminated narrow `text` as UTF-8 for other programs to
// read (JSON): Windows converts from the ANSI code page; Linux keeps valid
// UTF-8 and writes each byte that is not part of it as the four characters
// "\xNN" (so that the result is always valid UTF-8 and the byte can still
// be told). `out` may be null when `capacity` is 0, to learn the length.
// Result: the length of the UTF-8 text (without a NUL); when it and a NUL
// do not fit in `capacity`, nothing is written.
int narrow_as_utf8(const char* text, char* out, int capacity);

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
