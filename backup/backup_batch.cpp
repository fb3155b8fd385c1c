#include "backup/backup_batch.h"

#include <cstdio>
#include <cstring>

#include "backup/copy_steps.h"
#include "backup/print_line.h"
#include "backup/ring_names.h"
#include "backup/split_path.h"

namespace {

// False when the user asked the run to stop while the copy was made: a
// copy that failed then was in flight, and is not said.
bool back_up_to_forced_destination(const run_settings& settings,
                                   backup_target& target,
                                   disk_interface& disk) {
  memcpy(target.slot_path, settings.forced_out, PATH_BUF_SIZE);
  backup_report report;
  report.slot = 1;
  report.outcome = disk.copy_file(target.source_path, target.slot_path,
                                  destination_kind::named, &report.cause);
  if (report.outcome == copy_outcome::failed && disk.interrupted()) {
    return false;
  }
  print_backup_report(target, report, disk);
  return true;
}

// An empty name, ".", ".." and what the rules read as them have no folder
// of their own: the one they would form is the folder they lie in, the one
// above it, or with nothing before an empty name the root. The copy fails,
// said with the slot that it would have had, and nothing outside is
// touched.
void refuse_nameless_folder(const run_settings& settings,
                            const backup_target& target, disk_interface& disk) {
  backup_target refused = target;
  slot_path_former slots;
  begin_slot_paths(slots, settings, refused, disk.rules());
  format_slot_path(slots, 1, refused.slot_path);
  backup_report report;
  report.slot = 1;
  report.cause.error = disk.error_of(own_failure::no_name);
  print_backup_report(refused, report, disk);
}

}  // namespace

backup_batch::backup_batch(const run_settings& settings, disk_interface& disk)
    : settings_(settings), disk_(disk) {
  entries_.reserve(BATCH_COPIES);
}

void backup_batch::fail_unless(entry& e, bool fine, long error) {
  if (fine) {
    return;
  }
  if (slot_unchosen(e) || e.now == stage::chosen) {
    note_failure(e, error);
  }
  if (slot_unchosen(e)) {
    e.now = stage::failing;
  } else if (e.now == stage::chosen) {
    e.now = stage::done;
  }
}

// The first failure decides: what fails after it follows from it.
void backup_batch::note_failure(entry& e, long error, bool at_source) {
  if (e.report.cause.error == 0) {
    e.report.cause.error = error;
    e.report.cause.at_source = at_source;
  }
}

void backup_batch::add(const backup_target& target) {
  if (stopped_ || disk_.interrupted()) {
    stop();
    return;
  }
  if (settings_.forced_out[0] != '\0') {
    make_pending_copies();
    backup_target forced = target;
    if (!back_up_to_forced_destination(settings_, forced, disk_)) {
      stop();
    }
    return;
  }
  path_place source;
  folder_identity ring_folder;
  if (!locate_ring(target, source, ring_folder)) {
    return;
  }
  // A source that may never end is opened only once the copies before it
  // are in place and said, as one after the other: a run killed while it
  // waits has lost none of them. A ring that may share a slot with an
  // earlier copy's is chosen once that copy has landed.
  if (count() == BATCH_COPIES || source.streams ||
      shares_a_ring_with_the_batch(target, ring_folder)) {
    make_pending_copies();
  }
  begin_entry(target, ring_folder, true);
}

