// Pieces shared by the fuzz targets (see fuzz_support.h).
#include "fuzz/fuzz_support.h"

#include "extract/page_stages.h"
#include "pdf/outlines.h"
#include "pdf/page_tree.h"
#include "pdf/text_string.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fuzzing {

namespace {

// One "N G obj" header found in the bytes; `body` is the byte after "obj".
struct ObjectHeader {
    long long number;
    long long generation;
    // Counted from the first byte of the scanned span to the first digit of the object number;
    // this is the value the made cross-reference line carries.
    long long offset;
    // Points into the scanned bytes and owns nothing, so a header is usable only while those bytes
    // stay in place.
    const Byte* body;
};

// Reads a run of digits at `p` (at most up to LARGEST_MADE_OBJECT); false
// when there is none or it is larger.
bool digits_at(const Byte*& p, const Byte* end, long long& value)
{
    value = 0;
    const Byte* start = p;
    while (p < end && is_digit(*p)) {
        value = value * 10 + (*p - '0');
        // Testing after each digit keeps the product small: value is at most 10000000 before the
        // next step, so it cannot overflow however long the digit run is. On this exit p still
        // stands on the digit that went over the limit.
        if (value > LARGEST_MADE_OBJECT)
            return false;
        ++p;
    }
    return p != start;
}

void skip_blanks(const Byte*& p, const Byte* end)
{
    while (p < end && is_white_space(*p))
        ++p;
}

// Every "N G obj" that starts the document or follows white space, in
// document order.
std::vector<ObjectHeader> object_headers(const Byte* begin, const Byte* end)
{
    std::vector<ObjectHeader> headers;
    // Moves on by one byte even after a match, so that overlapping candidates are tried. In "7 1 0
    // obj" the try at 7 reads 7 and 1 and then fails on the 0, while the try at 1 yields object 1,
    // generation 0, offset 2.
    for (const Byte* p = begin; p < end; ++p) {
        if (!is_digit(*p) || (p != begin && !is_white_space(p[-1])))
            continue;
        const Byte* q = p;
        ObjectHeader header = {0, 0, p - begin, nullptr};
        if (!digits_at(q, end, header.number) || q == end || !is_white_space(*q))
            continue;
        skip_blanks(q, end);
        if (!digits_at(q, end, header.generation) || q == end || !is_white_space(*q))
            continue;
        skip_blanks(q, end);
        if (end - q < 3 || std::memcmp(q, "obj", 3) != 0)
            continue;
        header.body = q + 3;
        headers.push_back(header);
    }
    return headers;
}

// The first occurrence of `text` in [from, to), or null.
const Byte* search(const Byte* from, const Byte* to, const char* text)
{
    std::size_t length = std::strlen(text);
    // Comparing the remaining length first keeps memcmp inside the span, and a text longer than
    // the span simply gives null.
    for (const Byte* p = from; to - p >= static_cast<std::ptrdiff_t>(length); ++p)
        if (std::memcmp(p, text, length) == 0)
            return p;
    return nullptr;
}

// True when the object body [body, stop) has "/Type /Page" (not "/Pages").
bool is_page_body(const Byte* body, const Byte* stop)
{
    // One body can hold several "/Type" keys, for example in nested dictionaries, so the search
    // goes on after a value that does not fit.
    for (const Byte* at = search(body, stop, "/Type"); at != nullptr;
         at = search(at + 1, stop, "/Type")) {
        const Byte* p = at + 5;
        skip_blanks(p, stop);
        // A lower-case letter after "/Page" marks a longer name such as "/Pages".
        // "/Type/Page/Parent" passes because a slash follows, and so does a body that ends right
        // after "/Page".
        if (stop - p >= 5 && std::memcmp(p, "/Page", 5) == 0 &&
            (stop - p == 5 || !(p[5] >= 'a' && p[5] <= 'z')))
            return true;
    }
    return false;
}

// Puts a copy of the text `text` into `block`. Result: false when the
// copy cannot be obtained.
bool put_text(Block& block, const std::string& text)
{
    const Byte* begin = reinterpret_cast<const Byte*>(text.data());
    block_free(block);
    return copy_text(begin, begin + text.size(), block) == 0;
}

}  // namespace

bool obtain_document(const Byte* begin, const Byte* end, Document& document)
{
    Block copy;
    if (copy_text(begin, end, copy) != 0 || copy.empty())
        return false;
    document.file = std::move(copy);
    // From here on the pointers refer to the document's own copy, because the targets later
    // compare delivered spans with document.begin() and document.end().
    begin = document.begin();
    end = document.end();
    Byte* xref_begin = nullptr;
    Byte* xref_end = nullptr;
    TrailerReferences references;
    if (read_xref(begin, end, xref_begin, xref_end, references) == 0) {
        document.xref = Block(xref_begin, static_cast<std::size_t>(xref_end - xref_begin));
    } else {
        // Keyed by object number, so a later header replaces an earlier one and the lines come out
        // in ascending order. With "3 0 obj" at offsets 20 and 900, the only line for object 3 is
        // "3 900 0 n".
        std::map<long long, ObjectHeader> latest;
        for (const ObjectHeader& header : object_headers(begin, end))
            latest[header.number] = header;
        std::string made;
        for (const auto& entry : latest) {
            const ObjectHeader& header = entry.second;
            made += std::to_string(header.number) + " " + std::to_string(header.offset) + " " +
                    std::to_string(header.generation) + " n\n";
        }
        if (!put_text(document.xref, made))
            return false;
    }
    document.root_object = references.root_object;
    // A positive number from the trailer is taken as it is; the byte search below serves only when
    // there is none.
    if (references.root_object > 0)
        return true;
    document.root_object = 1;
    // The last "/Root" stands in the newest trailer.
    const Byte* last = nullptr;
    for (const Byte* at = search(begin, end, "/Root"); at != nullptr;
         at = search(at + 1, end, "/Root"))
        last = at;
    if (last != nullptr) {
        // Skips the five characters of "/Root", so "/Root 12 0 R" gives 12. Without a usable
        // number after this last "/Root" the value stays 1; earlier ones are not tried.
        const Byte* p = last + 5;
        skip_blanks(p, end);
        long long number = 0;
        // The cast to int loses nothing, since digits_at accepts no value above
        // LARGEST_MADE_OBJECT.
        if (digits_at(p, end, number) && number > 0)
            document.root_object = static_cast<int>(number);
    }
    return true;
}

