// Fuzz target of the general reader's glue over libqpdf, libtiff and
// jbig2dec.
//
// The input is a whole document in memory, opened as it is and once more
// with a password. Every page (the first 64) is walked, every image it
// lists (the first 16 a page) fetched and converted, and the bookmarks are
// read. Checked: every answer is 0 or a code of the list with a reason,
// what is delivered fits its facts, bookmarks go to pages that exist, and
// no block is left live. libqpdf's own exceptions must never get out.
#include "fuzz/fuzz_targets.h"
#include "fuzz/fuzz_support.h"

#include "general/general_reader.h"
#include "platform/heap.h"

#include <cstdio>

namespace {

// Drives the reader through its public calls in the order a caller would: open, page count, page,
// image, conversion, bookmarks, close. fuzz_general owns the document and the heap count, and
// run_document walks what was opened, handing each call's code and error to check_answer and each
// delivered picture to check_picture. Faults are mostly gathered in a flag with |= instead of
// returned at once, so that the matching free calls still run and the heap comparison at the end
// stays meaningful.
const char TARGET[] = "fuzz_general";

bool known_code(int code)
{
    // Codes run downward from GENERAL_OK to GENERAL_INTERNAL; the other two are tested by name, so
    // the range alone does not have to cover them.
    return (code <= GENERAL_OK && code >= GENERAL_INTERNAL) || code == GENERAL_IMAGE_PARTIAL ||
           code == GENERAL_CONTENT_BUDGET;
}

// 0, or 1 after printing the fault of an answer.
int check_answer(int code, const GeneralError& error, const char* step)
{
    if (!known_code(code) || error.code != code) {
        std::fprintf(stderr, "%s: %s answered %d (error %d)\n", TARGET, step, code, error.code);
        return 1;
    }
    // A reason must be present exactly when the code is not GENERAL_OK, so a partial image needs
    // one too.
    if ((code == GENERAL_OK) != (error.reason[0] == '\0')) {
        std::fprintf(stderr, "%s: %s answered %d with the reason \"%s\"\n", TARGET, step, code,
                     error.reason);
        return 1;
    }
    return 0;
}

int check_picture(const GeneralPicture& picture)
{
    if (picture.bytes == nullptr || picture.size == 0)
        return fuzzing::fuzz_failure(TARGET, "a picture without bytes");
    if (picture.form == GENERAL_PICTURE_SAMPLES) {
        // This also rules out a height below 1, since at least one row must be decoded and no more
        // than height.
        if (picture.rows_decoded < 1 || picture.rows_decoded > picture.height)
            return fuzzing::fuzz_failure(TARGET, "samples of which no row or too many decoded");
        if (picture.width <= 0 || picture.height <= 0 ||
            (picture.channels != 1 && picture.channels != 3) ||
            (picture.depth != 1 && picture.depth != 8 && picture.depth != 16))
            return fuzzing::fuzz_failure(TARGET, "samples of an impossible layout");
        // Widened before multiplying so the product is not formed in a narrower type. Width 10, 3
        // channels and depth 1 give 30 bits, hence 4 bytes a row; 5 rows must then take 20 bytes.
        unsigned long long row_bits = static_cast<unsigned long long>(picture.width) *
                                      static_cast<unsigned long long>(picture.channels) *
                                      static_cast<unsigned long long>(picture.depth);
        // The size covers the full height even when rows_decoded is smaller.
        if (picture.row_bytes != (row_bits + 7) / 8 ||
            picture.size != picture.row_bytes * static_cast<unsigned long long>(picture.height))
            return fuzzing::fuzz_failure(TARGET, "samples whose size does not fit their layout");
    } else if (picture.form != GENERAL_PICTURE_JPEG && picture.form != GENERAL_PICTURE_JPX &&
               picture.form != GENERAL_PICTURE_TIFF) {
        return fuzzing::fuzz_failure(TARGET, "a picture of no known form");
    }
    return 0;
}

int run_document(GeneralDocument& document)
{
    int failed = 0;
    int pages = general_page_count(document);
    if (pages < 0)
        return fuzzing::fuzz_failure(TARGET, "a negative page count");
    for (int p = 0; p < pages && p < 64 && failed == 0; ++p) {
        GeneralPage page;
        // One error object serves the page and all its images, so a reason left over from an
        // earlier failure would be reported when a later call succeeds.
        GeneralError error;
        int code = general_read_page(document, p, page, error);
        failed |= check_answer(code, error, "general_read_page");
        if (code != GENERAL_OK && page.images != nullptr)
            failed |= fuzzing::fuzz_failure(TARGET, "a failed page delivered a list");
        for (int i = 0; i < page.count && i < 16 && failed == 0; ++i) {
            GeneralImageData data;
            code = general_fetch_image(document, page, i, data, error);
            failed |= check_answer(code, error, "general_fetch_image");
            if (code == GENERAL_OK) {
                GeneralPicture picture;
                code = general_convert_image(data, picture, error);
                failed |= check_answer(code, error, "general_convert_image");
                // A picture of which only some rows decoded is delivered.
                if (code == GENERAL_OK || code == GENERAL_IMAGE_PARTIAL)
                    failed |= check_picture(picture);
                else if (picture.bytes != nullptr)
                    failed |= fuzzing::fuzz_failure(TARGET, "a failed conversion delivered bytes");
                // Runs after a failed conversion as well as a good one; the image data and the
                // page below are likewise freed whatever their code.
                general_free_picture(picture);
            }
            general_free_image_data(data);
        }
        general_free_page(page);
    }
    // Bookmarks are read even when a page above has failed.
    GeneralOutlines outlines;
    GeneralError error;
    int code = general_read_outlines(document, outlines, error);
    failed |= check_answer(code, error, "general_read_outlines");
    for (int i = 0; i < outlines.count; ++i) {
        const GeneralOutline& entry = outlines.entries[i];
        // An index of -1 is accepted as well as real pages: with 3 pages, -1 to 2 pass. A title
        // pointer is null exactly when its size is 0.
        if (entry.page_index < -1 || entry.page_index >= pages || entry.depth < 1 ||
            (entry.title == nullptr) != (entry.title_size == 0))
            failed |= fuzzing::fuzz_failure(TARGET, "a bookmark outside the document");
    }
    general_free_outlines(outlines);
    return failed;
}

}  // namespace

