// Fixture PDF writer.
//
// The low level appends raw bytes, numbered objects, cross-reference
// sections and trailers to a PdfWriter and records the offset of every
// object it writes, so a test never counts bytes by hand. The high level
// writes a whole document in the image-to-PDF tool's layout: catalog 1,
// root page node 2, then three objects per page (page, image, content
// stream), the intermediate page nodes, the information dictionary and any
// extra objects, one cross-reference subsection covering every object, the
// trailer, "startxref" and "%%EOF". The page and image objects are written
// in the exact byte layout the extractor matches.
#include "tests/support/pdf_builder.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace fixture {

namespace {

// Decimal text of a number, no sign for non-negative values, no padding.
std::string num(long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    return text;
}

// Replaces every "{page:N}" in `text` by the object number of page N and
// every "{extra:K}" by the number of extra object K. An index outside the
// document's pages or extras is a mistake in the test: it throws.
std::string expand_numbers(const std::string& text, const TarnelLayout& layout) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t open = text.find('{', at);
        if (open == std::string::npos) break;
        size_t close = text.find('}', open);
        if (close == std::string::npos) break;
        std::string inner = text.substr(open + 1, close - open - 1);
        const std::vector<int>* table = nullptr;
        std::string digits;
        if (inner.compare(0, 5, "page:") == 0) {
            table = &layout.page_objects;
            digits = inner.substr(5);
        } else if (inner.compare(0, 6, "extra:") == 0) {
            table = &layout.extra_objects;
            digits = inner.substr(6);
        }
        bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
        if (table == nullptr || !all_digits) {
            // Not a placeholder: keep the brace and go on after it.
            out.append(text, at, open + 1 - at);
            at = open + 1;
            continue;
        }
        size_t index = std::stoul(digits);
        if (index >= table->size()) throw std::out_of_range("fixture placeholder {" + inner + "}");
        out.append(text, at, open - at);
        out += num((*table)[index]);
        at = close + 1;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// The page object's body (between "N 0 obj\n" and "\nendobj\n").
std::string page_body(const FixturePage& page, int parent, int image) {
    std::string mw = page.media_box_width.empty() ? num(page.width) : page.media_box_width;
    std::string mh = page.media_box_height.empty() ? num(page.height) : page.media_box_height;
    std::string body = "<<\n/Type /Page\n/Parent " + num(parent) +
                       " 0 R\n/Resources << /XObject << /Im0 " + num(image) +
                       " 0 R >>\n/ProcSet [ /PDF /ImageC ] >>\n/MediaBox [ 0 0 " + mw + " " +
                       mh + " ]\n/Contents " + num(image + 1) + " 0 R\n";
    if (page.rotate >= 0) body += "/Rotate " + num(page.rotate) + "\n";
    body += ">>";
    return body;
}

// The image object's body: dictionary, stream keyword, data, "endstream".
std::string image_body(const FixturePage& page, const std::string& stream_eol) {
    std::string body = "<< /Type /XObject /Subtype /Image /Name /Im0 /Width " + num(page.width) +
                       " /Height " + num(page.height) + "\n/BitsPerComponent " +
                       num(page.bits) +
                       (page.filter == FIXTURE_DCT ? " /Filter /DCTDecode" : " /Filter /FlateDecode") +
                       (page.gray ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB") +
                       "\n/Length " + num(static_cast<long>(page.stream.size())) + " >>\nstream" +
                       stream_eol;
    body += page.stream;
    body += "\r\nendstream";
    return body;
}

// The content stream that paints the image over the whole media box.
std::string content_body(const FixturePage& page) {
    std::string mw = page.media_box_width.empty() ? num(page.width) : page.media_box_width;
    std::string mh = page.media_box_height.empty() ? num(page.height) : page.media_box_height;
    std::string ops = "q " + mw + " 0 0 " + mh + " 0 0 cm /Im0 Do Q";
    return "<< /Length " + num(static_cast<long>(ops.size())) + " >>\nstream\r\n" + ops +
           "\r\nendstream";
}

// "/Kids [ a 0 R b 0 R ]" for the given object numbers.
std::string kids_array(const std::vector<int>& kids) {
    std::string text = "/Kids [";
    for (int kid : kids) text += " " + num(kid) + " 0 R";
    text += " ]";
    return text;
}

}  // namespace

// ---- Low level ---------------------------------------------------------------

void pdf_raw(PdfWriter& w, const std::string& text) { w.bytes += text; }

void pdf_object(PdfWriter& w, int number, const std::string& body, int generation) {
    w.offsets[number] = static_cast<long>(w.bytes.size());
    w.bytes += num(number) + " " + num(generation) + " obj\n";
    w.bytes += body;
    w.bytes += "\nendobj\n";
}

XrefSubsection xref_from_offsets(const PdfWriter& w, int first, int count) {
    XrefSubsection sub;
    sub.first = first;
    for (int k = 0; k < count; ++k) {
        int number = first + k;
        auto it = w.offsets.find(number);
        if (it != w.offsets.end()) {
            sub.entries.push_back({it->second, 0, 'n'});
        } else {
            sub.entries.push_back({0, number == 0 ? 65535 : 0, 'f'});
        }
    }
    return sub;
}

long pdf_xref(PdfWriter& w, const std::vector<XrefSubsection>& subsections) {
    long at = static_cast<long>(w.bytes.size());
    w.bytes += "xref\n";
    for (const XrefSubsection& sub : subsections) {
        w.bytes += num(sub.first) + " " + num(static_cast<long>(sub.entries.size())) + "\n";
        for (const XrefEntry& e : sub.entries) {
            char line[40];
            std::snprintf(line, sizeof line, "%010ld %05d %c", e.offset, e.generation, e.type);
            w.bytes += line;
            w.bytes += e.eol;
        }
    }
    return at;
}

void pdf_trailer(PdfWriter& w, const std::string& dictionary_body, long xref_offset) {
    w.bytes += "trailer\n<< " + dictionary_body + " >>\nstartxref\n" + num(xref_offset) +
               "\n%%EOF\n";
}

std::string producer_value(const std::string& tool_name) {
    std::string text = " (\\376\\377";
    for (unsigned char c : tool_name) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned>(c));
        text += "\\0";
        text += escape;
    }
    text += "\\0\\40)";
    return text;
}

