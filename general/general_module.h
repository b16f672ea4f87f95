// What the program and the general reader's module agree on.
//
// The general reader (general_reader.cpp, general_convert.cpp) and the
// libraries it needs (libqpdf, libtiff, jbig2dec and theirs) are a module
// of their own, vexlor-general.so, which the program loads the first time a
// run needs the reader (general_module.cpp), so that a run without -a never
// maps those libraries. The module exports one function,
// GENERAL_MODULE_ENTRY, of the type GeneralModuleEntry: given the host's
// record below it answers its table of the reader's routines, through
// which the program's own general_open and the rest of general_reader.h
// forward their calls.
//
// The module links nothing of the program's core: the one thing it takes
// from it is the counting allocator of platform/heap.h, whose three
// routines it is handed in the host's record, so that every block the
// reader hands out is a block of the program's own heap (freed by the
// program, counted by it, failed by its tests' switches).
//
// The routines that only free records or format a title
// (general_records.cpp) are compiled into both sides, since every block
// they free is the program's own; they are not in the table.
#ifndef VEXLOR_GENERAL_GENERAL_MODULE_H
#define VEXLOR_GENERAL_GENERAL_MODULE_H

#include "general/general_reader.h"

#include <cstddef>

// The name of the entry function the module exports.
#define GENERAL_MODULE_ENTRY "vexlor_general_module"

// Raised whenever the table or the host's record changes.
const int GENERAL_MODULE_VERSION = 1;

// The host's allocator, as platform/heap.h declares its routines.
struct GeneralHostHeap {
    void* (*alloc)(std::size_t size);
    void* (*alloc_zeroed)(std::size_t size);
    void (*free)(void* block);
};

// What the program hands the module's entry.
struct GeneralModuleHost {
    int version;               // GENERAL_MODULE_VERSION of the program
    std::size_t layout;        // general_module_layout() of the program
    GeneralHostHeap heap;
};

// The general reader's routines of general_reader.h that touch libqpdf,
// libtiff or jbig2dec, each with the contract of its namesake there.
struct GeneralModuleTable {
    int version;  // GENERAL_MODULE_VERSION of the module
    int (*open)(const char* path, const char* password, GeneralDocument*& document,
                GeneralError& error);
    int (*open_memory)(const unsigned char* data, std::size_t size, const char* password,
                       GeneralDocument*& document, GeneralError& error, const char* name);
    void (*close)(GeneralDocument* document);
    int (*page_count)(const GeneralDocument& document);
    long (*warning_count)(const GeneralDocument& document);
    int (*read_page)(GeneralDocument& document, int page_index, GeneralPage& page,
                     GeneralError& error);
    int (*fetch_image)(GeneralDocument& document, const GeneralPage& page, int image_index,
                       GeneralImageData& data, GeneralError& error);
    bool (*image_span)(GeneralDocument& document, const GeneralPage& page, int image_index,
                       std::size_t& offset, std::size_t& length);
    int (*convert_image)(const GeneralImageData& data, GeneralPicture& picture,
                         GeneralError& error);
    int (*read_outlines)(GeneralDocument& document, GeneralOutlines& outlines,
                         GeneralError& error);
};

// The module's entry: its table, or null when `host` is not of the
// module's own version and layout (a module of another build).
extern "C" typedef const GeneralModuleTable* (*GeneralModuleEntry)(const GeneralModuleHost* host);

// A sum over the sizes of the records the two sides hand each other, so
// that a module built from other headers than the program is refused even
// where the version was not raised.
constexpr std::size_t general_module_layout()
{
    return sizeof(GeneralModuleTable) + 3 * sizeof(GeneralError) + 5 * sizeof(GeneralImage) +
           7 * sizeof(GeneralPage) + 11 * sizeof(GeneralImageData) + 13 * sizeof(GeneralPicture) +
           17 * sizeof(GeneralOutline) + 19 * sizeof(GeneralOutlines) +
           23 * sizeof(GeneralModuleHost);
}

#endif