void obtain_pages(Document& document, int& lines)
{
    const Byte* begin = document.begin();
    const Byte* end = document.end();
    Block pages;
    int code = 0;
    int count = read_page_tree(document, false, pages, code);
    if (count >= 0 && !pages.empty()) {
        document.pages = std::move(pages);
    } else {
        std::string made;
        for (const ObjectHeader& header : object_headers(begin, end)) {
            // The body runs to the next "endobj", or to the end of the document when a mutation
            // has destroyed the last one.
            const Byte* stop = search(header.body, end, "endobj");
            if (stop == nullptr)
                stop = end;
            if (is_page_body(header.body, stop))
                made += std::to_string(header.number) + " " + std::to_string(header.generation) +
                        "\n";
        }
        put_text(document.pages, made);
    }
    // Counted from the stored text, so the number fits whichever branch filled it. It becomes the
    // upper bound for page indexes in check_outline_table; with 0 lines only -1 passes there.
    lines = 0;
    for (const Byte* p = document.pages_begin(); p < document.pages_end(); ++p)
        if (*p == '\n')
            ++lines;
}

bool catalog_span(const Document& document, const Byte*& start, const Byte*& stop)
{
    const Byte* end = document.end();
    int root_object = document.root_object;
    int offset = lookup_object_offset(document.xref_begin(), document.xref_end(), root_object);
    if (offset < 0)
        return false;
    const Byte* body = open_object(document.begin(), end, offset, root_object);
    if (body == nullptr || !bytes_equal(body, end, "<<"))
        return false;
    // Both outputs are written before the closing ">>" is known to exist, so they are meaningful
    // only when the result is true.
    start = body + 2;
    stop = find_dict_end(start, end, ">>", "<<");
    return stop != nullptr;
}

SavedState save_state()
{
    SavedState saved;
    saved.live_blocks = heap_live_blocks();
    return saved;
}

// The document under test must be destroyed before this call, or its own blocks count as left
// live; the targets hold it in an inner scope for that reason. They join the result to their own
// with "|", so the count is compared even after another check has failed.
int restore_state(const SavedState& saved, const char* target)
{
    long live = heap_live_blocks();
    // Any difference fails, also a drop: 3 blocks saved and 2 live now prints -1.
    if (live != saved.live_blocks) {
        std::fprintf(stderr, "%s: %ld heap block(s) left live\n", target,
                     live - saved.live_blocks);
        return 1;
    }
    return 0;
}

bool span_inside(const Byte* at, long long length, const Byte* begin, const Byte* end)
{
    if (length < 0)
        return false;
    if (length == 0 && at == nullptr)
        return true;
    if (at == nullptr || at < begin || at > end)
        return false;
    // Comparing with the room left avoids forming at + length, which could lie far outside the
    // document. In a 10-byte span, length 3 at offset 8 fails because only 2 bytes remain.
    return length <= end - at;
}

int check_outline_table(const char* target, const OutlineEntry* table, int count,
                        const Byte* begin, const Byte* end, int page_lines)
{
    if (table == nullptr || count < 1)
        return fuzz_failure(target, "an outline table without its root entry");
    const OutlineEntry& root = table[0];
    if (root.depth != 0 || root.title != nullptr || root.title_length != 0 ||
        root.page_index != -1)
        return fuzz_failure(target, "the outline root entry is not empty");
    for (int i = 0; i < count; ++i) {
        const OutlineEntry& entry = table[i];
        // Depths 0, 1, 2, 1 pass; 0, 2 fails because a level is skipped, and a second 0 fails
        // because only the root may have it. The test on i keeps table[i - 1] inside the table.
        if (i > 0 && (entry.depth < 1 || entry.depth > table[i - 1].depth + 1))
            return fuzz_failure(target, "outline entries are not in pre-order");
        if (entry.page_index < -1 || entry.page_index >= page_lines)
            return fuzz_failure(target, "an outline page index outside the page list");
        if (entry.child_count < 0)
            return fuzz_failure(target, "a negative outline child count");
        // Must come before the decoding below, which reads the title's bytes.
        if (!span_inside(entry.title, entry.title_length, begin, end) ||
            !span_inside(entry.view, entry.view_length, begin, end) ||
            !span_inside(entry.color, entry.color_length, begin, end))
            return fuzz_failure(target, "an outline span outside the document");
        if (entry.title != nullptr) {
            char text[NAME_BUFFER_SIZE];
            int length = decode_text_string(entry.title, entry.title_length, text, NAME_BUFFER_SIZE);
            // A negative length means the decoder refused the title, which is accepted here. The
            // size test stands first so that text[length] is read only at an index inside the
            // buffer.
            if (length >= NAME_BUFFER_SIZE || (length >= 0 && text[length] != '\0'))
                return fuzz_failure(target, "a decoded title is not terminated inside its buffer");
        }
    }
    return 0;
}

int fuzz_failure(const char* target, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", target, what);
    return 1;
}

}  // namespace fuzzing
