#ifndef QUOLT_PLATFORM_POSIX_POSIX_DISK_STATE_H_
#define QUOLT_PLATFORM_POSIX_POSIX_DISK_STATE_H_

#include <atomic>
#include <thread>

#include "backup/disk_copy.h"

class posix_copy;

// The flushes of temporary files under way, side by side from threads.
struct flushes {
  // More flushes at once than this only queue in the disk.
  static constexpr int MOST_THREADS = 16;

  int fds[BATCH_COPIES];
  bool done[BATCH_COPIES];
  // Why each flush that failed did, kept for its copy once all are done.
  int errors[BATCH_COPIES];
  posix_copy* copies[BATCH_COPIES];
  int count = 0;
  std::atomic<int> next{0};
  std::thread threads[MOST_THREADS];
  int started = 0;

  // Flushes whatever no thread has taken yet.
  void flush_some();
  // Waits until every flush is done, keeping the results: before a
  // temporary file being flushed may be closed.
  void wait_until_all_done();
};

// What the POSIX disk keeps for its run, so that two disks in one process
// never share it.
struct disk_state {
  flushes under_way;
  // What is left of the run's wait for turns, spent by every folder alike.
  double wait_left;
  // Files without a name are named through /proc, which every user may use;
  // without /proc they could be filled but never named.
  bool names_anonymous_files;
};

#endif  // QUOLT_PLATFORM_POSIX_POSIX_DISK_STATE_H_
