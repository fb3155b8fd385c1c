#include "backup/disk_interface.h"

int disk_interface::first_free_slot(const slot_paths& slots, int first,
                                    int last) {
  // Formed in a copy, so that the caller's slots stay as they were.
  slot_paths mine = slots;
  char path[PATH_BUF_SIZE];
  for (int n = first; n <= last; ++n) {
    format_slot_path(mine, n, path);
    if (!slot_taken(path)) {
      return n;
    }
  }
  return 0;
}
