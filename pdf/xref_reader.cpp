// Cross-reference and trailer reader.
//
// A classic PDF ends with "startxref", the byte offset of the newest
// cross-reference section, and "%%EOF". A section is the keyword "xref"
// followed by subsections: a header "first count" and `count` entries of
// the form "offset generation type", the type byte being 'n' for an object
// in use and 'f' for a free entry. The object number of an entry is never
// written in the file: it is `first` plus the entry's position. After the
// last subsection comes "trailer" and a dictionary whose "/Prev" names the
// section written before this one (incremental updates), "/Root" the catalog
// and "/Info" the document information; "/Encrypt" marks an encrypted
// document, which this reader refuses.
//
// read_xref walks the sections newest first and builds the XrefText, one
// line per object number in strictly ascending order:
//     "<number> <offset> <generation> <type>\n"
// decimal numbers without sign or leading zeros, single spaces, the type
// byte as found in the file; free entries stay in. The first subsection is
// written as it stands; every later one is merged into the text built so far
// in one pass into a new block, and an object already in the text keeps its
// line. So the newest section wins over older ones, and within one section
// an earlier subsection wins over a later one. Entries that lose are still
// read and must be well formed.
//
// Cross-reference streams are not understood: a section offset that does not
// lead to the keyword "xref" fails the reading.
#include "pdf/xref_reader.h"

#include "pdf/text_lines.h"
#include "pdf/work_text.h"
#include "platform/heap.h"

#include <cstddef>

namespace {

// One cross-reference entry as read from the file.
struct XrefEntry {
    int offset;
    int generation;
    Byte type;
};

// Sections remembered to stop a "/Prev" chain that comes back on itself.
const int MAX_SECTIONS = 256;

// Every merge copies the whole text built so far, so the work grows with
// the number of subsections times the text's length. Real files stay far
// below this many copied bytes; a file cut into tens of thousands of tiny
// subsections would otherwise keep the reader busy for minutes or hours.
const unsigned long long MERGE_WORK_LIMIT = 1ull << 28;

const int LARGEST_NUMBER = 2147483647;

}  // namespace

// Tells whether a subsection header (first, count) keeps every object number
// first..first+count-1 within the numbers this reader accepts.
static bool subsection_fits(int first, int count)
{
    return count == 0 || first <= LARGEST_NUMBER - (count - 1);
}

// Reads one entry at the cursor: offset, generation, white space (comments
// are not skipped here) and the type byte, which is stepped over; what
// follows it is left for the next number read.
// Result: 0 with `entry` filled, or the matching code of `codes`.
static int read_entry(const Byte*& cursor, const Byte* document_end,
                      const XrefEntryCodes& codes, XrefEntry& entry)
{
    entry.offset = read_number(cursor, document_end);
    if (entry.offset < 0)
        return codes.offset;
    entry.generation = read_number(cursor, document_end);
    if (entry.generation < 0)
        return codes.generation;
    if (skip_white_space(cursor, document_end, false) != SKIP_AT_BYTE)
        return codes.end;
    entry.type = *cursor;
    if (entry.type != 'n' && entry.type != 'f')
        return codes.type;
    ++cursor;
    return 0;
}

// Reads the entry for object `number` at the cursor and appends its line to
// `text`, growing the block first when fewer than GROW_MARGIN bytes are free.
// Result: 0, a code of `codes`, or `grow_code` when the growth fails.
static int write_entry_line(WorkText& text, int number, const Byte*& cursor,
                            const Byte* document_end, int grow_code,
                            const XrefEntryCodes& codes)
{
    XrefEntry entry = {};
    int code = read_entry(cursor, document_end, codes, entry);
    if (code != 0)
        return code;

    code = make_room(text, GROW_MARGIN, grow_code, grow_code);
    if (code != 0)
        return code;
    // A line takes at most 35 bytes, well inside the margin.
    Byte* out = text.begin + text.used;
    put_decimal(out, number);
    *out++ = ' ';
    put_decimal(out, entry.offset);
    *out++ = ' ';
    put_decimal(out, entry.generation);
    *out++ = ' ';
    *out++ = entry.type;
    *out++ = '\n';
    text.used = static_cast<std::size_t>(out - text.begin);
    return 0;
}

// Object number at the start of a line of the reader's own text.
static long long line_object_number(const Byte* line, const Byte* text_end)
{
    long long value = 0;
    for (const Byte* p = line; p < text_end && is_digit(*p) && value <= LARGEST_NUMBER; ++p)
        value = value * 10 + (*p - '0');
    return value;
}

