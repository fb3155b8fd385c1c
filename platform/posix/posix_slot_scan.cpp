#include "platform/posix/posix_slot_scan.h"

#include <fcntl.h>

#include "platform/posix/posix_cpu_count.h"
#include "platform/posix/posix_folder_watch.h"
#include "platform/posix/posix_parallel_scan.h"
#include "platform/posix/posix_path_rules.h"

namespace {

// The most that was measured to help, on 15 cores.
constexpr unsigned MAX_WORKERS = 16;

unsigned worker_count() {
  unsigned cores = usable_cpu_count();
  return cores < MAX_WORKERS ? cores : MAX_WORKERS;
}

}  // namespace

slot_folder slot_folder_of(int folder_fd, const slot_path_former& slots) {
  if (folder_fd < 0) {
    return {AT_FDCWD, 0};
  }
  return {folder_fd, kernel_folder_length(slots.formed, slots.prefix_length)};
}

int first_slot_that_does_not_open(const slot_folder& where,
                                  const slot_path_former& slots, int first,
                                  int last) {
  if (last - first + 1 < WORKER_RING_SLOTS) {
    return scan_opening_in_order(where, slots, first, last);
  }
  int head_last = first + HEAD_SLOTS - 1;
  int n = scan_opening_in_order(where, slots, first, head_last);
  return n != 0 ? n : scan_looking_ahead(where, slots, head_last + 1, last);
}

int scan_looking_ahead(const slot_folder& where, const slot_path_former& slots,
                       int first, int last) {
  unsigned workers = worker_count();
  if (workers < 2) {
    return scan_opening_in_order(where, slots, first, last);
  }
  // Workers look at slots out of order, which is exact only while nobody
  // else changes the folder; if anyone may have, the order decides again.
  folder_watch watch(where.fd, slots);
  if (!watch.can_tell()) {
    return scan_opening_in_order(where, slots, first, last);
  }
  int answer = scan_with_workers(where, slots, first, last, workers);
  // A slot beyond telling may have lacked the descriptor the watch holds:
  // without it, in order, the scan gives what it would have without one.
  if (answer < 0 && watch.holds_descriptor()) {
    watch.give_way();
  }
  return watch.saw_change() ? scan_opening_in_order(where, slots, first, last)
                            : answer;
}
