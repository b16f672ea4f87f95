// The Document and its two steps (see document.h).
#include "pdf/document.h"

#include "pdf/page_tree.h"
#include "pdf/text_lines.h"
#include "pdf/xref_reader.h"

// A Block over the text [begin, end) that a reader obtained (begin the
// block's start; null for none).
static Block text_block(Byte* begin, Byte* end)
{
    return Block(begin, begin != nullptr && end > begin ? static_cast<std::size_t>(end - begin)
                                                        : 0);
}

const char* read_stage_name(ReadStage stage)
{
    switch (stage) {
    case STAGE_LOAD: return "load";
    case STAGE_XREF: return "xref";
    case STAGE_PRODUCER: return "producer";
    case STAGE_PAGE_TREE: return "page-tree";
    case STAGE_OUTLINE: return "outline";
    case STAGE_RANGE: return "range";
    case STAGE_GENERAL: return "general";
    default: return "";
    }
}

int open_document(const char* path, Document& document, ReadError& error)
{
    Byte* begin = nullptr;
    Byte* end = nullptr;
    int loaded = load_document(path, begin, end);
    document.file = text_block(begin, end);
    if (loaded != 0) {
        error = {STAGE_LOAD, loaded};
        return DOCUMENT_CANNOT_LOAD;
    }

    Byte* xref_begin = nullptr;
    Byte* xref_end = nullptr;
    document.root_object = 0;
    document.root_generation = 0;
    document.info_object = 0;
    document.info_generation = 0;
    bool read = read_xref(begin, end, xref_begin, xref_end, document.root_object,
                          document.root_generation, document.info_object,
                          document.info_generation, error);
    document.xref = text_block(xref_begin, xref_end);
    if (!read)
        return DOCUMENT_BROKEN_XREF;
    // Every page's image and every tree node is looked up in the XrefText.
    index_object_lines(xref_begin, xref_end, document.xref_index);
    return 0;
}

int read_document_pages(Document& document, bool outline_naming, ReadError& error)
{
    Byte* pages_begin = nullptr;
    Byte* pages_end = nullptr;
    int page_count = read_page_tree(document.begin(), document.end(), document.root_object,
                                    document.xref_begin(), document.xref_end(), pages_begin,
                                    pages_end, outline_naming, &document.xref_index);
    document.pages = text_block(pages_begin, pages_end);
    document.page_count = page_count > 0 ? page_count : 0;
    if (page_count < 0)
        error = {STAGE_PAGE_TREE, scan_error};
    return page_count;
}

int read_document_outlines(Document& document, ReadError& error)
{
    const Byte* catalog_start = nullptr;
    const Byte* catalog_end = nullptr;
    if (open_catalog(document.begin(), document.end(), document.root_object,
                     document.xref_begin(), document.xref_end(), catalog_start,
                     catalog_end, &document.xref_index) != 0) {
        error = {STAGE_OUTLINE, scan_error};
        return -1;
    }
    scan_error = 0;
    OutlineEntry* table = nullptr;
    document.outline_count = 0;
    int result = read_outlines(document.begin(), document.end(), catalog_start, catalog_end,
                               document.xref_begin(), document.xref_end(),
                               document.pages_begin(), document.pages_end(), table,
                               document.outline_count, &document.xref_index);
    document.outlines = Block(table, 0);
    if (result != 0)
        error = {STAGE_OUTLINE, scan_error};
    return result;
}
