// The part of a batch done in a slot folder's turn: choosing the slots,
// making the gaps, moving the copies in.
#include "backup/backup_batch.h"

#include "backup/copy_steps.h"
#include "backup/print_line.h"
#include "backup/turn_wait.h"

namespace {

// A folder that keeps being replaced under the run is hostile; past this
// the run works in the one it last found.
constexpr int CONFIRM_ATTEMPTS = 8;

// A wait longer than this is said, so that a user knows why nothing
// happens.
constexpr int SAID_AFTER_SECONDS = 1;

// A filesystem that keeps no locks leaves runs as they always were,
// alone; a turn that another holds, or that nobody can have, is not had.
bool turn_may_change_folder(turn_result turn) {
  return turn == turn_result::taken || turn == turn_result::unsupported;
}

}  // namespace

bool backup_batch::in_group(const entry& e, const entry& lead) const {
  return &e == &lead || (!e.own_turn && !lead.own_turn &&
                         same_folder(e.job.folder_id, lead.job.folder_id));
}

// The copies of one slot folder, in its turn and in their order.
void backup_batch::run_folder(int first) {
  entry& lead = at(first);
  const turn_result turn = take_confirmed_turn(first);
  if (turn == turn_result::interrupted) {
    drop_from(first);
    return;
  }
  // Whoever keeps the turn may be a run that goes on later from what it
  // saw before: without the turn nothing is changed, so that no reported
  // backup is ever replaced or deleted by a run that raced it. The copies
  // fail, each with the line that says why.
  const bool may_change = turn_may_change_folder(turn);
  const long turn_error = disk_.error_of(turn == turn_result::timed_out
                                             ? own_failure::turn_timed_out
                                             : own_failure::turn_refused);
  if (may_change) {
    remove_leftovers(first);
    fill_in_turn(first);
  }
  // The slots are found while the copies' data may still be reaching the
  // disk; nothing is deleted until it has.
  entry* group[BATCH_COPIES];
  int members = 0;
  for (int i = first; i < count(); ++i) {
    entry& e = at(i);
    if (slot_unchosen(e) && in_group(e, lead)) {
      e.report.turn = turn;
      fail_unless(e, may_change, turn_error);
      choose(e);
      group[members++] = &e;
    }
  }
  end_flushing();
  copy_job* flusher = nullptr;
  for (int i = 0; i < members; ++i) {
    make_gap(*group[i], flusher);
  }
  move_in(first, flusher);
  // Done with, so the turn and the group's files are let go of before the
  // next folder's turn is waited for.
  for (int i = first; i < count(); ++i) {
    if (!slot_unchosen(at(i)) && in_group(at(i), lead)) {
      disk_.close_copy(at(i).job);
    }
  }
}

// The turn is had on the folder that the paths name once it is had:
// another program may have put another folder in the place of the one
// opened, and the slots are chosen where the user will look for them.
turn_result backup_batch::take_confirmed_turn(int first) {
  entry& lead = at(first);
  bool said = false;
  for (int attempt = 1; attempt < CONFIRM_ATTEMPTS; ++attempt) {
    turn_result turn = wait_for_turn(lead, said);
    if (turn == turn_result::interrupted) {
      return turn;
    }
    folder_identity held = lead.job.folder_id;
    confirm_folders(first, held);
    if (!held.known || same_folder(lead.job.folder_id, held)) {
      return turn;
    }
  }
  return wait_for_turn(lead, said);
}

// A second into the wait the lead's source is named, once.
turn_result backup_batch::wait_for_turn(entry& lead, bool& said) {
  turn_result turn = disk_.take_turn(lead.job, SAID_AFTER_SECONDS);
  if (turn != turn_result::busy) {
    return turn;
  }
  if (!said) {
    print_line("Waiting for another run to finish with the slots of %s",
               lead.target.source_path);
    said = true;
  }
  turn = disk_.take_turn(lead.job, turn_wait_seconds());
  return turn == turn_result::busy ? turn_result::timed_out : turn;
}

// Asked to stop while the copies from first on waited: they have changed
// nothing, and go unsaid with their temporary files; no copy after them is
// made. Their data may still be reaching the disk, which is waited for
// before their files are let go of.
void backup_batch::drop_from(int first) {
  end_flushing();
  for (int i = first; i < count(); ++i) {
    disk_.close_copy(at(i).job);
  }
  entries_.resize(static_cast<size_t>(first));
  stopped_ = true;
}

// Copies whose path now names another folder follow it there, and wait
// for its turn unless it is the lead's.
void backup_batch::confirm_folders(int first, const folder_identity& held) {
  for (int i = first; i < count(); ++i) {
    entry& e = at(i);
    if (!slot_unchosen(e) ||
        (i != first && !same_folder(e.job.folder_id, held))) {
      continue;
    }
    char first_slot[PATH_BUF_SIZE];
    format_slot_path(e.slots, 1, first_slot);
    fail_unless(e, disk_.confirm_folder(e.job, first_slot),
                disk_.error_of(own_failure::folder_changed));
  }
}

// A killed run's leftover is looked for through a copy of the folder that
// is still to be made, which holds the folder open; else through the lead.
void backup_batch::remove_leftovers(int first) {
  entry& lead = at(first);
  copy_job* through = &lead.job;
  for (int i = first; i < count(); ++i) {
    entry& e = at(i);
    if (e.now != stage::failing && slot_unchosen(e) && in_group(e, lead)) {
      through = &e.job;
      break;
    }
  }
  disk_.remove_leftovers(*through);
}

