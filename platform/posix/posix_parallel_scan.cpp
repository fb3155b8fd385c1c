#include "platform/posix/posix_parallel_scan.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// How far past the lowest unsettled block work is handed out, so that a
// stalled worker cannot let the others run to the end of the ring.
constexpr int MAX_BLOCKS_AHEAD = 128;
// A worker's own descriptor table: the folder, its /proc folder of
// descriptors, and what it opens. Where both could be had at fixed places
// below all else, the descriptors a block opens are closed in one call at
// its end instead of two calls a slot.
struct worker_table {
  int folder = AT_FDCWD;
  int proc_fds = -1;
  bool batched = false;
};

constexpr int WORKER_FOLDER_FD = 3;
constexpr int WORKER_PROC_FD = 4;
constexpr int WORKER_FIRST_OWN_FD = 5;
// A batched worker closes what a block opened at its end, two a slot.
static_assert(2 * BLOCK_SLOTS <= 256, "far below any descriptor limit");

// Puts fd at place in this thread's own table; whatever was there is the
// run's, not needed here.
bool move_to(int fd, int place) {
  return fd == place || dup3(fd, place, O_CLOEXEC) == place;
}

// Called in a worker whose table is its own: nothing of the run's is
// needed there but the folder.
worker_table set_up_worker_table(int folder) {
  worker_table table;
  table.folder = folder;
  if (folder >= 0 && move_to(folder, WORKER_FOLDER_FD)) {
    table.folder = WORKER_FOLDER_FD;
  }
  table.proc_fds =
      open("/proc/thread-self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (table.folder != WORKER_FOLDER_FD || table.proc_fds < 0 ||
      !move_to(table.proc_fds, WORKER_PROC_FD)) {
    return table;
  }
  table.proc_fds = WORKER_PROC_FD;
  table.batched = close_range(WORKER_FIRST_OWN_FD, ~0U, 0) == 0;
  return table;
}

void close_unless_batched(const worker_table& table, int fd) {
  if (!table.batched) {
    close(fd);
  }
}

