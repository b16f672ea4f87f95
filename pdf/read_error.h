// A reading failure as a value: the stage it belongs to and that stage's
// code. Every reader answers its own code, 0 or a negative named code, as
// its result or through an out parameter (nothing else holds a code), and
// the steps that open and fill a Document (open_document.h) turn each into
// a ReadError with its stage. The driver and the command line hand a
// failure on as a ReadError, so that a code is always read with its stage.
#ifndef VEXLOR_PDF_READ_ERROR_H
#define VEXLOR_PDF_READ_ERROR_H

// The stages a run reads through before its page loop. A failure of a run
// that stopped before it (a ReadError) belongs to one of them, and its code
// to that stage's list: the run's own codes (extract/run.h) for STAGE_PRODUCER
// and STAGE_RANGE, load_document's (pdf/scanner.h, LOAD_CANNOT_OPEN and
// LOAD_CANNOT_READ) for STAGE_LOAD, read_xref's (pdf/xref_reader.h) for
// STAGE_XREF, the page tree walk's (pdf/page_tree.h) for STAGE_PAGE_TREE
// and the outline reader's (pdf/outlines.h) for STAGE_OUTLINE. The same
// number may mean different things in two stages.
enum ReadStage {
    STAGE_NONE = 0,    // no failure before the page loop
    STAGE_LOAD = 1,    // the file cannot be opened or read
    STAGE_XREF = 2,    // the cross-reference data
    STAGE_PRODUCER = 3,  // the information dictionary and its producer
    STAGE_PAGE_TREE = 4,  // the page tree
    STAGE_OUTLINE = 5,    // the outline tree (outline naming), with the page tree sound
    STAGE_RANGE = 6,      // the page range against the page count
    STAGE_GENERAL = 7,    // the general reader (extract/general_pages.h): its
                          // codes are those of general/general_reader.h
};

// The failure of a run that stopped before its page loop: its stage and
// the stage's code.
struct ReadError {
    ReadStage stage;
    int code;
};

// The name of a stage as the command line's JSON lines give it ("load",
// "xref", "producer", "page-tree", "outline", "range", "general"; "" for STAGE_NONE).
const char* read_stage_name(ReadStage stage);

#endif
