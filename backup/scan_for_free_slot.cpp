#include "backup/disk_interface.h"

int disk_interface::scan_for_free_slot(copy_job& job,
                                       const slot_path_former& slots, int first,
                                       int last) {
  // Formed in a copy, so that the caller's slots stay as they were.
  slot_path_former formed = slots;
  char path[PATH_BUF_SIZE];
  for (int n = first; n <= last; ++n) {
    format_slot_path(formed, n, path);
    if (!slot_taken(job, path)) {
      return n;
    }
  }
  return 0;
}
