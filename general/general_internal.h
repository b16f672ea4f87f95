// Pieces the general reader's two files share; not part of its interface.
#ifndef VEXLOR_GENERAL_GENERAL_INTERNAL_H
#define VEXLOR_GENERAL_GENERAL_INTERNAL_H

#include "general/general_reader.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

// Empties `error`.
void general_clear_error(GeneralError& error);

// Sets `error` to `code` and `reason` (cut at the capacity, line ends made
// spaces). Result: `code`.
int general_set_error(GeneralError& error, int code, const char* reason);

// Sets up a QPDF object to print nothing: its messages discarded, its
// warnings kept quietly.
void general_quiet_qpdf(QPDF& qpdf);

// True when the document is encrypted (and was opened with a password that
// fits, or with none where the user password is empty). Not in the table of
// the module: only the reader's own tests, which link its code, ask.
bool general_is_encrypted(const GeneralDocument& document);

// Reads the facts of an image XObject's dictionary into `image`: its
// object, size, depth, mask flag, colour space and family, filter chain and
// kind. The resolution is left to the caller. May throw what libqpdf throws.
void general_image_facts(QPDFObjectHandle stream, GeneralImage& image);

#endif
