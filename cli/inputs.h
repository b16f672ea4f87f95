// The PDF files a command line run extracts, and where each one's images go.
#ifndef VEXLOR_CLI_INPUTS_H
#define VEXLOR_CLI_INPUTS_H

#include "cli/options.h"
#include "cli/streams.h"

// One PDF file of the run.
struct InputFile {
    char* path;          // the PDF, as given or found below a folder argument
    char* output_base;   // the driver's output base: the PDF's own path, or
                         // the -d folder plus its relative path or name
    char* output_folder; // with -d: the folder its images go into (made when
                         // the file is extracted); null without -d
    // The reason line printed when the file was refused while the list was
    // made (a missing file, a folder without -r, ...); the file then fails
    // without being read. CLI_TEXT_COUNT when none.
    int refusal;
    // With CLI_SAME_OUTPUT or CLI_SAME_OUTPUT_FILES: the earlier file
    // whose names it would take; with CLI_GIVEN_TWICE: the earlier entry
    // of the same file.
    const char* clashes_with;
    // The operand it was given as or found below (0 for the first), and
    // whether it was found below a folder operand.
    int operand;
    bool below_folder;
};

struct InputList {
    InputFile* files;
    int count;
    int capacity;
    // True when a folder was expanded or several files were given: the run
    // then ends with one summary line per file and a total.
    bool several;
    // Entries refused with CLI_GIVEN_TWICE: they are not files of the run
    // of their own and count in no summary.
    int given_twice;
    // The operand being collected and whether it is a folder being walked
    // (collect_inputs' own use).
    int operand;
    bool walking;
};

// Makes the list of files of the run from the operands, in order: a file
// operand as it is; a folder operand with -r, every file below it whose
// name ends in ".pdf" in any letter case, in sorted order (by name within
// each folder, folders and files alike). Symbolic links to folders are not
// followed, and links to files only when their target lies inside the
// folder argument, so the walk never leaves the tree nor loops; with -v
// each link left out is named on `err`. With -d, the images of the files
// below a folder argument go below DIR/<the folder's own name>/ (straight
// below DIR for "." or the root), so two folder arguments of the same
// layout never meet.
// The same file reached through two operands (the same real path) is
// kept once: the later entry is refused with CLI_GIVEN_TWICE. Of two
// files whose images would get the same names (output bases that are the
// same file once a final ".pdf" of any letter case is dropped, as the
// driver drops it) the first is kept; the later one is refused with
// CLI_SAME_OUTPUT_FILES when both were given as files, else with
// CLI_SAME_OUTPUT.
// Result: 0, or -1 when memory ran out (a reason has been printed to `err`).
int collect_inputs(const CliOptions& options, InputList& list, CliStream& err);

void release_inputs(InputList& list);

#endif
