// The part of a batch done in a slot folder's turn: choosing the slots,
// making the gaps, moving the copies in.
#include "backup/backup_batch.h"

#include "backup/copy_steps.h"
#include "backup/print_line.h"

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
                         same_folder(folder_id_of(e), folder_id_of(lead)));
}

// The copies from first on that follow each other into the lead's folder.
// A copy listed after one into another folder waits for that one: were it
// made first, a stop request during the other would leave a copy made
// that one run per file, stopped there, would not have begun.
int backup_batch::group_end(int first) const {
  int end = first + 1;
  while (end < count() && slot_unchosen(at(end)) &&
         in_group(at(end), at(first))) {
    ++end;
  }
  return end;
}

// The copies of one slot folder, in its turn and in their order. Its
// stages, each once: the turn, had on the folder the paths name; the
// leftovers removed; the copies filled that wait for the turn; the slots
// chosen; the batch's flushes waited for; the replaced slots cleared; the
// gaps made; the copies moved in and the folder flushed; the sources let
// go of opened again. Their lines are printed by the caller.
void backup_batch::run_folder(int first) {
  const turn_result turn = take_confirmed_turn(first);
  if (turn == turn_result::interrupted) {
    drop_from(first);
    return;
  }
  int end = group_end(first);
  const bool may_change = turn_may_change_folder(turn);
  if (may_change) {
    remove_leftovers(first, end);
  }
  // The slots are found while the copies' data may still be reaching the
  // disk; nothing is deleted until it has. A copy filled in the turn is
  // filled once it has, and the slots are found after that.
  const bool fills = may_change && fills_in_turn(first, end);
  if (!fills) {
    choose_slots(first, end, turn);
  }
  wait_for_flushes();
  if (fills) {
    end = fill_in_turn(first, end);
    choose_slots(first, end, turn);
  }
  clear_replaced(first, end);
  disk_folder* flusher = nullptr;
  for (int i = first; i < end; ++i) {
    make_gap(i, flusher);
  }
  move_in(first, end, flusher);
  open_again(end);
  // Done with, so the turn and the group's files are let go of before the
  // next folder's turn is waited for.
  for (int i = first; i < end; ++i) {
    let_go_of(at(i));
  }
}

// Whoever keeps the turn may be a run that goes on later from what it saw
// before: without the turn nothing is changed, so that no reported backup
// is ever replaced or deleted by a run that raced it. The copies fail,
// each with the line that says why.
void backup_batch::choose_slots(int first, int end, turn_result turn) {
  const long turn_error = disk_.error_of(turn == turn_result::timed_out
                                             ? own_failure::turn_timed_out
                                             : own_failure::turn_refused);
  for (int i = first; i < end; ++i) {
    entry& e = at(i);
    e.report.turn = turn;
    fail_unless(e, turn_may_change_folder(turn), turn_error);
    choose(e);
  }
}

// The turn is had on the folder that the paths name once it is had:
// another program may have put another folder in the place of the one
// opened, and the slots are chosen where the user will look for them.
turn_result backup_batch::take_confirmed_turn(int first) {
  entry& lead = at(first);
  bool said = false;
  for (int attempt = 1; attempt < CONFIRM_ATTEMPTS; ++attempt) {
    turn_result turn = take_turn_saying_wait(lead, said);
    if (turn == turn_result::interrupted) {
      return turn;
    }
    folder_identity held = folder_id_of(lead);
    confirm_folders(first, held);
    if (!held.known || same_folder(folder_id_of(lead), held)) {
      return turn;
    }
  }
  return take_turn_saying_wait(lead, said);
}

// A second into the wait the lead's source is named, once.
turn_result backup_batch::take_turn_saying_wait(entry& lead, bool& said) {
  turn_result turn = folder_of(lead)->take_turn(SAID_AFTER_SECONDS);
  if (turn != turn_result::busy) {
    return turn;
  }
  if (!said) {
    printer_.print_line(
        "Waiting for another run to finish with the slots of %s",
        lead.target.source_path);
    said = true;
  }
  turn = folder_of(lead)->take_turn(settings_.turn_wait_seconds);
  return turn == turn_result::busy ? turn_result::timed_out : turn;
}

// Asked to stop while the copies from first on waited: they have changed
// nothing, and go unsaid with their temporary files; no copy after them is
// made. Their data may still be reaching the disk, which is waited for
// before their files are let go of.
void backup_batch::drop_from(int first) {
  wait_for_flushes();
  for (int i = first; i < count(); ++i) {
    let_go_of(at(i));
  }
  entries_.resize(static_cast<size_t>(first));
  stopped_ = true;
}

// Copies whose path now names another folder follow it there, and wait
// for its turn unless it is the lead's.
void backup_batch::confirm_folders(int first, const folder_identity& held) {
  const int end = group_end(first);
  for (int i = first; i < end; ++i) {
    entry& e = at(i);
    if (i != first && !same_folder(folder_id_of(e), held)) {
      continue;
    }
    char first_slot[PATH_BUF_SIZE];
    format_slot_path(e.slots, 1, first_slot);
    fail_unless(e, confirm(e, first_slot),
                disk_.error_of(own_failure::folder_changed));
  }
}

