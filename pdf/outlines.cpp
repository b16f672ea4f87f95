// Outline reader: the OutlineTable of a document's bookmark tree.
//
// The tree is walked twice, in pre-order and without recursion: an item,
// its children (from "/First" along "/Next"), then its next sibling. The
// path to the current item is a stack of frames, one per open level, each
// holding the dictionary span of the item whose children are being visited
// and the index of its entry.
//
// The first walk (survey) only looks at the kind of every item's
// destination: string names need the name tree's table, name objects the
// catalog's "/Dests" table (both built by named_destinations.cpp, and only
// when some item needs them). The second walk (build) fills one
// OutlineEntry per item and resolves each destination to a page index
// through a map from page object numbers to PageList lines. The map is a
// list of (object number, line) pairs sorted by number and searched by
// halving, so its size follows the number of pages and not the object
// numbers, which a document may make as large as it likes.
//
// An item's destination is the "/D" of its "/A" action when that action is
// a "/GoTo" (a "/GoToR" or any other action gives none), else its "/Dest";
// "/Dest" is not looked at when "/A" is present. A destination value is an
// explicit array "[page G R view...]", a string name ("(...)" or "<...>")
// looked up in the string table, or a name "/..." looked up in the name
// table. Names are compared as written: hex strings are not decoded and
// escapes are not resolved. A destination that cannot be resolved leaves
// the entry's page_index at -1 and is not a failure.
//
// Every key search for an item is made in its whole dictionary span, nested
// dictionaries included. Titles are kept as spans of the document buffer
// and decoded only when a file is named after them.
//
// Each item entered is remembered by the offset in the document of its
// first byte (an item reached through a reference starts at its object's
// body, a direct one where it stands, so an offset names one item), so a
// "/First" or "/Next" chain that comes back to an item already entered fails
// the reading instead of running on. The set is sized by the document.
#include "pdf/outlines.h"

#include "pdf/document.h"
#include "pdf/named_destinations.h"
#include "pdf/reader_rules.h"
#include "pdf/text_lines.h"
#include "pdf/work_text.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"

#include <algorithm>
#include <climits>

// Kinds of destination value, as the survey notes them.
enum DestinationKind {
    DESTINATION_NONE = 0,
    DESTINATION_ARRAY = 1,
    DESTINATION_STRING = 2,   // "(" or "<"
    DESTINATION_NAME = 3,     // "/"
};

// One open level of a walk.
struct WalkFrame {
    const Byte* start;   // dictionary span of the item whose children are visited
    const Byte* end;
    int entry;           // index of its OutlineEntry (build walk only)
};

// One PageList line of the page index map: the first number of the line and
// the line's 0-based index.
struct PagePlace {
    int32_t object_number;
    int32_t index;
};

// Everything one read_outlines call works with.
struct OutlineWalk {
    const Document* document;   // the document read
    VisitedObjects positions;   // items entered, by the offset of their first byte
    WorkText frames;            // WalkFrame records, one per open level
    bool build;
    // Survey results.
    bool uses_string_names;
    bool uses_names;
    // Build walk.
    WorkText table;             // OutlineEntry records
    NamedDestination* strings;
    int string_count;
    NamedDestination* names;
    int name_count;
    PagePlace* page_map;        // sorted by object number, then by index
    int page_map_size;
    // Bytes of item dictionaries entered so far in this walk, and the most
    // the walk may enter (see walk_outline).
    unsigned long long entered_bytes;
    unsigned long long entered_limit;
};

static OutlineEntry* entries(OutlineWalk& walk)
{
    return reinterpret_cast<OutlineEntry*>(walk.table.begin);
}

// Entries of the table so far.
static int entry_count(const OutlineWalk& walk)
{
    return static_cast<int>(walk.table.used / sizeof(OutlineEntry));
}

static WalkFrame* frames(OutlineWalk& walk)
{
    return reinterpret_cast<WalkFrame*>(walk.frames.begin);
}

// Open levels of the walk: the frames on the stack.
static std::size_t frame_count(const OutlineWalk& walk)
{
    return walk.frames.used / sizeof(WalkFrame);
}

// Index of the PageList line for page object `object_number` (the last such
// line when several start with it), or -1 when none does.
static int32_t page_index_of(const OutlineWalk& walk, int object_number)
{
    const PagePlace* first = walk.page_map;
    const PagePlace* last = walk.page_map + walk.page_map_size;
    // The first pair beyond every pair of this number; the one before it,
    // when it has the number, holds the largest index.
    const PagePlace* beyond = std::upper_bound(
        first, last, object_number,
        [](int number, const PagePlace& place) { return number < place.object_number; });
    if (beyond == first || (beyond - 1)->object_number != object_number)
        return -1;
    return (beyond - 1)->index;
}

