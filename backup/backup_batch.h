#ifndef QUOLT_BACKUP_BACKUP_BATCH_H_
#define QUOLT_BACKUP_BACKUP_BATCH_H_

#include "backup/backup_target.h"
#include "backup/disk_interface.h"
#include "backup/ring_slots.h"
#include "backup/run_settings.h"
#include "backup/slot_paths.h"

// The most copies made durable together: few enough that their open files
// stay far below any descriptor limit (three each) and the batch is about
// 150 KiB.
constexpr int BATCH_COPIES = 32;

// The copies of one run, made durable together: every temporary file is
// filled first, all are flushed side by side, and then, one slot folder at
// a time in its turn, the slots are chosen, the gaps made and flushed once,
// the copies moved in and the folder flushed once more. What is left on
// disk and every printed line, in order, are those of making the copies
// one after the other.
class backup_batch {
 public:
  backup_batch(const run_settings& settings, disk_interface& disk);
  backup_batch(const backup_batch&) = delete;
  backup_batch& operator=(const backup_batch&) = delete;

  // Backs target's source up with the copies after it, or at once where
  // it could not be exactly as one after the other.
  void add(const backup_target& target);
  // Makes every copy added so far and prints the lines still owed.
  void finish();

 private:
  struct entry {
    backup_target target;
    slot_paths slots;
    int last;
    copy_job job;
    bool prepared;
    ring_step step;
    // Its slot is chosen and its gap made; it waits to be moved in.
    bool to_move;
    bool done;
  };
  struct folder_moves;

  bool reads_a_slot_of_the_batch(const backup_target& target) const;
  bool begin_entry(entry& e);
  void flush_temp_files();
  void run_folder(int first);
  void place(entry& e, folder_moves& moves, bool& gap_made);
  void clear_after(entry& e, bool wrapped, folder_moves& moves, bool& gap_made);
  void move_in(int first, folder_moves& moves, bool gap_made);
  void print_done();
  bool same_folder(const entry& a, const entry& b) const;

  const run_settings& settings_;
  disk_interface& disk_;
  entry entries_[BATCH_COPIES];
  int count_ = 0;
  int printed_ = 0;
};

#endif  // QUOLT_BACKUP_BACKUP_BATCH_H_
