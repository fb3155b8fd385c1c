#include "platform/posix/posix_flush.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/posix/posix_copy.h"

namespace {

// More flushes at once than this only queue in the disk.
constexpr int MAX_FLUSHERS = 16;

}  // namespace

void flush_side_by_side(copy_job* const* jobs, int count, bool* flushed) {
  std::atomic<int> next{0};
  auto flush_some = [&] {
    for (int i = next++; i < count; i = next++) {
      flushed[i] = flush_posix_temp_file(*jobs[i]);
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
