// Outline reader. Until the outline tree is read, a document reports no
// outline items, so outline naming falls back to numbered names.
#include "pdf/outlines.h"

int read_outlines(const Byte*, const Byte*, const Byte*, const Byte*, const Byte*, const Byte*,
                  const Byte*, const Byte*, OutlineEntry*& table, int& count)
{
    table = nullptr;
    count = 0;
    return 0;
}
