// The command line's dump mode: what the reader makes of a file.
#ifndef VEXLOR_CLI_DUMP_H
#define VEXLOR_CLI_DUMP_H

#include "cli/streams.h"

// Reads `path` the way an extraction does (with outline naming on, so the
// outline table is read too) and prints, without writing any image: the
// trailer results, the cross-reference text, the page list, the outline
// table with decoded titles, and each page's image parameters or the
// locator's code. Result: 0 when everything could be read up to the page
// list, else the step's code (also printed). Once a write to `out` fails
// the walk over the pages stops; the caller tells that by out.error.
int dump_document(const char* path, CliStream& out);

#endif
