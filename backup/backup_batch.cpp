#include "backup/backup_batch.h"

#include <cstring>

#include "backup/copy_steps.h"
#include "backup/print_line.h"

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// True when path names a slot of the ring that slots forms: its prefix,
// four digits or more, a dot and its extension (and, for a folder, one
// separator).
bool names_a_slot(const slot_paths& slots, const char* path) {
  if (strncmp(path, slots.formed, slots.prefix_length) != 0) {
    return false;
  }
  const char* rest = path + slots.prefix_length;
  size_t digits = strspn(rest, "0123456789");
  if (digits < 4 || rest[digits] != '.') {
    return false;
  }
  rest += digits + 1;
  size_t ext = strlen(slots.ext);
  if (strncmp(rest, slots.ext, ext) != 0) {
    return false;
  }
  rest += ext;
  return rest[0] == '\0' || (is_separator(rest[0]) && rest[1] == '\0');
}

void back_up_to_forced_destination(const run_settings& settings,
                                   backup_target& target,
                                   disk_interface& disk) {
  memcpy(target.slot_path, settings.forced_out, PATH_BUF_SIZE);
  ring_step step;
  step.slot = 1;
  step.outcome = disk.copy_file(target.source_path, target.slot_path,
                                destination_kind::named);
  print_ring_step(target, step);
}

}  // namespace

// The copies of one folder in its turn that are to be moved in, and the
// slots they take meanwhile.
struct backup_batch::folder_moves {
  pending_slots slots;
  bool* to_move[pending_slots::MOST] = {};
  // A job of the folder, through which it is flushed.
  copy_job* flusher = nullptr;

  // A later copy takes or clears the slot: the earlier one, already said
  // to be backed up there, is then never moved in, as one after the other
  // it would have been replaced or deleted the moment after.
  void cancel_move_to(const char* path) {
    for (int i = 0; i < slots.count; ++i) {
      if (strcmp(slots.paths[i], path) == 0) {
        *to_move[i] = false;
        slots.paths[i] = "";
      }
    }
  }
};

backup_batch::backup_batch(const run_settings& settings, disk_interface& disk)
    : settings_(settings), disk_(disk) {}

void backup_batch::add(const backup_target& target) {
  if (settings_.forced_out[0] != '\0') {
    finish();
    backup_target forced = target;
    back_up_to_forced_destination(settings_, forced, disk_);
    return;
  }
  // A source that may never end is opened only once the copies before it
  // are in place and said, as one after the other: a run killed while it
  // waits has lost none of them.
  if (count_ == BATCH_COPIES || reads_a_slot_of_the_batch(target) ||
      disk_.source_streams(target.source_path)) {
    finish();
  }
  entry& e = entries_[count_];
  e.target = target;
  e.job = copy_job();
  e.step = ring_step();
  e.prepared = false;
  e.to_move = false;
  e.done = false;
  if (begin_entry(e)) {
    ++count_;
  }
}

// One after the other, a copy reads its source after every copy before it
// is in place; one whose source, or folder, may be a slot of an earlier
// copy waits for them.
bool backup_batch::reads_a_slot_of_the_batch(const backup_target& t) const {
  char folder[PATH_BUF_SIZE];
  bool has_folder =
      settings_.dir_per_file && form_slot_folder(t, disk_.rules(), folder);
  for (int i = 0; i < count_; ++i) {
    const slot_paths& slots = entries_[i].slots;
    if (names_a_slot(slots, t.source_path) ||
        (has_folder && names_a_slot(slots, folder))) {
      return true;
    }
  }
  return false;
}

// Everything before the turn: the folder, the slot paths, the filled
// temporary file. False when the copy ended here, its line printed after
// every line owed before it.
bool backup_batch::begin_entry(entry& e) {
  const path_rules& rules = disk_.rules();
  if (settings_.dir_per_file) {
    char folder[PATH_BUF_SIZE];
    if (!form_slot_folder(e.target, rules, folder)) {
      finish();
      form_path(folder, "%s%s%c", e.target.source_dir, e.target.source_name,
                rules.folder_separator);
      return false;
    }
    // An existing folder is the usual case; one that cannot be made shows
    // as the copy's failure.
    disk_.create_folder(folder);
  }
  begin_slot_paths(e.slots, settings_, e.target, rules);
  e.last = last_formable_slot(e.slots, settings_.max_backups);
  char first_slot[PATH_BUF_SIZE];
  if (!format_slot_path(e.slots, 1, first_slot)) {
    finish();
    print_path_too_long(e.slots.formed);
    return false;
  }
  e.prepared = disk_.open_copy(e.target.source_path, first_slot,
                               destination_kind::slot, e.job) &&
               fill_opened_copy(disk_, e.job);
  return true;
}

void backup_batch::finish() {
  flush_temp_files();
  for (int i = 0; i < count_; ++i) {
    if (!entries_[i].done) {
      run_folder(i);
      print_done();
    }
  }
  for (int i = 0; i < count_; ++i) {
    disk_.close_copy(entries_[i].job);
  }
  count_ = 0;
  printed_ = 0;
}

