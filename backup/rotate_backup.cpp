#include "backup/rotate_backup.h"

#include <cstdio>
#include <cstring>

#include "backup/folder_separator.h"
#include "backup/slot_paths.h"

namespace {

copy_outcome copy_to_slot(backup_target& target, destination_kind kind,
                          disk_interface& disk) {
  copy_outcome outcome =
      disk.copy_file(target.source_path, target.slot_path, kind);
  if (outcome == copy_outcome::failed) {
    printf("Error: file backup from %s to %s failed\n", target.source_path,
           target.slot_path);
  } else {
    printf("%s backed up to %s\n", target.source_path, target.slot_path);
  }
  return outcome;
}

// The copy is made, so it was reported as made; only its durability is in
// doubt.
void report_unflushed(const char* path) {
  printf("Error: could not flush to disk: %s\n", path);
}

bool make_slot_folder(const backup_target& target, disk_interface& disk) {
  char folder[PATH_BUF_SIZE];
  if (!form_path(folder, "%s%s" FOLDER_SEPARATOR, target.source_dir,
                 target.source_name)) {
    return false;
  }
  // An existing folder is the usual case; one that cannot be made shows
  // as the copy's failure.
  disk.create_folder(folder);
  return true;
}

// The highest slot up to max whose path fits a path buffer, or 0. A path
// grows only with the number's digits, so the first one of each length
// decides for all of that length.
int last_formable_slot(slot_paths& slots, int max) {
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

// The first slot that cannot be opened, or 0 when every slot can. -1 when a
// slot path does not fit, which has been reported; as in a scan one by one,
// that is only when every slot before it is taken.
int find_free_slot(const run_settings& settings, backup_target& target,
                   slot_paths& slots, disk_interface& disk) {
  int last = last_formable_slot(slots, settings.max_backups);
  int n = last > 0 ? disk.first_free_slot(slots, 1, last) : 0;
  if (n != 0 || last == settings.max_backups) {
    return n;
  }
  format_slot_path(slots, last + 1, target.slot_path);
  print_path_too_long(slots.formed);
  return -1;
}

// After a backup into slot n, the slot after it must be free so that the
// next run finds its place. After a wrap it is cleared without a look. A
// slot that stays means the next run may overwrite a recent backup, so it
// is said.
void clear_next_slot(backup_target& target, slot_paths& slots, int n,
                     bool wrapped, disk_interface& disk) {
  // A slot path too long to form names no file that could exist.
  if (!format_slot_path(slots, n + 1, target.slot_path)) {
    return;
  }
  if ((wrapped || disk.slot_taken(target.slot_path)) &&
      !disk.delete_file(target.slot_path)) {
    printf("Error: could not delete %s\n", target.slot_path);
  }
}

void back_up_to_forced_destination(const run_settings& settings,
                                   backup_target& target,
                                   disk_interface& disk) {
  memcpy(target.slot_path, settings.forced_out, PATH_BUF_SIZE);
  if (copy_to_slot(target, destination_kind::named, disk) ==
      copy_outcome::copied_unflushed) {
    report_unflushed(target.slot_path);
  }
}

}  // namespace

void rotate_backup(const run_settings& settings, backup_target& target,
                   disk_interface& disk) {
  if (settings.forced_out[0] != '\0') {
    back_up_to_forced_destination(settings, target, disk);
    return;
  }
  if (settings.dir_per_file && !make_slot_folder(target, disk)) {
    return;
  }
  slot_paths slots;
  begin_slot_paths(slots, settings, target);
  int n = find_free_slot(settings, target, slots, disk);
  if (n < 0) {
    return;
  }
  bool wrapped = n == 0;
  if (wrapped) {
    n = 1;
  }
  format_slot_path(slots, n, target.slot_path);
  copy_outcome outcome = copy_to_slot(target, destination_kind::slot, disk);
  // A failed copy leaves the chosen slot as it was, so clearing the next
  // one would only cost the oldest backup.
  if (outcome == copy_outcome::failed) {
    return;
  }
  clear_next_slot(target, slots, n, wrapped, disk);
  if (outcome == copy_outcome::copied_unflushed) {
    format_slot_path(slots, n, target.slot_path);
    report_unflushed(target.slot_path);
  }
}
