// Named destinations: the string table from the catalog's name tree and the
// name table from the catalog's "/Dests" dictionary.
//
// A destination name maps to a destination value, which is one of
//   N G R              a reference: the value continues at object N's body
//   << ... /D v ... >> a dictionary whose "/D" value v is an array or null
//   [ P G R view... ]  a destination array: page object P and its view part
//   null               no destination (page object 0)
// and ends where its outermost form ends: after the "R" of a reference,
// after the ">>" of a direct dictionary, after the "]" or "null" of a direct
// array or null. The next pair starts there.
//
// String names come from a name tree: a root node, maybe inner nodes with
// "/Kids" arrays of references, and leaves whose "/Names" array holds pairs
// of a string key (literal or hex, stored as written) and a value. The tree
// is walked depth first without recursion; the path is a stack of text
// lines, each holding the offset in the document where the parent's "/Kids"
// array goes on. Every node met is remembered by its offset in the
// document (the object header there carries its number, so the offset names
// the object, and the set is sized by the document, never by an object
// number), so a "/Kids" entry that leads back to an ancestor, or any node met
// twice, ends the walk.
//
// Name objects come from the catalog's "/Dests" dictionary: pairs of a name
// key (stored without its "/") and a value, in the order of the keys.
//
// Tables are built in a work block of GROW_STEP bytes that doubles
// whenever the write position plus GROW_MARGIN reaches its end,
// and are delivered as one block of exactly their entries.
#include "pdf/named_destinations.h"

#include "pdf/document.h"
#include "pdf/reader_rules.h"
#include "pdf/text_lines.h"
#include "pdf/tree_nodes.h"
#include "pdf/work_text.h"
#include "pdf/xref_reader.h"

// ---- Table blocks ------------------------------------------------------------------

// A table under construction: the work block of its entries.
struct TableBuild {
    WorkText block;
};

// Entries of the table so far.
static int entry_count(const TableBuild& table)
{
    return static_cast<int>(table.block.used / sizeof(NamedDestination));
}

// Makes sure one more entry fits: obtains the work block on first use,
// grows it when the write position plus GROW_MARGIN reaches its end.
// Result 0, DESTINATION_NO_TABLE or DESTINATION_TABLE_CANNOT_GROW.
static int reserve_entry(TableBuild& table)
{
    return make_room(table.block, GROW_MARGIN, DESTINATION_NO_TABLE, DESTINATION_TABLE_CANNOT_GROW);
}

// Writes `entry` after the entries already in the block (room was reserved).
static void put_entry(TableBuild& table, const NamedDestination& entry)
{
    put_bytes(table.block, &entry, sizeof(NamedDestination));
}

// Ends a build: on success (code 0) copies the entries into an exact-size
// block and delivers it (nothing when there are none); the work block is
// freed in every case. Result 0, or the code (DESTINATION_NO_EXACT_TABLE
// when the exact-size block cannot be obtained).
static int finish_table(TableBuild& build, int code, NamedDestination*& table, int& count)
{
    if (code == 0 && entry_count(build) > 0) {
        Byte* exact = copy_text(build.block);
        if (exact == nullptr) {
            code = DESTINATION_NO_EXACT_TABLE;
        } else {
            table = reinterpret_cast<NamedDestination*>(exact);
            count = entry_count(build);
        }
    }
    free_text(build.block);
    return code;
}

// ---- Values and pairs -------------------------------------------------------------

// A dictionary as a destination value: its "<<" broken is
// DESTINATION_VALUE_BROKEN.
static const DictionaryCodes DESTINATION_DICTIONARY_CODES = {
    DESTINATION_VALUE_BROKEN, DESTINATION_VALUE_BROKEN, DESTINATION_VALUE_BROKEN,
    DESTINATION_VALUE_BROKEN, DESTINATION_UNENDED};

