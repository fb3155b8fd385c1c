#ifndef QUOLT_BACKUP_BACKUP_BATCH_H_
#define QUOLT_BACKUP_BACKUP_BATCH_H_

#include <memory>
#include <vector>

#include "backup/backup_target.h"
#include "backup/disk_interface.h"
#include "backup/folder_identity.h"
#include "backup/print_line.h"
#include "backup/ring_backup.h"
#include "backup/run_settings.h"
#include "backup/slot_path_former.h"

// The copies of one run, made durable together: every temporary file that
// nobody sees in its folder is filled first (one that would be seen is
// filled in that folder's turn), all are flushed side by side, and then,
// for each run of copies that follow each other into one slot folder, in
// that folder's turn, the slots are chosen, the gaps made and flushed once,
// the copies moved in and the folder flushed once more. What is left on
// disk and every printed line, in order, are those of making the copies one
// after the other, also when a stop request ends the run. Folders are told
// apart by what they are, not by how their paths are spelled.
class backup_batch {
 public:
  backup_batch(const run_settings& settings, disk_interface& disk,
               line_printer& printer);
  backup_batch(const backup_batch&) = delete;
  backup_batch& operator=(const backup_batch&) = delete;

  // Backs target's source up with the copies after it, or once those
  // before it are in place where it could not be exactly as one after the
  // other.
  void add(const backup_target& target);
  // Makes every copy added so far and prints the lines still owed.
  void make_pending_copies();
  // True once the user asked the run to stop: the copy then opened or read,
  // or the copies then waiting for their folder's turn and every copy after
  // them, were dropped unsaid; the others filled by then are made and said,
  // and no further copy is started.
  bool stopped() const { return stopped_; }

 private:
  // Where a copy is in its life. Added, it is to_fill, filled or failing
  // (add); filled in its folder's turn, a to_fill copy is filled or
  // failing (fill_in_turn). Choosing its slot moves a copy on to chosen,
  // or to done when it is failing (choose); a chosen copy moves on to
  // to_move, or to done when it cannot go in (make_gap); every to_move
  // copy ends done (move_in). A to_fill copy whose source an earlier copy
  // needs closed is let_go (can_take) until that one is in place, then
  // opened again (open_again). A copy found unable to go in before its gap
  // is made fails there (fail_unless). Its lines are printed, in order,
  // once it is done.
  enum class stage {
    // Closed, so that an earlier copy could be moved over a file its source
    // holds open; it is opened again once that copy is in place.
    let_go,
    // Opened; its temporary file is filled in its folder's turn.
    to_fill,
    // Its temporary file is whole; its data may still be reaching the
    // disk.
    filled,
    // It cannot be made; its slot is chosen only to be said.
    failing,
    // Its slot is chosen; its gap is made next.
    chosen,
    // Its gap is made; it waits to be moved in with its folder's others.
    to_move,
    done,
  };
  struct entry {
    backup_target target;
    slot_path_former slots;
    int last = 0;
    // Where its path led when it was added: where its slots are when no
    // folder could be opened for it (ring_folder_of).
    folder_identity located;
    // The copy, while it is open; else the folder it would have worked
    // in, where it could not be opened, and whether files ran short then.
    std::unique_ptr<disk_copy> copy;
    std::unique_ptr<disk_folder> lone_folder;
    bool opened_short = false;
    stage now = stage::failing;
    // The per-file folder it made is on disk, or was there before.
    bool folder_flushed = true;
    backup_report report;
    // Every slot up to the last was taken: its slot is 1.
    bool wrapped = false;
    // The flush after slot 1 was given up failed, and why: the gap made
    // after it is then said as not known to be on disk.
    bool replaced_unflushed = false;
    long replaced_error = 0;
    // Its folder is not the one its path led to when it was added (or
    // could not be told): it has a turn of its own.
    bool own_turn = false;
  };

