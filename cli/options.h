// The command line's options: what they are and how they are read.
#ifndef VEXLOR_CLI_OPTIONS_H
#define VEXLOR_CLI_OPTIONS_H

#include "cli/messages.h"
#include "cli/streams.h"

struct CliOptions {
    int first_page;
    int last_page;
    const char* output_dir;   // null: outputs go next to each PDF
    int language;
    int jobs;                 // page workers per file; 0: one per core
    bool outline_names;
    bool no_clobber;          // -n: never replace a file the run did not write
    bool recursive;
    bool list;
    bool json;
    bool png;
    bool quiet;
    bool verbose;
    bool help;
    bool version;
    bool dump;
    // --unique: an image object several pages of a file draw is written once
    bool unique;
    // -a: a file the Tarnel reader refuses is read by the general reader,
    // with `password` (null: none) for an encrypted one.
    bool any_pdf;
    const char* password;
    // --separate-masks: an image's mask goes into a file of its own.
    bool separate_masks;
    // The file and folder arguments, in the order given (pointers into
    // argv); a block of the heap layer freed by release_options.
    const char** operands;
    int operand_count;
};

// Reads the arguments GNU style: options and operands in any order, "--"
// ends the options, long options take their value after "=" or as the next
// argument, short options may be grouped ("-qb") and a short option's value
// may follow it directly ("-f3"). `options.language` must hold the default
// language on entry; a valid --lang anywhere before "--" replaces it before
// anything else is read, so that every usage error is printed in it.
// Result: true, or false after a usage error has been printed to `err`.
bool parse_options(int argc, char** argv, CliOptions& options, CliStream& err);

// Prints a usage error to `err` in `language`: "vexlor: " and `what`, then
// ": " and `argument` unless it is null, and the line pointing to --help.
// Result: false, for the callers' own result.
bool usage_error(CliStream& err, CliText what, const char* argument, int language);

// Frees what parse_options obtained.
void release_options(CliOptions& options);

// Prints the help text in `language` (LANGUAGE_ENGLISH or LANGUAGE_JAPANESE)
// to `out`. Result: true when it was all written.
bool print_usage(CliStream& out, int language);

#endif