// Reads one destination value at `cursor` (its first significant byte) into
// the page and view fields of `entry`; `bound` bounds the first number.
// `value_end` receives the byte after the value's outermost form.
// Result 0 or a code (named_destinations.h): DESTINATION_UNENDED,
// DESTINATION_NO_D, DESTINATION_VALUE_CUT, DESTINATION_VALUE_BROKEN,
// REFERENCE_NO_R, DESTINATION_NOT_OPENED or DESTINATION_VALUE_UNKNOWN.
static int read_destination_value(const Document& document, const Byte* cursor,
                                  const Byte* bound, NamedDestination& entry,
                                  const Byte*& value_end)
{
    const Byte* end = document.end();
    const Byte* p = cursor;
    const Byte* outer_end = nullptr;

    int number = read_number(p, bound);
    if (number > 0) {
        if (read_number(p, end) < 0)
            return DESTINATION_VALUE_CUT;
        const Byte* body = nullptr;
        int code = open_reference_end(document, number, p, body);
        if (code != 0)
            return code;
        outer_end = p;
        p = body;
    }
    if (p >= end)
        return DESTINATION_VALUE_CUT;

    if (*p == '<') {
        const Byte* inside = nullptr;
        const Byte* close = nullptr;
        int code = open_dictionary(p, end, inside, close, DESTINATION_DICTIONARY_CODES);
        if (code != 0)
            return code;
        if (outer_end == nullptr)
            outer_end = close + 2;
        const Byte* key = find_key("/D", inside, close);
        if (key == nullptr)
            return DESTINATION_NO_D;
        p = key + 2;
        code = skip_space_or_fail(p, end, DESTINATION_VALUE_CUT, DESTINATION_VALUE_BROKEN);
        if (code != 0)
            return code;
    }

    if (*p == '[') {
        ++p;
        if (p >= end)
            return DESTINATION_VALUE_CUT;
        int code = skip_space_or_fail(p, end, DESTINATION_VALUE_CUT, DESTINATION_VALUE_BROKEN);
        if (code != 0)
            return code;
        int page_object = read_number(p, end);
        if (page_object < 0 || read_number(p, end) < 0)
            return DESTINATION_VALUE_BROKEN;
        code = skip_space_or_fail(p, end, DESTINATION_VALUE_CUT, DESTINATION_VALUE_BROKEN);
        if (code != 0)
            return code;
        if (*p != 'R')
            return DESTINATION_VALUE_BROKEN;
        ++p;
        if (p >= end)
            return DESTINATION_VALUE_BROKEN;
        code = skip_space_or_fail(p, end, DESTINATION_VALUE_CUT, DESTINATION_VALUE_BROKEN);
        if (code != 0)
            return code;
        const Byte* close = step_to_byte(p, end, ']');
        if (close == nullptr || close - p > LONGEST_SPAN)
            return DESTINATION_VALUE_BROKEN;
        entry.page_object = page_object;
        entry.view = p;
        entry.view_length = static_cast<int32_t>(close - p);
        if (outer_end == nullptr)
            outer_end = close + 1;
    } else if (bytes_equal(p, end, "null")) {
        entry.page_object = 0;
        entry.view = nullptr;
        entry.view_length = 0;
        if (outer_end == nullptr)
            outer_end = p + 4;
    } else {
        return DESTINATION_VALUE_UNKNOWN;
    }
    value_end = outer_end;
    return 0;
}

// Reads the pairs of the "/Names" array in the dictionary span [start, end)
// into `table` (its block already obtained).
// Result 0 or a code: DESTINATION_KEY_CUT, DESTINATION_CUT_IN_NAMES,
// DESTINATION_TABLE_CANNOT_GROW, DESTINATION_KEY_NOT_STRING, those of a
// value (read_destination_value) and of the dictionary rule.
static int read_names_array(const Document& document, const Byte* start, const Byte* end,
                            TableBuild& table)
{
    const Byte* document_end = document.end();
    const Byte* key = find_key("/Names", start, end);
    if (key == nullptr)
        return DESTINATION_NO_NAMES;
    const Byte* p = key + 6;
    int code = skip_space_or_fail(p, document_end, DESTINATION_CUT_IN_NAMES,
                                  DESTINATION_CUT_IN_NAMES);
    if (code != 0)
        return code;
    if (*p != '[')
        return DESTINATION_NOT_ARRAY;
    ++p;
    code = skip_space_or_fail(p, document_end, DESTINATION_CUT_IN_NAMES, DESTINATION_CUT_IN_NAMES);
    if (code != 0)
        return code;

    while (*p != ']') {
        if (*p != '(' && *p != '<')
            return DESTINATION_KEY_NOT_STRING;
        const Byte* close = step_over_string(p, document_end);
        if (close == nullptr || close - (p + 1) > LONGEST_SPAN)
            return DESTINATION_KEY_CUT;
        NamedDestination entry = {};
        entry.name = p + 1;
        entry.name_length = static_cast<int32_t>(close - (p + 1));
        p = close + 1;
        if (p >= document_end)
            return DESTINATION_KEY_CUT;
        code = skip_space_or_fail(p, document_end, DESTINATION_CUT_IN_NAMES,
                                  DESTINATION_CUT_IN_NAMES);
        if (code != 0)
            return code;

        const Byte* value_end = nullptr;
        code = read_destination_value(document, p, end, entry, value_end);
        if (code != 0)
            return code;
        put_entry(table, entry);
        code = reserve_entry(table);
        if (code != 0)
            return code;

        p = value_end;
        code = skip_space_or_fail(p, document_end, DESTINATION_CUT_IN_NAMES,
                                  DESTINATION_CUT_IN_NAMES);
        if (code != 0)
            return code;
    }
    return 0;
}

