// The flush of temporary files: side by side from threads, so that the
// disk sees their writes together and many small flushes cost about one;
// and, where the copies are small, beside the run's wait for its turn and
// its scan, which then take no longer for it.
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "platform/platform_disk.h"
#include "platform/posix/posix_copy.h"

namespace {

// Copies this small in all are flushed in about the time a scan takes, so
// the folder's turn is held no longer for them; larger ones are flushed
// before the turn is waited for, so that no other run waits on their disk.
constexpr off_t BESIDE_THE_RUN = off_t{1} << 20;

off_t size_of(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_size : BESIDE_THE_RUN;
}

}  // namespace

void flushes::flush_some() {
  for (int i = next++; i < count; i = next++) {
    done[i] = fsync(fds[i]) == 0;
    errors[i] = done[i] ? 0 : errno;
  }
}

void flushes::wait_until_all_done() {
  for (int i = 0; i < started; ++i) {
    threads[i].join();
  }
  started = 0;
  // What no thread took, this one does.
  flush_some();
}

void system_disk::begin_flushing(disk_copy* const* copies, int count) {
  flushes& f = state_.under_way;
  f.count = count < BATCH_COPIES ? count : BATCH_COPIES;
  f.next = 0;
  off_t total = 0;
  for (int i = 0; i < f.count; ++i) {
    // Every copy is one this disk opened.
    f.copies[i] = static_cast<posix_copy*>(copies[i]);
    f.fds[i] = f.copies[i]->temp_fd();
    f.done[i] = false;
    total += size_of(f.fds[i]);
  }
  const bool beside = total < BESIDE_THE_RUN;
  int wanted =
      f.count < flushes::MOST_THREADS ? f.count : flushes::MOST_THREADS;
  for (int i = beside ? 0 : 1; i < wanted; ++i) {
    try {
      f.threads[f.started] = std::thread([&f] { f.flush_some(); });
      ++f.started;
    } catch (const std::system_error&) {
      break;
    }
  }
  if (!beside || f.started == 0) {
    f.wait_until_all_done();
  }
}

void system_disk::end_flushing(bool* flushed) {
  flushes& f = state_.under_way;
  f.wait_until_all_done();
  for (int i = 0; i < f.count; ++i) {
    flushed[i] = f.done[i];
    if (!f.done[i]) {
      f.copies[i]->note_flush_failed(f.errors[i]);
    }
  }
  f.count = 0;
}

void posix_copy::note_flush_failed(int error) {
  failed(error, "fsync");
}