// Orders pairs by object number, then by line index.
static bool place_before(const PagePlace& a, const PagePlace& b)
{
    return a.object_number != b.object_number ? a.object_number < b.object_number
                                              : a.index < b.index;
}

// Builds the page index map from the PageList [begin, end): one pair per
// line whose first number n is above 0, holding n and the line's index,
// sorted. A line where no number can be read ends each pass.
// Result 0 with `map`/`size` a new heap block of `size` pairs, or -1
// (OUTLINE_NO_PAGE_MAP: no line starts with a number above 0, or the block
// cannot be obtained).
static int build_page_index_map(const Byte* begin, const Byte* end, PagePlace*& map, int& size)
{
    int places = 0;
    const Byte* next = begin;
    const Byte* line = nullptr;
    const Byte* line_end = nullptr;
    while (next_line(next, end, line, line_end)) {
        int number = read_number(line, end);
        if (number < 0)
            break;
        if (number > 0 && places < INT_MAX)
            ++places;
    }
    if (places == 0)
        return OUTLINE_NO_PAGE_MAP;
    map = static_cast<PagePlace*>(heap_alloc(static_cast<std::size_t>(places) * sizeof(PagePlace)));
    if (map == nullptr)
        return OUTLINE_NO_PAGE_MAP;
    size = places;
    int index = 0;
    int filled = 0;
    next = begin;
    for (; filled < places && next_line(next, end, line, line_end); ++index) {
        int number = read_number(line, end);
        if (number < 0)
            break;
        if (number > 0) {
            map[filled].object_number = number;
            map[filled].index = index;
            ++filled;
        }
    }
    std::sort(map, map + places, place_before);
    return 0;
}

// Marks the item about to be entered by the offset of its first byte.
// Result 0 or OUTLINE_ITEM_REVISITED.
static int mark_item(OutlineWalk& walk, const Byte* item)
{
    const Byte* begin = walk.document->begin();
    const Byte* end = walk.document->end();
    if (item < begin || item >= end)
        return 0;   // nothing there to enter; the dictionary rule refuses it
    if (!visit_object(walk.positions, static_cast<std::size_t>(item - begin)))
        return OUTLINE_ITEM_REVISITED;
    return 0;
}

// Destination rule for the item span [start, end): finds the destination
// value and tells its kind by its first byte.
// Result 0 with `value` and `kind` (DESTINATION_NONE when the item has no
// destination of a known kind), or a code of the reference rule or of the
// dictionary rule (VALUE_DICTIONARY_CODES).
static int find_destination(const OutlineWalk& walk, const Byte* start, const Byte* end,
                            const Byte*& value, int& kind)
{
    const Document& document = *walk.document;
    kind = DESTINATION_NONE;
    const Byte* cursor = nullptr;
    const Byte* bound = nullptr;
    int object_number = 0;
    const Byte* key = find_key("/A", start, end);
    if (key != nullptr) {
        const Byte* action = nullptr;
        int code = follow_reference(document, key + 2, end, action, object_number);
        if (code != 0)
            return code;
        const Byte* action_start = nullptr;
        const Byte* action_end = nullptr;
        code = open_dictionary(action, document.end(), action_start, action_end);
        if (code != 0)
            return code;
        if (find_key("/GoTo", action_start, action_end) == nullptr)
            return 0;
        const Byte* d = find_key("/D", action_start, action_end);
        if (d == nullptr)
            return 0;
        cursor = d + 2;
        bound = action_end;
    } else {
        const Byte* dest = find_key("/Dest", start, end);
        if (dest == nullptr)
            return 0;
        cursor = dest + 5;
        bound = end;
    }
    int code = follow_reference(document, cursor, bound, value, object_number);
    if (code != 0)
        return code;
    if (value >= document.end())
        return 0;
    switch (*value) {
    case '[':
        kind = DESTINATION_ARRAY;
        break;
    case '(':
    case '<':
        kind = DESTINATION_STRING;
        break;
    case '/':
        kind = DESTINATION_NAME;
        break;
    default:
        break;
    }
    return 0;
}

