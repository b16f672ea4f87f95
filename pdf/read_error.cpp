// The names of the reading stages (see read_error.h).
#include "pdf/read_error.h"

// Turns a reading stage into a string literal the caller must not free; a value without a case
// gives an empty string, never null.
const char* read_stage_name(ReadStage stage)
{
    switch (stage) {
    case STAGE_LOAD: return "load";
    case STAGE_XREF: return "xref";
    case STAGE_PRODUCER: return "producer";
    case STAGE_PAGE_TREE: return "page-tree";
    case STAGE_OUTLINE: return "outline";
    case STAGE_RANGE: return "range";
    case STAGE_GENERAL: return "general";
    default: return "";
    }
}
