#ifndef QUOLT_BACKUP_SCAN_IN_ORDER_H_
#define QUOLT_BACKUP_SCAN_IN_ORDER_H_

#include "backup/path_buffer.h"
#include "backup/slot_path_former.h"

// What a slot scan must answer: the first slot from first to last for
// which taken(path) is false, or 0. Formed in a copy, so that the caller's
// slots stay as they were.
template <typename Taken>
int scan_in_order(const slot_path_former& slots, int first, int last,
                  Taken taken) {
  slot_path_former formed = slots;
  char path[PATH_BUF_SIZE];
  for (int n = first; n <= last; ++n) {
    format_slot_path(formed, n, path);
    if (!taken(path)) {
      return n;
    }
  }
  return 0;
}

#endif  // QUOLT_BACKUP_SCAN_IN_ORDER_H_