// ---- Name tree walk ---------------------------------------------------------------

// The walk stack is a text of lines "resume_offset\n".

// Appends the line for `offset`. Result 0, DESTINATION_NO_WALK_BLOCKS (the
// block cannot be obtained) or DESTINATION_NODE_AGAIN (it cannot be grown).
static int push_resume_offset(WorkText& stack, std::ptrdiff_t offset)
{
    int code = make_room(stack, GROW_MARGIN, DESTINATION_NO_WALK_BLOCKS, DESTINATION_NODE_AGAIN);
    if (code != 0)
        return code;
    Byte* write = stack.begin + stack.used;
    put_decimal(write, offset);
    *write++ = '\n';
    stack.used = static_cast<std::size_t>(write - stack.begin);
    return 0;
}

// Removes the top line and gives its offset. The top line is found from the
// write position backwards, so a pop costs one line however deep the walk.
// Result 0, DESTINATION_STACK_SHORT (the stack is empty) or
// DESTINATION_STACK_NO_RESUME (the line holds no offset).
static int pop_resume_offset(WorkText& stack, int& offset)
{
    const Byte* top = stack.begin + stack.used;
    const Byte* line = nullptr;
    const Byte* line_end = nullptr;
    if (!find_last_line(stack.begin, top, line, line_end))
        return DESTINATION_STACK_SHORT;
    const Byte* p = line;
    offset = read_number(p, top);
    if (offset < 0)
        return DESTINATION_STACK_NO_RESUME;
    stack.used = static_cast<std::size_t>(line - stack.begin);
    return 0;
}

// Walks the "/Kids" array that starts at `cursor` (the byte after its "[")
// and every node below it, reading each leaf's pairs into `table`.
// Result 0 or a code: those of the "/Kids" steps, DESTINATION_STACK_SHORT
// to DESTINATION_NODE_AGAIN, DESTINATION_NO_TABLE,
// DESTINATION_TABLE_CANNOT_GROW, DESTINATION_NOT_OPENED, and those of the
// dictionary rule and of read_names_array.
static int walk_name_tree_kids(const Document& document, const Byte* cursor,
                               VisitedObjects& visited, WorkText& stack, TableBuild& table)
{
    const Byte* document_begin = document.begin();
    const Byte* document_end = document.end();
    const Byte* p = cursor;
    int depth = 0;
    for (;;) {
        int number = 0;
        int generation = 0;
        int offset = 0;
        int code =
            read_kid_reference(document, document.xref_index, p, number, generation, offset);
        if (code < 0)
            return code;
        if (code == KID_NONE) {
            if (depth == 0)
                return 0;
            code = close_kids_array(p, document_end);
            if (code != 0)
                return code;
            int resume = 0;
            code = pop_resume_offset(stack, resume);
            if (code != 0)
                return code;
            if (resume > document_end - document_begin)
                return DESTINATION_STACK_NO_RESUME;
            p = document_begin + resume;
            --depth;
            continue;
        }
        int kids = find_kids_array(document, offset, number);
        if (kids < 0)
            return DESTINATION_BAD_KID;
        // The object opened, so its offset lies within the document.
        if (!visit_object(visited, static_cast<std::size_t>(offset)))
            return DESTINATION_NODE_AGAIN;
        if (kids > 0) {
            code = push_resume_offset(stack, p - document_begin);
            if (code != 0)
                return code;
            ++depth;
            p = document_begin + kids;
            continue;
        }

        code = reserve_entry(table);
        if (code != 0)
            return code;
        const Byte* body = open_object(document_begin, document_end, offset, number);
        if (body == nullptr)
            return DESTINATION_NOT_OPENED;
        const Byte* leaf_start = nullptr;
        const Byte* leaf_end = nullptr;
        code = open_dictionary(body, document_end, leaf_start, leaf_end);
        if (code != 0)
            return code;
        code = read_names_array(document, leaf_start, leaf_end, table);
        if (code != 0)
            return code;
    }
}

