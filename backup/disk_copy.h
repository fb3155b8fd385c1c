#ifndef QUOLT_BACKUP_DISK_COPY_H_
#define QUOLT_BACKUP_DISK_COPY_H_

// One copy across the seam, and the folder it works in. Each platform
// derives its own from these and keeps its state private; the engine reads
// only what is declared here.
//
// The calling sequence:
//
// - disk_interface::open_copy() opens the source and the folder that the
//   destination lies in, holding that folder open. It gives a disk_copy,
//   or null with why in an open_failure; the folder of a failed open is
//   given too, as far as it was had, so that the slot it would have taken
//   can still be found and said.
// - fill_temp_file() fills a new temporary file with the source, from its
//   start; the caller asks again while it comes back torn. Where
//   temp_file_named() is set, it is asked only in the folder's turn.
// - disk_interface::begin_flushing() with every filled copy that is not
//   in_place(), then end_flushing(): their data is on disk side by side.
// - folder().take_turn() waits until no other run works in the folder.
// - confirm_folder() follows the folder that the path names now (another
//   program may have put another folder there), taking the temporary file
//   along; a folder alone does the same with follow().
// - folder().remove_leftovers() removes what killed runs left.
// - folder().scan_for_free_slot() finds the slot, folder().can_take_copy()
//   says whether it may be replaced, folder().delete_file() makes the gap,
//   folder().make_durable() puts the gaps on disk.
// - move_into_place() moves the temporary file over the slot, and
//   make_durable() puts that name on disk.
// - Destroying the copy lets go of everything: the temporary file is
//   removed if it is still there, the turn is let go of, every file it
//   holds open is closed. Destroying at any step is allowed, but for a
//   copy whose flush has begun: that one waits for end_flushing().

#include "backup/folder_identity.h"
#include "backup/slot_path_former.h"

// The most copies made durable together: few enough that their open files
// stay far below any descriptor limit (three each) and the batch is about
// 150 KiB.
constexpr int BATCH_COPIES = 32;

// Whether a temporary file came to hold one whole version of the source.
enum class fill_result {
  whole,
  // The source was written to while it was read; the file is gone and the
  // source is ready to be read again from its start.
  torn,
  failed,
};

// How the turn on a folder was had.
enum class turn_result {
  taken,
  // The filesystem keeps no locks: the run goes on as if alone.
  unsupported,
  // Another holder kept it past what is left of the run's wait.
  timed_out,
  // Another holder kept it for as long as the caller would wait this
  // time; the run's wait is not spent.
  busy,
  // The user asked the run to stop while it waited.
  interrupted,
  // No turn can be had there (its name is held by something else, or the
  // folder cannot be told): the run goes on as if alone, and says so.
  refused,
};

// Why the last step that failed did: the system's error (errno,
// GetLastError()), the system call it came from, for the tests and a
// reader in a debugger, and whether that call was on the source. The error
// is said on standard error; standard output never shows it.
struct copy_error {
  long error = 0;
  const char* failed_call = nullptr;
  bool at_source = false;
};

// The folder a copy works in, held open by it where the platform can, so
// that it cannot be swapped for another under the run. The slot operations
// name a slot by its path, which such a folder looks up in itself; one
// that could not be opened looks up paths.
class disk_folder {
 public:
  disk_folder(const disk_folder&) = delete;
  disk_folder& operator=(const disk_folder&) = delete;
  virtual ~disk_folder() = default;

  // What the folder is; not known where it could not be opened.
  const folder_identity& identity() const { return identity_; }
  // A link another user planted was on its way: none of its slots is
  // looked at or deleted.
  bool refused() const { return refused_; }
  const copy_error& error() const { return error_; }
  void forget_error() { error_ = copy_error(); }

  // Waits until no other run is in its turn on the folder: at most
  // seconds, and never past what is left of the run's turn_wait_seconds().
  // A request to stop ends the wait at once. A turn the folder already
  // holds is let go of first; destroying it lets go of it too.
  virtual turn_result take_turn(int seconds) = 0;
  // Makes the folder the one that to lies in now, letting go of the turn.
  // False when nothing the run may write into is there.
  virtual bool follow(const char* to) = 0;
  // Removes the temporary files that killed runs left in the folder: only
  // files this program made, and none a live run still holds.
  virtual void remove_leftovers() = 0;
  // False when what stands at to could never be replaced by a file.
  virtual bool can_take_copy(const char* to) = 0;
  // Deletes one slot. False when it is still there; a slot that did not
  // exist counts as deleted.
  virtual bool delete_file(const char* path) = 0;
  // The first slot from first to last that cannot be opened for reading,
  // 0 when every one can, or -n when slot n could not be tried (no
  // descriptor to spare). Every path of the range fits a path buffer.
  // Trying them in order (scan_in_order) is the answer; a disk may find it
  // faster, never another. No slot is waited for, not even a named pipe.
  virtual int scan_for_free_slot(const slot_path_former& slots, int first,
                                 int last) = 0;
  // Puts the folder's names on disk, after a move or a delete in it.
  virtual bool make_durable() = 0;

 protected:
  disk_folder() = default;

  // Keeps why a step failed; false, for the step to return.
  bool failed(long error, const char* call, bool at_source = false) {
    error_ = {error, call, at_source};
    return false;
  }

  folder_identity identity_;
  bool refused_ = false;
  copy_error error_;
};

// One copy under way, from its opened source to its destination. A copy
// is filled beside its destination, then moved over it, so that the
// destination is always either its old self or a whole copy.
class disk_copy {
 public:
  disk_copy(const disk_copy&) = delete;
  disk_copy& operator=(const disk_copy&) = delete;
  virtual ~disk_copy() = default;

  // Written into as it stands (a device, a pipe): nothing to move.
  bool in_place() const { return in_place_; }
  // The source, as opened, is no file of a known size (a pipe, a device by
  // whatever name): reading it may never end.
  bool source_streams() const { return source_streams_; }
  // Its temporary file would have a name in the slot folder, seen there by
  // anyone: it is filled only in the folder's turn, so that a folder whose
  // turn is not had gets nothing made in it. A disk may leave it unset for
  // a source whose read may never end, which is then read before the turn
  // and holds no other run's.
  bool temp_file_named() const { return temp_file_named_; }
  // The process is near its limit of open files: once this copy is open,
  // few remain for a scan, or for a copy after it.
  bool handles_short() const { return handles_short_; }
  const copy_error& error() const { return error_; }
  void forget_error() { error_ = copy_error(); }

  // The folder it works in.
  virtual disk_folder& folder() = 0;
  // Fills a new temporary file in its folder with the source, from its
  // start.
  virtual fill_result fill_temp_file() = 0;
  // The folder's follow(), taking the temporary file along. False when the
  // copy cannot follow (another filesystem, or no folder is there): the
  // temporary file is then gone.
  virtual bool confirm_folder(const char* to) = 0;
  // Moves the filled temporary file over to, in its folder.
  virtual bool move_into_place(const char* to) = 0;
  // Makes its changes durable: its folder's after a move, the
  // destination's own after a write in place.
  virtual bool make_durable() = 0;

 protected:
  disk_copy() = default;

  // Keeps why a step failed; false, for the step to return.
  bool failed(long error, const char* call, bool at_source = false) {
    error_ = {error, call, at_source};
    return false;
  }

  bool in_place_ = false;
  bool source_streams_ = false;
  bool temp_file_named_ = false;
  bool handles_short_ = false;
  copy_error error_;
};

#endif  // QUOLT_BACKUP_DISK_COPY_H_
