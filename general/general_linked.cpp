// general_module_ready for a program that links the reader's code itself
// (its own tests and fuzz targets, through vexlor_general_direct): there
// is no module to load, so the reader is always there.
#include "general/general_reader.h"

int general_module_ready(char* reason, int capacity)
{
    if (capacity > 0)
        reason[0] = '\0';
    return GENERAL_OK;
}