// Finds the name tree's root node from the names dictionary span [start,
// end): the value of its "/Dests" key, a reference (0 counts as an object
// number) or a direct dictionary. Result 0 with the root's dictionary span
// and the root object's offset (-1 when direct), or with `root_start` null
// when there is no "/Dests"; or a code of read_destination_name_tree (the
// dictionary rule's, DESTINATION_CUT_IN_SPACE, DESTINATION_CUT_IN_COMMENT,
// DESTS_NO_GENERATION to DESTS_NO_R, DESTINATION_NOT_OPENED).
static int open_tree_root(const Document& document, const Byte* start, const Byte* end,
                          const Byte*& root_start, const Byte*& root_end, int& root_offset)
{
    const Byte* document_end = document.end();
    root_start = nullptr;
    const Byte* key = find_key("/Dests", start, end);
    if (key == nullptr)
        return 0;
    const Byte* p = key + 6;
    if (!is_white_space(*p) && *p != '%')
        return DESTS_BAD_AFTER_KEY;
    int code = skip_space_or_fail(p, document_end, DESTINATION_CUT_IN_SPACE,
                                  DESTINATION_CUT_IN_COMMENT);
    if (code != 0)
        return code;
    root_offset = -1;
    const Byte* q = p;
    int number = read_number(q, document_end);
    if (number >= 0) {
        if (read_number(q, document_end) < 0)
            return DESTS_NO_GENERATION;
        code = skip_space_or_fail(q, document_end, DESTS_CUT_BEFORE_R, DESTS_CUT_IN_COMMENT);
        if (code != 0)
            return code;
        if (*q != 'R')
            return DESTS_NO_R;
        int offset = lookup_object_offset(document.xref_begin(), document.xref_end(), number,
                                          &document.xref_index);
        if (offset < 0)
            return DESTINATION_NOT_OPENED;
        q = open_object(document.begin(), document_end, offset, number);
        if (q == nullptr)
            return DESTINATION_NOT_OPENED;
        root_offset = offset;
    }
    return open_dictionary(q, document_end, root_start, root_end);
}

// Reads the whole tree below the names dictionary span [start, end).
// Result 0 or a code (see read_destination_name_tree).
static int read_name_tree(const Document& document, const Byte* start, const Byte* end,
                          TableBuild& table)
{
    const Byte* document_end = document.end();
    const Byte* root_start = nullptr;
    const Byte* root_end = nullptr;
    int root_offset = -1;
    int code = open_tree_root(document, start, end, root_start, root_end, root_offset);
    if (code != 0 || root_start == nullptr)
        return code;

    const Byte* kids = find_key("/Kids", root_start, root_end);
    if (kids == nullptr) {
        code = reserve_entry(table);
        if (code != 0)
            return code;
        return read_names_array(document, root_start, root_end, table);
    }
    const Byte* p = kids + 5;
    if (!is_white_space(*p) && *p != '%')
        return DESTS_BAD_AFTER_KEY;
    code = skip_space_or_fail(p, document_end, DESTINATION_CUT_IN_SPACE,
                              DESTINATION_CUT_IN_COMMENT);
    if (code != 0)
        return code;
    if (*p != '[')
        return DESTINATION_KIDS_NOT_ARRAY;

    VisitedObjects visited = {nullptr, 0};
    if (open_visited_set(visited, static_cast<std::size_t>(document_end - document.begin())) != 0)
        return DESTINATION_NO_WALK_BLOCKS;
    if (root_offset >= 0)
        visit_object(visited, static_cast<std::size_t>(root_offset));
    WorkText stack = {nullptr, nullptr, 0};
    code = walk_name_tree_kids(document, p + 1, visited, stack, table);
    free_text(stack);
    close_visited_set(visited);
    return code;
}