// Side by side: the long wait for the disk is had once for all.
void backup_batch::flush_temp_files() {
  copy_job* jobs[BATCH_COPIES];
  entry* owners[BATCH_COPIES];
  bool flushed[BATCH_COPIES];
  int count = 0;
  for (int i = 0; i < count_; ++i) {
    if (entries_[i].prepared && !entries_[i].job.in_place) {
      owners[count] = &entries_[i];
      jobs[count++] = &entries_[i].job;
    }
  }
  if (count == 0) {
    return;
  }
  disk_.flush_temp_files(jobs, count, flushed);
  for (int i = 0; i < count; ++i) {
    owners[i]->prepared = flushed[i];
  }
}

bool backup_batch::same_folder(const entry& a, const entry& b) const {
  return strcmp(a.target.source_dir, b.target.source_dir) == 0 &&
         (!settings_.dir_per_file ||
          strcmp(a.target.source_name, b.target.source_name) == 0);
}

// The copies of one slot folder, in its turn and in their order.
void backup_batch::run_folder(int first) {
  entry& lead = entries_[first];
  lead.step.waited_out = disk_.take_turn(lead.job) == turn_result::timed_out;
  for (int i = first; i < count_; ++i) {
    entry& e = entries_[i];
    if (same_folder(e, lead) && e.prepared) {
      remove_leftovers_if_named(disk_, e.job);
      break;
    }
  }
  folder_moves moves;
  bool gap_made = false;
  for (int i = first; i < count_; ++i) {
    if (!entries_[i].done && same_folder(entries_[i], lead)) {
      place(entries_[i], moves, gap_made);
    }
  }
  move_in(first, moves, gap_made);
  disk_.end_turn(lead.job);
}

// Chooses the slot and makes the gap after it; the copy is moved in with
// the others of its folder.
void backup_batch::place(entry& e, folder_moves& moves, bool& gap_made) {
  e.done = true;
  bool wrapped = false;
  e.step.slot = choose_slot(settings_, e.slots, e.last, moves.slots, disk_,
                            e.job, e.step, wrapped);
  if (e.step.slot == 0) {
    return;
  }
  format_slot_path(e.slots, e.step.slot, e.target.slot_path);
  // Found before anything is deleted: a copy that cannot go in costs
  // nothing.
  if (!e.prepared || !disk_.can_take_copy(e.job, e.target.slot_path)) {
    return;
  }
  clear_after(e, wrapped, moves, gap_made);
  moves.cancel_move_to(e.target.slot_path);
  e.step.outcome = copy_outcome::copied;
  e.to_move = true;
  moves.to_move[moves.slots.count] = &e.to_move;
  moves.slots.paths[moves.slots.count++] = e.target.slot_path;
}

// After a backup into slot n, the slot after it must be free so that the
// next run finds its place. After a wrap it is cleared without a look. A
// slot that stays means the next run may overwrite a recent backup, so it
// is said.
void backup_batch::clear_after(entry& e, bool wrapped, folder_moves& moves,
                               bool& gap_made) {
  char next[PATH_BUF_SIZE];
  // A slot path too long to form names no file that could exist.
  if (!format_slot_path(e.slots, e.step.slot + 1, next)) {
    return;
  }
  bool pending_there = moves.slots.holds(next);
  moves.cancel_move_to(next);
  if (!wrapped && !pending_there && !disk_.slot_taken(e.job, next)) {
    return;
  }
  if (!disk_.delete_file(e.job, next)) {
    copy_path(e.step.not_cleared, next);
    return;
  }
  gap_made = true;
  moves.flusher = moves.flusher != nullptr ? moves.flusher : &e.job;
}

// The gaps reach the disk before any new backup does: a ring found full
// after a crash would send the next run to slot 1, over recent backups. At
// worst a crash here costs each unfinished copy the oldest backup.
void backup_batch::move_in(int first, folder_moves& moves, bool gap_made) {
  if (gap_made) {
    disk_.flush_folder(*moves.flusher);
  }
  entry* moved[BATCH_COPIES];
  int moved_count = 0;
  for (int i = first; i < count_; ++i) {
    entry& e = entries_[i];
    if (!e.to_move) {
      continue;
    }
    e.to_move = false;
    if (disk_.move_into_place(e.job, e.target.slot_path)) {
      moved[moved_count++] = &e;
    } else {
      e.step.outcome = copy_outcome::failed;
    }
  }
  // From here on the slots hold the new copies, whatever fails.
  if (moved_count == 0 || disk_.flush_folder(moved[0]->job)) {
    return;
  }
  for (int i = 0; i < moved_count; ++i) {
    moved[i]->step.outcome = copy_outcome::copied_unflushed;
  }
}

void backup_batch::print_done() {
  for (; printed_ < count_ && entries_[printed_].done; ++printed_) {
    print_ring_step(entries_[printed_].target, entries_[printed_].step);
  }
}
