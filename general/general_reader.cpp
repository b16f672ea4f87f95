// The general reader's libqpdf glue: opening documents, walking a page's
// content for the images it draws, copying an image's stored bytes and
// facts out, reading the bookmarks. The decoding of those bytes is in
// general_convert.cpp. Every libqpdf call sits inside a try block here; what
// it throws becomes a GeneralCode and a reason (general_internal.h).
#include "general/general_reader.h"
#include "general/general_internal.h"
#include "general/page_walk.h"

#include "platform/heap.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFSystemError.hh>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// Opens a PDF through libqpdf and hands its contents out as plain records, with the QPDF object
// and what is derived from it held in one document record. Opening fills the page list, reading a
// page walks its content for image facts, and fetching an image uses those facts to find the
// stream or the held inline bytes. An inline image therefore needs its page read before it is
// fetched. The calls change shared state as they go: the warning count, the content cache, the
// offset table and the position of the memory view.
struct GeneralDocument {
    // Members are destroyed in reverse order of declaration, so standing first keeps the QPDF
    // object alive until the page handles and the view below are gone.
    QPDF qpdf;
    std::vector<QPDFObjectHandle> pages;
    bool encrypted = false;
    // Holds just the warnings already drained from libqpdf by count_warnings; those still pending
    // in the QPDF object are added by general_warning_count.
    long warnings = 0;
    // For a document opened from memory: the bytes libqpdf reads, a view
    // of them for the tokenizer of general_image_span, and the offsets the
    // cross-reference gives the objects in the file (read at its first
    // call).
    const unsigned char* memory = nullptr;
    size_t memory_size = 0;
    // This Buffer only wraps the caller's memory and owns none of it. The input source in `view`
    // points at the Buffer without owning it either, so the Buffer is declared first and outlives
    // the view.
    std::unique_ptr<Buffer> view_bytes;
    std::shared_ptr<InputSource> view;
    std::map<QPDFObjGen, qpdf_offset_t> offsets;
    // Kept apart from the map because a table without entries of type 1 leaves the map empty, and
    // it must still count as read.
    bool offsets_read = false;
    // What the walks of the pages keep: each content's answer, the inline
    // images, the file's operator count (page_walk.h).
    ContentCache* cache = nullptr;

    // A destructor's body runs before the members are destroyed, so the cache is released while
    // the QPDF object still stands. The pointer is null when no page was ever read.
    ~GeneralDocument() { content_cache_free(cache); }
};

