// The accepted producers (see producers.h).
#include "extract/producers.h"

// The setting: plain tool names, in comparison order.
const char* const ACCEPTED_PRODUCER_NAMES[ACCEPTED_PRODUCER_COUNT] = {
    "Tarnel",
    "Veskor",
    "Lumbra",
    "Quindar",
};

// Appends `text` at out[at]; answers the new position.
static int append(char* out, int at, const char* text)
{
    while (*text != '\0')
        out[at++] = *text++;
    return at;
}

int build_producer_entry(const char* name, char* out)
{
    int name_length = 0;
    while (name[name_length] != '\0')
        ++name_length;
    if (2 + 8 + name_length * 6 + 5 + 1 > PRODUCER_ENTRY_CAPACITY)
        return -1;
    int at = append(out, 0, " (\\376\\377");
    for (int i = 0; i < name_length; ++i) {
        unsigned code = static_cast<unsigned char>(name[i]);
        at = append(out, at, "\\0\\");
        out[at++] = static_cast<char>('0' + ((code >> 6) & 7));
        out[at++] = static_cast<char>('0' + ((code >> 3) & 7));
        out[at++] = static_cast<char>('0' + (code & 7));
    }
    at = append(out, at, "\\0\\40");
    out[at] = '\0';
    return at;
}

const char* accepted_producer(int index, int& length)
{
    static char entries[ACCEPTED_PRODUCER_COUNT][PRODUCER_ENTRY_CAPACITY];
    static int lengths[ACCEPTED_PRODUCER_COUNT];
    static bool built = false;
    if (!built) {
        for (int i = 0; i < ACCEPTED_PRODUCER_COUNT; ++i)
            lengths[i] = build_producer_entry(ACCEPTED_PRODUCER_NAMES[i], entries[i]);
        built = true;
    }
    if (index < 0 || index >= ACCEPTED_PRODUCER_COUNT) {
        length = 0;
        return nullptr;
    }
    length = lengths[index];
    return entries[index];
}
