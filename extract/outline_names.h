// Output names taken from outline (bookmark) titles, and the record of the
// outline names written in the current run.
#ifndef VEXLOR_EXTRACT_OUTLINE_NAMES_H
#define VEXLOR_EXTRACT_OUTLINE_NAMES_H

// Makes the output name of the page `page_index` (0-based) from the title of
// the first outline entry that targets it: the folder part of `base`, the
// title (cut so that the whole name has at most 259 bytes) and `extension`
// (".jpg" or ".bmp"). Reads outline_naming, outlines, outline_count, the
// range fields and written_names of extraction_run. An existing file of
// that name proves the name usable and is left untouched (the page's file
// later replaces it only once it is whole); a new name is tried by creating
// the file exclusively and removing it again.
//   base       the driver's base name, zero-terminated (read)
//   extension  zero-terminated (read)
//   name       receives the name, zero-terminated (NAME_BUFFER_SIZE bytes;
//              written; empty when the result is 0)
// Result: the name's length in bytes (1 to 259), or 0 for no name, so that
// the page gets its numbered name. No name when: outline naming is off, or
// there is no outline table, or `page_index` is negative; no entry targets
// the page; its title is missing, cannot be decoded or decodes to nothing;
// the title holds a NUL, a control character (below 0x20, or 0x7F) or a
// folder separator (on Windows also a ':' or a device name), or is made of
// white space only; the folder part leaves no room for a title; the name's
// stem is the numbered name of a page of the run's range (any extension), so
// that no numbered file of the run can meet a bookmark-named one; the name
// was already written in this run (see remember_outline_name) or the record
// of written names is incomplete; a work buffer cannot be obtained; a
// folder of that name exists; the file cannot be created. On Linux a title
// that is not valid UTF-8 is taken as PDF's single-byte text encoding and
// converted to UTF-8, and the name's last part is cut to 255 bytes.
int outline_output_name(const char* base, int page_index, const char* extension, char* name);


// Adds `name` (zero-terminated) to the record of names written in this run;
// outline_output_name never again answers a name that is the same file (on
// Windows without regard to letter case). Call it after a page's file has
// been written under a name that outline_output_name gave.
// Result: 0, or -1 when the record cannot grow; outline_output_name then
// answers 0 until release_outline_names, since it can no longer tell.
int remember_outline_name(const char* name);

// Frees the record of written names (extraction_run.written_names) and
// empties it. release_run calls it; the driver also calls it before the
// page loop.
void release_outline_names();

#endif
