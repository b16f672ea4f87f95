// Opening a file into a Document and filling it (see open_document.h).
#include "pdf/open_document.h"

#include "pdf/outlines.h"
#include "pdf/page_tree.h"
#include "pdf/text_lines.h"
#include "pdf/xref_reader.h"

#include <utility>

// A Block over the text [begin, end) that a reader obtained (begin the
// block's start; null for none).
static Block text_block(Byte* begin, Byte* end)
{
    return Block(begin, begin != nullptr && end > begin ? static_cast<std::size_t>(end - begin)
                                                        : 0);
}

// The steps of open_document after the file's bytes are in `document`:
// the cross-reference data, the trailer's references and the index.
static int read_document_xref(Document& document, ReadError& error)
{
    Byte* xref_begin = nullptr;
    Byte* xref_end = nullptr;
    TrailerReferences references;
    int code = read_xref(document.begin(), document.end(), xref_begin, xref_end, references);
    document.root_object = references.root_object;
    document.root_generation = references.root_generation;
    document.info_object = references.info_object;
    document.info_generation = references.info_generation;
    document.xref = text_block(xref_begin, xref_end);
    if (code != 0) {
        error = {STAGE_XREF, code};
        return DOCUMENT_BROKEN_XREF;
    }
    // Every page's image and every tree node is looked up in the XrefText.
    index_object_lines(xref_begin, xref_end, document.xref_index);
    return 0;
}

int open_document(const char* path, Document& document, ReadError& error)
{
    int loaded = load_document(path, document.file);
    if (loaded != 0) {
        error = {STAGE_LOAD, loaded};
        return DOCUMENT_CANNOT_LOAD;
    }
    return read_document_xref(document, error);
}

int open_loaded_document(FileBytes&& file, Document& document, ReadError& error)
{
    document.file = std::move(file);
    return read_document_xref(document, error);
}

int read_document_pages(Document& document, bool outline_naming, ReadError& error)
{
    Block pages;
    int code = 0;
    int page_count = read_page_tree(document, outline_naming, pages, code);
    document.pages = std::move(pages);
    document.page_count = page_count > 0 ? page_count : 0;
    if (page_count < 0) {
        error = {STAGE_PAGE_TREE, code};
        return DOCUMENT_BROKEN_PAGE_TREE;
    }
    return page_count;
}

int read_document_outlines(Document& document, ReadError& error)
{
    const Byte* catalog_start = nullptr;
    const Byte* catalog_end = nullptr;
    int code = open_catalog(document, catalog_start, catalog_end);
    if (code != 0) {
        error = {STAGE_OUTLINE, code};
        return DOCUMENT_BROKEN_OUTLINES;
    }
    OutlineEntry* table = nullptr;
    document.outline_count = 0;
    code = read_outlines(document, catalog_start, catalog_end, table, document.outline_count);
    document.outlines = Block(table, 0);
    if (code != 0) {
        error = {STAGE_OUTLINE, code};
        return DOCUMENT_BROKEN_OUTLINES;
    }
    return 0;
}
