// Opening tree nodes and finding their "/Kids" arrays (see tree_nodes.h).
#include "pdf/tree_nodes.h"

#include "pdf/document.h"
#include "pdf/reader_rules.h"
#include "pdf/xref_reader.h"

#include <climits>
#include <cstddef>

int open_node_dictionary(const Document& document, int object_offset, int object_number,
                         const Byte*& start, const Byte*& end, const int codes[3])
{
    const Byte* document_end = document.end();
    const Byte* body = open_object(document.begin(), document_end, object_offset, object_number);
    if (body == nullptr)
        return codes[0];
    // A node's "<<" either stands or not; a "<<" with nothing after it has
    // no end.
    const DictionaryCodes node_codes = {codes[1], codes[1], codes[1], codes[2], codes[2]};
    return open_dictionary(body, document_end, start, end, node_codes);
}

int kids_array_after_key(const Document& document, const Byte* kids)
{
    const Byte* cursor = kids + 5;
    if (skip_white_space(cursor, document.end(), true) != SKIP_AT_BYTE)
        return KIDS_CUT_AFTER_KEY;
    if (*cursor != '[')
        return KIDS_NOT_ARRAY;
    std::ptrdiff_t offset = cursor + 1 - document.begin();
    if (offset > INT_MAX)
        return KIDS_NOT_ARRAY;
    return static_cast<int>(offset);
}

int find_kids_array(const Document& document, int object_offset, int object_number)
{
    const Byte* start = nullptr;
    const Byte* end = nullptr;
    int code = open_node_dictionary(document, object_offset, object_number, start, end);
    if (code < 0)
        return code;
    const Byte* kids = find_key("/Kids", start, end);
    if (kids == nullptr)
        return 0;
    return kids_array_after_key(document, kids);
}

int read_kid_reference(const Document& document, const ObjectLineIndex& xref_index,
                       const Byte*& cursor, int& kid, int& generation, int& offset)
{
    const Byte* document_end = document.end();
    kid = read_number(cursor, document_end);
    if (kid < 0)
        return KID_NONE;
    generation = read_number(cursor, document_end);
    if (generation < 0)
        return KID_NO_GENERATION;
    int code = skip_space_or_fail(cursor, document_end, KID_CUT_BEFORE_R, KID_CUT_BEFORE_R);
    if (code != 0)
        return code;
    if (*cursor != 'R')
        return KID_NO_R;
    ++cursor;
    offset = lookup_object_offset(document.xref_begin(), document.xref_end(), kid, &xref_index);
    if (offset < 0)
        return KID_NOT_LISTED;
    return KID_READ;
}

int close_kids_array(const Byte*& cursor, const Byte* document_end)
{
    int code =
        skip_space_or_fail(cursor, document_end, KIDS_CUT_BEFORE_CLOSE, KIDS_CUT_BEFORE_CLOSE);
    if (code != 0)
        return code;
    if (*cursor != ']')
        return KIDS_NOT_REFERENCES;
    return 0;
}