namespace {

// Bytes of the start of a file searched for the "%PDF-" header.
const size_t HEADER_WINDOW = 1024;
// Bookmarks read at most, and their deepest level.
const int MAX_OUTLINES = 200000;
// Also bounds the recursion of walk_outlines, which goes one call deeper for each level of
// bookmarks.
const int MAX_OUTLINE_DEPTH = 64;
// Longest /DecodeParms text carried to the decoding.
const size_t MAX_PARMS_TEXT = 4096;
// Most bytes a palette or a JBIG2 globals stream decodes to: a stream of
// nested Flate filters can decode to far more than any memory.
const size_t MAX_PALETTE_BYTES = 32 * 256;
// Going over this limit fails the image, whereas a palette over its own limit is merely cut short
// (see fetch_parameters).
const size_t MAX_GLOBALS_BYTES = 64u << 20;

// Thrown by the capped sink when its limit is reached.
struct CapReached {};

// A pipeline end that keeps at most `limit` bytes in a string and then
// stops the decoding.
class CappedSink : public Pipeline {
public:
    CappedSink(std::string& out, size_t limit) : Pipeline("general capped sink", nullptr),
                                                 out_(out), limit_(limit) {}
    void write(unsigned char const* data, size_t length) override
    {
        // Bytes already in the string count against the limit, and a stream that ends exactly on
        // it is not cut. With a limit of 10 and 8 bytes held, a write of 2 fits, while a write of
        // 5 appends 2, sets `full` and throws.
        if (out_.size() + length > limit_) {
            out_.append(reinterpret_cast<const char*>(data), limit_ - out_.size());
            full = true;
            // An exception is the way to stop the decoder from inside a write. CapReached does not
            // derive from std::exception, so a handler for that type on the way up does not catch
            // it; general_stream_bytes does.
            throw CapReached();
        }
        out_.append(reinterpret_cast<const char*>(data), length);
    }
    void finish() override {}
    bool full = false;

private:
    // A reference, so what was decoded before a stop or a fault stays in the caller's string after
    // the sink is gone.
    std::string& out_;
    size_t limit_;
};

// Appends the decoded data of `stream` to `out`, at most `limit` bytes in
// all. Result: false when the limit was reached (what fitted is kept). A
// stream whose filters cannot be decoded adds nothing; a decoding that
// fails part way keeps what came out before the fault.
bool capped_data(QPDFObjectHandle stream, size_t limit, std::string& out)
{
    // Only the limit is reported: the decoding result of general_stream_bytes is dropped, so a
    // caller cannot tell a failed decoding from a short stream by this answer.
    bool full = false;
    general_stream_bytes(stream, limit, out, full);
    return !full;
}

bool has_pdf_header(const unsigned char* bytes, size_t size)
{
    const char header[] = "%PDF-";
    const size_t length = sizeof header - 1;
    // The sum on the left keeps a size below 5 from wrapping around, so short or empty input just
    // answers false. The header must lie wholly inside the bytes given: in a window of 1024 its
    // last possible start is 1019.
    for (size_t at = 0; at + length <= size; ++at) {
        if (std::memcmp(bytes + at, header, length) == 0)
            return true;
    }
    return false;
}

// Moves the warnings libqpdf collected into the document's count, so that
// their list does not grow for the document's whole life.
void count_warnings(GeneralDocument& document)
{
    // getWarnings returns the pending list and empties it, so each warning is added once however
    // often this is called. The calls that read pages, images or bookmarks drain the list on their
    // failure paths too.
    document.warnings += static_cast<long>(document.qpdf.getWarnings().size());
}

// Sets up a QPDF object as every one of this reader is set up: nothing
// printed, warnings kept quietly, recovery on.
void configure(QPDF& qpdf)
{
    general_quiet_qpdf(qpdf);
    // With recovery on, libqpdf tries to rebuild a damaged cross-reference instead of refusing the
    // file. Such repairs leave warnings, and general_image_span relies on those to know that file
    // positions may not match.
    qpdf.setAttemptRecovery(true);
}

// The code for an exception thrown while a document was opened.
int open_failure(const char* password, GeneralError& error)
{
    // Rethrows the exception being handled so that one function can sort it by type. It must be
    // called from inside a catch block; with no exception in flight, the bare throw ends the
    // program.
    try {
        throw;
    } catch (const QPDFExc& exc) {
        int code = GENERAL_DAMAGED;
        switch (exc.getErrorCode()) {
        case qpdf_e_password:
            // libqpdf reports a missing and a wrong password with the same code, so the password
            // that was tried tells them apart. An empty one counts as none given.
            if (password == nullptr || password[0] == '\0')
                return general_set_error(error, GENERAL_PASSWORD_NEEDED,
                                         "the file is encrypted and needs a password");
            return general_set_error(error, GENERAL_WRONG_PASSWORD,
                                     "the password is neither the file's user nor its owner "
                                     "password");
        case qpdf_e_pages: code = GENERAL_PAGE_TREE; break;
        case qpdf_e_unsupported: code = GENERAL_UNSUPPORTED; break;
        case qpdf_e_system: code = GENERAL_FILE_UNREADABLE; break;
        case qpdf_e_internal: code = GENERAL_INTERNAL; break;
        default: break;
        }
        return general_set_error(error, code, exc.getMessageDetail().c_str());
    } catch (const QPDFSystemError& exc) {
        // This handler and the ones for QPDFExc and bad_alloc must stand before the one for
        // std::exception, their common base, which would otherwise take them and answer
        // GENERAL_DAMAGED.
        return general_set_error(error, GENERAL_FILE_UNREADABLE, exc.what());
    } catch (const std::bad_alloc&) {
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    } catch (const std::exception& exc) {
        return general_set_error(error, GENERAL_DAMAGED, exc.what());
    } catch (...) {
        return general_set_error(error, GENERAL_INTERNAL, "an unknown failure");
    }
}

// Walks the page tree from the catalog's /Pages without recursion, each
// indirect node once, and refuses a tree deeper than
// GENERAL_MAX_PAGE_TREE_DEPTH levels before libqpdf walks it (its walk
// recurses: a tree thousands of levels deep would exhaust the stack).
// Result: GENERAL_OK, or GENERAL_PAGE_TREE with the reason in `error`. May
// throw what libqpdf throws.
int check_page_tree_depth(QPDF& qpdf, GeneralError& error)
{
    struct Node {
        QPDFObjectHandle object;
        int depth;
    };
    // An explicit stack takes the place of recursion, so a very deep tree costs heap memory and
    // not call stack.
    std::vector<Node> pending;
    std::set<QPDFObjGen> seen;
    QPDFObjectHandle root = qpdf.getRoot().getKeyIfDict("/Pages");
    // A missing or malformed root is no depth error; it is left to getAllPages, which runs next.
    if (!root.isDictionary())
        return GENERAL_OK;
    pending.push_back({root, 1});
    while (!pending.empty()) {
        Node node = pending.back();
        pending.pop_back();
        // Inserting fails for a node met before, which ends loops in the tree. Direct nodes have
        // no object number to remember and are not checked.
        if (node.object.isIndirect() && !seen.insert(node.object.getObjGen()).second)
            continue;
        QPDFObjectHandle kids = node.object.getKey("/Kids");
        if (!kids.isArray())
            continue;
        // The root is level 1 and its kids level 2. If the limit were 3, a node of level 3 with a
        // /Kids array would be refused, since its kids would stand on level 4.
        if (node.depth >= GENERAL_MAX_PAGE_TREE_DEPTH)
            return general_set_error(error, GENERAL_PAGE_TREE,
                                     ("the page tree is deeper than " +
                                      std::to_string(GENERAL_MAX_PAGE_TREE_DEPTH) + " levels")
                                         .c_str());
        int count = kids.getArrayNItems();
        for (int i = count - 1; i >= 0; --i) {
            QPDFObjectHandle kid = kids.getArrayItem(i);
            // Leaves are not pushed: only nodes with /Kids can make the tree deeper, and this
            // keeps the stack small for a flat tree with many pages.
            if (kid.isDictionary() && kid.hasKey("/Kids"))
                pending.push_back({kid, node.depth + 1});
        }
    }
    return GENERAL_OK;
}

// Opens through `process` (which calls one of QPDF's process routines).
template <typename Process>
int open_with(const char* password, GeneralDocument*& document, GeneralError& error,
              Process process)
{
    // Both ways of opening end here. The caller's pointer is null from the start and set only
    // after every step succeeded, so a failed open never exposes a half-built document.
    document = nullptr;
    general_clear_error(error);
    GeneralDocument* opened = nullptr;
    try {
        opened = new GeneralDocument;
        configure(opened->qpdf);
        // Runs the caller's lambda, which parses the file. It follows configure, so that logging
        // and recovery are already set when parsing starts.
        process(opened->qpdf);
        opened->encrypted = opened->qpdf.isEncrypted();
        try {
            // Must come before getAllPages, whose own walk recurses. The reason is already in
            // `error`, so only the document has to be released here.
            if (check_page_tree_depth(opened->qpdf, error) != GENERAL_OK) {
                delete opened;
                return GENERAL_PAGE_TREE;
            }
            opened->pages = opened->qpdf.getAllPages();
        } catch (const QPDFExc& exc) {
            // The inner handler gives libqpdf's complaints about the page tree their own code,
            // where open_failure would mostly call them damage. Other exception types pass on to
            // the outer handler, which also deletes the document.
            int code = general_set_error(error, GENERAL_PAGE_TREE, exc.getMessageDetail().c_str());
            delete opened;
            return code;
        }
        count_warnings(*opened);
    } catch (...) {
        int code = open_failure(password, error);
        // Still null when the allocation itself threw, and deleting null does nothing.
        delete opened;
        return code;
    }
    document = opened;
    return GENERAL_OK;
}

unsigned char* heap_bytes(const std::string& bytes)
{
    return general_heap_copy(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

unsigned char* heap_buffer(const std::shared_ptr<Buffer>& buffer, size_t& size)
{
    // A null or empty buffer gives size 0 and a null source, which general_heap_copy accepts
    // because it copies nothing for size 0.
    size = buffer ? buffer->getSize() : 0;
    return general_heap_copy(size != 0 ? buffer->getBuffer() : nullptr, size);
}

// The code for an exception thrown after the document was opened, for a
// failure of stage `code` (GENERAL_PAGE_CONTENT, GENERAL_IMAGE_DATA, ...).
int later_failure(int code, GeneralError& error)
{
    try {
        throw;
    } catch (const QPDFExc& exc) {
        // The stage code stands for whatever libqpdf finds wrong with the file, so the same
        // exception reads as a content fault from general_read_page and as a data fault from
        // general_fetch_image. An internal error of libqpdf keeps its own code. Like open_failure,
        // this works only inside a catch block.
        int stage_code = exc.getErrorCode() == qpdf_e_internal ? GENERAL_INTERNAL : code;
        return general_set_error(error, stage_code, exc.getMessageDetail().c_str());
    } catch (const std::bad_alloc&) {
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    } catch (const std::exception& exc) {
        return general_set_error(error, code, exc.what());
    } catch (...) {
        return general_set_error(error, GENERAL_INTERNAL, "an unknown failure");
    }
}

// The page index a destination goes to, or -1: an explicit destination
// (an array whose first item is a page, or a page number), a name (the
// catalog's /Dests) or a string (the /Dests name tree), a dictionary with
// /D in their place.
int destination_page(QPDF& qpdf, QPDFObjectHandle destination)
{
    if (destination.isName()) {
        // getKeyIfDict answers null for anything that is not a dictionary, so the chain needs no
        // checks between its steps, and a missing /Dests ends at the array test below with -1.
        destination = qpdf.getRoot().getKeyIfDict("/Dests").getKeyIfDict(destination.getName());
    } else if (destination.isString()) {
        QPDFObjectHandle tree = qpdf.getRoot().getKeyIfDict("/Names").getKeyIfDict("/Dests");
        QPDFObjectHandle found;
        if (!tree.isDictionary())
            return -1;
        // The last argument turns automatic repair off, so looking a name up does not rewrite a
        // damaged name tree in the document.
        QPDFNameTreeObjectHelper names(tree, qpdf, false);
        if (!names.findObject(destination.getUTF8Value(), found))
            return -1;
        destination = found;
    }
    // Done after the lookups because a named destination may itself be a dictionary whose /D holds
    // the array.
    if (destination.isDictionary())
        destination = destination.getKey("/D");
    if (!destination.isArray() || destination.getArrayNItems() < 1)
        return -1;
    QPDFObjectHandle target = destination.getArrayItem(0);
    // A number is taken as an index counted from 0. In a document of 3 pages, 2 answers 2, while 3
    // and -1 both answer -1.
    if (target.isInteger()) {
        long long index = target.getIntValue();
        return index >= 0 && index < static_cast<long long>(qpdf.getAllPages().size())
                   ? static_cast<int>(index)
                   : -1;
    }
    if (!target.isDictionary() || !target.isIndirect())
        return -1;
    // findPage throws when the object is not one of the document's pages. Catching it here makes a
    // stale target cost only its own link, not the whole list of bookmarks.
    try {
        return qpdf.findPage(target);
    } catch (const std::exception&) {
        return -1;
    }
}

// Walks the bookmarks from `item` along /Next, each one's kids after it
// (/First), appending to `out`. Each indirect item is read once, so
// loops and shared kids end; at most MAX_OUTLINES items and
// MAX_OUTLINE_DEPTH levels. (libqpdf's outline helper builds its whole
// tree at once, and a looped outline makes it build a very large one.)
void walk_outlines(QPDF& qpdf, QPDFObjectHandle item, int depth, std::set<QPDFObjGen>& seen,
                   std::vector<GeneralOutline>& out, std::vector<std::string>& titles)
{
    // The limit counts entries of all levels together, because every level of the recursion
    // appends to the same vector. It also ends the walk where items are direct objects, which the
    // check below does not remember.
    while (item.isDictionary() && static_cast<int>(out.size()) < MAX_OUTLINES) {
        // A repeated item ends this chain of siblings only; the caller goes on with its own /Next.
        if (item.isIndirect() && !seen.insert(item.getObjGen()).second)
            return;
        GeneralOutline entry;
        entry.depth = depth;
        QPDFObjectHandle title = item.getKey("/Title");
        // Pushed once for each entry, so that titles[i] belongs to out[i]; general_read_outlines
        // depends on the two staying in step. A missing title becomes an empty string.
        titles.push_back(title.isString() ? title.getStringValue() : std::string());
        QPDFObjectHandle destination = item.getKey("/Dest");
        // The action is consulted only when there is no /Dest, and only when it is a /GoTo. Other
        // actions leave the destination null, which becomes page index -1.
        if (destination.isNull()) {
            QPDFObjectHandle action = item.getKey("/A");
            if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
                destination = action.getKey("/D");
        }
        entry.page_index = destination_page(qpdf, destination);
        out.push_back(entry);
        // The entry is appended before its kids and the kids before its next sibling, so the list
        // is in reading order and the depths alone describe the tree. At the deepest level kids
        // are skipped while siblings are still read.
        if (depth < MAX_OUTLINE_DEPTH)
            walk_outlines(qpdf, item.getKey("/First"), depth + 1, seen, out, titles);
        item = item.getKey("/Next");
    }
}

}  // namespace

// ---- Shared helpers -------------------------------------------------------------------

// One silent logger for every document of the process, made at the first
// and never destroyed: a logger flushes the standard output stream when it
// goes, and a flush from a worker (a document made to decode an image's
// filters goes there) would fail the command line's output out of its
// sight, losing the failure's reason (a full disk became "input/output
// error"). Its pipelines discard everything and are never changed after it
// is made, so the threads share it as they read it.
static const std::shared_ptr<QPDFLogger>& quiet_logger()
{
    // The language runs this initialiser once even when several threads arrive together. The
    // shared pointer is itself made with new, since a static shared pointer would be destroyed at
    // exit and take the logger with it.
    static const std::shared_ptr<QPDFLogger>* logger = [] {
        std::shared_ptr<QPDFLogger> made = QPDFLogger::create();
        made->setInfo(made->discard());
        made->setWarn(made->discard());
        made->setError(made->discard());
        return new std::shared_ptr<QPDFLogger>(made);
    }();
    return *logger;
}

void general_quiet_qpdf(QPDF& qpdf)
{
    qpdf.setLogger(quiet_logger());
    // Suppressing stops the printing only: libqpdf still collects the warnings, which the
    // document's count is built from.
    qpdf.setSuppressWarnings(true);
}

void general_clear_error(GeneralError& error)
{
    error.code = GENERAL_OK;
    error.reason[0] = '\0';
}

int general_set_error(GeneralError& error, int code, const char* reason)
{
    error.code = code;
    // Cuts a long reason to the size of the field and always ends it with a null. The "%s" keeps a
    // percent sign in a library's message from being read as a format.
    std::snprintf(error.reason, sizeof error.reason, "%s", reason != nullptr ? reason : "");
    // One line: a reason from a library may hold line ends.
    for (char* at = error.reason; *at != '\0'; ++at) {
        if (*at == '\n' || *at == '\r')
            *at = ' ';
    }
    // The code is handed back so that a caller can record the error and return in one statement.
    return code;
}

bool general_capped_data(QPDFObjectHandle stream, size_t limit, std::string& out)
{
    return capped_data(stream, limit, out);
}

bool general_stream_bytes(QPDFObjectHandle stream, size_t limit, std::string& out, bool& full)
{
    CappedSink sink(out, limit);
    bool decoded = true;
    try {
        // This decode level covers the generic filters and the lossless specialised ones, not
        // lossy ones such as DCT. The arguments after it suppress warnings about the data and say
        // that no second attempt follows.
        decoded = stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_specialized, true, false);
    } catch (const CapReached&) {
        // Reaching the limit counts as decoded, since what came out is good as far as it goes;
        // `full` is what tells the caller about the cut.
        decoded = true;
    }
    full = sink.full;
    return decoded;
}

// Normalises an abbreviated filter name (inline-image style) to its full name.
std::string general_full_filter_name(const std::string& name)
{
    if (name == "/AHx") return "/ASCIIHexDecode";
    if (name == "/A85") return "/ASCII85Decode";
    if (name == "/LZW") return "/LZWDecode";
    if (name == "/Fl") return "/FlateDecode";
    if (name == "/RL") return "/RunLengthDecode";
    if (name == "/CCF") return "/CCITTFaxDecode";
    if (name == "/DCT") return "/DCTDecode";
    return name;
}

char* general_heap_text(const std::string& text)
{
    // One byte more than the text, for the final null. The block comes from the counting heap, and
    // null means that the allocation failed.
    char* block = static_cast<char*>(heap_alloc(text.size() + 1));
    if (block != nullptr) {
        std::memcpy(block, text.data(), text.size());
        block[text.size()] = '\0';
    }
    return block;
}

unsigned char* general_heap_copy(const unsigned char* bytes, size_t size)
{
    unsigned char* block = static_cast<unsigned char*>(heap_alloc(size));
    // The source may be null when the size is 0, so memcpy is skipped then. The allocation is
    // still asked for, as callers read a null result as a lack of memory.
    if (block != nullptr && size != 0)
        std::memcpy(block, bytes, size);
    return block;
}

GeneralFilterChain general_filter_chain(QPDFObjectHandle filter, QPDFObjectHandle parms)
{
    GeneralFilterChain chain;
    // A single name and an array of names both become a list, and likewise for the parameters.
    // Anything else leaves the list empty, and the parameters may be fewer than the filters, so
    // users must check the index.
    if (filter.isArray())
        chain.filters = filter.getArrayAsVector();
    else if (filter.isName())
        chain.filters.push_back(filter);
    if (parms.isArray())
        chain.parms = parms.getArrayAsVector();
    else if (parms.isDictionary())
        chain.parms.push_back(parms);
    return chain;
}

bool general_filter_text(const GeneralFilterChain& chain, size_t count, size_t limit,
                         std::string& filters, std::string& parms)
{
    filters = "[";
    parms = "[";
    for (size_t i = 0; i < count && i < chain.filters.size(); ++i) {
        QPDFObjectHandle filter = chain.filters[i];
        filters += " " + general_full_filter_name(filter.getName());
        // Each filter gets an entry in the parameter text, "null" where it has none, to keep both
        // arrays aligned by position. For the chain /Fl /DCT with a count of 1 and no parameters,
        // the texts are "[ /FlateDecode ]" and "[ null ]".
        QPDFObjectHandle item =
            i < chain.parms.size() ? chain.parms[i] : QPDFObjectHandle::newNull();
        // unparseResolved writes the dictionary itself even when the item is an indirect
        // reference, which would mean nothing outside this document.
        parms += " " + (item.isDictionary() ? item.unparseResolved() : "null");
    }
    filters += " ]";
    parms += " ]";
    return parms.size() <= limit;
}

static bool is_generic_filter(const std::string& name)
{
    return name == "/FlateDecode" || name == "/LZWDecode" || name == "/RunLengthDecode" ||
           name == "/ASCIIHexDecode" || name == "/ASCII85Decode";
}

static void copy_name(char* out, int capacity, const std::string& name)
{
    const char* text = name.c_str();
    if (*text == '/')
        ++text;
    // Truncates to the capacity and always terminates. The slash was dropped before, so
    // "/DeviceRGB" is stored as "DeviceRGB".
    std::snprintf(out, static_cast<size_t>(capacity), "%s", text);
}

bool general_plain_family(QPDFObjectHandle space, int& family, char* alternate, int capacity)
{
    // Starts as unknown and is the source of the result, so a false answer always comes with an
    // unknown family. The callers in general_dict_image_facts then try general_converted_family.
    family = GENERAL_COLOUR_UNKNOWN;
    std::string name;
    QPDFObjectHandle argument;
    if (space.isName()) {
        name = space.getName();
    } else if (space.isArray() && space.getArrayNItems() >= 1 && space.getArrayItem(0).isName()) {
        name = space.getArrayItem(0).getName();
        if (space.getArrayNItems() >= 2)
            argument = space.getArrayItem(1);
    } else {
        return false;
    }
    if (name == "/DeviceGray" || name == "/G" || name == "/CalGray")
        family = GENERAL_COLOUR_GRAY;
    else if (name == "/DeviceRGB" || name == "/RGB" || name == "/CalRGB")
        family = GENERAL_COLOUR_RGB;
    else if (name == "/DeviceCMYK" || name == "/CMYK")
        family = GENERAL_COLOUR_CMYK;
    else if (name == "/ICCBased" && argument.isStream()) {
        QPDFObjectHandle dict = argument.getDict();
        QPDFObjectHandle n = dict.getKey("/N");
        QPDFObjectHandle alt = dict.getKey("/Alternate");
        // The alternate's name is recorded even if /N turns out to be unusable. It is information
        // for the caller and does not decide the family.
        if (alt.isName() && alternate != nullptr)
            copy_name(alternate, capacity, alt.getName());
        if (n.isInteger()) {
            // Only the component count of the profile is used. A count of 1, 3 or 4 gives gray,
            // RGB or CMYK; a count of 2 leaves the family unknown.
            long long components = n.getIntValue();
            if (components == 1)
                family = GENERAL_COLOUR_GRAY;
            else if (components == 3)
                family = GENERAL_COLOUR_RGB;
            else if (components == 4)
                family = GENERAL_COLOUR_CMYK;
        }
    }
    return family != GENERAL_COLOUR_UNKNOWN;
}

void general_image_facts(QPDFObjectHandle stream, GeneralImage& image, bool masks)
{
    general_dict_image_facts(stream.getDict(), image);
    if (masks)
        general_mask_facts(stream, image);
    QPDFObjGen id = stream.getObjGen();
    // The object and generation numbers are the image's only link to its stream:
    // general_fetch_image and general_image_span look the stream up by them later.
    image.object_number = id.getObj();
    image.generation = id.getGen();
}

void general_dict_image_facts(QPDFObjectHandle dict, GeneralImage& image)
{
    QPDFObjectHandle width = dict.getKey("/Width");
    QPDFObjectHandle height = dict.getKey("/Height");
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    if (width.isInteger())
        image.width = width.getIntValue();
    if (height.isInteger())
        image.height = height.getIntValue();
    QPDFObjectHandle mask = dict.getKey("/ImageMask");
    image.image_mask = mask.isBool() && mask.getBoolValue();
    // A mask has one bit per sample whatever /BitsPerComponent says. For other images a value
    // outside 1 to 32, or one that is not an integer, leaves the field as the record was made.
    if (image.image_mask)
        image.bits = 1;
    else if (bits.isInteger() && bits.getIntValue() > 0 && bits.getIntValue() <= 32)
        image.bits = static_cast<int>(bits.getIntValue());

    // The filter chain.
    std::vector<std::string> filters;
    QPDFObjectHandle filter = dict.getKey("/Filter");
    bool names_only = true;
    if (filter.isName()) {
        filters.push_back(general_full_filter_name(filter.getName()));
    } else if (filter.isArray()) {
        for (QPDFObjectHandle& item : filter.getArrayAsVector()) {
            if (item.isName())
                filters.push_back(general_full_filter_name(item.getName()));
            else
                names_only = false;
        }
    } else if (!filter.isNull()) {
        names_only = false;
    }
    std::string chain;
    // Joins the full names with spaces and drops each slash, so /Fl followed by /DCT reads
    // "FlateDecode DCTDecode". general_image_span compares this text, so its form matters beyond
    // messages.
    for (const std::string& name : filters)
        chain += (chain.empty() ? "" : " ") + name.substr(1);
    std::snprintf(image.filters, sizeof image.filters, "%s", chain.c_str());
    image.kind = GENERAL_KIND_SAMPLES;
    for (size_t i = 0; i < filters.size(); ++i) {
        const std::string& name = filters[i];
        bool last = i + 1 == filters.size();
        // Generic filters leave the kind alone, so a chain made only of them, or an empty one,
        // stays plain samples. An image codec counts only in last place: /FlateDecode then
        // /DCTDecode is JPEG, while /DCTDecode then /FlateDecode is unsupported.
        if (is_generic_filter(name))
            continue;
        if (last && name == "/DCTDecode")
            image.kind = GENERAL_KIND_JPEG;
        else if (last && name == "/JPXDecode")
            image.kind = GENERAL_KIND_JPX;
        else if (last && name == "/CCITTFaxDecode")
            image.kind = GENERAL_KIND_CCITT;
        else if (last && name == "/JBIG2Decode")
            image.kind = GENERAL_KIND_JBIG2;
        else
            image.kind = GENERAL_KIND_UNSUPPORTED;
    }
    // An item that is not a name was left out of the list, so the kind found above may rest on an
    // incomplete chain and is overruled.
    if (!names_only)
        image.kind = GENERAL_KIND_UNSUPPORTED;

    // The colour space.
    if (image.image_mask) {
        image.family = GENERAL_COLOUR_GRAY;
        image.components = 1;
        return;
    }
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    if (space.isName()) {
        copy_name(image.colour_space, GENERAL_NAME_CAPACITY, space.getName());
    } else if (space.isArray() && space.getArrayNItems() >= 1 &&
               space.getArrayItem(0).isName()) {
        copy_name(image.colour_space, GENERAL_NAME_CAPACITY, space.getArrayItem(0).getName());
    }
    // Puts the slash back to compare with PDF names. With no usable colour space the field is
    // empty and this is just "/", which takes the second branch.
    std::string head = std::string("/") + image.colour_space;
    if (head == "/Indexed" || head == "/I") {
        image.indexed = true;
        // Each sample is one palette index, so there is one component whatever the base has. The
        // family describes the base space, the one the palette's colours are in, and the base's
        // own component count is dropped.
        image.components = 1;
        QPDFObjectHandle base = space.getArrayNItems() >= 2 ? space.getArrayItem(1)
                                                            : QPDFObjectHandle::newNull();
        if (base.isName())
            copy_name(image.base_space, GENERAL_NAME_CAPACITY, base.getName());
        else if (base.isArray() && base.getArrayNItems() >= 1 && base.getArrayItem(0).isName())
            copy_name(image.base_space, GENERAL_NAME_CAPACITY, base.getArrayItem(0).getName());
        int family = GENERAL_COLOUR_UNKNOWN;
        int components = 0;
        if (!general_plain_family(base, family, nullptr, 0))
            general_converted_family(base, family, components);
        image.family = family;
    } else {
        int family = GENERAL_COLOUR_UNKNOWN;
        int components = family;
        // The family code doubles as the component count for the plain spaces. For the converted
        // ones the two can differ, so general_converted_family sets both.
        if (general_plain_family(space, family, image.base_space, GENERAL_NAME_CAPACITY))
            components = family;
        else
            general_converted_family(space, family, components);
        image.family = family;
        image.components = components;
    }
}

// ---- Documents ------------------------------------------------------------------------

int general_open(const char* path, const char* password, GeneralDocument*& document,
                 GeneralError& error)
{
    document = nullptr;
    general_clear_error(error);
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return general_set_error(error, GENERAL_FILE_UNREADABLE, "the file cannot be opened");
    unsigned char start[HEADER_WINDOW];
    size_t got = std::fread(start, 1, sizeof start, file);
    // Must be read before fclose, after which the stream may no longer be used. A short read
    // without an error is fine: the header search takes only the bytes that arrived.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return general_set_error(error, GENERAL_FILE_UNREADABLE, "the file cannot be read");
    // Refusing here keeps libqpdf's recovery from searching through a file that is no PDF at all,
    // and gives the caller a distinct code for it.
    if (!has_pdf_header(start, got))
        return general_set_error(error, GENERAL_NOT_A_PDF, "no PDF header");
    return open_with(password, document, error,
                     [&](QPDF& qpdf) { qpdf.processFile(path, password); });
}

int general_open_memory(const unsigned char* data, size_t size, const char* password,
                        GeneralDocument*& document, GeneralError& error, const char* name)
{
    document = nullptr;
    general_clear_error(error);
    if (!has_pdf_header(data, size < HEADER_WINDOW ? size : HEADER_WINDOW))
        return general_set_error(error, GENERAL_NOT_A_PDF, "no PDF header");
    int opened = open_with(password, document, error, [&](QPDF& qpdf) {
        qpdf.processMemoryFile(name != nullptr ? name : "memory",
                               reinterpret_cast<const char*>(data), size, password);
    });
    if (opened == GENERAL_OK) {
        // libqpdf reads from the caller's buffer without copying it, and this pointer refers to
        // the same bytes, so the buffer must stay in place and unchanged until general_close. It
        // is set only on success, because open_with leaves `document` null otherwise.
        document->memory = data;
        document->memory_size = size;
    }
    return opened;
}

void general_close(GeneralDocument* document)
{
    delete document;
}

int general_page_count(const GeneralDocument& document)
{
    return static_cast<int>(document.pages.size());
}

bool general_is_encrypted(const GeneralDocument& document)
{
    return document.encrypted;
}

long general_warning_count(const GeneralDocument& document)
{
    // Adds what count_warnings has drained to what libqpdf has collected since: 3 drained and 2
    // pending answer 5. Reading the number does not empty the pending list.
    return document.warnings + static_cast<long>(document.qpdf.numWarnings());
}

// ---- Page images ------------------------------------------------------------------------

int general_read_page(GeneralDocument& document, int page_index, GeneralPage& page,
                      GeneralError& error)
{
    page = GeneralPage();
    general_clear_error(error);
    if (page_index < 0 || page_index >= general_page_count(document))
        return general_set_error(error, GENERAL_NO_SUCH_PAGE, "no such page");
    // Made at the first page read and kept for the document's life, so later pages can reuse what
    // earlier ones stored, and inline images can be fetched after this call returns.
    if (document.cache == nullptr) {
        document.cache = content_cache_new();
        if (document.cache == nullptr)
            return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    }
    PageDrawing drawing;
    try {
        QPDFObjectHandle page_object = document.pages[static_cast<size_t>(page_index)];
        int walked = walk_page(document.qpdf, *document.cache, page_object, drawing, error);
        if (walked != GENERAL_OK) {
            count_warnings(document);
            return walked;
        }
    } catch (...) {
        count_warnings(document);
        return later_failure(GENERAL_PAGE_CONTENT, error);
    }
    count_warnings(document);
    if (!drawing.images.empty()) {
        size_t bytes = drawing.images.size() * sizeof(GeneralImage);
        // A block from the counting heap and not a vector, since the record is released later by
        // the caller's side. It is raw memory, so the loop below constructs each image in place.
        page.images = static_cast<GeneralImage*>(heap_alloc(bytes));
        if (page.images == nullptr)
            return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
        for (size_t i = 0; i < drawing.images.size(); ++i)
            new (&page.images[i]) GeneralImage(drawing.images[i]);
    }
    // Set after the array is filled, so that when the allocation fails the page still says it has
    // no images.
    page.count = static_cast<int>(drawing.images.size());
    page.inline_images = drawing.inline_skipped;
    page.forms_too_deep = drawing.forms_too_deep;
    return GENERAL_OK;
}

// ---- Image data ----------------------------------------------------------------------------

// Fills the parts of `data` that the decoding needs besides the bytes.
static int fetch_parameters(QPDFObjectHandle dict, GeneralImageData& data, GeneralError& error)
{
    const GeneralImage& facts = data.facts;

    // The generic filters before the image filter, with their parameters.
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (parms.isNull())
        parms = dict.getKey("/DP");
    GeneralFilterChain chain = general_filter_chain(dict.getKey("/Filter"), parms);
    const std::vector<QPDFObjectHandle>& filters = chain.filters;
    const std::vector<QPDFObjectHandle>& parm_list = chain.parms;
    size_t generic = filters.size();
    // For a coded image the last filter is the codec, which the decoding handles itself; the ones
    // before it are generic. With /FlateDecode then /DCTDecode, `generic` becomes 1 and the
    // codec's parameters are item 1 of the list. For plain samples all filters are generic and
    // image_parms stays null.
    if (facts.kind != GENERAL_KIND_SAMPLES && generic > 0)
        --generic;
    QPDFObjectHandle image_parms = QPDFObjectHandle::newNull();
    if (generic < filters.size() && generic < parm_list.size())
        image_parms = parm_list[generic];
    if (generic > 0) {
        std::string filter_text;
        std::string parms_text;
        if (!general_filter_text(chain, generic, MAX_PARMS_TEXT, filter_text, parms_text))
            return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED,
                                     "the filter parameters are too long");
        data.filter_text = general_heap_text(filter_text);
        data.parms_text = general_heap_text(parms_text);
        // Either copy may have succeeded. Nothing is freed here or at the other early returns:
        // general_fetch_image releases the whole record on failure.
        if (data.filter_text == nullptr || data.parms_text == nullptr)
            return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    }

