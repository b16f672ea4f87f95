// Fixtures of the tests that change an input file while a run reads it:
// books whose pages tell their page and their file apart, and an observer
// that changes the file, as another program would, once the first page is
// written.
#ifndef VEXLOR_TESTS_SUPPORT_FILE_CHANGES_H
#define VEXLOR_TESTS_SUPPORT_FILE_CHANGES_H

#include "extract/run.h"
#include "tests/support/pdf_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace file_changes {

// A Tarnel book of six pages, each a JPEG stand-in of `size` bytes that
// tells its page and `mark` apart; with `turned`, pages 2 and 5 carry a
// rotation Tarnel never writes, so that only the general reader locates
// them.
inline std::string marked_book(char mark, std::size_t size, bool turned)
{
    std::vector<fixture::FixturePage> pages;
    for (int i = 0; i < 6; ++i) {
        std::string jpeg(size, mark);
        jpeg.replace(0, 8, "page-" + std::to_string(i) + "-");
        pages.push_back(fixture::jpeg_page(40, 30, jpeg));
        if (turned && (i == 1 || i == 4))
            pages.back().rotate = 45;
    }
    return fixture::tarnel_pdf(pages);
}

// A shell command (cp, mv, dd, truncate) run once, after the first page is
// written, as another program would run it: a lease on the file is broken
// as it is for any writer.
struct ChangeAfterFirstPage {
    std::string command;
    bool done = false;
};

// `command` with %1 replaced by `book` and %2 by `other` (each once).
inline std::string change_command(const char* command, const std::string& book,
                                  const std::string& other)
{
    std::string filled = command;
    for (const auto& fill : {std::make_pair("%2", other), std::make_pair("%1", book)}) {
        std::size_t at = filled.find(fill.first);
        if (at != std::string::npos)
            filled.replace(at, 2, fill.second);
    }
    return filled;
}

// The run's observer (its context a ChangeAfterFirstPage).
inline void change_after_first_page(void* context, const PageEvent&)
{
    ChangeAfterFirstPage& change = *static_cast<ChangeAfterFirstPage*>(context);
    if (change.done || change.command.empty())
        return;
    change.done = true;
    EXPECT_EQ(std::system(change.command.c_str()), 0) << change.command;
}

}  // namespace file_changes

#endif
