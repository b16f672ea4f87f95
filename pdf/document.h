// One PDF file as the readers see it: its bytes, the cross-reference text
// (XrefText) and, once the page tree is read, the page list (PageList)
// and the outline table, each an owned Block, with the references of the
// trailer and the page count; everything goes back when the Document goes.
// Every structure reader (the page tree walk, the outline and destination
// readers, the tree node steps, the reading rules, the image locator) takes
// the Document by const reference and reads the spans it needs from it.
//
// This header holds the record alone, so that the readers include it and
// nothing more: the steps that open a file into a Document and fill it by
// calling those readers are open_document.h's. The tests and the fuzz
// targets, which hand readers bytes of their own, fill its Blocks with
// copy_text.
#ifndef VEXLOR_PDF_DOCUMENT_H
#define VEXLOR_PDF_DOCUMENT_H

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

// The code of copy_text.
const int COPY_NO_BLOCK = -1;   // the copy's block cannot be obtained

// Puts into `block` (which starts empty) a copy of the text [begin, end),
// its size the text's length: for filling a Document from bytes in memory.
// Result: 0 (`block` empty for a null `begin`), or COPY_NO_BLOCK with
// `block` empty.
int copy_text(const Byte* begin, const Byte* end, Block& block);

#endif