    // /Decode.
    QPDFObjectHandle decode = dict.getKey("/Decode");
    if (decode.isArray()) {
        std::vector<QPDFObjectHandle> items = decode.getArrayAsVector();
        // Eight numbers are two for each of four components. A longer array is ignored, not
        // refused.
        if (items.size() <= 8) {
            bool numbers = true;
            for (size_t i = 0; i < items.size(); ++i) {
                if (!items[i].isNumber()) {
                    numbers = false;
                    break;
                }
                data.decode[i] = items[i].getNumericValue();
            }
            // The count is what makes the numbers valid. When an item is not a number, some values
            // may already be stored, but the count is left unset.
            if (numbers)
                data.decode_count = static_cast<int>(items.size());
        }
    }

    if (facts.kind == GENERAL_KIND_CCITT && image_parms.isDictionary()) {
        QPDFObjectHandle k = image_parms.getKey("/K");
        QPDFObjectHandle columns = image_parms.getKey("/Columns");
        QPDFObjectHandle rows = image_parms.getKey("/Rows");
        QPDFObjectHandle black = image_parms.getKey("/BlackIs1");
        QPDFObjectHandle align = image_parms.getKey("/EncodedByteAlign");
        if (k.isInteger())
            data.ccitt_k = k.getIntValue();
        if (columns.isInteger())
            data.ccitt_columns = columns.getIntValue();
        if (rows.isInteger())
            data.ccitt_rows = rows.getIntValue();
        data.ccitt_black_is_1 = black.isBool() && black.getBoolValue();
        data.ccitt_byte_align = align.isBool() && align.getBoolValue();
        QPDFObjectHandle end_of_line = image_parms.getKey("/EndOfLine");
        QPDFObjectHandle end_of_block = image_parms.getKey("/EndOfBlock");
        QPDFObjectHandle damaged = image_parms.getKey("/DamagedRowsBeforeError");
        data.ccitt_end_of_line = end_of_line.isBool() && end_of_line.getBoolValue();
        // This flag defaults to true where the others default to false: it is off only when the
        // file says so with a boolean false.
        data.ccitt_end_of_block = !end_of_block.isBool() || end_of_block.getBoolValue();
        if (damaged.isInteger() && damaged.getIntValue() > 0)
            data.ccitt_damaged_rows = damaged.getIntValue();
    }
    // Without a parameter dictionary the image's own width is the best row length known; 1728 is
    // used only when the width is zero or negative.
    if (facts.kind == GENERAL_KIND_CCITT && !image_parms.isDictionary())
        data.ccitt_columns = facts.width > 0 ? facts.width : 1728;
    if (facts.kind == GENERAL_KIND_JBIG2 && image_parms.isDictionary()) {
        QPDFObjectHandle globals = image_parms.getKey("/JBIG2Globals");
        if (globals.isStream()) {
            std::string bytes;
            // Globals that were cut short could not be decoded properly, so reaching the limit is
            // an error here. The stream may carry filters of its own, which are undone before the
            // copy.
            if (!capped_data(globals, MAX_GLOBALS_BYTES, bytes))
                return general_set_error(error, GENERAL_IMAGE_TOO_LARGE,
                                         "the JBIG2 globals are larger than 64 MiB");
            data.jbig2_globals = heap_bytes(bytes);
            data.jbig2_globals_size = bytes.size();
            if (data.jbig2_globals == nullptr)
                return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
        }
    }

