// Test fixtures: PDF files built in memory from a few lines of test code.
//
// Two levels. The low level writes any PDF byte by byte and computes the
// offsets itself, so a test can break exactly one thing. The high level,
// tarnel_pdf, writes a whole document in the layout of the image-to-PDF
// tool this program reads, from a list of pages and a few options.
#ifndef VEXLOR_TESTS_SUPPORT_PDF_BUILDER_H
#define VEXLOR_TESTS_SUPPORT_PDF_BUILDER_H

#include <map>
#include <string>
#include <vector>

namespace fixture {

// ---- Low level ---------------------------------------------------------------

// A PDF under construction: its bytes and the offset of every object
// written with pdf_object.
struct PdfWriter {
    std::string bytes;
    std::map<int, long> offsets;
};

// One cross-reference entry as it is written: "oooooooooo ggggg t\r\n"
// (offset and generation zero-padded to 10 and 5 digits). `eol` replaces
// the two bytes after the type byte when a test needs another line end.
struct XrefEntry {
    long offset;
    int generation;
    char type;            // 'n' or 'f'
    std::string eol = "\r\n";
};

struct XrefSubsection {
    int first;
    std::vector<XrefEntry> entries;
};

// Appends raw bytes.
void pdf_raw(PdfWriter& w, const std::string& text);

// Appends "N G obj\n" + body + "\nendobj\n" and records the offset of N.
void pdf_object(PdfWriter& w, int number, const std::string& body, int generation = 0);

// A subsection for objects first..first+count-1 from the recorded offsets:
// 'n' entries for recorded objects, 'f' entries (offset 0, generation
// 65535 for object 0, else 0) for the rest.
XrefSubsection xref_from_offsets(const PdfWriter& w, int first, int count);

// Appends "xref\n" and the subsections; returns the offset of "xref".
long pdf_xref(PdfWriter& w, const std::vector<XrefSubsection>& subsections);

// Appends "trailer\n<< " + dictionary_body + " >>\nstartxref\n" + offset +
// "\n%%EOF\n".
void pdf_trailer(PdfWriter& w, const std::string& dictionary_body, long xref_offset);

// The producer value as the tools write it after "/Producer": a space, "(",
// "\376\377", "\0" plus a three-digit octal escape per character, "\0\40",
// ")". Six-letter names give the 51 bytes before ")".
std::string producer_value(const std::string& tool_name);

// One object of a hand-made document: its number and its body.
struct ObjectBody {
    int number;
    std::string body;
};

// A hand-made document of bare objects (no cross-reference table), with the
// XrefText the reader would make for it: "0 0 65535 f" and one "N offset 0
// n" line per object, ascending. `catalog_offset` is object 1's offset, or
// -1 when there is none.
struct ObjectDocument {
    std::string bytes;
    std::string xref;
    long catalog_offset = -1;
};

// Writes "%PDF-1.4\n" and the objects with pdf_object, in the order given.
ObjectDocument object_document(const std::vector<ObjectBody>& objects);

// ---- Tarnel layout ------------------------------------------------------------

const int FIXTURE_FLATE = 0;
const int FIXTURE_DCT = 1;

struct FixturePage {
    int filter = FIXTURE_DCT;
    int width = 1;
    int height = 1;
    int bits = 8;
    bool gray = false;
    std::string stream;           // the stream data exactly as stored
    std::string media_box_width;  // defaults to the width / height as text
    std::string media_box_height;
    int rotate = -1;              // -1: no "/Rotate" line, else its value
};

// A DCT page whose stream is `jpeg` (any bytes; the reader copies them).
FixturePage jpeg_page(int width, int height, const std::string& jpeg, bool gray = false);

// A Flate page: `samples` (PDF sample layout) compressed with zlib.
FixturePage flate_page(int width, int height, int bits, bool gray, const std::string& samples);

// A zlib stream that inflates to `decoded` zero bytes (at least 1) with
// about 1032 decoded bytes per stored byte, the most deflate allows: one
// dynamic block whose codes make a literal 0 and then each match of 258
// bytes at distance 1 two bits long; its distance code has a single code
// of one bit, which zlib takes. Built directly, without compressing
// anything, so a stream that inflates to gigabytes costs milliseconds. The
// decoded length is 1 + 258 k for a count k of matches: `decoded` is
// rounded up to the next such length.
std::string zlib_zeros(long long decoded);

struct TarnelOptions {
    // "/Producer" in the information dictionary: the plain tool name, encoded
    // with producer_value; empty for an information dictionary without it.
    std::string producer = "Tarnel";
    // Replaces the encoded value when not empty (written after "/Producer"
    // exactly as given, for hostile values).
    std::string raw_producer;
    bool with_info = true;        // false: no "/Info" in the trailer
    // Extra keys written into the information dictionary after "/Creator",
    // right before its closing ">>"; end them with "\n".
    std::string info_extra;
    // Pages per intermediate "/Pages" node below the root; 0 puts every page
    // directly under the root.
    int pages_per_node = 0;
    // Bytes written after "stream": "\r\n" as the tool writes, or "\n".
    std::string stream_eol = "\r\n";
    // Extra keys written into the catalog dictionary (for outlines, names),
    // right before its closing ">>"; end them with "\n" to keep the layout.
    std::string catalog_extra;
    // Extra objects appended before the cross-reference table, numbered from
    // the first free number; their numbers are given to the test through
    // TarnelLayout. Each string is the object's body (between "N 0 obj\n"
    // and "\nendobj\n").
    //
    // In catalog_extra and in extra_objects, "{page:N}" is replaced by the
    // object number of page N (from 0) and "{extra:K}" by the number of extra
    // object K (from 0), so an outline can point at pages and at its own
    // items before the numbers are known. Any other brace is left alone; an
    // index past the end throws std::out_of_range.
    std::vector<std::string> extra_objects;
};

// Object numbers and offsets of a written Tarnel-layout document. The
// numbering is fixed: catalog 1, root "/Pages" node 2, page i at 3 + 3i with
// its image at 4 + 3i and its content stream at 5 + 3i, then the
// intermediate nodes, the information dictionary and the extra objects.
struct TarnelLayout {
    int catalog = 0;
    int pages_root = 0;
    int info = 0;                    // 0 when none
    std::vector<int> page_objects;   // page i's object number
    std::vector<int> image_objects;  // page i's image object number
    std::vector<int> extra_objects;  // numbers given to options.extra_objects
    std::vector<int> node_objects;   // intermediate "/Pages" nodes, in order
    int size = 0;                    // the trailer's "/Size": highest number + 1
    long xref_offset = 0;
};

// The whole document in the tool's layout: header, catalog, page tree,
// pages with their image and content objects, information dictionary,
// one cross-reference subsection and the trailer.
std::string tarnel_pdf(const std::vector<FixturePage>& pages, const TarnelOptions& options = {},
                       TarnelLayout* layout = nullptr);

// The same document as a PdfWriter, for tests that append an incremental
// update (new objects, a section with "/Prev") before writing it out.
PdfWriter tarnel_writer(const std::vector<FixturePage>& pages, const TarnelOptions& options,
                        TarnelLayout& layout);

}  // namespace fixture

#endif
