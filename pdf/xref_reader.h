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

// scan_error of a document refused because a trailer has "/Encrypt".
const int ENCRYPTED_DOCUMENT = -1000;
// scan_error of a "/Prev" chain that comes back to a section already read.
const int XREF_PREV_LOOP = -88;
// scan_error of cross-reference data split into so many subsections that
// merging them would take unreasonably long.
const int XREF_TOO_FRAGMENTED = -86;

// Reads every cross-reference section of [document_begin, document_end).
// `root_object` is set to -1 on entry and filled from the newest trailer with
// a readable "/Root"; `info_object`/`info_generation` are filled from the
// newest trailer with "/Info" while `info_object` is 0 or less (the caller
// clears them before the call).
// Result: 1 with [xref_begin, xref_end) a new exact-size heap block owned by
// the caller; 0 with nothing delivered and scan_error holding the cause (the
// codes are listed above read_xref in xref_reader.cpp).
int read_xref(const Byte* document_begin, const Byte* document_end, Byte*& xref_begin,
              Byte*& xref_end, int& root_object, int& root_generation, int& info_object,
              int& info_generation);

// Offset field of the line for `object_number` in the XrefText (free entries
// included). Result: 0 or more, or a negative scan_error code
//   -92 no line starts with the number
//   -93 the line has no valid offset
//   -94 the line has no valid generation
//   -95 a line without a line feed ends the text
int lookup_object_offset(const Byte* xref_begin, const Byte* xref_end, int object_number);

// Checks "object_number generation obj" at `offset` and answers the first
// byte of the object's body, or null with scan_error
//   -96 the offset is beyond the end of the document
//   -97 the number at the offset is not the object number
//   -98 no valid generation number follows
//   -99 the document ends before the keyword
//   -100 the keyword "obj" is not there
//   -101 the document ends after the keyword
const Byte* open_object(const Byte* document_begin, const Byte* document_end, int offset,
                        int object_number);

#endif
