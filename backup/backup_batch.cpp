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
                                   backup_target& target, disk_interface& disk,
                                   line_printer& printer) {
  memcpy(target.slot_path, settings.forced_out, PATH_BUF_SIZE);
  backup_report report;
  report.slot = 1;
  report.outcome = disk.copy_file(target.source_path, target.slot_path,
                                  destination_kind::named, &report.cause);
  if (report.outcome == copy_outcome::failed && disk.interrupted()) {
    return false;
  }
  print_backup_report(target, report, settings, disk, printer);
  return true;
}

// An empty name, ".", ".." and what the rules read as them have no folder
// of their own: the one they would form is the folder they lie in, the one
// above it, or with nothing before an empty name the root. The copy fails,
// said with the slot that it would have had, and nothing outside is
// touched.
void refuse_nameless_folder(const run_settings& settings,
                            const backup_target& target, disk_interface& disk,
                            line_printer& printer) {
  backup_target refused = target;
  slot_path_former slots;
  begin_slot_paths(slots, settings, refused, disk.rules());
  format_slot_path(slots, 1, refused.slot_path);
  backup_report report;
  report.slot = 1;
  report.cause.error = disk.error_of(own_failure::no_name);
  print_backup_report(refused, report, settings, disk, printer);
}

}  // namespace

backup_batch::backup_batch(const run_settings& settings, disk_interface& disk,
                           line_printer& printer)
    : settings_(settings), disk_(disk), printer_(printer) {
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

// The stages of a copy added, each once: located, the copies before it
// made first where it cannot be made beside them, opened (and opened
// again, the first of the batch, where it may not share the disk with
// them), filled where nobody sees it.
void backup_batch::add(const backup_target& target) {
  if (stopped_ || disk_.interrupted()) {
    stop();
    return;
  }
  if (settings_.forced_out[0] != '\0') {
    make_pending_copies();
    backup_target forced = target;
    if (!back_up_to_forced_destination(settings_, forced, disk_, printer_)) {
      stop();
    }
    return;
  }
  placed where;
  locate_ring(target, where);
  const bool ends_here = where.nameless || where.too_long[0] != '\0';
  if (ends_here || must_follow_the_batch(target, where)) {
    make_pending_copies();
  }
  if (ends_here) {
    say_ended(target, where);
    return;
  }
  open_failure why;
  bool opened = open_entry(target, true, why);
  if (must_begin_alone(entries_.back(), opened)) {
    const bool folder_flushed = entries_.back().folder_flushed;
    let_go_of(entries_.back());
    entries_.pop_back();
    make_pending_copies();
    opened = open_entry(target, folder_flushed, why);
  }
  fill_entry(opened, why, where.ring_folder);
}

// Where the source and the slots are, before anything is read. One after
// the other, a copy reads its source after every copy before it is in
// place, so one whose source, or folder, may be a slot of an earlier copy
// waits for them first. A copy that cannot have a slot is said to end
// here, once every line owed before it is printed.
void backup_batch::locate_ring(const backup_target& target, placed& where) {
  disk_.locate(target.source_path, where.source);
  if (reads_a_slot_of_the_batch(target, where.source)) {
    make_pending_copies();
  }
  where.ring_folder = where.source.folder;
  const path_rules& rules = disk_.rules();
  if (settings_.dir_per_file && !locate_own_folder(target, where)) {
    return;
  }
  // The slots' own paths are formed again when it is opened.
  slot_path_former slots;
  begin_slot_paths(slots, settings_, target, rules);
  char first_slot[PATH_BUF_SIZE];
  if (!format_slot_path(slots, 1, first_slot)) {
    memcpy(where.too_long, slots.formed, sizeof where.too_long);
  }
}

// The per-file folder that would hold the slots. False when it cannot be
// formed.
bool backup_batch::locate_own_folder(const backup_target& target,
                                     placed& where) {
  const path_rules& rules = disk_.rules();
  if (!names_a_folder_of_its_own(rules, target.source_name)) {
    where.nameless = true;
    return false;
  }
  char folder[PATH_BUF_SIZE];
  if (!form_slot_folder(target, rules, folder)) {
    form_path(folder, where.too_long, "%s%s%c", target.source_dir,
              target.source_name, rules.folder_separator);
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
  where.ring_folder = slot_place.folder;
  return true;
}

void backup_batch::say_ended(const backup_target& target, const placed& where) {
  if (where.nameless) {
    refuse_nameless_folder(settings_, target, disk_, printer_);
  } else {
    disk_.print_too_long(printer_, where.too_long);
  }
}

// A source that may never end is opened only once the copies before it
// are in place and said, as one after the other: a run killed while it
// waits has lost none of them. A ring that may share a slot with an
// earlier copy's is chosen once that copy has landed. The copies held
// leave few files to open: they are made first, so that a batch has the
// room that one run per file has.
bool backup_batch::must_follow_the_batch(const backup_target& target,
                                         const placed& where) const {
  return count() == BATCH_COPIES || where.source.streams ||
         shares_a_ring_with_the_batch(target, where.ring_folder) ||
         (count() > 0 && handles_short(entries_.back()));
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

// The entry's slot paths and its opened copy, the folder per file made
// where it was missing. False when the copy could not be opened.
bool backup_batch::open_entry(const backup_target& target, bool folder_flushed,
                              open_failure& why) {
  entry& e = entries_.emplace_back();
  e.target = target;
  e.folder_flushed = folder_flushed;
  begin_slot_paths(e.slots, settings_, e.target, disk_.rules());
  e.last = last_formable_slot(e.slots, settings_.max_backups);
  // It fits: locate_ring ended the copy where it would not.
  char first_slot[PATH_BUF_SIZE];
  format_slot_path(e.slots, 1, first_slot);
  bool opened = open_copy_of(e, first_slot, why);
  if (!opened && why.folder_missing && settings_.dir_per_file &&
      !disk_.interrupted()) {
    opened = open_in_new_folder(e, first_slot, why);
  }
  return opened;
}

// A source that may never end is read only once the copies before it are
// in place and said, whatever its path let the batch see. A copy that
// found no file left to open, or leaves few, is begun again once they
// are, which also gives back their files: their turns then have its files
// to spare, whatever else of the process holds one for a moment.
bool backup_batch::must_begin_alone(const entry& e, bool opened) const {
  return (handles_short(e) || (opened && e.copy->source_streams())) &&
         count() > 1 && !disk_.interrupted();
}

// The temporary file filled where nobody sees it in the folder; else it
// waits for its folder's turn.
void backup_batch::fill_entry(bool opened, const open_failure& why,
                              const folder_identity& ring_folder) {
  entry& e = entries_.back();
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
  return open_copy_of(e, first_slot, why);
}

// Where the copy cannot be opened, the entry keeps the folder it would
// have worked in: its slot is still found and said.
bool backup_batch::open_copy_of(entry& e, const char* first_slot,
                                open_failure& why) {
  why = open_failure();
  e.copy = disk_.open_copy(e.target.source_path, first_slot,
                           destination_kind::slot, why);
  e.lone_folder = std::move(why.folder);
  e.opened_short = why.handles_short;
  return e.copy != nullptr;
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
  // Every folder's turn waited for the flushes, or its stop did.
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
void backup_batch::wait_for_flushes() {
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
    print_backup_report(at(printed_).target, at(printed_).report, settings_,
                        disk_, printer_);
  }
}
