// Cross-reference and trailer reader.
//
// read_xref turns the classic cross-reference sections of a loaded document,
// newest first and then back along "/Prev", into the XrefText: one line per
// object number in ascending order, each "number offset generation type\n"
// in plain decimal, the entry of the newest section winning. The trailers
// give the catalog and information objects; an "/Encrypt" entry in any of
// them refuses the document.
#ifndef VEXLOR_PDF_XREF_READER_H
#define VEXLOR_PDF_XREF_READER_H

#include "pdf/scanner.h"

struct ObjectLineIndex;

// The codes of read_xref (STAGE_XREF) outside the subsections. The first
// three (xref_code_not_pdf): a file that does not end as a PDF file does.
const int XREF_NO_EOF_MARKER = -15;         // no "%%EOF" found
const int XREF_NO_STARTXREF = -16;          // no "startxref" before it
const int XREF_NO_START_OFFSET = -17;       // no valid number after "startxref"
const int XREF_NO_SECTION = -18;            // a section offset outside the document, or no
                                            // "xref" at it (after white space and comments)
const int XREF_BAD_FIRST_HEADER = -19;      // the first subsection header of a section is not
                                            // two valid numbers (or its objects would run
                                            // past 2147483647)
const int XREF_NO_WORK_BLOCK = -20;         // the work block cannot be obtained
const int XREF_NOTHING_AFTER = -80;         // only white space up to the end after the last
                                            // subsection
const int XREF_NO_TRAILER = -81;            // the keyword "trailer" is not there
const int XREF_BAD_AFTER_TRAILER = -82;     // the byte after "trailer" is not white space,
                                            // '<' or '%'
const int XREF_CUT_AFTER_TRAILER = -83;     // only white space and comments up to the end
                                            // after "trailer"
const int XREF_NO_TRAILER_DICTIONARY = -84; // no "<<" after "trailer"
// A section offset that points at a cross-reference stream (an object "N G
// obj" whose dictionary says /Type /XRef) instead of "xref": data of a
// newer layout that this reader does not read.
const int XREF_IS_STREAM = -85;
// Cross-reference data split into so many subsections that merging them
// would copy more than 256 MiB of text.
const int XREF_TOO_FRAGMENTED = -86;
const int XREF_TRAILER_UNENDED = -87;       // the trailer dictionary has no closing ">>"
// A "/Prev" chain that comes back to a section already read, or holds more
// than 256 sections.
const int XREF_PREV_LOOP = -88;
const int XREF_BAD_PREV = -89;              // "/Prev" is not followed by a valid number
                                            // inside the dictionary
const int XREF_NO_FINAL_BLOCK = -91;        // the final block cannot be obtained
const int ENCRYPTED_DOCUMENT = -1000;       // a trailer of the chain has "/Encrypt"

// True for the three codes of a file that does not end as a PDF file.
inline bool xref_code_not_pdf(int code)
{
    return code == XREF_NO_EOF_MARKER || code == XREF_NO_STARTXREF ||
           code == XREF_NO_START_OFFSET;
}

// The codes of read_xref inside the subsections, by where the subsection
// stands (XREF_FIRST_GROW and XREF_FIRST_ENTRY, XREF_NEWEST_LATER,
// XREF_OLDER below) and by what fails there (the fields of these records).
//
// The codes of one entry read, by what is wrong with it.
struct XrefEntryCodes {
    int offset;       // the offset is not a valid number
    int generation;   // the generation is not a valid number
    int end;          // the document ends before the type byte
    int type;         // the type byte is neither 'n' nor 'f'
};

// The codes of merging one subsection into the text read so far.
struct XrefMergeCodes {
    int count;        // a later header has a first number but no valid count (or its
                      // objects would run past 2147483647)
    int block;        // the merge block cannot be obtained
    int grow_before;  // growth fails before copying a line sorting before the next entry
    int grow_equal;   // growth fails before copying a line whose object equals the
                      // next entry's
    XrefEntryCodes shadowed;   // an entry whose object has a line already (read, dropped)
    int grow_write;   // growth fails before writing an entry's line between lines
    XrefEntryCodes written;    // an entry written between lines
    int grow_tail;    // growth fails while copying the lines left after the last entry
    int grow_append;  // growth fails before appending an entry after the last line
    XrefEntryCodes appended;   // an entry appended after the last line
};

