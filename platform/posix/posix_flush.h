#ifndef QUOLT_PLATFORM_POSIX_POSIX_FLUSH_H_
#define QUOLT_PLATFORM_POSIX_POSIX_FLUSH_H_

// Waits until the flushes under way are done, keeping their results for
// end_flushing: before a temporary file being flushed may be closed.
void settle_flushes();

#endif  // QUOLT_PLATFORM_POSIX_POSIX_FLUSH_H_
