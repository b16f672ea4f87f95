// The program's side of the general reader: the routines of
// general_reader.h that need libqpdf, forwarded to the reader's module
// (general_module.h), which is loaded on the first call that needs it.
//
// The module is looked for once per process (see general_module_ready);
// the answer, the table or the reason why there is none, is kept for every
// later call. The first calls may come from several threads at once (the
// workers of a run each open the file): the search runs under a lock, and
// once the table is there every call reads it without one.
#include "general/general_module.h"
#include "general/general_reader.h"

#include "platform/heap.h"
#include "platform/platform.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#ifndef VEXLOR_GENERAL_MODULE_FILE
#error "VEXLOR_GENERAL_MODULE_FILE names the module's file (general/CMakeLists.txt)"
#endif
#ifndef VEXLOR_GENERAL_MODULE_DIR
#error "VEXLOR_GENERAL_MODULE_DIR is the installed module's folder, relative to the program's"
#endif

namespace {

// The one loading of the module for the process, which loading it
// inherently needs: the table once it is loaded; after a search that found
// none, why.
std::mutex module_lock;
std::atomic<const GeneralModuleTable*> module_table{nullptr};
bool module_searched = false;                     // under module_lock
char module_failure[GENERAL_REASON_CAPACITY] = {};  // under module_lock

// Longest path looked at, terminator included.
const int PATH_CAPACITY = PLATFORM_MAX_PATH_BYTES + 1;

void copy_text(char* out, int capacity, const char* text)
{
    if (capacity > 0)
        std::snprintf(out, static_cast<std::size_t>(capacity), "%s", text);
}

// Formats a reason into `reason` (GENERAL_REASON_CAPACITY bytes), cut to
// fit: the paths in it may be longer than a reason is kept.
__attribute__((format(printf, 2, 3))) void put_reason(char* reason, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, GENERAL_REASON_CAPACITY, format, arguments);
    va_end(arguments);
}

// Writes `folder` (ending in a separator) joined with `relative` (parts
// apart by '/') and `file` into `out`, each leading ".." of `relative`
// taking the last part off `folder`: the program's path has every link
// resolved, so the parent of a folder is the folder before it. Result:
// true when it fits.
bool join_relative(const char* folder, const char* relative, const char* file, char* out)
{
    int length = static_cast<int>(std::strlen(folder));
    if (length >= PATH_CAPACITY)
        return false;
    std::memcpy(out, folder, static_cast<std::size_t>(length) + 1);
    while (std::strncmp(relative, "../", 3) == 0 && length > 1) {
        // Past the separator the folder ends in, back to the one before.
        int at = length - 1;
        while (at > 0 && !platform_is_path_separator(out[at - 1]))
            --at;
        if (at == 0)
            break;
        length = at;
        out[length] = '\0';
        relative += 3;
    }
    int made = std::snprintf(out + length, static_cast<std::size_t>(PATH_CAPACITY - length),
                             "%s%c%s", relative, platform_path_separator(), file);
    return made > 0 && made < PATH_CAPACITY - length;
}

// Writes into `path` where the module is: the environment's choice, else
// the first of the two places by the program that holds a file.
// Result: true; false with `reason` filled when neither does.
bool find_module(char* path, char* reason)
{
    const char* chosen = std::getenv("VEXLOR_GENERAL_MODULE");
    if (chosen != nullptr && chosen[0] != '\0') {
        copy_text(path, PATH_CAPACITY, chosen);
        return true;
    }
    char program[PATH_CAPACITY];
    if (platform_program_path(program, PATH_CAPACITY) != 0) {
        copy_text(reason, GENERAL_REASON_CAPACITY,
                  "the program's own path cannot be told, so its general reader "
                  VEXLOR_GENERAL_MODULE_FILE " cannot be found");
        return false;
    }
    // The program's folder: up to its last separator.
    int folder = static_cast<int>(std::strlen(program));
    while (folder > 0 && !platform_is_path_separator(program[folder - 1]))
        --folder;
    program[folder] = '\0';
    char beside[PATH_CAPACITY];
    char installed[PATH_CAPACITY] = {};
    int made = std::snprintf(beside, sizeof beside, "%s%s", program, VEXLOR_GENERAL_MODULE_FILE);
    if (made > 0 && made < PATH_CAPACITY && platform_path_kind(beside) == PATH_REGULAR) {
        copy_text(path, PATH_CAPACITY, beside);
        return true;
    }
    if (join_relative(program, VEXLOR_GENERAL_MODULE_DIR, VEXLOR_GENERAL_MODULE_FILE,
                      installed) &&
        platform_path_kind(installed) == PATH_REGULAR) {
        copy_text(path, PATH_CAPACITY, installed);
        return true;
    }
    put_reason(reason,
               "the general reader is not installed: there is no %s (nor %s beside the program)",
               installed, VEXLOR_GENERAL_MODULE_FILE);
    return false;
}