// ---- Tarnel layout ------------------------------------------------------------

FixturePage jpeg_page(int width, int height, const std::string& jpeg, bool gray) {
    FixturePage page;
    page.filter = FIXTURE_DCT;
    page.width = width;
    page.height = height;
    page.bits = 8;
    page.gray = gray;
    page.stream = jpeg;
    return page;
}

FixturePage flate_page(int width, int height, int bits, bool gray, const std::string& samples) {
    FixturePage page;
    page.filter = FIXTURE_FLATE;
    page.width = width;
    page.height = height;
    page.bits = bits;
    page.gray = gray;
    uLongf size = compressBound(static_cast<uLong>(samples.size()));
    std::string packed(size, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(&packed[0]), &size,
                       reinterpret_cast<const Bytef*>(samples.data()),
                       static_cast<uLong>(samples.size()), 9);
    if (rc != Z_OK) throw std::runtime_error("fixture: compress2 failed");
    packed.resize(size);
    page.stream = packed;
    return page;
}

namespace {

// Bits of a deflate stream, least significant first, as the format packs
// them.
struct BitPacker {
    std::string bytes;
    unsigned pending = 0;  // bits not yet stored
    int count = 0;         // how many

    // `n` bits of `value`, least significant first (header fields).
    void put(unsigned value, int n) {
        for (int i = 0; i < n; ++i) bit((value >> i) & 1u);
    }
    // A prefix code word of `n` bits, most significant first.
    void code(unsigned word, int n) {
        for (int i = n - 1; i >= 0; --i) bit((word >> i) & 1u);
    }
    void bit(unsigned b) {
        pending |= b << count;
        if (++count == 8) {
            bytes += static_cast<char>(pending);
            pending = 0;
            count = 0;
        }
    }
    // `n` zero bits, whole bytes at once.
    void zeros(long long n) {
        while (n > 0 && count != 0) {
            bit(0);
            --n;
        }
        bytes.append(static_cast<size_t>(n / 8), '\0');
        for (long long i = 0; i < n % 8; ++i) bit(0);
    }
    void flush() {
        while (count != 0) bit(0);
    }
};

}  // namespace

std::string zlib_zeros(long long decoded) {
    long long matches = decoded > 1 ? (decoded - 1 + 257) / 258 : 0;
    long long total = 1 + 258 * matches;
    BitPacker b;
    b.bytes = "\x78\x01";
    b.put(1, 1);   // last block
    b.put(2, 2);   // dynamic codes
    b.put(29, 5);  // 286 literal/length codes
    b.put(0, 5);   // 1 distance code
    b.put(14, 4);  // 18 code length codes
    // Code length code lengths in their stored order 16, 17, 18, 0, 8, 7,
    // 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1: symbol 18 one bit (code 0),
    // symbols 1 and 2 two bits (codes 10 and 11).
    const int order_lengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (int length : order_lengths) b.put(static_cast<unsigned>(length), 3);
    // Literal/length lengths: 0 two bits, 1..255 none, 256 two bits,
    // 257..284 none, 285 one bit; the one distance code one bit.
    b.code(3, 2);                  // length 2 (symbol 0)
    b.code(0, 1); b.put(127, 7);   // 138 zeros (symbols 1..138)
    b.code(0, 1); b.put(106, 7);   // 117 zeros (139..255)
    b.code(3, 2);                  // length 2 (symbol 256)
    b.code(0, 1); b.put(17, 7);    // 28 zeros (257..284)
    b.code(2, 2);                  // length 1 (symbol 285)
    b.code(2, 2);                  // length 1 (distance 0)
    // Codes: 285 is 0, literal 0 is 10, end of block 11; distance 0 is 0.
    b.code(2, 2);                  // the literal 0
    b.zeros(2 * matches);          // each: length 258 (0), distance 1 (0)
    b.code(3, 2);                  // end of block
    b.flush();
    // Adler-32 of `total` zeros: a stays 1, b grows by 1 a byte.
    unsigned long adler = (static_cast<unsigned long>(total % 65521) << 16) | 1u;
    for (int shift = 24; shift >= 0; shift -= 8)
        b.bytes += static_cast<char>((adler >> shift) & 0xFFu);
    return b.bytes;
}

