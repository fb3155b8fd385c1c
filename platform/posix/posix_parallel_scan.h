#ifndef QUOLT_PLATFORM_POSIX_POSIX_PARALLEL_SCAN_H_
#define QUOLT_PLATFORM_POSIX_POSIX_PARALLEL_SCAN_H_

#include "backup/slot_path_former.h"
#include "platform/posix/posix_slot_opens.h"

// Slots a worker takes at a time: small enough that a ring of a few
// thousand keeps every worker busy (a quarter of 256 made a full ring of
// 3000 about a quarter faster), large enough that handing them out costs
// nothing next to their opens; a worker is never far past the answer when
// it stops.
constexpr int BLOCK_SLOTS = 64;

// The first slot from first to last that does not open, as the scan in
// order answers, found by this thread in order and by workers that look
// ahead, each in blocks. Whatever is not a regular file is opened only
// once every slot before it is known to be taken. Exact only while nobody
// else changes the folder: the caller checks that. The calling thread
// never waits for a worker once the answer is known.
int scan_with_workers(const slot_folder& where, const slot_path_former& slots,
                      int first, int last, unsigned workers);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_PARALLEL_SCAN_H_
