// Page tree walker.
//
// read_page_tree starts at the catalog, checks its "/Type", follows "/Pages"
// to the root node and visits every node below it depth first, in "/Kids"
// order, without recursion. Each "/Page" leaf becomes one line of the
// PageList: its object and generation number from the parent's reference
// and, when the page inherits any of "/Resources", "/MediaBox", "/CropBox"
// or "/Rotate", the bit set of those attributes followed by the object
// numbers of the four nodes that hold them. The path from the root to the
// current node is kept as lines of a walk stack text, one per intermediate
// node below the root: the offset at which the parent's "/Kids" array
// resumes and the inheritance state to restore when the node is left.
//
// Every intermediate node is entered once at most: a visited bit per byte
// offset of the document (an object's offset names it, since the object
// header there must carry its number), obtained with the walk stack, turns a
// "/Kids" entry that leads back to an ancestor, or a subtree listed twice,
// into a failure. The bits are sized by the document, never by an object
// number, so a huge number in the cross-reference data costs nothing. A page
// leaf may be listed as often as the tree lists it.
//
// With outline naming on, the walk also checks the "/MediaBox" array of the
// root, of every node and of every page (check_media_box, page_boxes.h):
// one that the end of the document cuts off fails the walk. The state of
// the walk is one PageWalk record, passed to each step.
#include "pdf/page_tree.h"

#include "pdf/document.h"
#include "pdf/reader_rules.h"
#include "pdf/text_lines.h"
#include "pdf/tree_nodes.h"
#include "pdf/work_text.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"

#include <cstring>

// The four inheritable attributes; the key at index i has the bit 1 << i.
const int ATTRIBUTE_COUNT = 4;
static const char* const ATTRIBUTE_KEYS[ATTRIBUTE_COUNT] = {"/Resources", "/MediaBox", "/CropBox",
                                                            "/Rotate"};
const int MEDIA_BOX_INDEX = 1;

// Which node on the current path supplies each attribute.
struct InheritanceState {
    int mask;                           // INHERIT_ bits present on the path
    int holders[ATTRIBUTE_COUNT];       // nearest node carrying each attribute
};

// State of one walk, passed to every step of it.
struct PageWalk {
    InheritanceState current;   // inherited_mask and the four holders
    InheritanceState saved;     // the state before the last "/Pages" node was read
    int page_mask;              // attributes the last page leaf inherits
    bool check_boxes;           // read every "/MediaBox" array (check_media_box)
    const ObjectLineIndex* xref_index;   // the XrefText's index the walk looks up through
};

// Checks that the dictionary [start, end) has "/Type" followed by the name
// `name` and then white space or a delimiter. `codes` gives the answer for:
// no "/Type", the document ending after it, another name, a wrong byte after
// the name. Result: 0 or one of the codes.
static int check_type(const Byte* start, const Byte* end, const Byte* document_end,
                      const char* name, const int codes[4])
{
    const Byte* type = find_key("/Type", start, end);
    if (type == nullptr)
        return codes[0];
    const Byte* cursor = type + 5;
    if (skip_white_space(cursor, document_end, true) != SKIP_AT_BYTE)
        return codes[1];
    if (!bytes_equal(cursor, document_end, name))
        return codes[2];
    std::size_t length = std::strlen(name);
    if (document_end - cursor <= static_cast<std::ptrdiff_t>(length))
        return codes[3];
    Byte after = cursor[length];
    if (!is_white_space(after) && !is_delimiter(after))
        return codes[3];
    return 0;
}