// Resolves a destination value of `kind` at `value` into the page and view
// fields of `entry`. Anything that does not resolve leaves them as they are.
static void resolve_destination(const OutlineWalk& walk, const Byte* value, int kind,
                                OutlineEntry& entry)
{
    const Byte* end = walk.document->end();
    const NamedDestination* found = nullptr;
    if (kind == DESTINATION_ARRAY) {
        const Byte* p = value + 1;
        if (p >= end)
            return;
        int page_object = read_number(p, end);
        if (page_object <= 0 || read_number(p, end) < 0)
            return;
        if (skip_white_space(p, end, true) != SKIP_AT_BYTE || *p != 'R')
            return;
        ++p;
        if (skip_white_space(p, end, true) != SKIP_AT_BYTE)
            return;
        const Byte* close = step_to_byte(p, end, ']');
        if (close == nullptr || close - p > LONGEST_SPAN)
            return;
        entry.view = p;
        entry.view_length = static_cast<int32_t>(close - p);
        entry.page_index = page_index_of(walk, page_object);
        return;
    }
    if (kind == DESTINATION_STRING) {
        if (walk.string_count == 0)
            return;
        const Byte* close = step_over_string(value, end);
        if (close == nullptr || close - (value + 1) > LONGEST_SPAN)
            return;
        found = find_named_destination(walk.strings, walk.string_count, value + 1,
                                       static_cast<int>(close - (value + 1)));
    } else if (kind == DESTINATION_NAME) {
        if (walk.name_count == 0)
            return;
        const Byte* p = value + 1;
        while (p < end && !ends_name(*p))
            ++p;
        if (p >= end || p - (value + 1) > LONGEST_SPAN)
            return;
        found = find_named_destination(walk.names, walk.name_count, value + 1,
                                       static_cast<int>(p - (value + 1)));
    }
    if (found == nullptr)
        return;
    entry.view = found->view;
    entry.view_length = found->view_length;
    entry.page_index = page_index_of(walk, found->page_object);
}

// Survey work for an item at depth 1 or more: notes the kind of name its
// destination uses. Result 0 or a code of find_destination.
static int survey_item(OutlineWalk& walk, const Byte* start, const Byte* end)
{
    const Byte* value = nullptr;
    int kind = DESTINATION_NONE;
    int code = find_destination(walk, start, end, value, kind);
    if (kind == DESTINATION_STRING)
        walk.uses_string_names = true;
    else if (kind == DESTINATION_NAME)
        walk.uses_names = true;
    return code;
}

// "/Title": the string token, delimiters included. Result 0 or a code
// (-2 the document ends inside the string; those of follow_reference).
static int read_title(const OutlineWalk& walk, const Byte* start, const Byte* end,
                      OutlineEntry& entry)
{
    const Byte* document_end = walk.document->end();
    const Byte* key = find_key("/Title", start, end);
    if (key == nullptr)
        return 0;
    const Byte* value = nullptr;
    int object_number = 0;
    int code = follow_reference(*walk.document, key + 6, end, value, object_number);
    if (code != 0)
        return code;
    if (value >= document_end)
        return 0;
    if (*value != '(' && *value != '<')
        return 0;
    const Byte* close = step_over_string(value, document_end);
    if (close == nullptr)
        return OUTLINE_TITLE_CUT;
    if (close - value >= LONGEST_SPAN)
        return 0;   // longer than any length the entry can hold: no title
    entry.title = value;
    entry.title_length = static_cast<int32_t>(close - value + 1);
    return 0;
}

// "/C": the contents of the colour array, from its first significant byte
// up to the "]". Result 0 or a code (OUTLINE_COLOR_CUT,
// OUTLINE_COLOR_CUT_AFTER_OPEN, those of the reference rule).
static int read_color(const OutlineWalk& walk, const Byte* start, const Byte* end,
                      OutlineEntry& entry)
{
    const Byte* document_end = walk.document->end();
    const Byte* key = find_key("/C", start, end);
    if (key == nullptr)
        return 0;
    const Byte* value = nullptr;
    int object_number = 0;
    int code = follow_reference(*walk.document, key + 2, end, value, object_number);
    if (code != 0)
        return code;
    if (value >= document_end || *value != '[')
        return 0;
    const Byte* p = value + 1;
    if (p >= document_end)
        return OUTLINE_COLOR_CUT_AFTER_OPEN;
    code = skip_space_or_fail(p, document_end, REFERENCE_CUT_IN_SPACE, REFERENCE_CUT_IN_COMMENT);
    if (code != 0)
        return code;
    const Byte* close = step_to_byte(p, document_end, ']');
    if (close == nullptr)
        return OUTLINE_COLOR_CUT;
    if (close - p > LONGEST_SPAN)
        return 0;
    entry.color = p;
    entry.color_length = static_cast<int32_t>(close - p);
    return 0;
}

