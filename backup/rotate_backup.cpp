#include "backup/rotate_backup.h"

#include <cstring>

#include "backup/copy_steps.h"
#include "backup/print_line.h"
#include "backup/slot_paths.h"

namespace {

void print_copy_line(const backup_target& target, copy_outcome outcome) {
  if (outcome == copy_outcome::failed) {
    print_line("Error: file backup from %s to %s failed", target.source_path,
               target.slot_path);
  } else {
    print_line("%s backed up to %s", target.source_path, target.slot_path);
  }
}

// The copy is made, so it was reported as made; only its durability is in
// doubt.
void report_unflushed(const char* path) {
  print_line("Error: could not flush to disk: %s", path);
}

bool make_slot_folder(const backup_target& target, disk_interface& disk) {
  char folder[PATH_BUF_SIZE];
  if (!form_path(folder, "%s%s%c", target.source_dir, target.source_name,
                 disk.rules().folder_separator)) {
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

// What one backup into the ring came to; printed once the turn is over,
// so that a slow reader of the output never holds up another run.
struct ring_step {
  // The slot chosen; 0 when its path did not fit, which slots.formed
  // then shows whole.
  int slot = 0;
  copy_outcome outcome = copy_outcome::failed;
  // The slot after it, when it could not be cleared.
  char not_cleared[PATH_BUF_SIZE] = {};
};

// The first slot that cannot be opened; 1 after a wrap. 0 when a slot path
// does not fit, which as in a scan one by one matters only when every
// slot before it is taken.
int find_free_slot(const run_settings& settings, slot_paths& slots, int last,
                   disk_interface& disk, copy_job& job, bool& wrapped) {
  int n = disk.first_free_slot(job, slots, 1, last);
  wrapped = n == 0 && last == settings.max_backups;
  if (n != 0 || wrapped) {
    return wrapped ? 1 : n;
  }
  char too_long[PATH_BUF_SIZE];
  format_slot_path(slots, last + 1, too_long);
  return 0;
}

// The gap after the new backup is made durable before the backup itself:
// a ring found full after a crash would send the next run to slot 1, over
// recent backups. At worst a crash here costs the oldest backup. After a
// wrap the slot is cleared without a look.
void clear_next_slot(slot_paths& slots, int n, bool wrapped,
                     disk_interface& disk, copy_job& job, ring_step& step) {
  char next[PATH_BUF_SIZE];
  // A slot path too long to form names no file that could exist.
  if (!format_slot_path(slots, n + 1, next)) {
    return;
  }
  if (!wrapped && !disk.slot_taken(job, next)) {
    return;
  }
  if (!disk.delete_file(job, next)) {
    // The next run may then overwrite a recent backup, so it is said.
    copy_path(step.not_cleared, next);
    return;
  }
  disk.flush_folder(job);
}

// The part that decides and names, done in the folder's turn. A copy that
// failed still has its slot found, to be named in its line.
ring_step place_in_ring(const run_settings& settings, backup_target& target,
                        slot_paths& slots, int last, bool prepared,
                        disk_interface& disk, copy_job& job) {
  ring_step step;
  if (prepared) {
    remove_leftovers_if_named(disk, job);
  }
  bool wrapped = false;
  step.slot = find_free_slot(settings, slots, last, disk, job, wrapped);
  if (step.slot == 0) {
    return step;
  }
  format_slot_path(slots, step.slot, target.slot_path);
  // Found before anything is deleted: a copy that cannot go in costs
  // nothing.
  if (!prepared || !disk.can_take_copy(job, target.slot_path)) {
    return step;
  }
  clear_next_slot(slots, step.slot, wrapped, disk, job, step);
  step.outcome = publish_copy(disk, job, target.slot_path);
  return step;
}

void print_ring_step(const backup_target& target, const slot_paths& slots,
                     const ring_step& step) {
  if (step.slot == 0) {
    print_path_too_long(slots.formed);
    return;
  }
  print_copy_line(target, step.outcome);
  if (step.not_cleared[0] != '\0') {
    print_line("Error: could not delete %s", step.not_cleared);
  }
  if (step.outcome == copy_outcome::copied_unflushed) {
    report_unflushed(target.slot_path);
  }
}

// The long part, filling the temporary file, happens before the turn, so
// that a large or endless source never holds up another run.
void back_up_into_ring(const run_settings& settings, backup_target& target,
                       disk_interface& disk) {
  slot_paths slots;
  begin_slot_paths(slots, settings, target, disk.rules());
  int last = last_formable_slot(slots, settings.max_backups);
  if (last == 0) {
    format_slot_path(slots, 1, target.slot_path);
    print_path_too_long(slots.formed);
    return;
  }
  char first_slot[PATH_BUF_SIZE];
  format_slot_path(slots, 1, first_slot);
  copy_job job;
  bool prepared = prepare_copy(disk, target.source_path, first_slot,
                               destination_kind::slot, job);
  turn_result turn = disk.take_turn(job);
  ring_step step =
      place_in_ring(settings, target, slots, last, prepared, disk, job);
  disk.end_turn(job);
  disk.close_copy(job);
  if (turn == turn_result::timed_out) {
    print_line(
        "Error: another run kept the slots of %s busy for %i seconds; going "
        "on without waiting",
        target.source_path, TURN_WAIT_SECONDS);
  }
  print_ring_step(target, slots, step);
}

void back_up_to_forced_destination(const run_settings& settings,
                                   backup_target& target,
                                   disk_interface& disk) {
  memcpy(target.slot_path, settings.forced_out, PATH_BUF_SIZE);
  copy_outcome outcome = disk.copy_file(target.source_path, target.slot_path,
                                        destination_kind::named);
  print_copy_line(target, outcome);
  if (outcome == copy_outcome::copied_unflushed) {
    report_unflushed(target.slot_path);
  }
}

}  // namespace

void rotate_backup(const run_settings& settings, backup_target& target,
                   disk_interface& disk) {
  if (settings.forced_out[0] != '\0') {
    back_up_to_forced_destination(settings, target, disk);
  } else if (!settings.dir_per_file || make_slot_folder(target, disk)) {
    back_up_into_ring(settings, target, disk);
  }
}
