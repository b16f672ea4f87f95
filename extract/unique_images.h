// The record of the image objects a file's pages drew so far, for a run
// that writes each image object once (RunSettings::unique): which objects
// a page located already, and the name the first page written with each
// one took. The page loop owns one record for the range it runs and
// releases it when the range is done; the calling thread alone uses it.
#ifndef VEXLOR_EXTRACT_UNIQUE_IMAGES_H
#define VEXLOR_EXTRACT_UNIQUE_IMAGES_H

#include <cstddef>
#include <cstdint>

// One image object of the record: its number (0 marks an empty slot) and
// where its name starts in the record's names (-1: none written yet).
struct UniqueImage {
    int32_t object;
    long long name_at;
};

// An open-addressing table of the objects met, and the names written, one
// after another, each with its terminator. UniqueImages{} is empty.
struct UniqueImages {
    UniqueImage* slots = nullptr;   // heap block of `capacity` slots (a power of two)
    int capacity = 0;
    int count = 0;
    char* names = nullptr;          // heap block of `names_capacity` bytes
    std::size_t names_used = 0;
    std::size_t names_capacity = 0;
};

// What a page's drawing of an image object is (note_drawing).
enum UniqueDrawing {
    DRAWING_UNTRACKED = 0,  // not in the record: object 0, or no memory for it
    DRAWING_FIRST = 1,      // the first page to draw the object
    DRAWING_LATER = 2,      // an earlier page of the range drew it
};

// Notes that a page located an image of object `object` and answers which
// drawing of it this is. A block the record cannot grow by leaves the
// object untracked (DRAWING_UNTRACKED): that page writes its image as
// every page does without the record.
UniqueDrawing note_drawing(UniqueImages& images, int32_t object);

// The name the image of `object` was written (or, in a listing, would be
// written) under, or null when none was yet.
const char* unique_written_name(const UniqueImages& images, int32_t object);

// Remembers `name` as the file of `object`'s image, unless the object has
// one already or is not in the record; a block that cannot be had leaves
// it without one (a later drawing then writes the image again).
void remember_unique_name(UniqueImages& images, int32_t object, const char* name);

// Frees the record's blocks and empties it.
void release_unique_images(UniqueImages& images);

#endif
