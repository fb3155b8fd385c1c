#ifndef QUOLT_BACKUP_RING_BACKUP_H_
#define QUOLT_BACKUP_RING_BACKUP_H_

#include "backup/backup_target.h"
#include "backup/disk_interface.h"
#include "backup/run_settings.h"
#include "backup/slot_path_former.h"

// The steps of one copy into its ring that the batch takes for each of
// its copies: its report, its folder, its slot and its lines.

// What one backup came to, printed once its turn is over, so that a slow
// reader of the output never holds up another run.
struct backup_report {
  // The slot chosen, 0 while none is.
  int slot = 0;
  copy_outcome outcome = copy_outcome::failed;
  // The slot after it, when it could not be cleared.
  char not_cleared[PATH_BUF_SIZE] = {};
  // The slot after it, when it was cleared but the disk did not confirm
  // it: after a power cut it may be back, and the ring may look full.
  char clear_unflushed[PATH_BUF_SIZE] = {};
  // The slot path that did not fit, whole, when that ended the backup.
  char too_long[WIDE_PATH_BUF_SIZE] = {};
  // How the folder's turn was had: held by another for longer than anyone
  // should, or not to be had at all.
  turn_result turn = turn_result::taken;
  // Why the copy failed, or why it was not flushed: the first failure
  // that decided it.
  failure_cause cause;
  // Why the slot after it stays, and why its clearing was not flushed.
  long not_cleared_error = 0;
  long clear_unflushed_error = 0;
};

// The per-file folder's path, or false when it does not fit a path buffer.
bool form_slot_folder(const backup_target& target, const path_rules& rules,
                      char* folder);

// The highest slot up to max whose path fits a path buffer, or 0.
int last_formable_slot(slot_path_former& slots, int max);

// The first slot of the ring that is not taken, as a scan one by one finds
// it; wrapped when every slot up to max is taken and the answer is 1. 0
// when a slot path did not fit, then left whole in report.too_long; -n when
// slot n could not be tried.
int choose_slot(const run_settings& settings, slot_path_former& slots, int last,
                disk_folder& folder, backup_report& report, bool& wrapped);

// Prints the lines of one backup into a ring, each failure's reason on
// standard error after its line.
void print_backup_report(const backup_target& target,
                         const backup_report& report, disk_interface& disk);

#endif  // QUOLT_BACKUP_RING_BACKUP_H_