    // The palette of Indexed.
    if (facts.indexed) {
        QPDFObjectHandle space = dict.getKey("/ColorSpace");
        // An Indexed space is the array of its name, base, highest index and lookup table, so all
        // four items must be present before items 2 and 3 are read.
        if (space.getArrayNItems() < 4)
            return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED,
                                     "an Indexed colour space without its palette");
        QPDFObjectHandle high = space.getArrayItem(2);
        QPDFObjectHandle lookup = space.getArrayItem(3);
        if (!high.isInteger() || high.getIntValue() < 0 || high.getIntValue() > 255)
            return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED,
                                     "an Indexed colour space with a bad highest index");
        data.palette_high = static_cast<int>(high.getIntValue());
        if (lookup.isString()) {
            data.palette = heap_bytes(lookup.getStringValue());
            data.palette_size = lookup.getStringValue().size();
        } else if (lookup.isStream()) {
            // A palette holds at most 256 colours of 32 components (DeviceN's most).
            std::string bytes;
            // The result is ignored on purpose: 256 colours of 32 components fill the 8192 bytes
            // of the limit exactly, so what is cut off lies beyond any index. The stored size may
            // be smaller than the highest index needs.
            capped_data(lookup, MAX_PALETTE_BYTES, bytes);
            data.palette = heap_bytes(bytes);
            data.palette_size = bytes.size();
        } else {
            return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED,
                                     "an Indexed colour space with a bad palette");
        }
        if (data.palette == nullptr)
            return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    }
    // Lab, Separation and DeviceN (alone or under Indexed): their description.
    return general_fetch_colour(dict.getKey("/ColorSpace"), data, error);
}