// A killed run's leftover is looked for through a copy of the folder that
// is still to be made, which holds the folder open; else through the lead.
void backup_batch::remove_leftovers(int first, int end) {
  disk_folder* through = folder_of(at(first));
  for (int i = first; i < end; ++i) {
    if (at(i).now != stage::failing) {
      through = folder_of(at(i));
      break;
    }
  }
  through->remove_leftovers();
}

bool backup_batch::fills_in_turn(int first, int end) const {
  for (int i = first; i < end; ++i) {
    if (at(i).now == stage::to_fill) {
      return true;
    }
  }
  return false;
}

// Copies whose temporary files would be seen in the folder are filled
// only now, in its turn, each flushed once filled. Asked to stop during a
// fill, that copy and those after it are dropped, as before a turn; a
// copy filled by then is made, as those filled before the request are.
// The end of the group that is left.
int backup_batch::fill_in_turn(int first, int end) {
  for (int i = first; i < end; ++i) {
    entry& e = at(i);
    if (e.now != stage::to_fill) {
      continue;
    }
    const bool filled = fill_opened_copy(*e.copy);
    if (!filled && disk_.interrupted()) {
      drop_from(i);
      return i;
    }
    e.now = filled && flush_filled_copy(disk_, *e.copy) ? stage::filled
                                                        : stage::failing;
    if (e.now == stage::failing) {
      note_failure(e, e.copy->error());
    }
  }
  return end;
}