// "/F": a positive number, or a reference to an object holding one.
// Result 0 or a code (OUTLINE_BAD_FLAGS, those of the reference rule).
static int read_flags(const OutlineWalk& walk, const Byte* start, const Byte* end,
                      OutlineEntry& entry)
{
    const Document& document = *walk.document;
    const Byte* key = find_key("/F", start, end);
    if (key == nullptr)
        return 0;
    const Byte* p = key + 2;
    int code =
        skip_space_or_fail(p, document.end(), REFERENCE_CUT_IN_SPACE, REFERENCE_CUT_IN_COMMENT);
    if (code != 0)
        return code;
    int a = read_number(p, end);
    if (a <= 0)
        return 0;
    const Byte* q = p;
    if (read_number(q, document.end()) < 0) {
        entry.flags = a;
        return 0;
    }
    const Byte* body = nullptr;
    code = open_reference_end(document, a, q, body);
    if (code != 0)
        return code;
    int flags = read_number(body, document.end());
    if (flags <= 0)
        return OUTLINE_BAD_FLAGS;
    entry.flags = flags;
    return 0;
}

// Build work for an item whose dictionary span is [start, end): writes its
// entry at index `count` and completes it. Result 0 with `index` the
// entry's index, or a code (OUTLINE_NO_BLOCK, OUTLINE_CANNOT_GROW,
// OUTLINE_BAD_COUNT, REFERENCE_CUT_IN_SPACE, REFERENCE_CUT_IN_COMMENT, and
// those of read_title, read_color, read_flags and find_destination).
static int build_item(OutlineWalk& walk, const Byte* start, const Byte* end, int depth,
                      int& index)
{
    const Byte* document_end = walk.document->end();
    int code = make_room(walk.table, GROW_MARGIN, OUTLINE_NO_BLOCK, OUTLINE_CANNOT_GROW);
    if (code != 0)
        return code;
    OutlineEntry entry = {};
    entry.depth = depth;
    entry.page_index = -1;

    const Byte* key = find_key("/Count", start, end);
    if (key != nullptr) {
        const Byte* p = key + 6;
        code = skip_space_or_fail(p, document_end, REFERENCE_CUT_IN_SPACE,
                                  REFERENCE_CUT_IN_COMMENT);
        if (code != 0)
            return code;
        bool negative = *p == '-';
        if (negative)
            ++p;
        int value = read_number(p, document_end);
        if (value < 0)
            return OUTLINE_BAD_COUNT;
        entry.open_count = negative ? -value : value;
    }

    if (depth > 0) {
        code = read_title(walk, start, end, entry);
        if (code == 0)
            code = read_color(walk, start, end, entry);
        if (code == 0)
            code = read_flags(walk, start, end, entry);
        const Byte* value = nullptr;
        int kind = DESTINATION_NONE;
        if (code == 0)
            code = find_destination(walk, start, end, value, kind);
        if (code != 0)
            return code;
        if (kind != DESTINATION_NONE)
            resolve_destination(walk, value, kind, entry);
    }

    index = entry_count(walk);
    put_bytes(walk.table, &entry, sizeof(OutlineEntry));
    return 0;
}

// Pushes a frame for the item [start, end) with entry `entry`.
// Result 0, OUTLINE_NO_BLOCK or OUTLINE_CANNOT_GROW.
static int push_frame(OutlineWalk& walk, const Byte* start, const Byte* end, int entry)
{
    int code = make_room(walk.frames, GROW_MARGIN, OUTLINE_NO_BLOCK, OUTLINE_CANNOT_GROW);
    if (code != 0)
        return code;
    WalkFrame frame = {start, end, entry};
    put_bytes(walk.frames, &frame, sizeof(WalkFrame));
    return 0;
}

