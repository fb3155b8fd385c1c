#ifndef QUOLT_PLATFORM_POSIX_POSIX_SLOT_SCAN_H_
#define QUOLT_PLATFORM_POSIX_POSIX_SLOT_SCAN_H_

#include "backup/slot_paths.h"

// True when path can be opened for reading, as the ring asks it. Never
// waits for a named pipe's writer.
bool slot_opens(const char* path);

// The first slot from first to last that does not open, or 0: the answer
// of trying them one by one, found by worker threads beyond the first
// slots. Whatever is not a regular file is opened only once every slot
// before it is known to be taken, exactly as one by one.
int first_slot_that_does_not_open(const slot_paths& slots, int first, int last);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_SLOT_SCAN_H_