// Copies the line at `line` (advanced past it) to `text`, growing the block
// first when the line and two more bytes would reach its end.
// Result: 0, or `grow_code` when the growth fails.
static int copy_line(WorkText& text, const Byte*& line, const Byte* text_end, int grow_code)
{
    const Byte* next = line;
    const Byte* line_begin = nullptr;
    const Byte* line_end = nullptr;
    next_line(next, text_end, line_begin, line_end);
    std::size_t length = static_cast<std::size_t>(next - line);   // its line feed included
    int code = make_room(text, length + 2, grow_code, grow_code);
    if (code != 0)
        return code;
    put_bytes(text, line, length);
    line += length;
    return 0;
}

// Merges the subsection of `count` entries for objects first.. at the cursor
// into `work`, in one pass into a new block of the same capacity, counting
// the bytes of text it copies in `copied`. A line of `work` whose object
// the subsection also lists is kept and the entry read and dropped. On
// success the old block is freed and `work` describes the new one; on
// failure the new block is freed and `work` is unchanged.
// Result: 0, XREF_TOO_FRAGMENTED, or one of `codes`.
static int merge_subsection(WorkText& work, unsigned long long& copied, int first, int count,
                            const Byte*& cursor, const Byte* document_end,
                            const XrefMergeCodes& codes)
{
    // An empty subsection adds nothing; the text stays as it is.
    if (count == 0)
        return 0;
    copied += work.used;
    if (copied > MERGE_WORK_LIMIT)
        return XREF_TOO_FRAGMENTED;
    // The merged text is written into a block as large as the old one.
    std::size_t capacity = static_cast<std::size_t>(work.end - work.begin);
    WorkText merged;
    merged.begin = static_cast<Byte*>(heap_alloc(capacity));
    if (merged.begin == nullptr)
        return codes.block;
    merged.end = merged.begin + capacity;
    merged.used = 0;

    const Byte* line = work.begin;
    const Byte* text_end = work.begin + work.used;
    int done = 0;
    int code = 0;
    while (code == 0 && (done < count || line < text_end)) {
        if (done >= count) {
            code = copy_line(merged, line, text_end, codes.grow_tail);
            continue;
        }
        int number = first + done;
        if (line >= text_end) {
            code = write_entry_line(merged, number, cursor, document_end, codes.grow_append,
                                    codes.appended);
            ++done;
        } else {
            long long listed = line_object_number(line, text_end);
            if (listed < number) {
                code = copy_line(merged, line, text_end, codes.grow_before);
            } else if (listed == number) {
                code = copy_line(merged, line, text_end, codes.grow_equal);
                if (code == 0) {
                    XrefEntry shadowed;
                    code = read_entry(cursor, document_end, codes.shadowed, shadowed);
                }
                ++done;
            } else {
                code = write_entry_line(merged, number, cursor, document_end, codes.grow_write,
                                        codes.written);
                ++done;
            }
        }
    }
    if (code != 0) {
        heap_free(merged.begin);
        return code;
    }
    heap_free(work.begin);
    work = merged;
    return 0;
}

// Bytes after an object's "obj" within which a cross-reference stream's
// "/XRef" type is looked for: its dictionary comes first and is short.
static const std::ptrdiff_t XREF_STREAM_DICTIONARY_REACH = 4096;

// True when `p` begins an object ("N G obj") whose dictionary, before its
// "stream" keyword, names the type /XRef: a cross-reference stream.
static bool is_xref_stream_object(const Byte* p, const Byte* end)
{
    const Byte* cursor = p;
    if (read_number(cursor, end) < 0 || read_number(cursor, end) < 0)
        return false;
    if (skip_white_space(cursor, end, true) != SKIP_AT_BYTE || !bytes_equal(cursor, end, "obj"))
        return false;
    cursor += 3;
    const Byte* limit = end - cursor > XREF_STREAM_DICTIONARY_REACH
                            ? cursor + XREF_STREAM_DICTIONARY_REACH
                            : end;
    for (const Byte* q = cursor; q < limit; ++q) {
        if (bytes_equal(q, limit, "stream"))
            return false;
        if (bytes_equal(q, limit, "/XRef") &&
            (limit - q == 5 || is_white_space(q[5]) || is_delimiter(q[5])))
            return true;
    }
    return false;
}

