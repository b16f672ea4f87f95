// The general reader's walk of a page's drawing (page_walk.cpp): its
// content, the forms it draws and its annotations' appearances, scanned by
// the content scanner, with what every content stream gave kept for the
// document so that content shared by pages is read once. Not part of the
// reader's interface.
#ifndef VEXLOR_GENERAL_PAGE_WALK_H
#define VEXLOR_GENERAL_PAGE_WALK_H

#include "general/general_reader.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

// What the walks of a document keep (opaque; one a document).
struct ContentCache;

// A new empty cache, or null when it cannot be had; freed by
// content_cache_free (null accepted).
ContentCache* content_cache_new();
void content_cache_free(ContentCache* cache);

// What one page draws.
struct PageDrawing {
    std::vector<GeneralImage> images;  // each image once, in drawing order
    int inline_skipped = 0;            // inline images whose dictionary cannot be read
    int forms_too_deep = 0;            // forms beyond GENERAL_MAX_FORM_DEPTH
};

// Walks page `page` (a page dictionary of `qpdf`): its content streams
// (one content, as if joined), then the normal appearance of each
// annotation that is not hidden. An image is listed at its first drawing,
// with the resolution of that drawing and the count of its drawings.
// Result: GENERAL_OK, GENERAL_PAGE_CONTENT (a content stream larger than
// the reader reads), GENERAL_CONTENT_BUDGET (the file's content passed
// GENERAL_MAX_CONTENT_OPERATORS operators), with the reason in `error`.
// May throw what libqpdf throws; the caller words it.
int walk_page(QPDF& qpdf, ContentCache& cache, QPDFObjectHandle page, PageDrawing& drawing,
              GeneralError& error);

// The expanded dictionary (full key and filter names, colour spaces
// resolved through the resources it was drawn with) and the data of the
// inline image `image` of a page walked with this cache. Result: false
// when the cache no longer holds it (after very many inline bytes).
bool held_inline_image(const ContentCache& cache, const GeneralImage& image,
                       QPDFObjectHandle& dict, const std::string*& data);

#endif
