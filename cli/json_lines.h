// JSON lines: one JSON object per line on standard output, for programs
// that collect what a run did (a manifest of many runs on many machines).
#ifndef VEXLOR_CLI_JSON_LINES_H
#define VEXLOR_CLI_JSON_LINES_H

#include "cli/streams.h"
#include "extract/run.h"

// One page of an extraction or of a listing.
struct JsonPage {
    const char* file;       // the input PDF
    int page;               // 1-based
    bool listing;           // true: --list (nothing was written)
    PageOutcome outcome;
    int code;               // the page's code, 0 when written
    const char* output;     // the output name made for it, or empty
    const char* title;      // the bookmark title it was named after, or empty
    const char* reason;     // why it failed, or null
    const PageFacts* facts;
    bool readers_named;     // -a: every line says which reader read the page
    const char* mask_file;  // the name of the image's mask file (separate masks), or null
};

// Prints `page` as one JSON object and a line feed. Keys: "file", "page",
// "outcome" ("written" or "failed"; in a listing "ok" or "fails"),
// "output", "bookmark", "kind" ("jpeg", "flate" or null), "object",
// "width", "height", "color" ("gray", "rgb"; "cmyk" for a copied CMYK JPEG), "bits", "length" (the
// stream's bytes), "bytes" (the file's bytes; extraction only), "code",
// "stage" and "reason" for a page that fails; "code", "stage" ("decode") and "partly" (what decoded: "12 of 23 rows
// decoded: ...") for a page written partly; "reader" ("tarnel" or
// "general") on every line of a run with -a (readers_named) and on every
// general page, which also has "x-ppi" and "y-ppi" (null when the placement
// gives none), "filters", "color-space", "from-cmyk", "inline-skipped",
// "mask" (its kind: "smask", "stencil", "color-key", or null), "mask-output"
// (what became of it: "alpha", "file", "not-applied", "not-written", or
// null), "mask-file" (the mask's file name, or null) and "icc" (its ICC
// profile: "carried", "too-large", "not-carried", or null);
// "kind" is then also "jpx", "ccitt" or "jbig2". Names that are not valid
// UTF-8 are escaped (see narrow_as_utf8). The line is flushed at once, so
// that a reader sees each page as it is done. Result: true when the whole
// line was written.
//
// Both writers build the line in memory the library obtains with new (not
// the counted heap of platform/heap.h); a line whose memory cannot be had
// (std::bad_alloc, caught here, never let out into the page loop) is not
// written and fails `out` with ENOMEM as a write that fails would, so that
// the run stops before its next file and says "not enough memory", and the
// manifest is never taken for complete.
bool print_json_page(CliStream& out, const JsonPage& page);

// Prints one JSON object for a file that stopped before its pages:
// "file", "page": null, "outcome": "failed", "code" (never 0), "stage"
// (the step that failed, see FileFailure in messages.h), "reason" (without
// the file's name, which "file" holds). Result as for print_json_page.
bool print_json_file_failure(CliStream& out, const char* file, int code, const char* stage,
                             const char* reason);

#endif