// Where the source and the slots are, before anything is read. One after
// the other, a copy reads its source after every copy before it is in
// place, so one whose source, or folder, may be a slot of an earlier copy
// waits for them first. False when the copy ended here, its line printed
// after every line owed before it.
bool backup_batch::locate_ring(const backup_target& target, path_place& source,
                               folder_identity& ring_folder) {
  disk_.locate(target.source_path, source);
  if (reads_a_slot_of_the_batch(target, source)) {
    make_pending_copies();
  }
  ring_folder = source.folder;
  if (!settings_.dir_per_file) {
    return true;
  }
  const path_rules& rules = disk_.rules();
  if (!names_a_folder_of_its_own(rules, target.source_name)) {
    make_pending_copies();
    refuse_nameless_folder(settings_, target, disk_);
    return false;
  }
  char folder[PATH_BUF_SIZE];
  if (!form_slot_folder(target, rules, folder)) {
    make_pending_copies();
    char whole[WIDE_PATH_BUF_SIZE];
    form_path(folder, whole, "%s%s%c", target.source_dir, target.source_name,
              rules.folder_separator);
    disk_.print_too_long(whole);
    return false;
  }
  // A slot path is longer still, so one that does not fit is said later.
  // A folder not made yet cannot be told, so the copies before are made
  // first.
  char inside[PATH_BUF_SIZE];
  int length =
      snprintf(inside, sizeof inside, "%s%s", folder, target.source_name);
  path_place slot_place;
  if (length >= 0 && length < PATH_BUF_SIZE) {
    disk_.locate(inside, slot_place);
  }
  ring_folder = slot_place.folder;
  return true;
}

bool backup_batch::reads_a_slot_of_the_batch(const backup_target& t,
                                             const path_place& source) const {
  if (count() == 0) {
    return false;
  }
  if (!source.folder.known || source.redirected) {
    return true;
  }
  const path_rules& rules = disk_.rules();
  const char* name = split_name(rules, t.source_path);
  for (int i = 0; i < count(); ++i) {
    const entry& e = at(i);
    if (!same_folder(source.folder, ring_folder_of(e))) {
      continue;
    }
    const char* ring = e.target.source_name;
    const char* ext = e.target.backup_ext;
    if (is_slot_name(rules, name, ring, ext) ||
        (settings_.dir_per_file &&
         is_slot_name(rules, t.source_name, ring, ext))) {
      return true;
    }
  }
  return false;
}

bool backup_batch::shares_a_ring_with_the_batch(
    const backup_target& t, const folder_identity& folder) const {
  if (count() > 0 && !folder.known) {
    return true;
  }
  for (int i = 0; i < count(); ++i) {
    const entry& e = at(i);
    if (same_folder(folder, ring_folder_of(e)) &&
        rings_may_meet(disk_.rules(), t.source_name, t.backup_ext,
                       e.target.source_name, e.target.backup_ext,
                       settings_.max_backups)) {
      return true;
    }
  }
  return false;
}

// Everything before the turn: the slot paths, the opened folder, and the
// filled temporary file where nobody sees it in the folder.
void backup_batch::begin_entry(const backup_target& target,
                               const folder_identity& ring_folder,
                               bool folder_flushed) {
  // The copies held leave few files to open: they are made first, so that
  // a batch has the room that one run per file has.
  if (count() > 0 && handles_short(entries_.back())) {
    make_pending_copies();
  }
  entry& e = entries_.emplace_back();
  e.target = target;
  e.folder_flushed = folder_flushed;
  begin_slot_paths(e.slots, settings_, e.target, disk_.rules());
  e.last = last_formable_slot(e.slots, settings_.max_backups);
  char first_slot[PATH_BUF_SIZE];
  if (!format_slot_path(e.slots, 1, first_slot)) {
    char too_long[sizeof e.slots.formed];
    memcpy(too_long, e.slots.formed, sizeof too_long);
    entries_.pop_back();
    make_pending_copies();
    disk_.print_too_long(too_long);
    return;
  }
  open_failure why;
  bool opened = open_entry(e, first_slot, why);
  if (!opened && why.folder_missing && settings_.dir_per_file &&
      !disk_.interrupted()) {
    opened = open_in_new_folder(e, first_slot, why);
  }
  // A source that may never end is read only once the copies before it are
  // in place and said, whatever its path let the batch see. A copy that
  // found no file left to open, or leaves few, is begun again once they
  // are: their turns then have its files to spare, whatever else of the
  // process holds one for a moment.
  const bool wait_for_those_before =
      handles_short(e) || (opened && e.copy->source_streams());
  if (wait_for_those_before && count() > 1 && !disk_.interrupted()) {
    begin_again_alone(e, target, ring_folder, e.folder_flushed);
    return;
  }
  if (opened && e.copy->temp_file_named()) {
    e.now = stage::to_fill;
  } else if (opened && fill_opened_copy(*e.copy)) {
    e.now = stage::filled;
  } else {
    note_failure(e, opened ? e.copy->error() : why.cause);
  }
  // Asked to stop meanwhile: this copy was in flight, and goes unsaid
  // with its temporary file, as a run of it alone would have ended.
  if (disk_.interrupted()) {
    let_go_of(e);
    entries_.pop_back();
    stop();
    return;
  }
  e.located = ring_folder;
  // A folder put in the place of the one looked at gets a turn of its own,
  // after every copy before it.
  e.own_turn = !same_folder(folder_id_of(e), ring_folder);
}

