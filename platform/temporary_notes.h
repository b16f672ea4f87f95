// The notes of the temporary files in flight, which the interrupt clean-up
// removes (platform_install_interrupt_cleanup). Used by the Windows and the
// POSIX platform file alike, each keeping its own notes; nothing else
// includes it.
//
// Each note is free, claimed (its name is being created) or armed (the file
// exists under the noted name). The clean-up marks the process as ending,
// so that no new note is claimed, waits for a claimed note to be armed or
// freed, and removes the armed names. Everything here is lock-free atomics
// and plain copies, so that a signal handler may call it.
#ifndef VEXLOR_PLATFORM_TEMPORARY_NOTES_H
#define VEXLOR_PLATFORM_TEMPORARY_NOTES_H

#include "platform/platform.h"

#include <atomic>
#include <cstring>

namespace {

const int NOTE_FREE = 0;
const int NOTE_CLAIMED = 1;
const int NOTE_ARMED = 2;

static_assert(std::atomic<int>::is_always_lock_free, "the clean-up reads the notes");

std::atomic<int> note_states[PLATFORM_TEMPORARY_NOTES];
char note_paths[PLATFORM_TEMPORARY_NOTES][PLATFORM_MAX_PATH_BYTES + 1];
// Set by the clean-up: the process is ending, no name is noted any more.
std::atomic<int> ending{0};

// Claims a free note for `path`. Result: its index; -1 when none is free or
// the path does not fit (the file goes unnoted); -2 when the process is
// ending (nothing must be created).
int claim_note(const char* path)
{
    if (ending.load() != 0)
        return -2;
    std::size_t length = std::strlen(path);
    if (length > static_cast<std::size_t>(PLATFORM_MAX_PATH_BYTES))
        return -1;
    for (int i = 0; i < PLATFORM_TEMPORARY_NOTES; ++i) {
        int expected = NOTE_FREE;
        if (!note_states[i].compare_exchange_strong(expected, NOTE_CLAIMED))
            continue;
        std::memcpy(note_paths[i], path, length + 1);
        if (ending.load() != 0) {
            note_states[i].store(NOTE_FREE);
            return -2;
        }
        return i;
    }
    return -1;
}

// Arms the claimed note (the name exists now) or frees it.
void settle_note(int& note, bool created)
{
    if (note < 0)
        return;
    note_states[note].store(created ? NOTE_ARMED : NOTE_FREE);
    if (!created)
        note = -1;
}

void forget_note(int& note)
{
    if (note >= 0)
        note_states[note].store(NOTE_FREE);
    note = -1;
}

// The clean-up's own part: marks the process as ending and calls `remove`
// for every armed name, after waiting up to about two seconds for each
// claimed note (a note is claimed only for the few calls that create its
// name) with `pause` (about a millisecond a call).
void remove_noted_files(void (*remove)(const char* path), void (*pause)())
{
    ending.store(1);
    for (int i = 0; i < PLATFORM_TEMPORARY_NOTES; ++i) {
        for (int waited = 0; note_states[i].load() == NOTE_CLAIMED && waited < 2000; ++waited)
            pause();
        if (note_states[i].load() == NOTE_ARMED)
            remove(note_paths[i]);
    }
}

}  // namespace

#endif
