// A Document made from bytes in memory, for the tests of the readers that
// take one: the file's bytes, its XrefText and its PageList as given, each
// copied into a block of exactly its length (so the sanitizers see any read
// beyond it), the XrefText not indexed (the look-ups read it from its first
// line, as they do without an index) and the trailer's references as given.
#ifndef VEXLOR_TESTS_SUPPORT_TEST_DOCUMENT_H
#define VEXLOR_TESTS_SUPPORT_TEST_DOCUMENT_H

#include "pdf/document.h"

#include <gtest/gtest.h>

#include <string>

namespace fixture {

// A copy of `text` as a Block (never empty, even for an empty text).
inline Block text_copy(const std::string& text)
{
    const Byte* begin = reinterpret_cast<const Byte*>(text.data());
    Block block;
    EXPECT_EQ(copy_text(begin, begin + text.size(), block), 0)
        << "a test document's block cannot be obtained";
    return block;
}

// Fills the empty `document` with copies of `bytes`, `xref` and `pages`,
// and `root_object` as its catalog.
inline void fill_document(Document& document, const std::string& bytes, const std::string& xref,
                          const std::string& pages = std::string(), int root_object = 1)
{
    document.file = text_copy(bytes);
    document.xref = text_copy(xref);
    document.pages = text_copy(pages);
    document.root_object = root_object;
}

}  // namespace fixture

#endif
