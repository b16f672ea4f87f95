// The steps that open a PDF file into a Document (document.h) and fill it
// by calling the readers: open_document (or open_loaded_document, over
// bytes already loaded), which the driver and the command line's dump both
// call, then read_document_pages and, for outline names,
// read_document_outlines, which they call after it. Each step turns the
// code of the reader it calls into a ReadError with its stage. The readers
// include document.h only, never this header, so that no reader includes
// the file that calls it.
#ifndef VEXLOR_PDF_OPEN_DOCUMENT_H
#define VEXLOR_PDF_OPEN_DOCUMENT_H

#include "pdf/document.h"
#include "pdf/read_error.h"
#include "pdf/scanner.h"
#include "platform/file_bytes.h"

// Codes of the steps; the ReadError each step sets tells why.
const int DOCUMENT_CANNOT_LOAD = -1;        // load_document failed (open_document)
const int DOCUMENT_BROKEN_XREF = -2;        // read_xref failed (open_document,
                                            // open_loaded_document)
const int DOCUMENT_BROKEN_PAGE_TREE = -1;   // read_page_tree failed (read_document_pages)
const int DOCUMENT_BROKEN_OUTLINES = -1;    // open_catalog or read_outlines failed
                                            // (read_document_outlines)

// Loads the file at `path` into `document` (which starts empty), reads its
// cross-reference data into the XrefText and the trailer's references, and
// indexes the XrefText for the look-ups (index_object_lines, into
// xref_index). Result: 0, DOCUMENT_CANNOT_LOAD (nothing
// else set) or DOCUMENT_BROKEN_XREF (the file's bytes are there, and the
// references as far as the trailers were read), with `error` set to the
// stage (STAGE_LOAD or STAGE_XREF) and the reader's code.
int open_document(const char* path, Document& document, ReadError& error);

// open_document over the bytes of the file as an earlier load_document
// gave them: `document` (which starts empty) takes `file` over (left
// empty), and its cross-reference data is read and indexed as
// open_document does. Result: 0 or DOCUMENT_BROKEN_XREF, as there.
int open_loaded_document(FileBytes&& file, Document& document, ReadError& error);

// Reads the page tree of an opened document (read_page_tree; with the
// check of its boxes when `outline_naming` is set) into its PageList and
// page_count.
// Result: the page count, or DOCUMENT_BROKEN_PAGE_TREE with `error` set to
// STAGE_PAGE_TREE and the walk's code, and no PageList.
int read_document_pages(Document& document, bool outline_naming, ReadError& error);

// Reads the outline tree of a document whose page tree was read, into its
// outline table and outline_count (read_outlines, over the catalog that
// open_catalog finds). Result: 0, or DOCUMENT_BROKEN_OUTLINES with `error`
// set to STAGE_OUTLINE and the code of open_catalog or of read_outlines.
int read_document_outlines(Document& document, ReadError& error);

#endif