// Reads one kid of the page tree: object `object_number` at `object_offset`.
// For a "/Pages" node it saves the inheritance state in walk.saved and lets
// the node's attributes take over the state. For a "/Page" leaf it sets
// walk.page_mask. With walk.check_boxes, the node's or the page's own
// "/MediaBox" is checked (check_media_box).
// Result: for a "/Pages" node the offset from the document's first byte of
// the byte after the "[" of its "/Kids" array; 0 for a "/Page" leaf; or a
// code of the kid step (page_tree.h: NODE_NOT_OPENED, NODE_NO_DICTIONARY,
// NODE_UNENDED, PAGE_NODE_NO_TYPE to PAGE_NODE_BAD_AFTER_TYPE,
// KIDS_CUT_AFTER_KEY, KIDS_NOT_ARRAY, BOX_CUT_IN_SPACE, BOX_CUT_IN_COMMENT).
static int read_page_node(PageWalk& walk, const Document& document, int object_offset,
                          int object_number)
{
    const Byte* document_end = document.end();
    const Byte* start = nullptr;
    const Byte* end = nullptr;
    int code = open_node_dictionary(document, object_offset, object_number, start, end);
    if (code < 0)
        return code;

    const Byte* type = find_key("/Type", start, end);
    if (type == nullptr)
        return PAGE_NODE_NO_TYPE;
    const Byte* cursor = type + 5;
    if (skip_white_space(cursor, document_end, true) != SKIP_AT_BYTE)
        return PAGE_NODE_CUT_AFTER_TYPE;
    if (!bytes_equal(cursor, document_end, "/Page"))
        return PAGE_NODE_WRONG_TYPE;
    cursor += 5;

    if (cursor != document_end && *cursor == 's') {
        walk.saved = walk.current;
        for (int i = 0; i < ATTRIBUTE_COUNT; ++i) {
            const Byte* key = find_key(ATTRIBUTE_KEYS[i], start, end);
            if (key == nullptr)
                continue;
            walk.current.mask |= 1 << i;
            walk.current.holders[i] = object_number;
            if (i == MEDIA_BOX_INDEX && walk.check_boxes) {
                int box = check_media_box(key, document_end);
                if (box < 0)
                    return box;
            }
        }
        const Byte* kids = find_key("/Kids", start, end);
        if (kids == nullptr)
            return PAGE_NODE_NO_KIDS;
        return kids_array_after_key(document, kids);
    }

    if (cursor == document_end || (!is_white_space(*cursor) && !is_delimiter(*cursor)))
        return PAGE_NODE_BAD_AFTER_TYPE;

    int own = 0;
    const Byte* own_media_box = nullptr;
    for (int i = 0; i < ATTRIBUTE_COUNT; ++i) {
        const Byte* key = find_key(ATTRIBUTE_KEYS[i], start, end);
        if (key == nullptr)
            continue;
        own |= 1 << i;
        if (i == MEDIA_BOX_INDEX)
            own_media_box = key;
    }
    if (walk.check_boxes && own_media_box != nullptr) {
        int box = check_media_box(own_media_box, document_end);
        if (box < 0)
            return box;
    }
    walk.page_mask = walk.current.mask & ~own;
    return 0;
}

// Appends " mask h1 h2 h3 h4" for `state` at `write`.
static void put_state(Byte*& write, int mask, const InheritanceState& state)
{
    *write++ = ' ';
    put_decimal(write, mask);
    for (int i = 0; i < ATTRIBUTE_COUNT; ++i) {
        *write++ = ' ';
        put_decimal(write, state.holders[i]);
    }
}

// Pushes the line for an intermediate kid at `kid_offset` onto the walk
// stack: the resume offset and, when its mask is not 0, the inheritance
// state saved before the kid was read. The first push obtains the stack
// block and the visited bits (one per byte offset of the document of
// `document_length` bytes), marking the root node at `root_offset` as
// visited. Both offsets were opened as objects, so they lie within the
// document.
// Result: 0, PAGE_TREE_NO_WALK_BLOCKS or PAGE_TREE_NODE_AGAIN.
static int push_node(const PageWalk& walk, WorkText& stack, VisitedObjects& visited,
                     std::size_t document_length, int root_offset, int kid_offset,
                     std::ptrdiff_t resume_offset)
{
    if (stack.begin == nullptr) {
        if (make_room(stack, GROW_MARGIN, PAGE_TREE_NO_WALK_BLOCKS, PAGE_TREE_NO_WALK_BLOCKS) != 0)
            return PAGE_TREE_NO_WALK_BLOCKS;
        if (open_visited_set(visited, document_length) != 0)
            return PAGE_TREE_NO_WALK_BLOCKS;
        visit_object(visited, static_cast<std::size_t>(root_offset));
    }
    if (!visit_object(visited, static_cast<std::size_t>(kid_offset)))
        return PAGE_TREE_NODE_AGAIN;

    if (make_room(stack, GROW_MARGIN, PAGE_TREE_NODE_AGAIN, PAGE_TREE_NODE_AGAIN) != 0)
        return PAGE_TREE_NODE_AGAIN;
    Byte* write = stack.begin + stack.used;
    put_decimal(write, resume_offset);
    if (walk.saved.mask != 0)
        put_state(write, walk.saved.mask, walk.saved);
    *write++ = '\n';
    stack.used = static_cast<std::size_t>(write - stack.begin);
    return 0;
}