int general_fetch_image(GeneralDocument& document, const GeneralPage& page, int image_index,
                        GeneralImageData& data, GeneralError& error)
{
    data = GeneralImageData();
    general_clear_error(error);
    if (image_index < 0 || image_index >= page.count)
        return general_set_error(error, GENERAL_NO_SUCH_PAGE, "no such image");
    data.facts = page.images[image_index];
    if (data.facts.kind == GENERAL_KIND_UNSUPPORTED) {
        std::string reason = std::string("a filter chain not read here: ") + data.facts.filters;
        return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED, reason.c_str());
    }
    // Only plain samples need a known colour space at this point; the coded kinds pass with an
    // unknown family.
    if (data.facts.kind == GENERAL_KIND_SAMPLES && data.facts.family == GENERAL_COLOUR_UNKNOWN) {
        std::string reason = std::string("a colour space not read here: ") +
                             (data.facts.colour_space[0] != '\0' ? data.facts.colour_space
                                                                 : "none");
        return general_set_error(error, GENERAL_IMAGE_UNSUPPORTED, reason.c_str());
    }
    int result = GENERAL_OK;
    if (data.facts.inline_image) {
        try {
            QPDFObjectHandle dict;
            const std::string* bytes = nullptr;
            if (document.cache == nullptr ||
                !held_inline_image(*document.cache, data.facts, dict, bytes)) {
                result = general_set_error(error, GENERAL_IMAGE_DATA,
                                           "the inline image is no longer held: read its page "
                                           "again");
            } else {
                result = fetch_parameters(dict, data, error);
                if (result == GENERAL_OK) {
                    data.data = heap_bytes(*bytes);
                    data.size = bytes->size();
                    if (data.data == nullptr)
                        result = general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
                }
            }
        } catch (...) {
            result = later_failure(GENERAL_IMAGE_DATA, error);
        }
        count_warnings(document);
        // The one place where a partly filled record is released for inline images, covering both
        // returned errors and exceptions. The caller receives nothing to free after a failure.
        if (result != GENERAL_OK)
            general_free_image_data(data);
        return result;
    }
    try {
        QPDFObjectHandle stream =
            document.qpdf.getObjectByID(data.facts.object_number, data.facts.generation);
        if (!stream.isStream()) {
            result = general_set_error(error, GENERAL_IMAGE_DATA, "the image is not a stream");
        } else {
            result = fetch_parameters(stream.getDict(), data, error);
            // The parameters and masks come first because they can refuse the image; the stored
            // bytes, often the largest part, are read only when both succeeded.
            if (result == GENERAL_OK)
                result = general_fetch_masks(stream, data, error);
            if (result == GENERAL_OK) {
                // Raw data is what the file stores, with its filters still applied but encryption
                // already removed. The generic filters are undone later with the texts made by
                // fetch_parameters.
                data.data = heap_buffer(stream.getRawStreamData(), data.size);
                if (data.data == nullptr)
                    result = general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
            }
        }
    } catch (...) {
        result = later_failure(GENERAL_IMAGE_DATA, error);
    }
    count_warnings(document);
    if (result != GENERAL_OK)
        general_free_image_data(data);
    return result;
}