// The first subsection of the newest section, written as it stands (its
// work block: XREF_NO_WORK_BLOCK).
const int XREF_FIRST_GROW = -21;   // growth fails before writing an entry's line
const XrefEntryCodes XREF_FIRST_ENTRY = {-22, -24, -26, -27};   // an entry written

// The later subsections of the newest section, each merged.
const XrefMergeCodes XREF_NEWEST_LATER = {-29, -30, -31, -32, {-33, -34, -35, -36}, -37,
                                          {-38, -40, -42, -43}, -45, -46, {-47, -49, -51, -52}};

// Every subsection of an older section, each merged.
const XrefMergeCodes XREF_OLDER = {-90, -55, -57, -58, {-59, -60, -61, -62}, -63,
                                   {-64, -66, -68, -69}, -71, -72, {-73, -75, -77, -78}};

// The references the trailers give: the catalog's ("/Root") and the
// information dictionary's ("/Info").
struct TrailerReferences {
    int root_object = -1;
    int root_generation = 0;
    int info_object = 0;
    int info_generation = 0;
};

// Reads every cross-reference section of [document_begin, document_end).
// `references.root_object` is set to -1 on entry and filled from the newest
// trailer with a readable "/Root"; the info values are filled from the
// newest trailer with "/Info" while `info_object` is 0 or less (the caller
// clears them before the call).
// Result: 0 with [xref_begin, xref_end) a new exact-size heap block owned by
// the caller (possibly empty); or, with nothing delivered and the work
// blocks freed, one of the codes above: those outside the subsections
// (XREF_NO_EOF_MARKER ... ENCRYPTED_DOCUMENT), or a subsection code of
// XREF_FIRST_GROW, XREF_FIRST_ENTRY, XREF_NEWEST_LATER or XREF_OLDER.
// The references may hold what trailers read before a failure gave.
int read_xref(const Byte* document_begin, const Byte* document_end, Byte*& xref_begin,
              Byte*& xref_end, TrailerReferences& references);

// Codes of lookup_object_offset beside find_object_line's
// (OBJECT_LINE_NOT_FOUND, OBJECT_LINE_UNENDED).
const int XREF_LINE_NO_OFFSET = -93;       // the line has no valid offset
const int XREF_LINE_NO_GENERATION = -94;   // the line has no valid generation

// Codes of open_object.
const int OBJECT_OUTSIDE_DOCUMENT = -96;    // the offset is beyond the document (or negative)
const int OBJECT_NUMBER_DIFFERS = -97;      // the number at the offset is not the object's
const int OBJECT_NO_GENERATION = -98;       // no valid generation follows
const int OBJECT_CUT_BEFORE_KEYWORD = -99;  // the document ends before "obj"
const int OBJECT_NO_KEYWORD = -100;         // "obj" is not there
const int OBJECT_CUT_AFTER_KEYWORD = -101;  // the document ends after "obj"

// Offset field of the line for `object_number` in the XrefText (free entries
// included), found with find_object_line (through `index` when it indexes
// exactly that text; null: the scan); the type is not looked at.
// Result: the offset (0 or more), or OBJECT_LINE_NOT_FOUND,
// XREF_LINE_NO_OFFSET, XREF_LINE_NO_GENERATION or OBJECT_LINE_UNENDED.
int lookup_object_offset(const Byte* xref_begin, const Byte* xref_end, int object_number,
                         const ObjectLineIndex* index = nullptr);

// Checks the object header "object_number generation obj" at `offset` (white
// space, and comments before the number, allowed; no comment before "obj")
// and steps over white space and comments after it.
// Result: the first byte of the object's body with `code` 0, or null with
// `code` a code of open_object (OBJECT_OUTSIDE_DOCUMENT ...
// OBJECT_CUT_AFTER_KEYWORD).
const Byte* open_object(const Byte* document_begin, const Byte* document_end, int offset,
                        int object_number, int& code);

// open_object for a caller that needs no code: the same answer.
const Byte* open_object(const Byte* document_begin, const Byte* document_end, int offset,
                        int object_number);

#endif
