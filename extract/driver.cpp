// Extraction driver (being written).
#include "extract/run.h"

ExtractionRun extraction_run;