// ---- Image bytes where they stand ----------------------------------------------------

namespace {

// Reads the offsets the cross-reference gives the objects stored in the
// file itself (entries of type 1) into the document, once.
void read_offsets(GeneralDocument& document)
{
    if (document.offsets_read)
        return;
    std::map<QPDFObjGen, QPDFXRefEntry> table = document.qpdf.getXRefTable();
    for (const auto& entry : table) {
        // An object inside an object stream has no place of its own in the file, so its entry is
        // left out and a lookup for it fails.
        if (entry.second.getType() == 1)
            document.offsets[entry.first] = entry.second.getOffset();
    }
    // Set last, so that if libqpdf throws before this point the next call reads the table again.
    document.offsets_read = true;
}

// True when the token holds the integer `value`.
bool token_is(const QPDFTokenizer::Token& token, long long value)
{
    if (token.getType() != QPDFTokenizer::tt_integer)
        return false;
    const std::string& text = token.getValue();
    char* end = nullptr;
    long long read = std::strtoll(text.c_str(), &end, 10);
    // The whole text must have been consumed, and a number too large for the type is clamped by
    // strtoll and so does not equal an object number.
    return end == text.c_str() + text.size() && read == value;
}

// The place of the first data byte of the stream object `id` that starts
// at `at` in the document's memory, read as libqpdf reads it: "N G obj",
// a dictionary, "stream", then a line feed or a carriage return and line
// feed (any other line end, which libqpdf reads with a warning, answers
// -1, as does anything else unexpected).
qpdf_offset_t stream_data_start(GeneralDocument& document, QPDFObjGen id, qpdf_offset_t at)
{
    // Made once and kept, so all calls on one document share one read position. Each use seeks
    // first, and two calls on the same document must not overlap.
    if (!document.view) {
        document.view_bytes.reset(
            new Buffer(const_cast<unsigned char*>(document.memory), document.memory_size));
        document.view = std::make_shared<BufferInputSource>("image span",
                                                            document.view_bytes.get());
    }
    InputSource& input = *document.view;
    QPDFTokenizer tokenizer;
    input.seek(at, SEEK_SET);
    // The offset is believed only if the object found there carries the expected number and
    // generation. Passing true lets bad tokens come back as a token type instead of an exception.
    if (!token_is(tokenizer.readToken(document.view, "image span", true), id.getObj()) ||
        !token_is(tokenizer.readToken(document.view, "image span", true), id.getGen()) ||
        !tokenizer.readToken(document.view, "image span", true).isWord("obj"))
        return -1;
    // The dictionary: its end is where its brackets close.
    int dictionaries = 0;
    int arrays = 0;
    // Counts brackets until the outer dictionary closes. For "<< /A [1 2] /B << >> >>" the
    // dictionary count goes 1, 2, 1, 0 and the array count 1, 0. An object that opens with an
    // array leaves the loop at once with an array count of 1 and is refused below.
    do {
        QPDFTokenizer::Token token = tokenizer.readToken(document.view, "image span", true);
        switch (token.getType()) {
        case QPDFTokenizer::tt_dict_open: ++dictionaries; break;
        case QPDFTokenizer::tt_dict_close: --dictionaries; break;
        case QPDFTokenizer::tt_array_open: ++arrays; break;
        case QPDFTokenizer::tt_array_close: --arrays; break;
        case QPDFTokenizer::tt_bad:
        case QPDFTokenizer::tt_eof:
        case QPDFTokenizer::tt_brace_open:
        case QPDFTokenizer::tt_brace_close:
        case QPDFTokenizer::tt_inline_image: return -1;
        default:
            if (dictionaries == 0)
                return -1;  // the object is not a dictionary
            break;
        }
        // Tested at every token, since a closing bracket without its opening could be evened out
        // by a later one and pass the final check.
        if (dictionaries < 0 || arrays < 0)
            return -1;
    } while (dictionaries > 0);
    if (arrays != 0)
        return -1;
    if (!tokenizer.readToken(document.view, "image span", true).isWord("stream"))
        return -1;
    // The tokenizer stops right behind the word "stream", so the next byte is the line end. The
    // bounds check comes before that byte is read.
    qpdf_offset_t after = input.tell();
    if (after < 0 || static_cast<size_t>(after) >= document.memory_size)
        return -1;
    const unsigned char* bytes = document.memory;
    size_t next = static_cast<size_t>(after);
    if (bytes[next] == '\n')
        return after + 1;
    if (bytes[next] == '\r' && next + 1 < document.memory_size && bytes[next + 1] == '\n')
        return after + 2;
    return -1;
}

}  // namespace

