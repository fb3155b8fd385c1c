#ifndef QUOLT_BACKUP_SCAN_IN_ORDER_H_
#define QUOLT_BACKUP_SCAN_IN_ORDER_H_

#include "backup/path_buffer.h"
#include "backup/slot_path_former.h"

// What a look at a slot told.
enum class slot_look {
  // It opens for reading.
  taken,
  // It cannot be opened: free, by rule.
  free,
  // Nothing could be told: the process had no descriptor or memory to
  // spare. Counting it free would write over a backup.
  unknown,
};

// What a slot scan must answer: the first slot from first to last that
// look(path) finds free, 0 when every one is taken, or -n when slot n
// could not be told before any free one was found. Formed in a copy, so
// that the caller's slots stay as they were.
template <typename Look>
int scan_in_order(const slot_path_former& slots, int first, int last,
                  Look look) {
  slot_path_former formed = slots;
  char path[PATH_BUF_SIZE];
  for (int n = first; n <= last; ++n) {
    format_slot_path(formed, n, path);
    slot_look seen = look(path);
    if (seen != slot_look::taken) {
      return seen == slot_look::free ? n : -n;
    }
  }
  return 0;
}

#endif  // QUOLT_BACKUP_SCAN_IN_ORDER_H_
