// Growing texts and tables of the structure reader.
//
// Every text the reader builds (the XrefText, the PageList, the walk stacks)
// and every table (named destinations, outline entries, walk frames) grows
// in one heap block: obtained with GROW_STEP bytes on first use, doubled
// whenever what is written plus the room a writer asks for would reach its
// end, and copied out at its exact size when done. Doubling keeps the bytes
// copied by all growths below the final size (a fixed step would copy the
// square of it: a 2,000,000-entry cross-reference text took 20 s). Each
// reader passes in the codes it answers when the block cannot be obtained
// or grown.
#ifndef VEXLOR_PDF_WORK_TEXT_H
#define VEXLOR_PDF_WORK_TEXT_H

#include "pdf/scanner.h"

#include <cstddef>

// A text or table under construction: one heap block [begin, end), `used`
// bytes written from its start. All null and 0 before the first use.
struct WorkText {
    Byte* begin;
    Byte* end;
    std::size_t used;
};

// Makes room for a write of up to `margin` bytes: on first use obtains a
// block of GROW_STEP bytes (used becomes 0); afterwards doubles the block
// (grows it by its size, at least by GROW_STEP) when used + margin reaches
// its end. A margin is never more than GROW_STEP.
// Result: 0, `obtain_code` (the first block cannot be obtained) or
// `grow_code` (the block cannot be grown; it is kept as it was).
int make_room(WorkText& text, std::size_t margin, int obtain_code, int grow_code);

// Appends `size` bytes from `bytes` (room made before).
void put_bytes(WorkText& text, const void* bytes, std::size_t size);

// Writes `value` (0 or more) in decimal without leading zeros at `write`
// and moves it past the last digit (at most 19 bytes).
void put_decimal(Byte*& write, long long value);

// A new heap block holding a copy of the `used` bytes of `text`, owned by
// the caller (a 1-byte block when nothing was written); null when it cannot
// be obtained.
Byte* copy_text(const WorkText& text);

// Frees the block; the text is empty afterwards.
void free_text(WorkText& text);

#endif