bool general_image_span(GeneralDocument& document, const GeneralPage& page, int image_index,
                        size_t& offset, size_t& length)
{
    offset = 0;
    length = 0;
    if (document.memory == nullptr || document.encrypted || image_index < 0 ||
        image_index >= page.count)
        return false;
    const GeneralImage& facts = page.images[image_index];
    // The filter text must be exactly the one codec: with a generic filter in front, the kind is
    // still JPEG but the stored bytes are not a JPEG file. Encrypted documents were refused above
    // for the same reason.
    if (facts.kind != GENERAL_KIND_JPEG || facts.indexed || facts.object_number <= 0 ||
        std::strcmp(facts.filters, "DCTDecode") != 0)
        return false;
    try {
        QPDFObjGen id(facts.object_number, facts.generation);
        QPDFObjectHandle stream = document.qpdf.getObjectByID(id.getObj(), id.getGen());
        if (!stream.isStream())
            return false;
        QPDFObjectHandle dict = stream.getDict();
        // With /F the stream's data is in another file, so the bytes in memory are not the image.
        if (dict.hasKey("/F"))
            return false;
        QPDFObjectHandle declared = dict.getKey("/Length");
        if (!declared.isInteger() || declared.getIntValue() < 1)
            return false;
        // Anything libqpdf repaired (the cross-reference, a stream's
        // length, a line end) may have moved what it reads.
        count_warnings(document);
        // The count covers the document's whole life, so a single warning from any page or image
        // makes every later call answer false. The caller then has to use general_fetch_image.
        if (general_warning_count(document) != 0)
            return false;
        read_offsets(document);
        auto found = document.offsets.find(id);
        if (found == document.offsets.end())
            return false;
        qpdf_offset_t start = stream_data_start(document, id, found->second);
        if (start < 0)
            return false;
        unsigned long long count = static_cast<unsigned long long>(declared.getIntValue());
        // stream_data_start never answers a place past the end of the memory, so the subtraction
        // cannot wrap, and comparing this way avoids adding a huge /Length to the start.
        if (count > document.memory_size - static_cast<size_t>(start))
            return false;
        // libqpdf takes /Length as it is only when "endstream" follows.
        QPDFTokenizer tokenizer;
        document.view->seek(start + static_cast<qpdf_offset_t>(count), SEEK_SET);
        if (!tokenizer.readToken(document.view, "image span", true).isWord("endstream"))
            return false;
        count_warnings(document);
        // Asked a second time because fetching the cross-reference is another call into libqpdf.
        // The results are written only after this, so they stay 0 whenever the answer is false.
        if (general_warning_count(document) != 0)
            return false;
        offset = static_cast<size_t>(start);
        length = static_cast<size_t>(count);
        return true;
    } catch (...) {
        offset = 0;
        length = 0;
        return false;
    }
}

