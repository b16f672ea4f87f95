// Tests of open_document, open_document_bytes (the tests' own, from bytes in
// memory) and read_document_pages: how far a Document gets for a sound file
// and for files that stop at each step, the same from a file as from bytes
// in memory, and that every block it holds goes back when it goes.
#include "pdf/open_document.h"

#include "pdf/document.h"
#include "pdf/scanner.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"
#include "tests/support/document_support.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row goes through the same steps as far as it gets: write the file, open it, compare the
// answer and the error, then check which parts of the Document are filled. Only a file that opens
// has its pages and outlines read.
TEST(Document, GetsAsFarAsTheFileAllows)
{
    std::string dir = fixture::make_scratch_dir("document");
    std::vector<fixture::FixturePage> pages = {fixture::jpeg_page(4, 4, "\xFF\xD8 a \xFF\xD9"),
                                               fixture::jpeg_page(4, 4, "\xFF\xD8 b \xFF\xD9")};
    std::string sound = fixture::tarnel_pdf(pages);
    struct Row {
        const char* what;
        bool present;       // the file is written
        std::string bytes;
        // 0 for success, otherwise one of the DOCUMENT_ codes; the error's stage and code then say
        // where and why it stopped.
        int opened;         // open_document's answer
        int page_count;     // read_document_pages's (opened files only)
        ReadStage stage;    // of open_document's failure
        int code;           // and its code
    };
    const Row rows[] = {
        {"sound", true, sound, 0, 2, STAGE_NONE, 0},
        {"missing", false, "", DOCUMENT_CANNOT_LOAD, 0, STAGE_LOAD, LOAD_CANNOT_OPEN},
        {"not a PDF", true, "hello\n", DOCUMENT_BROKEN_XREF, 0, STAGE_XREF,
         XREF_NO_EOF_MARKER},
    };
    // Taken before any Document exists, as the level the count must return to after each row.
    long live = heap_live_blocks();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = fixture::join_path(dir, std::string(row.what) + ".pdf");
        if (row.present) {
            ASSERT_TRUE(fixture::write_file(path, row.bytes));
        }
        {
            // Lives in a block of its own, so its destructor has run before the live blocks are
            // counted below.
            Document document;
            ReadError error = {STAGE_NONE, 0};
            int opened = open_document(path.c_str(), document, error);
            EXPECT_EQ(opened, row.opened);
            EXPECT_EQ(error.stage, row.stage);
            EXPECT_EQ(error.code, row.code);
            // Only a failed load leaves no bytes. A file whose cross-reference cannot be read is
            // still held whole: "hello\n" gives DOCUMENT_BROKEN_XREF with all 6 bytes in place and
            // no xref text.
            if (opened == DOCUMENT_CANNOT_LOAD) {
                EXPECT_TRUE(document.file.empty());
            } else {
                EXPECT_EQ(document.file.size, row.bytes.size());
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(document.begin()),
                                      document.file.size),
                          row.bytes);
            }
            if (opened == DOCUMENT_BROKEN_XREF) {
                EXPECT_TRUE(document.xref.empty());
            }
            if (opened == 0) {
                // Object 0 heads the free list in a PDF, so a real root has a number above it.
                EXPECT_GT(document.root_object, 0);
                EXPECT_FALSE(document.xref.empty());
                // Opening stops short of the page list; read_document_pages fills it, so this
                // check must come before that call.
                EXPECT_TRUE(document.pages.empty());
                EXPECT_EQ(read_document_pages(document, true, error), row.page_count);
                EXPECT_EQ(read_document_outlines(document, error), 0);
                EXPECT_EQ(error.stage, STAGE_NONE);
                EXPECT_EQ(document.page_count, row.page_count);
                EXPECT_FALSE(document.pages.empty());
                // Shows that the count does see the Document's blocks; without it the comparison
                // after the block could pass while measuring nothing.
                EXPECT_GT(heap_live_blocks(), live);
            }
        }
        EXPECT_EQ(heap_live_blocks(), live) << "a block outlived its Document";
    }
    fixture::remove_tree(dir);
}

// The text of a Block (or of a document's FileBytes), "(none)" for an
// empty one.
template <typename Bytes>
std::string block_text(const Bytes& block)
{
    // Asked first, so data is not read for an empty block. Two empty blocks both give "(none)" and
    // compare equal.
    if (block.empty())
        return "(none)";
    return std::string(reinterpret_cast<const char*>(block.data), block.size);
}

