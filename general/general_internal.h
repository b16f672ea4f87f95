// Pieces the general reader's two files share; not part of its interface.
#ifndef VEXLOR_GENERAL_GENERAL_INTERNAL_H
#define VEXLOR_GENERAL_GENERAL_INTERNAL_H

#include "general/general_reader.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <string>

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

// As general_image_facts, from an image's dictionary alone (an inline
// image's, expanded): the object is left as it is.
void general_dict_image_facts(QPDFObjectHandle dict, GeneralImage& image);

// The full name of a filter (an inline image's abbreviations expanded).
std::string general_full_filter_name(const std::string& name);

// Appends the decoded data of `stream` to `out`, at most `limit` bytes in
// all. Result: false when the limit was reached (what fitted is kept). A
// stream whose filters cannot be decoded adds nothing.
bool general_capped_data(QPDFObjectHandle stream, size_t limit, std::string& out);

#endif
