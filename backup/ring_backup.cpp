#include "backup/ring_backup.h"

#include <cstdio>
#include <cstring>

#include "backup/print_line.h"
#include "backup/turn_wait.h"

bool form_slot_folder(const backup_target& target, const path_rules& rules,
                      char* folder) {
  int length = snprintf(folder, PATH_BUF_SIZE, "%s%s%c", target.source_dir,
                        target.source_name, rules.folder_separator);
  return length >= 0 && length < PATH_BUF_SIZE;
}

// A path grows only with the number's digits, so the first one of each
// length decides for all of that length.
int last_formable_slot(slot_path_former& slots, int max) {
  char path[PATH_BUF_SIZE];
  int last = 0;
  for (int n = 1; n <= max; n = n < 10000 ? 10000 : n * 10) {
    if (!format_slot_path(slots, n, path)) {
      break;
    }
    last = n < 10000 ? 9999 : n * 10 - 1;
  }
  return last < max ? last : max;
}

int choose_slot(const run_settings& settings, slot_path_former& slots, int last,
                disk_folder& folder, backup_report& report, bool& wrapped) {
  // Nothing is looked at behind a refused folder: its first slot stands
  // for the copy that fails there.
  int n = folder.refused() ? 1 : folder.scan_for_free_slot(slots, 1, last);
  wrapped = n == 0 && last == settings.max_backups;
  if (n != 0 || wrapped) {
    return wrapped ? 1 : n;
  }
  // As in a scan one by one, a slot too long to form matters only when
  // every slot before it is taken.
  char unused[PATH_BUF_SIZE];
  format_slot_path(slots, last + 1, unused);
  static_assert(sizeof report.too_long == sizeof slots.formed,
                "the whole path is kept as it was formed");
  memcpy(report.too_long, slots.formed, sizeof report.too_long);
  return 0;
}

namespace {

void print_copy_line(const backup_target& target, copy_outcome outcome) {
  if (outcome == copy_outcome::failed) {
    print_line("Error: file backup from %s to %s failed", target.source_path,
               target.slot_path);
  } else {
    print_line("%s backed up to %s", target.source_path, target.slot_path);
  }
}

}  // namespace

// After a failure's line, why it failed; a failure whose reason nobody
// kept has none.
void say_why_if_known(disk_interface& disk, const char* path, long error) {
  if (error != 0) {
    disk.say_why(path, error);
  }
}

void print_backup_report(const backup_target& target,
                         const backup_report& report, disk_interface& disk) {
  // The copy's own line follows: it failed, as nothing is changed there
  // without the turn.
  if (report.turn == turn_result::timed_out) {
    print_line("Error: another run kept the slots of %s busy for %i seconds",
               target.source_path, turn_wait_seconds());
  } else if (report.turn == turn_result::refused) {
    print_line("Error: no turn could be had on the slots of %s",
               target.source_path);
  }
  if (report.too_long[0] != '\0') {
    disk.print_too_long(report.too_long);
    return;
  }
  print_copy_line(target, report.outcome);
  if (report.outcome == copy_outcome::failed) {
    say_why_if_known(
        disk, report.cause.at_source ? target.source_path : target.slot_path,
        report.cause.error);
  }
  if (report.not_cleared[0] != '\0') {
    print_line("Error: could not delete %s", report.not_cleared);
    say_why_if_known(disk, report.not_cleared, report.not_cleared_error);
  }
  if (report.clear_unflushed[0] != '\0') {
    print_line("Error: could not flush to disk: %s", report.clear_unflushed);
    say_why_if_known(disk, report.clear_unflushed,
                     report.clear_unflushed_error);
  }
  if (report.outcome == copy_outcome::copied_unflushed) {
    // The copy is made, so it was reported as made; only its durability is
    // in doubt.
    print_line("Error: could not flush to disk: %s", target.slot_path);
    say_why_if_known(disk, target.slot_path, report.cause.error);
  }
}
