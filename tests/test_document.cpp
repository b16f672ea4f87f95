// Tests of open_document and read_document_pages: how far a Document gets
// for a sound file and for files that stop at each step, and that every
// block it holds goes back when it goes.
#include "pdf/document.h"

#include "pdf/scanner.h"
#include "pdf/xref_reader.h"
#include "platform/heap.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
    long live = heap_live_blocks();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = fixture::join_path(dir, std::string(row.what) + ".pdf");
        if (row.present) {
            ASSERT_TRUE(fixture::write_file(path, row.bytes));
        }
        {
            Document document;
            ReadError error = {STAGE_NONE, 0};
            int opened = open_document(path.c_str(), document, error);
            EXPECT_EQ(opened, row.opened);
            EXPECT_EQ(error.stage, row.stage);
            EXPECT_EQ(error.code, row.code);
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
                EXPECT_GT(document.root_object, 0);
                EXPECT_FALSE(document.xref.empty());
                EXPECT_TRUE(document.pages.empty());
                EXPECT_EQ(read_document_pages(document, true, error), row.page_count);
                EXPECT_EQ(read_document_outlines(document, error), 0);
                EXPECT_EQ(error.stage, STAGE_NONE);
                EXPECT_EQ(document.page_count, row.page_count);
                EXPECT_FALSE(document.pages.empty());
                EXPECT_GT(heap_live_blocks(), live);
            }
        }
        EXPECT_EQ(heap_live_blocks(), live) << "a block outlived its Document";
    }
    fixture::remove_tree(dir);
}

}  // namespace