// Reads the section at `offset`: "xref" after white space and comments, the
// first subsection (written into a new work block when there is none yet,
// else merged), then every further subsection, merged. `newest` chooses the
// codes of the newest section. The cursor is left where the first failing
// header read stopped, on what should be "trailer".
// Result: 0, XREF_NO_SECTION, XREF_IS_STREAM, XREF_BAD_FIRST_HEADER,
// XREF_NO_WORK_BLOCK, XREF_TOO_FRAGMENTED, or a code of XREF_FIRST_GROW,
// XREF_FIRST_ENTRY and XREF_NEWEST_LATER (`newest`) or XREF_OLDER.
static int read_section(const Byte* document_begin, const Byte* document_end, int offset,
                        bool newest, WorkText& work, unsigned long long& copied,
                        const Byte*& cursor)
{
    if (offset >= document_end - document_begin)
        return XREF_NO_SECTION;
    const Byte* p = document_begin + offset;
    if (skip_white_space(p, document_end, true) != SKIP_AT_BYTE)
        return XREF_NO_SECTION;
    if (!bytes_equal(p, document_end, "xref"))
        return is_xref_stream_object(p, document_end) ? XREF_IS_STREAM : XREF_NO_SECTION;
    p += 4;

    const XrefMergeCodes& codes = newest ? XREF_NEWEST_LATER : XREF_OLDER;
    int first = read_number(p, document_end);
    if (first < 0)
        return XREF_BAD_FIRST_HEADER;
    int count = read_number(p, document_end);
    if (count < 0 || !subsection_fits(first, count))
        return XREF_BAD_FIRST_HEADER;

    if (work.begin == nullptr) {
        int code = make_room(work, GROW_MARGIN, XREF_NO_WORK_BLOCK, XREF_NO_WORK_BLOCK);
        if (code != 0)
            return code;
        for (int k = 0; k < count && code == 0; ++k)
            code = write_entry_line(work, first + k, p, document_end, XREF_FIRST_GROW,
                                        XREF_FIRST_ENTRY);
        if (code != 0)
            return code;
    } else {
        int code = merge_subsection(work, copied, first, count, p, document_end, codes);
        if (code != 0)
            return code;
    }

    for (;;) {
        first = read_number(p, document_end);
        if (first < 0)
            break;
        count = read_number(p, document_end);
        if (count < 0 || !subsection_fits(first, count))
            return codes.count;
        int code = merge_subsection(work, copied, first, count, p, document_end, codes);
        if (code != 0)
            return code;
    }
    cursor = p;
    return 0;
}

// Reads two numbers right after a 5-byte key, bounded by the document end;
// a failed read gives -1.
static void read_reference(const Byte* key, const Byte* document_end, int& number,
                           int& generation)
{
    const Byte* p = key + 5;
    number = read_number(p, document_end);
    generation = read_number(p, document_end);
}

// Reads the trailer at the cursor and takes its "/Root" (while root_object
// is -1), "/Info" (while info_object is 0 or less) and "/Prev".
// Result: 0 with `has_prev` and `prev` set, or XREF_NOTHING_AFTER,
// XREF_NO_TRAILER, XREF_BAD_AFTER_TRAILER, XREF_CUT_AFTER_TRAILER,
// XREF_NO_TRAILER_DICTIONARY, XREF_TRAILER_UNENDED, XREF_BAD_PREV or
// ENCRYPTED_DOCUMENT.
static int read_trailer(const Byte* cursor, const Byte* document_end,
                        TrailerReferences& references, bool& has_prev, int& prev)
{
    const Byte* p = cursor;
    if (skip_white_space(p, document_end, false) == SKIP_END_IN_SPACE)
        return XREF_NOTHING_AFTER;
    if (!bytes_equal(p, document_end, "trailer"))
        return XREF_NO_TRAILER;
    p += 7;
    if (p >= document_end)
        return XREF_CUT_AFTER_TRAILER;
    if (!is_white_space(*p) && *p != '<' && *p != '%')
        return XREF_BAD_AFTER_TRAILER;
    if (skip_white_space(p, document_end, true) != SKIP_AT_BYTE)
        return XREF_CUT_AFTER_TRAILER;
    if (!bytes_equal(p, document_end, "<<"))
        return XREF_NO_TRAILER_DICTIONARY;

    const Byte* dictionary = p + 2;
    const Byte* dictionary_end = find_dict_end(dictionary, document_end, ">>", "<<");
    if (dictionary_end == nullptr)
        return XREF_TRAILER_UNENDED;

    if (find_key("/Encrypt", dictionary, dictionary_end) != nullptr)
        return ENCRYPTED_DOCUMENT;

    const Byte* key = find_key("/Root", dictionary, dictionary_end);
    if (key != nullptr && references.root_object == -1)
        read_reference(key, document_end, references.root_object, references.root_generation);

    key = find_key("/Info", dictionary, dictionary_end);
    if (key != nullptr && references.info_object <= 0)
        read_reference(key, document_end, references.info_object, references.info_generation);

    has_prev = false;
    key = find_key("/Prev", dictionary, dictionary_end);
    if (key != nullptr) {
        // Bounded by the dictionary: digits running into ">>" are no number.
        const Byte* q = key + 5;
        prev = read_number(q, dictionary_end);
        if (prev < 0)
            return XREF_BAD_PREV;
        has_prev = true;
    }
    return 0;
}

