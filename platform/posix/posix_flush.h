#ifndef QUOLT_PLATFORM_POSIX_POSIX_FLUSH_H_
#define QUOLT_PLATFORM_POSIX_POSIX_FLUSH_H_

#include "backup/disk_interface.h"

// Flushes the temporary files of count jobs from threads side by side, so
// that the disk sees their writes together: many small flushes then cost
// about one. In order on this thread where threads cannot be had.
void flush_side_by_side(copy_job* const* jobs, int count, bool* flushed);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_FLUSH_H_
