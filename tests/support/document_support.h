// Documents opened from bytes in memory, for the tests that hand the
// readers files of their own without writing them to disk.
#ifndef VEXLOR_TESTS_SUPPORT_DOCUMENT_SUPPORT_H
#define VEXLOR_TESTS_SUPPORT_DOCUMENT_SUPPORT_H

#include "pdf/document.h"
#include "pdf/read_error.h"
#include "pdf/scanner.h"

namespace fixture {

// open_document for a file already in memory: `document` (which starts
// empty) receives a copy of [begin, end) as its bytes, in a block of
// exactly their length, then its cross-reference data is read and indexed
// as open_document does (open_loaded_document). Result: 0,
// DOCUMENT_CANNOT_LOAD (the copy's block cannot be obtained: `error` is
// {STAGE_LOAD, LOAD_CANNOT_READ}) or DOCUMENT_BROKEN_XREF, with `error` as
// open_document sets it.
int open_document_bytes(const Byte* begin, const Byte* end, Document& document,
                        ReadError& error);

}  // namespace fixture

#endif
