#ifndef QUOLT_BACKUP_BACKUP_BATCH_H_
#define QUOLT_BACKUP_BACKUP_BATCH_H_

#include "backup/backup_target.h"
#include "backup/disk_interface.h"
#include "backup/folder_identity.h"
#include "backup/ring_step.h"
#include "backup/run_settings.h"
#include "backup/slot_path_former.h"

// The most copies made durable together: few enough that their open files
// stay far below any descriptor limit (three each) and the batch is about
// 150 KiB.
constexpr int BATCH_COPIES = 32;

// The copies of one run, made durable together: every temporary file is
// filled first, all are flushed side by side, and then, one slot folder at
// a time in its turn, the slots are chosen, the gaps made and flushed once,
// the copies moved in and the folder flushed once more. What is left on
// disk and every printed line, in order, are those of making the copies
// one after the other. Folders are told apart by what they are, not by how
// their paths are spelled.
class backup_batch {
 public:
  backup_batch(const run_settings& settings, disk_interface& disk);
  backup_batch(const backup_batch&) = delete;
  backup_batch& operator=(const backup_batch&) = delete;

  // Backs target's source up with the copies after it, or once those
  // before it are in place where it could not be exactly as one after the
  // other.
  void add(const backup_target& target);
  // Makes every copy added so far and prints the lines still owed.
  void finish();
  // True once the user asked the run to stop: the copy then in flight was
  // dropped, those filled before it made and said, and no further copy is
  // started.
  bool stopped() const { return stopped_; }

 private:
  struct entry {
    backup_target target;
    slot_path_former slots;
    int last;
    // Where its slots are: the folder opened for it, or where its path led
    // when that could not be opened.
    folder_identity ring_folder;
    copy_job job;
    // The per-file folder it made is on disk, or was there before.
    bool folder_flushed;
    bool prepared;
    // Opened, to be filled in its folder's turn.
    bool fill_in_turn;
    ring_step step;
    // Every slot up to the last was taken: its slot is 1.
    bool wrapped;
    // Its slot is chosen and its gap made; it waits to be moved in.
    bool to_move;
    // Its slot is chosen, or it ended before that: its lines are printed
    // in order from then on.
    bool slot_chosen;
  };
  // Room for an entry, made only when a copy is added: zeroing all of them
  // at once would cost a run of one small file more than its copy.
  union entry_room {
    entry_room() {}
    entry e;
  };

  bool reads_a_slot_of_the_batch(const backup_target& target,
                                 const path_place& source) const;
  bool shares_a_ring_with_the_batch(const backup_target& target,
                                    const folder_identity& folder) const;
  bool locate_ring(const backup_target& target, path_place& source,
                   folder_identity& ring_folder, bool& folder_flushed);
  void begin_entry(const backup_target& target,
                   const folder_identity& ring_folder, bool folder_flushed);
  void begin_again_alone(entry& e, const backup_target& target,
                         const folder_identity& ring_folder,
                         bool folder_flushed);
  void begin_flushing();
  void end_flushing();
  void stop();

  // In a folder's turn, in batch_turn.cpp.
  void run_folder(int first);
  turn_result take_confirmed_turn(int first);
  turn_result wait_for_turn(entry& lead, bool& said);
  void drop_from(int first);
  void confirm_folders(int first, const folder_identity& held);
  bool in_group(const entry& e, const entry& lead) const;
  void remove_leftovers(int first);
  void fill_in_turn(int first);
  void choose(entry& e);
  void make_gap(entry& e, copy_job*& flusher);
  void clear_after(entry& e, copy_job*& flusher);
  bool still_in_its_folder(entry& e);
  void move_in(int first, copy_job* flusher);
  void print_done();

  const run_settings& settings_;
  disk_interface& disk_;
  entry_room entries_[BATCH_COPIES];
  int count_ = 0;
  int printed_ = 0;
  bool stopped_ = false;
  // The entries whose temporary files are being flushed.
  entry* flushing_[BATCH_COPIES];
  int flushing_count_ = 0;
};

#endif  // QUOLT_BACKUP_BACKUP_BATCH_H_