  // The folder its copy works in, or would have; null once let go of.
  static disk_folder* folder_of(const entry& e) {
    return e.copy != nullptr ? &e.copy->folder() : e.lone_folder.get();
  }
  static folder_identity folder_id_of(const entry& e) {
    const disk_folder* folder = folder_of(e);
    return folder != nullptr ? folder->identity() : folder_identity();
  }
  static folder_identity ring_folder_of(const entry& e) {
    const folder_identity id = folder_id_of(e);
    return id.known ? id : e.located;
  }
  static bool handles_short(const entry& e) {
    return e.copy != nullptr ? e.copy->handles_short() : e.opened_short;
  }
  // Lets go of its copy or its folder, and all they hold.
  static void let_go_of(entry& e) {
    e.copy.reset();
    e.lone_folder.reset();
  }
  int count() const { return static_cast<int>(entries_.size()); }
  entry& at(int i) { return entries_[static_cast<size_t>(i)]; }
  const entry& at(int i) const { return entries_[static_cast<size_t>(i)]; }
  static bool slot_unchosen(const entry& e) { return e.now < stage::chosen; }
  // A copy that fails there is said to fail for error, unless an earlier
  // failure already decided it.
  static void fail_unless(entry& e, bool fine, long error);
  static void note_failure(entry& e, long error, bool at_source = false);
  static void note_failure(entry& e, const copy_error& why) {
    note_failure(e, why.error, why.at_source);
  }
  bool reads_a_slot_of_the_batch(const backup_target& target,
                                 const path_place& source) const;
  bool shares_a_ring_with_the_batch(const backup_target& target,
                                    const folder_identity& folder) const;
  // Where a copy added finds its source and its slots, before anything of
  // it is opened, or why it ends there: its name forms no folder of its
  // own, or a path it needs does not fit (that path, whole).
  struct placed {
    path_place source;
    folder_identity ring_folder;
    bool nameless = false;
    char too_long[WIDE_PATH_BUF_SIZE] = {};
  };
  void locate_ring(const backup_target& target, placed& where);
  bool locate_own_folder(const backup_target& target, placed& where);
  void say_ended(const backup_target& target, const placed& where);
  bool must_follow_the_batch(const backup_target& target,
                             const placed& where) const;
  bool open_entry(const backup_target& target, bool folder_flushed,
                  open_failure& why);
  bool open_copy_of(entry& e, const char* first_slot, open_failure& why);
  bool open_in_new_folder(entry& e, const char* first_slot, open_failure& why);
  bool must_begin_alone(const entry& e, bool opened) const;
  void fill_entry(bool opened, const open_failure& why,
                  const folder_identity& ring_folder);
  void begin_flushing();
  void wait_for_flushes();
  void stop();

  // In a folder's turn, in batch_turn.cpp.
  void run_folder(int first);
  turn_result take_confirmed_turn(int first);
  turn_result take_turn_saying_wait(entry& lead, bool& said);
  void drop_from(int first);
  void confirm_folders(int first, const folder_identity& held);
  bool in_group(const entry& e, const entry& lead) const;
  int group_end(int first) const;
  void remove_leftovers(int first, int end);
  bool fills_in_turn(int first, int end) const;
  int fill_in_turn(int first, int end);
  void choose_slots(int first, int end, turn_result turn);
  void choose(entry& e);
  void clear_replaced(int first, int end);
  void note_refused_slot(entry& e);
  void make_gap(int i, disk_folder*& flusher);
  bool can_take(int i);
  void open_again(int from);
  bool clear_after(entry& e, disk_folder*& flusher);
  static bool confirm(entry& e, const char* first_slot);
  bool still_in_its_folder(entry& e);
  void move_in(int first, int end, disk_folder* flusher);
  void print_done();

  const run_settings& settings_;
  disk_interface& disk_;
  line_printer& printer_;
  // Reserved once: the entries never move, and each is made only when a
  // copy is added, so a run of one small file pays for one.
  std::vector<entry> entries_;
  int printed_ = 0;
  bool stopped_ = false;
  // The entries whose temporary files are being flushed.
  entry* flushing_[BATCH_COPIES];
  int flushing_count_ = 0;
};

#endif  // QUOLT_BACKUP_BACKUP_BATCH_H_