// Finds the newest section through "%%EOF" and "startxref", then reads the
// sections and trailers back along "/Prev" into `work`.
// Result: 0, or a code of read_xref (see xref_reader.h).
static int read_all_sections(const Byte* document_begin, const Byte* document_end,
                             WorkText& work, TrailerReferences& references)
{
    const Byte* cursor = document_end;
    if (find_keyword_backward(document_begin, cursor, document_end, "%%EOF") != 0)
        return XREF_NO_EOF_MARKER;
    if (find_keyword_backward(document_begin, cursor, document_end, "startxref") != 0)
        return XREF_NO_STARTXREF;
    cursor += 9;
    int offset = read_number(cursor, document_end);
    if (offset < 0)
        return XREF_NO_START_OFFSET;

    unsigned long long copied = 0;   // bytes of text the merges have copied
    int seen[MAX_SECTIONS];
    int seen_count = 0;
    for (bool newest = true;; newest = false) {
        for (int i = 0; i < seen_count; ++i)
            if (seen[i] == offset)
                return XREF_PREV_LOOP;
        if (seen_count == MAX_SECTIONS)
            return XREF_PREV_LOOP;
        seen[seen_count++] = offset;

        const Byte* trailer = nullptr;
        int code =
            read_section(document_begin, document_end, offset, newest, work, copied, trailer);
        if (code != 0)
            return code;
        bool has_prev = false;
        code = read_trailer(trailer, document_end, references, has_prev, offset);
        if (code != 0)
            return code;
        if (!has_prev)
            return 0;
    }
}

int read_xref(const Byte* document_begin, const Byte* document_end, Byte*& xref_begin,
              Byte*& xref_end, TrailerReferences& references)
{
    references.root_object = -1;
    WorkText work = {nullptr, nullptr, 0};

    int code = read_all_sections(document_begin, document_end, work, references);
    Byte* text = nullptr;
    std::size_t length = work.used;
    if (code == 0) {
        text = copy_text(work);
        if (text == nullptr)
            code = XREF_NO_FINAL_BLOCK;
    }
    free_text(work);
    if (code != 0)
        return code;
    xref_begin = text;
    xref_end = text + length;
    return 0;
}

int lookup_object_offset(const Byte* xref_begin, const Byte* xref_end, int object_number,
                         const ObjectLineIndex* index)
{
    const Byte* line = nullptr;
    const Byte* line_end = nullptr;
    int code = find_object_line(xref_begin, xref_end, object_number, line, line_end, index);
    if (code != 0)
        return code;
    // The numbers are read up to the text's end, as the line's own number was.
    const Byte* cursor = line;
    read_number(cursor, xref_end);
    int offset = read_number(cursor, xref_end);
    if (offset < 0)
        return XREF_LINE_NO_OFFSET;
    if (read_number(cursor, xref_end) < 0)
        return XREF_LINE_NO_GENERATION;
    return offset;
}

const Byte* open_object(const Byte* document_begin, const Byte* document_end, int offset,
                        int object_number, int& code)
{
    code = 0;
    if (offset < 0 || offset > document_end - document_begin) {
        code = OBJECT_OUTSIDE_DOCUMENT;
        return nullptr;
    }
    const Byte* p = document_begin + offset;
    int number = read_number(p, document_end);
    if (number < 0 || number != object_number) {
        code = OBJECT_NUMBER_DIFFERS;
        return nullptr;
    }
    if (read_number(p, document_end) < 0) {
        code = OBJECT_NO_GENERATION;
        return nullptr;
    }
    if (skip_white_space(p, document_end, false) != SKIP_AT_BYTE) {
        code = OBJECT_CUT_BEFORE_KEYWORD;
        return nullptr;
    }
    if (!bytes_equal(p, document_end, "obj")) {
        code = OBJECT_NO_KEYWORD;
        return nullptr;
    }
    p += 3;
    if (skip_white_space(p, document_end, true) != SKIP_AT_BYTE) {
        code = OBJECT_CUT_AFTER_KEYWORD;
        return nullptr;
    }
    return p;
}

const Byte* open_object(const Byte* document_begin, const Byte* document_end, int offset,
                        int object_number)
{
    int code = 0;
    return open_object(document_begin, document_end, offset, object_number, code);
}