// ---- Bookmarks --------------------------------------------------------------------------

int general_read_outlines(GeneralDocument& document, GeneralOutlines& outlines,
                          GeneralError& error)
{
    outlines = GeneralOutlines();
    general_clear_error(error);
    std::vector<GeneralOutline> entries;
    std::vector<std::string> titles;
    try {
        QPDFObjectHandle root = document.qpdf.getRoot().getKeyIfDict("/Outlines");
        std::set<QPDFObjGen> seen;
        if (root.isDictionary())
            walk_outlines(document.qpdf, root.getKey("/First"), 1, seen, entries, titles);
    } catch (...) {
        count_warnings(document);
        return later_failure(GENERAL_OUTLINES, error);
    }
    count_warnings(document);
    if (entries.empty())
        return GENERAL_OK;
    // Zeroed, and with the count set before any title is copied: if a title fails half way, the
    // clean-up meets null titles in the entries not yet filled.
    outlines.entries =
        static_cast<GeneralOutline*>(heap_alloc_zeroed(entries.size() * sizeof(GeneralOutline)));
    if (outlines.entries == nullptr)
        return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
    outlines.count = static_cast<int>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        GeneralOutline& entry = outlines.entries[i];
        entry = entries[i];
        // Longer titles are cut to this many bytes, not refused. They are the raw string bytes of
        // the file, with no change of encoding, so the cut may fall inside a character.
        if (titles[i].size() > 65535) {
            titles[i].resize(65535);
        }
        // An empty title keeps a null pointer and size 0. The others carry their size beside them
        // and have no final null.
        if (!titles[i].empty()) {
            entry.title = heap_bytes(titles[i]);
            if (entry.title == nullptr) {
                general_free_outlines(outlines);
                return general_set_error(error, GENERAL_NO_MEMORY, "not enough memory");
            }
            entry.title_size = static_cast<int>(titles[i].size());
        }
    }
    return GENERAL_OK;
}
