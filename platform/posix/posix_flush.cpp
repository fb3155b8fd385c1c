#include <unistd.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform_disk.h"

namespace {

// More flushes at once than this only queue in the disk.
constexpr int MAX_FLUSHERS = 16;

}  // namespace

// From threads side by side, so that the disk sees the writes together:
// many small flushes then cost about one. In order on this thread where
// threads cannot be had.
void system_disk::flush_temp_files(copy_job* const* jobs, int count,
                                   bool* flushed) {
  std::atomic<int> next{0};
  auto flush_some = [&] {
    for (int i = next++; i < count; i = next++) {
      flushed[i] = fsync(static_cast<int>(jobs[i]->temp)) == 0;
    }
  };
  std::vector<std::thread> flushers;
  int wanted = count < MAX_FLUSHERS ? count : MAX_FLUSHERS;
  for (int i = 1; i < wanted; ++i) {
    try {
      flushers.emplace_back(flush_some);
    } catch (const std::system_error&) {
      break;
    }
  }
  flush_some();
  for (std::thread& flusher : flushers) {
    flusher.join();
  }
}