// Pops the top line of the walk stack, restoring the inheritance state it
// holds (a line without one sets the mask to 0 and leaves the holders) and
// moving `cursor` to its resume offset.
// Result: 0, WALK_STACK_SHORT (the stack is empty), WALK_STACK_NO_RESUME
// (no resume offset within the document) or WALK_STACK_BAD_STATE.
static int pop_node(PageWalk& walk, WorkText& stack, const Byte* document_begin,
                    const Byte* document_end, const Byte*& cursor)
{
    const Byte* top = stack.begin + stack.used;
    const Byte* line = nullptr;
    const Byte* line_end = nullptr;
    // Every push adds one line and every pop takes the top one away, so the
    // top line is the last: it is found from the top, not counted from the
    // first line at every level.
    if (!find_last_line(stack.begin, top, line, line_end))
        return WALK_STACK_SHORT;

    const Byte* p = line;
    int resume_offset = read_number(p, top);
    if (resume_offset < 0 || resume_offset > document_end - document_begin)
        return WALK_STACK_NO_RESUME;
    const Byte* q = p;
    while (q != top && *q != '\n' && !is_digit(*q))
        ++q;
    if (q != top && is_digit(*q)) {
        int values[1 + ATTRIBUTE_COUNT];
        for (int i = 0; i < 1 + ATTRIBUTE_COUNT; ++i) {
            values[i] = read_number(p, top);
            if (values[i] < 0)
                return WALK_STACK_BAD_STATE;
        }
        walk.current.mask = values[0];
        for (int i = 0; i < ATTRIBUTE_COUNT; ++i)
            walk.current.holders[i] = values[1 + i];
    } else {
        walk.current.mask = 0;
    }
    stack.used = static_cast<std::size_t>(line - stack.begin);
    cursor = document_begin + resume_offset;
    return 0;
}

// Appends the line of page `object_number` `generation` (with walk.page_mask
// and the holders when the mask is not 0) to the PageList work text.
// Result: 0, PAGE_LIST_NO_BLOCK or PAGE_LIST_CANNOT_GROW.
static int append_page(const PageWalk& walk, WorkText& list, int object_number, int generation)
{
    int code = make_room(list, GROW_MARGIN, PAGE_LIST_NO_BLOCK, PAGE_LIST_CANNOT_GROW);
    if (code != 0)
        return code;
    Byte* write = list.begin + list.used;
    put_decimal(write, object_number);
    *write++ = ' ';
    put_decimal(write, generation);
    if (walk.page_mask != 0)
        put_state(write, walk.page_mask, walk.current);
    *write++ = '\n';
    list.used = static_cast<std::size_t>(write - list.begin);
    return 0;
}

int open_catalog(const Document& document, const Byte*& catalog_start, const Byte*& catalog_end)
{
    static const int CATALOG_OPEN_CODES[3] = {CATALOG_NOT_OPENED, CATALOG_NO_DICTIONARY,
                                              CATALOG_UNENDED};
    static const int CATALOG_TYPE_CODES[4] = {CATALOG_NO_TYPE, CATALOG_CUT_AFTER_TYPE,
                                              CATALOG_WRONG_TYPE, CATALOG_BAD_AFTER_TYPE};
    int root_object = document.root_object;
    int offset = lookup_object_offset(document.xref_begin(), document.xref_end(), root_object,
                                      &document.xref_index);
    int code = offset < 0 ? CATALOG_NOT_LISTED
                          : open_node_dictionary(document, offset, root_object, catalog_start,
                                                 catalog_end, CATALOG_OPEN_CODES);
    if (code == 0)
        code = check_type(catalog_start, catalog_end, document.end(), "/Catalog",
                          CATALOG_TYPE_CODES);
    return code;
}

