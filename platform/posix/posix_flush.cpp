// The flush of temporary files: side by side from threads, so that the
// disk sees their writes together and many small flushes cost about one;
// and, where the copies are small, beside the run's wait for its turn and
// its scan, which then take no longer for it.
#include "platform/posix/posix_flush.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "backup/backup_batch.h"
#include "platform/platform_disk.h"

namespace {

// More flushes at once than this only queue in the disk.
constexpr int MAX_FLUSHERS = 16;
// Copies this small in all are flushed in about the time a scan takes, so
// the folder's turn is held no longer for them; larger ones are flushed
// before the turn is waited for, so that no other run waits on their disk.
constexpr off_t BESIDE_THE_RUN = off_t{1} << 20;

struct flushes {
  int fds[BATCH_COPIES];
  bool done[BATCH_COPIES];
  int count = 0;
  std::atomic<int> next{0};
  std::thread threads[MAX_FLUSHERS];
  int started = 0;

  void flush_some() {
    for (int i = next++; i < count; i = next++) {
      done[i] = fsync(fds[i]) == 0;
    }
  }
};

flushes under_way;

off_t size_of(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_size : BESIDE_THE_RUN;
}

}  // namespace

void system_disk::begin_flushing(copy_job* const* jobs, int count) {
  flushes& f = under_way;
  f.count = count < BATCH_COPIES ? count : BATCH_COPIES;
  f.next = 0;
  off_t total = 0;
  for (int i = 0; i < f.count; ++i) {
    f.fds[i] = static_cast<int>(jobs[i]->temp);
    f.done[i] = false;
    total += size_of(f.fds[i]);
  }
  const bool beside = total < BESIDE_THE_RUN;
  int wanted = f.count < MAX_FLUSHERS ? f.count : MAX_FLUSHERS;
  for (int i = beside ? 0 : 1; i < wanted; ++i) {
    try {
      f.threads[f.started] = std::thread([] { under_way.flush_some(); });
      ++f.started;
    } catch (const std::system_error&) {
      break;
    }
  }
  if (!beside || f.started == 0) {
    settle_flushes();
  }
}

void settle_flushes() {
  flushes& f = under_way;
  for (int i = 0; i < f.started; ++i) {
    f.threads[i].join();
  }
  f.started = 0;
  // What no thread took, this one does.
  f.flush_some();
}

void system_disk::end_flushing(bool* flushed) {
  settle_flushes();
  for (int i = 0; i < under_way.count; ++i) {
    flushed[i] = under_way.done[i];
  }
  under_way.count = 0;
}
