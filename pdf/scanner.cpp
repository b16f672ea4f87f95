// Scanning primitives (being written).
#include "pdf/scanner.h"

int scan_error = 0;