// Finds and loads the module and asks its entry for the table. Result: the
// table, or null with `reason` filled.
const GeneralModuleTable* load_module(char* reason)
{
    char path[PATH_CAPACITY];
    if (!find_module(path, reason))
        return nullptr;
    char why[GENERAL_REASON_CAPACITY];
    PlatformModule module;
    if (platform_load_module(path, module, why, sizeof why) != 0) {
        // The loader's words name the file (or the library of it) missing;
        // the module's own path is added when they do not already hold it.
        if (std::strstr(why, path) != nullptr)
            put_reason(reason, "the general reader cannot be loaded: %s", why);
        else
            put_reason(reason, "the general reader cannot be loaded: %s (for %s)", why, path);
        return nullptr;
    }
    PlatformProcedure procedure = platform_module_symbol(module, GENERAL_MODULE_ENTRY, why,
                                                         sizeof why);
    if (procedure == nullptr) {
        put_reason(reason,
                   "%s is not the general reader's module: it has no " GENERAL_MODULE_ENTRY,
                   path);
        return nullptr;
    }
    GeneralModuleEntry entry = reinterpret_cast<GeneralModuleEntry>(procedure);
    GeneralModuleHost host = {GENERAL_MODULE_VERSION, general_module_layout(),
                              {heap_alloc, heap_alloc_zeroed, heap_free}};
    const GeneralModuleTable* table = entry(&host);
    if (table == nullptr || table->version != GENERAL_MODULE_VERSION) {
        put_reason(reason, "%s belongs to another build of vexlor: its interface differs", path);
        return nullptr;
    }
    return table;
}

// The module's table, loaded on the first call; null when there is none,
// with the reason in `error` when it is given.
const GeneralModuleTable* module(GeneralError* error)
{
    const GeneralModuleTable* table = module_table.load(std::memory_order_acquire);
    if (table != nullptr)
        return table;
    std::lock_guard<std::mutex> hold(module_lock);
    if (!module_searched) {
        module_searched = true;
        module_failure[0] = '\0';
        table = load_module(module_failure);
        module_table.store(table, std::memory_order_release);
    }
    table = module_table.load(std::memory_order_relaxed);
    if (table == nullptr && error != nullptr) {
        error->code = GENERAL_MODULE_MISSING;
        copy_text(error->reason, GENERAL_REASON_CAPACITY, module_failure);
    }
    return table;
}

}  // namespace

// Test support (declared in tests/support/general_module_testing.h): the
// next call searches again, reading VEXLOR_GENERAL_MODULE anew. A module
// loaded before stays loaded, and is answered again when it is found again.
void general_module_forget()
{
    std::lock_guard<std::mutex> hold(module_lock);
    module_searched = false;
    module_failure[0] = '\0';
    module_table.store(nullptr, std::memory_order_release);
}

int general_module_ready(char* reason, int capacity)
{
    GeneralError error;
    if (module(&error) != nullptr) {
        copy_text(reason, capacity, "");
        return GENERAL_OK;
    }
    copy_text(reason, capacity, error.reason);
    return GENERAL_MODULE_MISSING;
}

int general_open(const char* path, const char* password, GeneralDocument*& document,
                 GeneralError& error)
{
    document = nullptr;
    error = GeneralError();
    const GeneralModuleTable* table = module(&error);
    return table != nullptr ? table->open(path, password, document, error) : error.code;
}

int general_open_memory(const unsigned char* data, size_t size, const char* password,
                        GeneralDocument*& document, GeneralError& error, const char* name)
{
    document = nullptr;
    error = GeneralError();
    const GeneralModuleTable* table = module(&error);
    return table != nullptr ? table->open_memory(data, size, password, document, error, name)
                            : error.code;
}

// A document exists only through the module's table, so the routines that
// take one find the table loaded; the answers for none are only a guard.

void general_close(GeneralDocument* document)
{
    if (document == nullptr)
        return;
    const GeneralModuleTable* table = module(nullptr);
    if (table != nullptr)
        table->close(document);
}

int general_page_count(const GeneralDocument& document)
{
    const GeneralModuleTable* table = module(nullptr);
    return table != nullptr ? table->page_count(document) : 0;
}

long general_warning_count(const GeneralDocument& document)
{
    const GeneralModuleTable* table = module(nullptr);
    return table != nullptr ? table->warning_count(document) : 0;
}

int general_read_page(GeneralDocument& document, int page_index, GeneralPage& page,
                      GeneralError& error)
{
    page = GeneralPage();
    error = GeneralError();
    const GeneralModuleTable* table = module(&error);
    return table != nullptr ? table->read_page(document, page_index, page, error)
                            : error.code;
}

int general_fetch_image(GeneralDocument& document, const GeneralPage& page, int image_index,
                        GeneralImageData& data, GeneralError& error)
{
    data = GeneralImageData();
    error = GeneralError();
    const GeneralModuleTable* table = module(&error);
    return table != nullptr ? table->fetch_image(document, page, image_index, data, error)
                            : error.code;
}

bool general_image_span(GeneralDocument& document, const GeneralPage& page, int image_index,
                        size_t& offset, size_t& length)
{
    offset = 0;
    length = 0;
    const GeneralModuleTable* table = module(nullptr);
    return table != nullptr && table->image_span(document, page, image_index, offset, length);
}

int general_convert_image(const GeneralImageData& data, GeneralPicture& picture,
                          GeneralError& error)
{
    picture = GeneralPicture();
    error = GeneralError();
    const GeneralModuleTable* table = module(&error);
    return table != nullptr ? table->convert_image(data, picture, error) : error.code;
}

int general_read_outlines(GeneralDocument& document, GeneralOutlines& outlines,
                          GeneralError& error)
{
    outlines = GeneralOutlines();
    error = GeneralError();
    const GeneralModuleTable* table = module(&error);
    return table != nullptr ? table->read_outlines(document, outlines, error) : error.code;
}