// A Document opened from bytes in memory holds what one opened from a file
// of those bytes holds, with the same answer and ReadError; a copy that
// cannot be had is a load failure that leaves no block.
TEST(Document, FromBytesAsFromAFile)
{
    std::string dir = fixture::make_scratch_dir("document-bytes");
    std::string sound = fixture::tarnel_pdf({fixture::jpeg_page(4, 4, "\xFF\xD8 a \xFF\xD9")});
    // The first half only, which loses the end of the file, where a PDF keeps its trailer and
    // startxref.
    std::string cut = sound.substr(0, sound.size() / 2);
    struct Row {
        const char* what;
        std::string bytes;
    };
    // No row states an expected answer: whatever opening from the file gives is what opening from
    // memory must give, for failures as well as for the sound book.
    const Row rows[] = {
        {"sound", sound},
        {"cut in half", cut},
        {"empty", ""},
        {"not a PDF", "hello\n"},
    };
    long live = heap_live_blocks();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = fixture::join_path(dir, std::string(row.what) + ".pdf");
        // ASSERT and not EXPECT: without the file, open_document would fail for a reason that has
        // nothing to do with the row's bytes.
        ASSERT_TRUE(fixture::write_file(path, row.bytes));
        {
            Document from_file;
            ReadError file_error = {STAGE_NONE, 0};
            int file_opened = open_document(path.c_str(), from_file, file_error);
            // Both Documents are alive at once, so their blocks can be compared side by side; both
            // are gone before the count at the end of the row.
            Document from_bytes;
            ReadError bytes_error = {STAGE_NONE, 0};
            const Byte* begin = reinterpret_cast<const Byte*>(row.bytes.data());
            int bytes_opened = fixture::open_document_bytes(begin, begin + row.bytes.size(),
                                                            from_bytes, bytes_error);
            EXPECT_EQ(bytes_opened, file_opened);
            EXPECT_EQ(bytes_error.stage, file_error.stage);
            EXPECT_EQ(bytes_error.code, file_error.code);
            EXPECT_EQ(block_text(from_bytes.file), block_text(from_file.file));
            EXPECT_NE(from_bytes.begin(), begin) << "the bytes are copied";
            EXPECT_EQ(block_text(from_bytes.xref), block_text(from_file.xref));
            EXPECT_EQ(from_bytes.root_object, from_file.root_object);
            EXPECT_EQ(from_bytes.root_generation, from_file.root_generation);
            EXPECT_EQ(from_bytes.info_object, from_file.info_object);
            EXPECT_EQ(from_bytes.info_generation, from_file.info_generation);
            // The index is compared by whether it exists and by its count, not entry by entry.
            EXPECT_EQ(from_bytes.xref_index.starts.empty(), from_file.xref_index.starts.empty());
            EXPECT_EQ(from_bytes.xref_index.count, from_file.xref_index.count);
            if (file_opened == 0) {
                // The order in which the two calls run is not fixed. It does not matter, as each
                // works on its own Document and its own error.
                EXPECT_EQ(read_document_pages(from_bytes, true, bytes_error),
                          read_document_pages(from_file, true, file_error));
                EXPECT_EQ(block_text(from_bytes.pages), block_text(from_file.pages));
            }
        }
        EXPECT_EQ(heap_live_blocks(), live) << "a block outlived its Document";
    }

    {
        Document document;
        ReadError error = {STAGE_NONE, 0};
        const Byte* begin = reinterpret_cast<const Byte*>(sound.data());
        // Makes the next heap request fail, here the first one that opening from memory makes. The
        // 0 right after the call turns this off again, so that no later request is refused.
        heap_fail_at(1);
        EXPECT_EQ(fixture::open_document_bytes(begin, begin + sound.size(), document, error),
                  DOCUMENT_CANNOT_LOAD);
        heap_fail_at(0);
        EXPECT_EQ(error.stage, STAGE_LOAD);
        // The code differs from that of a missing file, which is LOAD_CANNOT_OPEN at the same
        // stage.
        EXPECT_EQ(error.code, LOAD_CANNOT_READ);
        EXPECT_TRUE(document.file.empty());
        EXPECT_TRUE(document.xref.empty());
    }
    // Counted once the block above has closed, so a block left behind by the failed copy would
    // show here.
    EXPECT_EQ(heap_live_blocks(), live);
    fixture::remove_tree(dir);
}

}  // namespace