// A descriptor is opened again through the worker's own /proc folder of
// descriptors, one name below a folder it holds open, or, where that could
// not be had, by the whole path.
int reopen(const worker_table& table, int found) {
  char name[48];
  if (table.proc_fds >= 0) {
    snprintf(name, sizeof name, "%d", found);
    return openat(table.proc_fds, name,
                  O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  // Each worker has a descriptor table of its own, which /proc/self would
  // not show.
  snprintf(name, sizeof name, "/proc/thread-self/fd/%d", found);
  return open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// What can be told of a slot ahead of order. The name is opened as a path
// alone first, which opens nothing; only a regular file is then opened for
// reading, and through that descriptor, so that a pipe or a device put in
// its place meanwhile is never opened. Anything else is left to the scan in
// order, so that no pipe or device sees an open it would not have made.
slot_look look_ahead(const worker_table& table, const char* name) {
  int found = openat(table.folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (found < 0) {
    // Nothing there: the open would fail on the same lookup.
    return errno == ENOENT || errno == ENOTDIR ? slot_look::free
                                               : slot_look::left_to_the_order;
  }
  struct stat st;
  if (fstat(found, &st) != 0 || !S_ISREG(st.st_mode)) {
    close_unless_batched(table, found);
    return slot_look::left_to_the_order;
  }
  int fd = reopen(table, found);
  int error = errno;
  close_unless_batched(table, found);
  if (fd >= 0) {
    close_unless_batched(table, fd);
    return slot_look::taken;
  }
  if (error == EWOULDBLOCK) {
    return slot_look::taken;
  }
  // Refused: free, as in order. Anything else (no /proc, a full descriptor
  // table) is settled in order.
  return error == EACCES || error == EPERM ? slot_look::free
                                           : slot_look::left_to_the_order;
}

// The first slot of a block that is not taken, and what it is; slot 0
// when every one is taken.
struct block_result {
  bool done = false;
  int slot = 0;
  slot_look state = slot_look::taken;
};

// Blocks of slots are handed out in order, to workers that look ahead and
// to the calling thread, which scans its own blocks in order and settles
// the workers' in order, opening their barriers itself once everything
// before them is taken. Once the answer is known the calling thread goes
// on at once: a worker still looking holds the state until it stops, and
// looks only through a descriptor table of its own.
class parallel_scan : public std::enable_shared_from_this<parallel_scan> {
 public:
  parallel_scan(const slot_folder& where, const slot_path_former& slots,
                int first, int last)
      : where_(where),
        slots_(slots),
        first_(first),
        last_(last),
        blocks_((last - first) / BLOCK_SLOTS + 1),
        results_(static_cast<size_t>(blocks_)) {}

  int run(unsigned workers) {
    start(workers);
    int answer = 0;
    for (int k = 0; k < blocks_ && answer == 0; ++k) {
      block_result result;
      if (claim(k)) {
        answer = scan_opening_in_order(where_, slots_, block_first(k),
                                       block_last(k));
      } else {
        wait_for(k, result);
        answer = settle(k, result);
      }
    }
    stop();
    return answer;
  }

 private:
  int block_first(int k) const { return first_ + k * BLOCK_SLOTS; }
  int block_last(int k) const {
    int end = block_first(k) + BLOCK_SLOTS - 1;
    return end < last_ ? end : last_;
  }

  // The calling thread starts one worker, which starts the others: a scan
  // that finds its answer soon pays for one thread's start, not for all.
  void start(unsigned workers) {
    spawn([self = shared_from_this(), workers] {
      for (unsigned i = 1; i < workers && !self->stopping_; ++i) {
        if (!spawn([self] { self->work(); })) {
          break;
        }
      }
      self->work();
    });
  }

  // False where no thread could be had; the calling thread then takes the
  // blocks nobody takes.
  template <typename Work>
  static bool spawn(Work work) {
    try {
      std::thread(work).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // Nobody waits for the workers: each sees this between slots and stops.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
  }

  // Takes block k for the calling thread when no worker has it yet.
  bool claim(int k) {
    std::lock_guard<std::mutex> lock(mutex_);
    lowest_unsettled_ = k;
    work_ready_.notify_all();
    if (next_block_ != k) {
      return false;
    }
    ++next_block_;
    return true;
  }

  // A block handed to a worker is always looked at: a worker stops early
  // only once the calling thread has stopped waiting.
  void wait_for(int k, block_result& result) {
    std::unique_lock<std::mutex> lock(mutex_);
    block_done_.wait(lock,
                     [&] { return results_[static_cast<size_t>(k)].done; });
    result = results_[static_cast<size_t>(k)];
  }

  // Every slot before block k is taken, so a barrier is opened here as the
  // scan in order would open it, and the rest of its block follows it.
  int settle(int k, const block_result& result) {
    if (result.slot == 0 || result.state == slot_look::free) {
      return result.slot;
    }
    return scan_opening_in_order(where_, slots_, result.slot, block_last(k));
  }

  void work() {
    // Each worker its own descriptor table: with one table for all, every
    // open and close queues on its lock; and the folder stays open in it
    // whatever the calling thread closes once it has its answer, which it
    // cannot have had before the worker saw that it is not stopping yet.
    if (unshare(CLONE_FILES) != 0 || stopping_) {
      return;
    }
    worker_table table = set_up_worker_table(where_.fd);
    slot_path_former formed = slots_;
    int k;
    while (take_block(k)) {
      block_result result = look_at_block(formed, k, table);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        results_[static_cast<size_t>(k)] = result;
        results_[static_cast<size_t>(k)].done = true;
      }
      block_done_.notify_all();
    }
    // The table goes with the thread, and everything in it.
  }

  bool take_block(int& k) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_ && next_block_ < blocks_ &&
           next_block_ >= lowest_unsettled_ + MAX_BLOCKS_AHEAD) {
      work_ready_.wait(lock);
    }
    if (stopping_ || next_block_ >= blocks_) {
      return false;
    }
    k = next_block_++;
    return true;
  }

  // A whole block unless the answer comes meanwhile; then what was seen,
  // which nobody reads.
  block_result look_at_block(slot_path_former& formed, int k,
                             const worker_table& table) {
    block_result result;
    char path[PATH_BUF_SIZE];
    for (int n = block_first(k); n <= block_last(k); ++n) {
      if (stopping_.load(std::memory_order_relaxed)) {
        break;
      }
      format_slot_path(formed, n, path);
      slot_look state = look_ahead(table, path + where_.name_offset);
      if (state != slot_look::taken) {
        result.slot = n;
        result.state = state;
        break;
      }
    }
    if (table.batched) {
      close_range(WORKER_FIRST_OWN_FD, ~0U, 0);
    }
    return result;
  }

  const slot_folder where_;
  // Copied by each worker and by each scan in order, never written.
  const slot_path_former slots_;
  const int first_;
  const int last_;
  const int blocks_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable block_done_;
  std::vector<block_result> results_;
  int next_block_ = 0;
  int lowest_unsettled_ = 0;
  // Set under the lock; read by the workers between slots as well, so that
  // they stop within one.
  std::atomic<bool> stopping_{false};
};

}  // namespace

int scan_with_workers(const slot_folder& where, const slot_path_former& slots,
                      int first, int last, unsigned workers) {
  return std::make_shared<parallel_scan>(where, slots, first, last)
      ->run(workers);
}