// Where the walk starts: the root node of the page tree.
struct RootNode {
    int object;          // its object number
    int offset;          // its offset in the document
    const Byte* start;   // the inside of its dictionary
    const Byte* end;
};

// Opens the catalog of `document`, checks its type and opens the root node
// its "/Pages" names (looked up through `xref_index`) into `root`.
// Result: 0, or a code of the walk from CATALOG_NOT_LISTED to ROOT_WRONG_TYPE.
static int open_catalog_and_root(const Document& document, const ObjectLineIndex& xref_index,
                                 RootNode& root)
{
    static const int ROOT_OPEN_CODES[3] = {ROOT_NOT_OPENED, ROOT_NO_DICTIONARY, ROOT_UNENDED};
    static const int ROOT_TYPE_CODES[4] = {ROOT_NO_TYPE, ROOT_CUT_AFTER_TYPE, ROOT_WRONG_TYPE,
                                           ROOT_WRONG_TYPE};
    const Byte* document_end = document.end();

    // Catalog.
    const Byte* catalog_start = nullptr;
    const Byte* catalog_end = nullptr;
    int code = open_catalog(document, catalog_start, catalog_end);
    if (code != 0)
        return code;

    // Root node.
    const Byte* pages_key = find_key("/Pages", catalog_start, catalog_end);
    if (pages_key == nullptr)
        return CATALOG_NO_PAGES;
    const Byte* cursor = pages_key + 6;
    root.object = read_number(cursor, catalog_end);
    if (root.object < 0)
        return ROOT_NO_NUMBER;
    if (read_number(cursor, catalog_end) < 0)
        return ROOT_NO_GENERATION;
    if (skip_white_space(cursor, document_end, true) != SKIP_AT_BYTE)
        return ROOT_CUT_BEFORE_R;
    if (*cursor != 'R')
        return ROOT_NO_R;
    root.offset = lookup_object_offset(document.xref_begin(), document.xref_end(), root.object,
                                       &xref_index);
    if (root.offset < 0)
        return ROOT_NOT_LISTED;
    code = open_node_dictionary(document, root.offset, root.object, root.start, root.end,
                                ROOT_OPEN_CODES);
    if (code != 0)
        return code;
    return check_type(root.start, root.end, document_end, "/Pages", ROOT_TYPE_CODES);
}

// Walks the root's "/Kids" array from `cursor` (the byte after its "[")
// and every node below it, appending the line of each page to `list` and
// counting the lines in `lines`; the root node lies at `root_offset`.
// Result: 0, or a code of the walk from KIDS_CUT_BEFORE_CLOSE to
// PAGE_LIST_CANNOT_GROW.
static int walk_kids(PageWalk& walk, const Document& document, const Byte* cursor,
                     int root_offset, WorkText& list, int& lines)
{
    const Byte* document_begin = document.begin();
    const Byte* document_end = document.end();
    WorkText stack = {nullptr, nullptr, 0};
    VisitedObjects visited = {nullptr, 0};
    const std::size_t document_length = static_cast<std::size_t>(document_end - document_begin);
    int depth = 0;
    int failure = 0;
    for (;;) {
        int kid = 0;
        int generation = 0;
        int kid_offset = 0;
        int step =
            read_kid_reference(document, *walk.xref_index, cursor, kid, generation, kid_offset);
        if (step < 0) {
            failure = step;
            break;
        }
        if (step == KID_NONE) {
            // Not a reference: the end of the array being walked.
            if (depth == 0)
                break;
            failure = close_kids_array(cursor, document_end);
            if (failure != 0)
                break;
            failure = pop_node(walk, stack, document_begin, document_end, cursor);
            if (failure != 0)
                break;
            --depth;
            continue;
        }
        int node = read_page_node(walk, document, kid_offset, kid);
        if (node < 0) {
            failure = PAGE_TREE_BAD_KID;
            break;
        }
        if (node > 0) {
            failure = push_node(walk, stack, visited, document_length, root_offset, kid_offset,
                                cursor - document_begin);
            if (failure != 0)
                break;
            ++depth;
            cursor = document_begin + node;
            continue;
        }
        failure = append_page(walk, list, kid, generation);
        if (failure != 0)
            break;
        ++lines;
    }

    free_text(stack);
    close_visited_set(visited);
    return failure;
}