// Copies whose temporary files would be seen in the folder are filled
// only now, in its turn, each flushed once filled; the flushes of the
// batch are done with first. Asked to stop during a fill, that copy and
// those after it are dropped, as before a turn.
void backup_batch::fill_in_turn(int first) {
  entry& lead = at(first);
  for (int i = first; i < count(); ++i) {
    entry& e = at(i);
    if (e.now != stage::to_fill || !in_group(e, lead)) {
      continue;
    }
    end_flushing();
    e.now = fill_and_flush(disk_, e.job) ? stage::filled : stage::failing;
    if (e.now == stage::failing) {
      note_job_failure(e);
    }
    if (disk_.interrupted()) {
      drop_from(i);
      return;
    }
  }
}

// Chooses the slot. No two copies of one turn share a ring, so none of
// them touches another's slots.
void backup_batch::choose(entry& e) {
  int n = choose_slot(settings_, e.slots, e.last, disk_, e.job, e.report,
                      e.wrapped);
  // A slot that could not be tried is not known to be free: the copy fails
  // there, and nothing is deleted.
  if (n < 0) {
    n = -n;
    e.now = stage::failing;
    note_failure(e, disk_.error_of(own_failure::no_descriptors));
  }
  e.now = e.now == stage::failing ? stage::done : stage::chosen;
  e.report.slot = n;
  if (n != 0) {
    format_slot_path(e.slots, n, e.target.slot_path);
  }
}

// Makes the gap after the chosen slot; the copy is moved in with the
// others of its folder. Found before anything is deleted: a copy that
// cannot go in costs nothing.
void backup_batch::make_gap(entry& e, copy_job*& flusher) {
  if (e.now != stage::chosen) {
    return;
  }
  e.now = stage::done;
  if (e.report.slot == 0) {
    return;
  }
  if (!still_in_its_folder(e)) {
    note_failure(e, disk_.error_of(own_failure::folder_changed));
    return;
  }
  if (!disk_.can_take_copy(e.job, e.target.slot_path)) {
    note_failure(e, disk_.error_of(own_failure::slot_is_folder));
    return;
  }
  clear_after(e, flusher);
  e.now = stage::to_move;
}

// After a backup into slot n, the slot after it must be free so that the
// next run finds its place. After a wrap it is cleared without a look. A
// slot that stays means the next run may overwrite a recent backup, so it
// is said.
void backup_batch::clear_after(entry& e, copy_job*& flusher) {
  const int after = e.report.slot + 1;
  char next[PATH_BUF_SIZE];
  // A slot path too long to form names no file that could exist, and
  // nothing is looked at behind a refused folder.
  if (e.job.folder_refused || !format_slot_path(e.slots, after, next)) {
    return;
  }
  if (!e.wrapped &&
      disk_.scan_for_free_slot(e.job, e.slots, after, after) != 0) {
    return;
  }
  if (!disk_.delete_file(e.job, next)) {
    copy_path(e.report.not_cleared, next);
    // The copy goes on: a later failure of its own is its cause.
    e.report.not_cleared_error = e.job.error;
    e.job.error = 0;
    return;
  }
  // Said only if the flush of the gaps fails.
  copy_path(e.report.clear_unflushed, next);
  flusher = flusher != nullptr ? flusher : &e.job;
}

// A run stopped in its turn and let go on later may find its folder
// renamed away and another in its place: the slot it chose is then not
// the one its line would name, and the copy fails.
bool backup_batch::still_in_its_folder(entry& e) {
  char first_slot[PATH_BUF_SIZE];
  format_slot_path(e.slots, 1, first_slot);
  const folder_identity chosen = e.job.folder_id;
  return disk_.confirm_folder(e.job, first_slot) &&
         (!chosen.known || same_folder(chosen, e.job.folder_id));
}

// The gaps reach the disk before any new backup does: a ring found full
// after a crash would send the next run to slot 1, over recent backups. At
// worst a crash here costs each unfinished copy the oldest backup.
void backup_batch::move_in(int first, copy_job* flusher) {
  const bool gaps_flushed = flusher == nullptr || disk_.flush_folder(*flusher);
  long gaps_error = 0;
  if (!gaps_flushed) {
    // Said with the cleared slots; the copies go on.
    gaps_error = flusher->error;
    flusher->error = 0;
  }
  entry* moved[BATCH_COPIES];
  int moved_count = 0;
  for (int i = first; i < count(); ++i) {
    entry& e = at(i);
    if (e.now != stage::to_move) {
      continue;
    }
    e.now = stage::done;
    if (gaps_flushed) {
      e.report.clear_unflushed[0] = '\0';
    }
    e.report.clear_unflushed_error = gaps_error;
    if (!still_in_its_folder(e)) {
      note_failure(e, disk_.error_of(own_failure::folder_changed));
      continue;
    }
    if (disk_.move_into_place(e.job, e.target.slot_path)) {
      e.report.outcome = copy_outcome::copied;
      moved[moved_count++] = &e;
    } else {
      note_job_failure(e);
    }
  }
  // From here on the slots hold the new copies, whatever fails. A copy in
  // a folder whose own name is not on disk may be lost with it.
  bool flushed = moved_count == 0 || disk_.flush_folder(moved[0]->job);
  for (int i = 0; i < moved_count; ++i) {
    if (!flushed || !moved[i]->folder_flushed) {
      moved[i]->report.outcome = copy_outcome::copied_unflushed;
      note_failure(*moved[i], flushed ? 0 : moved[0]->job.error);
    }
  }
}