// One walk over the tree whose root is the value at `root`: the survey or,
// with walk.build, the build. Result 0 or the code that ended the walk.
static int walk_outline(OutlineWalk& walk, const Byte* root)
{
    const Byte* document_end = walk.document->end();
    const Byte* item = root;
    int item_object = 0;   // filled by the reference rule, not needed here
    int depth = 0;
    walk.frames.used = 0;
    walk.entered_bytes = 0;
    clear_visited_set(walk.positions);

    for (;;) {
        // Entering an item.
        if (walk.build && depth > 0)
            ++entries(walk)[frames(walk)[frame_count(walk) - 1].entry].child_count;
        int code = mark_item(walk, item);
        if (code != 0)
            return code;
        const Byte* start = nullptr;
        const Byte* end = nullptr;
        code = open_dictionary(item, document_end, start, end);
        if (code != 0)
            return code;
        // Every item's dictionary is searched for its keys. Items written as
        // objects of their own have disjoint dictionaries, so a walk enters
        // at most about the document's length; items written directly inside
        // one another are entered again with every enclosing item, which
        // grows with the square of their number (a 460 KB file of them took
        // minutes). Past a few times the document's length the walk stops.
        walk.entered_bytes += static_cast<unsigned long long>(end - start);
        if (walk.entered_bytes > walk.entered_limit)
            return OUTLINE_TOO_COSTLY;
        int entry = -1;
        if (walk.build)
            code = build_item(walk, start, end, depth, entry);
        else if (depth > 0)
            code = survey_item(walk, start, end);
        if (code != 0)
            return code;

        // Its children.
        const Byte* key = find_key("/First", start, end);
        if (key != nullptr) {
            code = follow_reference(*walk.document, key + 6, end, item, item_object);
            if (code != 0)
                return code;
            code = push_frame(walk, start, end, entry);
            if (code != 0)
                return code;
            ++depth;
            continue;
        }

        // Leaving it: its next sibling, or up to the parent and its sibling.
        for (;;) {
            if (depth == 0)
                return 0;
            key = find_key("/Next", start, end);
            if (key != nullptr) {
                code = follow_reference(*walk.document, key + 5, end, item, item_object);
                if (code != 0)
                    return code;
                break;
            }
            walk.frames.used -= sizeof(WalkFrame);
            const WalkFrame& frame = frames(walk)[frame_count(walk)];
            start = frame.start;
            end = frame.end;
            --depth;
        }
    }
}

// Finds the outline root: the value of the catalog's "/Outlines".
// Result 0 with `root`/`root_object`, or with `root` null when there is
// none; or a code of follow_reference (REFERENCE_CUT_IN_SPACE to
// REFERENCE_NOT_OPENED).
static int find_outline_root(const Document& document, const Byte* catalog_start,
                             const Byte* catalog_end, const Byte*& root, int& root_object)
{
    root = nullptr;
    const Byte* key = find_key("/Outlines", catalog_start, catalog_end);
    if (key == nullptr)
        return 0;
    return follow_reference(document, key + 9, catalog_end, root, root_object);
}

// Frees every block of a walk except those already handed on.
static void release_walk(OutlineWalk& walk)
{
    close_visited_set(walk.positions);
    free_text(walk.frames);
    heap_free(walk.strings);
    heap_free(walk.names);
    heap_free(walk.page_map);
    free_text(walk.table);
    walk.strings = nullptr;
    walk.names = nullptr;
    walk.page_map = nullptr;
}

int read_outlines(const Document& document, const Byte* catalog_start, const Byte* catalog_end,
                  OutlineEntry*& table, int& count)
{
    const Byte* document_begin = document.begin();
    const Byte* document_end = document.end();
    OutlineWalk walk = {};
    walk.document = &document;
    walk.entered_limit = 4ull * static_cast<unsigned long long>(document_end - document_begin) +
                         (16ull << 20);

    const Byte* root = nullptr;
    int root_object = 0;
    int code = find_outline_root(document, catalog_start, catalog_end, root, root_object);
    if (code == 0 && root == nullptr)
        return 0;
    if (code == 0) {
        std::size_t length = static_cast<std::size_t>(document_end - document_begin);
        code = open_visited_set(walk.positions, length) == 0 ? 0 : OUTLINE_NO_BLOCK;
    }

    // Survey, then only the tables some item needs.
    if (code == 0)
        code = walk_outline(walk, root);
    if (code == 0 && walk.uses_string_names)
        code = read_destination_name_tree(document, catalog_start, catalog_end, walk.strings,
                                          walk.string_count);
    if (code == 0 && walk.uses_names)
        code = read_destination_dictionary(document, catalog_start, catalog_end, walk.names,
                                           walk.name_count);

    if (code == 0)
        code = find_outline_root(document, catalog_start, catalog_end, root, root_object);
    if (code == 0)
        code = build_page_index_map(document.pages_begin(), document.pages_end(), walk.page_map,
                                    walk.page_map_size);

    if (code == 0) {
        walk.build = true;
        code = walk_outline(walk, root);
    }

    if (code != 0) {
        release_walk(walk);
        return code;
    }
    table = entries(walk);
    count = entry_count(walk);
    walk.table.begin = nullptr;
    release_walk(walk);
    return 0;
}
