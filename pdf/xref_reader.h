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

// The codes of read_xref (STAGE_XREF), but for the subsection codes
// listed with it below. The first three: a file that does not end as a PDF
// file does (no "%%EOF", no "startxref" before it, or no offset after that).
const int XREF_NO_EOF_MARKER = -15;
const int XREF_NO_STARTXREF = -16;
const int XREF_NO_START_OFFSET = -17;
const int XREF_NO_SECTION = -18;            // a section offset outside the document, or
                                            // no "xref" at it
const int XREF_BAD_FIRST_HEADER = -19;      // the first subsection header is not two valid numbers
const int XREF_NO_WORK_BLOCK = -20;         // the work block cannot be obtained
const int XREF_NOTHING_AFTER = -80;         // only white space after the last subsection
const int XREF_NO_TRAILER = -81;            // the keyword "trailer" is not there
const int XREF_BAD_AFTER_TRAILER = -82;     // the byte after "trailer" is not white
                                            // space, '<' or '%'
const int XREF_CUT_AFTER_TRAILER = -83;     // only white space and comments after "trailer"
const int XREF_NO_TRAILER_DICTIONARY = -84; // no "<<" after "trailer"
const int XREF_TRAILER_UNENDED = -87;       // the trailer dictionary has no closing ">>"
const int XREF_BAD_PREV = -89;              // "/Prev" is not followed by a valid number
const int XREF_NO_FINAL_BLOCK = -91;        // the final block cannot be obtained

// True for the three codes above: the file does not end as a PDF file.
inline bool xref_code_not_pdf(int code)
{
    return code == XREF_NO_EOF_MARKER || code == XREF_NO_STARTXREF ||
           code == XREF_NO_START_OFFSET;
}
// A document refused because a trailer has "/Encrypt".
const int ENCRYPTED_DOCUMENT = -1000;
// A section offset that points at a cross-reference stream
// (an object whose dictionary says /Type /XRef) instead of "xref": data of
// a newer layout that this reader does not read.
const int XREF_IS_STREAM = -85;
// A "/Prev" chain that comes back to a section already read.
const int XREF_PREV_LOOP = -88;
// Cross-reference data split into so many subsections that
// merging them would take unreasonably long.
const int XREF_TOO_FRAGMENTED = -86;

// Reads every cross-reference section of [document_begin, document_end).
// `root_object` is set to -1 on entry and filled from the newest trailer with
// a readable "/Root"; `info_object`/`info_generation` are filled from the
// newest trailer with "/Info" while `info_object` is 0 or less (the caller
// clears them before the call).
// Result: 0 with [xref_begin, xref_end) a new exact-size heap block owned by
// the caller (possibly empty); or a negative code (of STAGE_XREF) with
// nothing delivered and the work blocks freed:
//   -15 no "%%EOF" found
//   -16 no "startxref" before it
//   -17 no valid number after "startxref"
//   -18 a section offset outside the document, or no "xref" at it (after
//       white space and comments)
//   -19 the first subsection header of a section is not two valid numbers
//       (or its objects would run past 2147483647)
//   -20 the work block cannot be obtained
//   -80 only white space up to the end after the last subsection
//   -81 the keyword "trailer" is not there
//   -82 the byte after "trailer" is not white space, '<' or '%'
//   -83 only white space and comments up to the end after "trailer"
//   -84 no "<<" after "trailer"
//   -85 (XREF_IS_STREAM) a section offset points at a cross-reference
//       stream object ("N G obj" whose dictionary holds /Type /XRef)
//   -87 the trailer dictionary has no closing ">>"
//   -86 (XREF_TOO_FRAGMENTED) the sections hold so many subsections that
//       merging them would copy more than 256 MiB of text
//   -88 (XREF_PREV_LOOP) "/Prev" leads back to a section already read, or
//       the chain holds more than 256 sections
//   -89 "/Prev" is not followed by a valid number inside the dictionary
//   -91 the final block cannot be obtained
//   -1000 (ENCRYPTED_DOCUMENT) a trailer of the chain has "/Encrypt"
// and the subsection codes, by the kind of subsection
//   first of the newest / later of the newest / any of an older section
//        -   / -29 / -90  a later header has a first number but no valid
//                         count (or its objects would run past 2147483647)
//      -20   / -30 / -55  the work block or the merge block cannot be had
//        -   / -31 / -57  growth fails before copying a line sorting before
//                         the next entry
//        -   / -32 / -58  growth fails before copying a line whose object
//                         equals the next entry's
//        -   / -33 / -59  that shadowed entry: offset is not a valid number
//        -   / -34 / -60  shadowed entry: generation is not a valid number
//        -   / -35 / -61  shadowed entry: end reached before the type byte
//        -   / -36 / -62  shadowed entry: type byte is neither n nor f
//      -21   / -37 / -63  growth fails before writing an entry's line
//      -22   / -38 / -64  written entry: offset is not a valid number
//      -24   / -40 / -66  written entry: generation is not a valid number
//      -26   / -42 / -68  written entry: end reached before the type byte
//      -27   / -43 / -69  written entry: type byte is neither n nor f
//        -   / -45 / -71  growth fails while copying the lines left after
//                         the last entry
//        -   / -46 / -72  growth fails before appending an entry after the
//                         last line
//        -   / -47 / -73  appended entry: offset is not a valid number
//        -   / -49 / -75  appended entry: generation is not a valid number
//        -   / -51 / -77  appended entry: end reached before the type byte
//        -   / -52 / -78  appended entry: type byte is neither n nor f
// root_object and the info values may hold what trailers read before a
// failure gave.
int read_xref(const Byte* document_begin, const Byte* document_end, Byte*& xref_begin,
              Byte*& xref_end, int& root_object, int& root_generation, int& info_object,
              int& info_generation);

// Codes of lookup_object_offset beside find_object_line's (-92, -95).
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
// Result: the offset (0 or more), or a negative code
//   -92 no line starts with the number (or a line does not start with one)
//   -93 the line has no valid offset
//   -94 the line has no valid generation
//   -95 a line without a line feed ends the text
int lookup_object_offset(const Byte* xref_begin, const Byte* xref_end, int object_number,
                         const ObjectLineIndex* index = nullptr);

// Checks the object header "object_number generation obj" at `offset` (white
// space, and comments before the number, allowed; no comment before "obj")
// and steps over white space and comments after it.
// Result: the first byte of the object's body with `code` 0, or null with
// `code` set
//   -96 (OBJECT_OUTSIDE_DOCUMENT) the offset is beyond the end of the
//       document (or negative)
//   -97 (OBJECT_NUMBER_DIFFERS) the number at the offset is not the object
//       number
//   -98 (OBJECT_NO_GENERATION) no valid generation number follows
//   -99 (OBJECT_CUT_BEFORE_KEYWORD) the document ends before the keyword
//   -100 (OBJECT_NO_KEYWORD) the keyword "obj" is not there
//   -101 (OBJECT_CUT_AFTER_KEYWORD) the document ends after the keyword
const Byte* open_object(const Byte* document_begin, const Byte* document_end, int offset,
                        int object_number, int& code);

// open_object for a caller that needs no code: the same answer.
const Byte* open_object(const Byte* document_begin, const Byte* document_end, int offset,
                        int object_number);

#endif
