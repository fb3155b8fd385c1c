#ifndef QUOLT_PLATFORM_POSIX_POSIX_SLOT_SCAN_H_
#define QUOLT_PLATFORM_POSIX_POSIX_SLOT_SCAN_H_

#include "backup/slot_path_former.h"
#include "platform/posix/posix_slot_opens.h"

// Rings of fewer slots are scanned in order by the calling thread alone:
// below about this many, starting the workers costs more than they save.
// Measured on 15 cores, whole runs of a ring of 1000: with workers, a gap
// at slot 300 took 5% longer, at 500 17%, at 700 1%, at 900 4% less and
// a full ring 7% less; a full ring of 1500 took 10 to 20% less. Where the
// gap of the default ring may be anywhere, it never starts one.
constexpr int WORKER_RING_SLOTS = 1200;
// In a larger ring the calling thread first tests this many slots alone,
// so that a run whose gap is there starts no thread; then workers look
// ahead while it goes on in order, and it never waits for them.
constexpr int HEAD_SLOTS = 256;

// The slots in the folder open as folder_fd; by whole paths when it is -1.
slot_folder slot_folder_of(int folder_fd, const slot_path_former& slots);

// The first slot from first to last that does not open, or 0: the answer
// of trying them one by one, found with worker threads for large rings.
// Whatever is not a regular file is opened only once every slot before it
// is known to be taken, exactly as one by one; when the folder may have
// changed while the workers looked, the slots are tried again in order.
int first_slot_that_does_not_open(const slot_folder& where,
                                  const slot_path_former& slots, int first,
                                  int last);

// The same answer from worker threads alone, from the first slot on;
// falls back to the scan in order where threads cannot be had.
int scan_looking_ahead(const slot_folder& where, const slot_path_former& slots,
                       int first, int last);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_SLOT_SCAN_H_