// Reads the string table into `build` from the catalog span [catalog_start,
// catalog_end): the name tree under its "/Names" dictionary, key "/Dests".
// Result 0 or a code (see read_destination_name_tree).
static int read_string_table(const Document& document, const Byte* catalog_start,
                             const Byte* catalog_end, TableBuild& build)
{
    const Byte* key = find_key("/Names", catalog_start, catalog_end);
    if (key == nullptr)
        return 0;
    const Byte* value = nullptr;
    int object_number = 0;
    int code = follow_reference(document, key + 6, catalog_end, value, object_number);
    const Byte* names_start = nullptr;
    const Byte* names_end = nullptr;
    if (code == 0)
        code = open_dictionary(value, document.end(), names_start, names_end);
    if (code == 0)
        code = read_name_tree(document, names_start, names_end, build);
    return code;
}

// Reads the name table into `build` from the catalog span [catalog_start,
// catalog_end): the pairs of its "/Dests" dictionary.
// Result 0 or a code (see read_destination_dictionary).
static int read_name_table(const Document& document, const Byte* catalog_start,
                           const Byte* catalog_end, TableBuild& build)
{
    const Byte* document_end = document.end();
    const Byte* key = find_key("/Dests", catalog_start, catalog_end);
    if (key == nullptr)
        return 0;

    const Byte* p = nullptr;
    int object_number = 0;
    int code = follow_reference(document, key + 6, catalog_end, p, object_number);
    // The keys are read as they come, so the dictionary's end is not looked
    // for first.
    if (code == 0)
        code = enter_dictionary(p, document_end, p);
    if (code == 0)
        code = skip_space_or_fail(p, document_end, DESTINATION_CUT_IN_SPACE,
                                  DESTINATION_CUT_IN_COMMENT);
    // The keys run up to the first byte of the closing ">>".
    while (code == 0 && *p != '>') {
        if (*p != '/')
            return DESTINATION_BAD_KEY;
        ++p;
        if (p >= document_end)
            return DESTINATION_BAD_KEY;
        code = reserve_entry(build);
        if (code != 0)
            return code;
        NamedDestination entry = {};
        entry.name = p;
        while (p < document_end && !ends_name(*p))
            ++p;
        if (p >= document_end || p - entry.name > LONGEST_SPAN)
            return DESTINATION_KEY_CUT;
        entry.name_length = static_cast<int32_t>(p - entry.name);
        code = skip_space_or_fail(p, document_end, DESTINATION_CUT_IN_NAMES,
                                  DESTINATION_CUT_IN_NAMES);
        if (code != 0)
            return code;
        const Byte* value_end = nullptr;
        code = read_destination_value(document, p, document_end, entry, value_end);
        if (code != 0)
            return code;
        put_entry(build, entry);
        code = reserve_entry(build);
        if (code != 0)
            return code;
        p = value_end;
        code = skip_space_or_fail(p, document_end, DESTINATION_CUT_IN_NAMES,
                                  DESTINATION_CUT_IN_NAMES);
    }
    return code;
}

// One of the table readers above.
typedef int (*TableReader)(const Document& document, const Byte* catalog_start,
                           const Byte* catalog_end, TableBuild& build);

// Runs `reader` on a new build and delivers its table (see the header).
static int read_table(TableReader reader, const Document& document, const Byte* catalog_start,
                      const Byte* catalog_end, NamedDestination*& table, int& count)
{
    table = nullptr;
    count = 0;
    TableBuild build = {{nullptr, nullptr, 0}};
    int code = reader(document, catalog_start, catalog_end, build);
    return finish_table(build, code, table, count);
}

int read_destination_name_tree(const Document& document, const Byte* catalog_start,
                               const Byte* catalog_end, NamedDestination*& table, int& count)
{
    return read_table(read_string_table, document, catalog_start, catalog_end, table, count);
}

int read_destination_dictionary(const Document& document, const Byte* catalog_start,
                                const Byte* catalog_end, NamedDestination*& table, int& count)
{
    return read_table(read_name_table, document, catalog_start, catalog_end, table, count);
}

const NamedDestination* find_named_destination(const NamedDestination* table, int count,
                                               const Byte* name, int name_length)
{
    if (table == nullptr)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        const NamedDestination& entry = table[i];
        if (entry.name_length != name_length)
            continue;
        bool same = true;
        for (int k = 0; k < name_length; ++k) {
            if (entry.name[k] != name[k]) {
                same = false;
                break;
            }
            if (name[k] == 0)
                break;   // a NUL held by both names ends the comparison as equal
        }
        if (same)
            return &entry;
    }
    return nullptr;
}
