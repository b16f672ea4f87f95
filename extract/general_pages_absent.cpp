// The general reader's page source in a build without the general reader
// (the Windows build): nothing opens, so no page of it is ever handed out.
// The front ends do not offer READ_ANY_PDF or READ_GENERAL where
// general_reader_available() says false.
#include "extract/general_pages.h"

#include <cstdio>

// The general reader's code for any other failure.
static const int GENERAL_ABSENT_CODE = -15;

bool general_reader_available()
{
    return false;
}

int general_reader_ready(char* reason, int capacity)
{
    std::snprintf(reason, static_cast<std::size_t>(capacity), "%s",
                  "this build has no general reader");
    return -1;
}

int open_general_pages(const GeneralOpening&, GeneralPages*& pages, RunReport& report)
{
    pages = nullptr;
    report.error = {STAGE_GENERAL, GENERAL_ABSENT_CODE};
    std::snprintf(report.reader_reason, sizeof report.reader_reason, "%s",
                  "this build has no general reader");
    return RUN_GENERAL_REFUSED;
}

void close_general_pages(GeneralPages*)
{
}

bool general_pages_stopped(const GeneralPages&, RunReport&)
{
    return false;
}

int general_pages_count(const GeneralPages&)
{
    return 0;
}

void general_page_source(GeneralPages&, int, int, PageSource& source)
{
    source = PageSource{};
}

int general_locate_image(GeneralPages&, int, int, PageImage&)
{
    return PAGE_GENERAL_INTERNAL;
}

int general_source_convert(const PageImage&, int, SourcePicture&)
{
    return PAGE_GENERAL_INTERNAL;
}

int general_source_describe(const PageImage&, int, SourcePicture&)
{
    return DESCRIBED_BY_CONVERTING;
}

long long general_source_cost(const PageImage&, int)
{
    return 0;
}

void general_source_release(PageImage&)
{
}