ObjectDocument object_document(const std::vector<ObjectBody>& objects) {
    PdfWriter w;
    pdf_raw(w, "%PDF-1.4\n");
    for (const ObjectBody& object : objects) pdf_object(w, object.number, object.body);
    ObjectDocument doc;
    doc.bytes = w.bytes;
    doc.xref = "0 0 65535 f\n";
    for (const auto& entry : w.offsets)
        doc.xref += std::to_string(entry.first) + " " + std::to_string(entry.second) + " 0 n\n";
    doc.catalog_offset = w.offsets.count(1) ? w.offsets.at(1) : -1;
    return doc;
}

PdfWriter tarnel_writer(const std::vector<FixturePage>& pages, const TarnelOptions& options,
                        TarnelLayout& layout) {
    layout = TarnelLayout{};
    const int page_count = static_cast<int>(pages.size());
    const int per_node = options.pages_per_node;
    const int node_count = per_node > 0 ? (page_count + per_node - 1) / per_node : 0;

    // Numbering first, so every object can name the others.
    layout.catalog = 1;
    layout.pages_root = 2;
    for (int i = 0; i < page_count; ++i) {
        layout.page_objects.push_back(3 + 3 * i);
        layout.image_objects.push_back(4 + 3 * i);
    }
    int next = 3 + 3 * page_count;
    std::vector<int> nodes;
    for (int n = 0; n < node_count; ++n) nodes.push_back(next++);
    layout.node_objects = nodes;
    layout.info = options.with_info ? next++ : 0;
    for (size_t k = 0; k < options.extra_objects.size(); ++k) layout.extra_objects.push_back(next++);
    const int size = next;
    layout.size = size;

    PdfWriter w;
    pdf_raw(w, "%PDF-1.3\n");
    pdf_object(w, layout.catalog,
               "<<\n/Type /Catalog\n/Pages 2 0 R\n" + expand_numbers(options.catalog_extra, layout) +
                   ">>");

    std::string root = "<<\n/Type /Pages\n";
    root += kids_array(node_count > 0 ? nodes : layout.page_objects) + "\n";
    root += "/Count " + num(page_count) + "\n>>";
    pdf_object(w, layout.pages_root, root);

    for (int i = 0; i < page_count; ++i) {
        int parent = node_count > 0 ? nodes[i / per_node] : layout.pages_root;
        int image = layout.image_objects[i];
        pdf_object(w, layout.page_objects[i], page_body(pages[i], parent, image));
        pdf_object(w, image, image_body(pages[i], options.stream_eol));
        pdf_object(w, image + 1, content_body(pages[i]));
    }

    for (int n = 0; n < node_count; ++n) {
        std::vector<int> kids;
        for (int i = n * per_node; i < page_count && i < (n + 1) * per_node; ++i)
            kids.push_back(layout.page_objects[i]);
        pdf_object(w, nodes[n],
                   "<<\n/Type /Pages\n/Parent 2 0 R\n" + kids_array(kids) + "\n/Count " +
                       num(static_cast<long>(kids.size())) + "\n>>");
    }

    if (options.with_info) {
        std::string info = "<<\n";
        if (!options.raw_producer.empty()) {
            info += "/Producer" + options.raw_producer + "\n";
        } else if (!options.producer.empty()) {
            info += "/Producer" + producer_value(options.producer) + "\n";
        }
        info += "/Creator (Tarnel)\n" + options.info_extra + ">>";
        pdf_object(w, layout.info, info);
    }

    for (size_t k = 0; k < options.extra_objects.size(); ++k)
        pdf_object(w, layout.extra_objects[k], expand_numbers(options.extra_objects[k], layout));

    layout.xref_offset = pdf_xref(w, {xref_from_offsets(w, 0, size)});
    std::string trailer = "/Size " + num(size) + " /Root 1 0 R";
    if (options.with_info) trailer += " /Info " + num(layout.info) + " 0 R";
    pdf_trailer(w, trailer, layout.xref_offset);
    return w;
}

std::string tarnel_pdf(const std::vector<FixturePage>& pages, const TarnelOptions& options,
                       TarnelLayout* layout) {
    TarnelLayout local;
    PdfWriter w = tarnel_writer(pages, options, layout != nullptr ? *layout : local);
    return w.bytes;
}

}  // namespace fixture