// read_page_tree once the XrefText is indexed (through `xref_index`), or
// cannot be. Result: the page count, or a negative code of read_page_tree.
static int read_indexed_page_tree(const Document& document, const ObjectLineIndex& xref_index,
                                  bool check_boxes, Block& pages)
{
    const Byte* document_end = document.end();
    RootNode root = {0, 0, nullptr, nullptr};
    int code = open_catalog_and_root(document, xref_index, root);
    if (code != 0)
        return code;
    PageWalk walk = {};
    walk.current.mask = 0;
    for (int i = 0; i < ATTRIBUTE_COUNT; ++i)
        walk.current.holders[i] = root.object;
    walk.saved = walk.current;
    walk.page_mask = 0;
    walk.check_boxes = check_boxes;
    walk.xref_index = &xref_index;

    // Page count; -1 until the walk has counted the lines when "/Count" is absent.
    int page_count = -1;
    const Byte* count_key = find_key("/Count", root.start, root.end);
    if (count_key != nullptr) {
        const Byte* cursor = count_key + 6;
        page_count = read_number(cursor, root.end);
        if (page_count < 0)
            return ROOT_BAD_COUNT;
    }

    // Root attributes.
    for (int i = 0; i < ATTRIBUTE_COUNT; ++i) {
        const Byte* key = find_key(ATTRIBUTE_KEYS[i], root.start, root.end);
        if (key == nullptr)
            continue;
        walk.current.mask |= 1 << i;
        if (i == MEDIA_BOX_INDEX && check_boxes) {
            int box = check_media_box(key, document_end);
            if (box < 0)
                return box;
        }
    }

    const Byte* kids_key = find_key("/Kids", root.start, root.end);
    if (kids_key == nullptr)
        return ROOT_NO_KIDS;
    const Byte* cursor = kids_key + 5;
    if (skip_white_space(cursor, document_end, true) != SKIP_AT_BYTE)
        return ROOT_CUT_AFTER_KIDS;
    if (*cursor != '[')
        return ROOT_KIDS_NOT_ARRAY;
    ++cursor;

    // Kid loop.
    WorkText list = {nullptr, nullptr, 0};
    int lines = 0;
    int failure = walk_kids(walk, document, cursor, root.offset, list, lines);

    // End of walk.
    if (failure != 0) {
        free_text(list);
        return failure;
    }
    if (list.begin == nullptr)
        return PAGE_TREE_NO_PAGES;
    Byte* exact = copy_text(list);
    std::size_t length = list.used;
    free_text(list);
    if (exact == nullptr)
        return PAGE_LIST_NO_EXACT_BLOCK;
    pages = Block(exact, length);

    if (page_count < 0)
        page_count = lines;
    return page_count;
}

int read_page_tree(const Document& document, bool check_boxes, Block& pages, int& code)
{
    // The walk looks up every node: without an index each look-up reads
    // the XrefText from its first line. The document's is used when it
    // indexes its XrefText; otherwise one built here goes with the walk.
    const ObjectLineIndex* xref_index = &document.xref_index;
    ObjectLineIndex own_index;
    if (xref_index->starts.empty() || xref_index->begin != document.xref_begin() ||
        xref_index->end != document.xref_end()) {
        index_object_lines(document.xref_begin(), document.xref_end(), own_index);
        xref_index = &own_index;
    }
    int result = read_indexed_page_tree(document, *xref_index, check_boxes, pages);
    code = result < 0 ? result : 0;
    return result < 0 ? -1 : result;
}