int fuzz_general(const uint8_t* data, size_t size)
{
    // Taken before anything is opened, as blocks may already be live; only a difference at the end
    // counts.
    long live = heap_live_blocks();
    int failed = 0;
    // The second password is tried only if the first open answers GENERAL_PASSWORD_NEEDED. The
    // cast gives both list elements the type const char*, without which the loop's list type could
    // not be deduced.
    for (const char* password : {static_cast<const char*>(nullptr), "user"}) {
        GeneralDocument* document = nullptr;
        GeneralError error;
        int code;
        try {
            code = general_open_memory(data, size, password, document, error);
        } catch (...) {
            return fuzzing::fuzz_failure(TARGET, "an exception got out of general_open_memory");
        }
        failed |= check_answer(code, error, "general_open_memory");
        if ((code == GENERAL_OK) != (document != nullptr))
            failed |= fuzzing::fuzz_failure(TARGET, "a document and its code disagree");
        if (document != nullptr) {
            try {
                failed |= run_document(*document);
            } catch (...) {
                // Caught here so that the document is still closed below.
                failed |= fuzzing::fuzz_failure(TARGET, "an exception got out of the reader");
            }
        }
        general_close(document);
        if (code != GENERAL_PASSWORD_NEEDED)
            break;
    }
    if (heap_live_blocks() != live)
        failed |= fuzzing::fuzz_failure(TARGET, "heap blocks left live");
    return failed;
}

VEXLOR_FUZZ_ENTRY(fuzz_general)