// Chooses the slot. No two copies of one turn share a ring, so none of
// them touches another's slots.
void backup_batch::choose(entry& e) {
  int n = choose_slot(settings_, e.slots, e.last, *folder_of(e), e.report,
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

// In a full ring of three slots or more, slot 1 holds the oldest backup
// and slot 2 the next oldest. Slot 1 goes first, and is gone on disk before
// slot 2 goes: a cut between the two then leaves the next run writing slot
// 1, after the newest backup, where the other order would leave it slot 2,
// and the gap it makes after that would be the newest backup. A copy whose
// slot stays is not made; one whose order could not be made durable is,
// and says so. In a smaller ring the gap is the newest's anyway, and slot
// 1 is replaced as it stands.
void backup_batch::clear_replaced(int first, int end) {
  disk_folder* flusher = nullptr;
  for (int i = first; i < end; ++i) {
    entry& e = at(i);
    if (e.now != stage::chosen || !e.wrapped || e.report.slot == 0 ||
        settings_.max_backups < 3) {
      continue;
    }
    e.now = stage::done;
    if (!still_in_its_folder(e)) {
      note_failure(e, disk_.error_of(own_failure::folder_changed));
    } else if (!can_take(i)) {
      note_refused_slot(e);
    } else if (!folder_of(e)->delete_file(e.target.slot_path)) {
      note_failure(e, folder_of(e)->error());
    } else {
      e.now = stage::chosen;
      flusher = flusher != nullptr ? flusher : folder_of(e);
    }
  }
  if (flusher == nullptr || flusher->make_durable()) {
    return;
  }
  // The copies go on, as after any flush that fails, and their gaps are
  // said as not known to be on disk.
  const long error = flusher->error().error;
  flusher->forget_error();
  for (int i = first; i < end; ++i) {
    if (at(i).now == stage::chosen && at(i).wrapped) {
      at(i).replaced_unflushed = true;
      at(i).replaced_error = error;
    }
  }
}

// A slot that no copy may replace: the disk's own cause where it gave one,
// else what stands there is a folder.
void backup_batch::note_refused_slot(entry& e) {
  if (folder_of(e)->error().error != 0) {
    note_failure(e, folder_of(e)->error());
  } else {
    note_failure(e, disk_.error_of(own_failure::slot_is_folder));
  }
}

// Makes the gap after the chosen slot; the copy is moved in with the
// others of its folder. Found before anything is deleted: a copy that
// cannot go in costs nothing.
void backup_batch::make_gap(int i, disk_folder*& flusher) {
  entry& e = at(i);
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
  if (!can_take(i)) {
    note_refused_slot(e);
    return;
  }
  if (!clear_after(e, flusher)) {
    note_failure(e, disk_.error_of(own_failure::no_descriptors));
    return;
  }
  e.now = stage::to_move;
}

// A disk may refuse to move a copy over a file held open, and a later
// copy's source, still to be read, may be that file under another name (a
// hard link): those sources are let go of and asked again, as one run per
// file would open them only once this copy is in place.
bool backup_batch::can_take(int i) {
  entry& e = at(i);
  if (folder_of(e)->can_take_copy(e.target.slot_path)) {
    return true;
  }
  bool let_go = false;
  for (int later = i + 1; later < count(); ++later) {
    if (at(later).now == stage::to_fill) {
      let_go_of(at(later));
      at(later).now = stage::let_go;
      let_go = true;
    }
  }
  return let_go && folder_of(e)->can_take_copy(e.target.slot_path);
}

// The sources let go of are opened again, the copies before them in place;
// one that fails now says why, as its first open would have. Asked to stop
// meanwhile, the copy then opened was in flight.
void backup_batch::open_again(int from) {
  for (int i = from; i < count(); ++i) {
    entry& e = at(i);
    if (e.now != stage::let_go) {
      continue;
    }
    char first_slot[PATH_BUF_SIZE];
    format_slot_path(e.slots, 1, first_slot);
    open_failure why;
    const bool opened = open_copy_of(e, first_slot, why);
    if (disk_.interrupted()) {
      drop_from(i);
      return;
    }
    if (!opened) {
      e.now = stage::failing;
      note_failure(e, why.cause);
    } else if (e.copy->temp_file_named()) {
      e.now = stage::to_fill;
    } else if (fill_and_flush(disk_, *e.copy)) {
      e.now = stage::filled;
    } else {
      e.now = stage::failing;
      note_failure(e, e.copy->error());
    }
    e.own_turn = !same_folder(folder_id_of(e), e.located);
  }
}

// After a backup into slot n, the slot after it must be free so that the
// next run finds its place. After a wrap it is cleared without a look. A
// slot that stays means the next run may overwrite a recent backup, so it
// is said. False when the slot after could not be tried: it is not known
// to be free, and the copy fails with nothing deleted.
bool backup_batch::clear_after(entry& e, disk_folder*& flusher) {
  const int after = e.report.slot + 1;
  char next[PATH_BUF_SIZE];
  // A slot path too long to form names no file that could exist, and
  // nothing is looked at behind a refused folder.
  if (folder_of(e)->refused() || !format_slot_path(e.slots, after, next)) {
    return true;
  }
  const int free =
      e.wrapped ? 0 : folder_of(e)->scan_for_free_slot(e.slots, after, after);
  if (free != 0) {
    return free > 0;
  }
  if (!folder_of(e)->delete_file(next)) {
    copy_path(e.report.not_cleared, next);
    // The copy goes on: a later failure of its own is its cause.
    e.report.not_cleared_error = folder_of(e)->error().error;
    folder_of(e)->forget_error();
    return true;
  }
  // Said only if the flush of the gaps fails.
  copy_path(e.report.clear_unflushed, next);
  flusher = flusher != nullptr ? flusher : folder_of(e);
  return true;
}

// A run stopped in its turn and let go on later may find its folder
// renamed away and another in its place: the slot it chose is then not
// the one its line would name, and the copy fails.
bool backup_batch::still_in_its_folder(entry& e) {
  char first_slot[PATH_BUF_SIZE];
  format_slot_path(e.slots, 1, first_slot);
  const folder_identity chosen = folder_id_of(e);
  return confirm(e, first_slot) &&
         (!chosen.known || same_folder(chosen, folder_id_of(e)));
}

// A copy takes its temporary file along; a folder alone just follows.
bool backup_batch::confirm(entry& e, const char* first_slot) {
  return e.copy != nullptr ? e.copy->confirm_folder(first_slot)
                           : folder_of(e)->follow(first_slot);
}

// The gaps reach the disk before any new backup does: a ring found full
// after a crash would send the next run to slot 1, over recent backups. At
// worst a crash here costs each unfinished copy the oldest backup.
void backup_batch::move_in(int first, int end, disk_folder* flusher) {
  const bool gaps_flushed = flusher == nullptr || flusher->make_durable();
  long gaps_error = 0;
  if (!gaps_flushed) {
    // Said with the cleared slots; the copies go on.
    gaps_error = flusher->error().error;
    flusher->forget_error();
  }
  entry* moved[BATCH_COPIES];
  int moved_count = 0;
  for (int i = first; i < end; ++i) {
    entry& e = at(i);
    if (e.now != stage::to_move) {
      continue;
    }
    e.now = stage::done;
    if (gaps_flushed && !e.replaced_unflushed) {
      e.report.clear_unflushed[0] = '\0';
    }
    e.report.clear_unflushed_error =
        e.replaced_unflushed ? e.replaced_error : gaps_error;
    if (!still_in_its_folder(e)) {
      note_failure(e, disk_.error_of(own_failure::folder_changed));
      continue;
    }
    if (e.copy->move_into_place(e.target.slot_path)) {
      e.report.outcome = copy_outcome::copied;
      moved[moved_count++] = &e;
    } else {
      note_failure(e, e.copy->error());
    }
  }
  // From here on the slots hold the new copies, whatever fails. A copy in
  // a folder whose own name is not on disk may be lost with it.
  bool flushed = moved_count == 0 || moved[0]->copy->make_durable();
  for (int i = 0; i < moved_count; ++i) {
    if (!flushed || !moved[i]->folder_flushed) {
      moved[i]->report.outcome = copy_outcome::copied_unflushed;
      note_failure(*moved[i], flushed ? 0 : moved[0]->copy->error().error);
    }
  }
}
