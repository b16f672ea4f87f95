// One PDF file as the readers see it: its bytes, the cross-reference text
// (XrefText) and, once the page tree is read, the page list (PageList)
// and the outline table, each an owned Block,
// with the references of the trailer and the page count. Made by
// open_document, which the driver and the command line's dump both call,
// then read_document_pages and, for outline names, read_document_outlines,
// which they call after it; everything goes back when the Document goes.
// Every structure reader (the page tree walk, the outline and destination
// readers, the tree node steps, the reading rules, the image locator) takes
// the Document by const reference and reads the spans it needs from it.
// The tests and the fuzz targets, which hand readers bytes of their own,
// make one with open_document_bytes, or fill its Blocks with copy_text.
#ifndef VEXLOR_PDF_DOCUMENT_H
#define VEXLOR_PDF_DOCUMENT_H

#include "pdf/outlines.h"
#include "pdf/read_error.h"
#include "pdf/scanner.h"
#include "pdf/text_lines.h"
#include "platform/file_bytes.h"
#include "platform/heap.h"

struct Document {
    FileBytes file;    // the file's bytes (a heap block or a snapshot)
    Block xref;        // the XrefText, one line per object
    Block pages;       // the PageList, one line per page (empty before the page tree)
    Block outlines;    // the OutlineEntry table (outline naming only; empty otherwise)
    int outline_count = 0;
    int root_object = 0;   // the catalog's reference, from the trailer
    int root_generation = 0;
    int info_object = 0;   // the information dictionary's (0: none)
    int info_generation = 0;
    int page_count = 0;    // once the page tree is read; 0 before
    ObjectLineIndex xref_index;   // the XrefText's lines, for the look-ups (empty: none)

    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const Byte* begin() const { return file.data; }
    const Byte* end() const { return file.end(); }
    const Byte* xref_begin() const { return xref.data; }
    const Byte* xref_end() const { return xref.end(); }
    const Byte* pages_begin() const { return pages.data; }
    const Byte* pages_end() const { return pages.end(); }
};

// A Block holding a copy of the text [begin, end), its size the text's
// length: for filling a Document from bytes in memory. An empty Block for
// a null `begin`, or when the block cannot be obtained (`ok` false then).
Block copy_text(const Byte* begin, const Byte* end, bool& ok);

// Codes of open_document.
const int DOCUMENT_CANNOT_LOAD = -1;   // load_document failed (its code tells why)
const int DOCUMENT_BROKEN_XREF = -2;   // read_xref failed (its ReadError tells why)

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

// open_document for a file already in memory: `document` (which starts
// empty) receives a copy of [begin, end) as its bytes, then the
// cross-reference data is read and indexed as open_document does. Result:
// 0, DOCUMENT_CANNOT_LOAD (the copy's block cannot be obtained: `error` is
// {STAGE_LOAD, LOAD_CANNOT_READ}) or DOCUMENT_BROKEN_XREF, as above.
int open_document_bytes(const Byte* begin, const Byte* end, Document& document,
                        ReadError& error);

// Reads the page tree of an opened document (read_page_tree; with the
// check of its boxes when `outline_naming` is set) into its PageList and
// page_count.
// Result: what read_page_tree answers (the page count, or -1 with
// `error` set to STAGE_PAGE_TREE and the walk's code, and no PageList).
int read_document_pages(Document& document, bool outline_naming, ReadError& error);

// Reads the outline tree of a document whose page tree was read, into its
// outline table and outline_count (read_outlines, over the catalog that
// open_catalog finds). Result: 0, or -1 with `error` set to STAGE_OUTLINE
// and the code of open_catalog or of read_outlines.
int read_document_outlines(Document& document, ReadError& error);

#endif