// A folder per file is made once its source is open, so that a copy that
// fails at its source makes nothing. One that cannot be made shows as the
// copy's failure.
bool backup_batch::open_in_new_folder(entry& e, const char* first_slot,
                                      open_failure& why) {
  char folder[PATH_BUF_SIZE];
  form_slot_folder(e.target, disk_.rules(), folder);
  e.folder_flushed = disk_.create_folder_flushed(folder);
  let_go_of(e);
  return open_entry(e, first_slot, why);
}

// Where the copy cannot be opened, the entry keeps the folder it would
// have worked in: its slot is still found and said.
bool backup_batch::open_entry(entry& e, const char* first_slot,
                              open_failure& why) {
  why = open_failure();
  e.copy = disk_.open_copy(e.target.source_path, first_slot,
                           destination_kind::slot, why);
  e.lone_folder = std::move(why.folder);
  e.opened_short = why.handles_short;
  return e.copy != nullptr;
}

// The copies before this one are made and said first, which also gives
// back their files; then it begins again, the first of the batch.
void backup_batch::begin_again_alone(entry& e, const backup_target& target,
                                     const folder_identity& ring_folder,
                                     bool folder_flushed) {
  let_go_of(e);
  entries_.pop_back();
  make_pending_copies();
  begin_entry(target, ring_folder, folder_flushed);
}

// The copies filled before the request are whole: they are made and said,
// but for those whose folder is busy then, whose wait the request ends.
void backup_batch::stop() {
  stopped_ = true;
  make_pending_copies();
}

void backup_batch::make_pending_copies() {
  begin_flushing();
  for (int i = 0; i < count(); ++i) {
    if (slot_unchosen(at(i))) {
      run_folder(i);
      print_done();
    }
  }
  end_flushing();
  for (int i = 0; i < count(); ++i) {
    let_go_of(at(i));
  }
  entries_.clear();
  printed_ = 0;
}

// Side by side: the long wait for the disk is had once for all, and may be
// had while the first folder's turn is waited for and its slots found.
void backup_batch::begin_flushing() {
  disk_copy* copies[BATCH_COPIES];
  flushing_count_ = 0;
  for (int i = 0; i < count(); ++i) {
    const entry& e = at(i);
    if (e.now == stage::filled && !e.copy->in_place()) {
      flushing_[flushing_count_] = &at(i);
      copies[flushing_count_++] = at(i).copy.get();
    }
  }
  if (flushing_count_ > 0) {
    disk_.begin_flushing(copies, flushing_count_);
  }
}

// Before anything is deleted: a copy whose data is not on disk fails, and
// costs nothing.
void backup_batch::end_flushing() {
  if (flushing_count_ == 0) {
    return;
  }
  bool flushed[BATCH_COPIES];
  disk_.end_flushing(flushed);
  for (int i = 0; i < flushing_count_; ++i) {
    fail_unless(*flushing_[i], flushed[i], flushing_[i]->copy->error().error);
  }
  flushing_count_ = 0;
}

void backup_batch::print_done() {
  for (; printed_ < count() && at(printed_).now == stage::done; ++printed_) {
    print_backup_report(at(printed_).target, at(printed_).report, disk_);
  }
}
