#ifndef QUOLT_BACKUP_COPY_STEPS_H_
#define QUOLT_BACKUP_COPY_STEPS_H_

#include "backup/disk_interface.h"

// A source rewritten while it is copied gives a copy of neither version;
// it is read again this many times in all before the copy fails.
constexpr int COPY_ATTEMPTS = 3;

// Fills the opened copy's temporary file with one whole version of the
// source, not yet flushed. False when that failed; the copy is let go of
// by the caller either way.
bool fill_opened_copy(disk_copy& copy);

// Puts a filled copy's data on disk where it is not written in place.
bool flush_filled_copy(disk_interface& disk, disk_copy& copy);

// The same, flushed.
bool fill_and_flush(disk_interface& disk, disk_copy& copy);

// Moves the prepared copy over to (where it is not written in place) and
// makes it durable.
copy_outcome publish_copy(disk_copy& copy, const char* to);

#endif  // QUOLT_BACKUP_COPY_STEPS_H_
