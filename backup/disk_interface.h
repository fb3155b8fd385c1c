#ifndef QUOLT_BACKUP_DISK_INTERFACE_H_
#define QUOLT_BACKUP_DISK_INTERFACE_H_

#include <cstddef>
#include <cstdint>

#include "backup/folder_identity.h"
#include "backup/path_buffer.h"
#include "backup/path_rules.h"
#include "backup/print_line.h"
#include "backup/slot_path_former.h"

// What became of a copy.
enum class copy_outcome {
  // The destination is exactly as it was.
  failed,
  // The destination is a whole copy, on disk.
  copied,
  // The destination is a whole copy, but the disk did not confirm that the
  // new name was flushed: a power cut may still lose it.
  copied_unflushed,
};

// Where a copy goes, which decides what is done with what stands there.
enum class destination_kind {
  // A slot of the ring: whatever is at the path is replaced by a file,
  // never opened for writing.
  slot,
  // The path the user named: a link there is followed, a device or a pipe
  // is written into.
  named,
};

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

// Failures the engine finds itself, for which each platform names the
// error its system has.
enum class own_failure {
  path_too_long,
  // Another run kept the folder's turn past the run's wait.
  turn_timed_out,
  // No turn can be had on the folder.
  turn_refused,
  // An empty name has no folder of its own.
  no_name,
  // A slot could not be tried for want of a file to open.
  no_descriptors,
  // What stands at the slot is a folder, which no file may replace.
  slot_is_folder,
  // The slot folder is not the one the copy was begun in.
  folder_changed,
};

// Why one printed failure happened: the system's error, and whether it
// concerns the source rather than the destination.
struct failure_cause {
  long error = 0;
  bool at_source = false;
};

// What a disk keeps of one copy for itself: the engine holds it in the
// job and never reads it, and each platform gives the fields it uses their
// meaning (a descriptor or a handle, a name in the folder or a path).
struct job_own_part {
  intptr_t source = -1;
  intptr_t folder = -1;
  intptr_t temp = -1;
  // What the job holds its folder's turn through (a descriptor, a mutex),
  // while it holds one.
  intptr_t turn = -1;
  // The temporary file's name, while it has one.
  char temp_name[PATH_BUF_SIZE] = {};
  // Where a named destination led.
  char target_name[PATH_BUF_SIZE] = {};
  // What the disk keeps of the source for the copy once it is moved.
  uint32_t source_attributes = 0;
};

// One copy under way: what the engine reads of it, and the disk's own.
struct copy_job {
  job_own_part own;
  // The folder the job works in, once it is open.
  folder_identity folder_id;
  // Written into as it stands (a device, a pipe): nothing to move.
  bool in_place = false;
  // The source, as opened, is no file of a known size (a pipe, a device by
  // whatever name): reading it may never end.
  bool source_streams = false;
  // Its temporary file would have a name in the slot folder, seen there by
  // anyone: it is filled only in the folder's turn, so that a folder whose
  // turn is not had gets nothing made in it. A disk may leave it unset for
  // a source whose read may never end, which is then read before the turn
  // and holds no other run's.
  bool temp_file_named = false;
  // The process is near its limit of open files: once this copy is open,
  // few remain for a scan, or for a copy after it.
  bool handles_short = false;
  // The source opened, but the slot folder is not there: a folder per file
  // is made only once its source is open, so that a copy that fails at its
  // source makes nothing.
  bool folder_missing = false;
  // The slot folder was refused (a link another user planted on its way):
  // none of its slots is looked at or deleted.
  bool folder_refused = false;
  // Why the job's last step that failed did: the system's error (errno,
  // GetLastError()), the call it came from, for the tests and a reader in
  // a debugger, and whether that call was on the source. The error is said
  // on standard error; standard output never shows it.
  long error = 0;
  const char* failed_call = nullptr;
  bool error_at_source = false;
};

// The file operations the ring needs, so that it can run against the
// platform's disk or a test's. A copy is filled beside its destination,
// then moved over it, so that the destination is always either its old
// self or a whole copy.
class disk_interface {
 public:
  // Where path leads: the folder its last part lies in, whether that part
  // redirects, and whether it streams.
  virtual void locate(const char* path, path_place& place) = 0;
  // Opens the source and the folder that to lies in. False when either
  // cannot be had; nothing is then held.
  virtual bool open_copy(const char* from, const char* to,
                         destination_kind kind, copy_job& job) = 0;
  // Fills a new temporary file in the job's folder with the source, from
  // its start.
  virtual fill_result fill_temp_file(copy_job& job) = 0;
  // Begins to put the data of count whole temporary files on disk, before
  // they get names that a reader could trust. A disk may flush them side by
  // side, which costs little more than one, and beside what the run does
  // until end_flushing; or at once. The jobs stay as they are until then,
  // but that their descriptors may be closed.
  virtual void begin_flushing(copy_job* const* jobs, int count) = 0;
  // Waits until those flushes are done, each result in flushed.
  virtual void end_flushing(bool* flushed) = 0;
  // Waits until no other run is in its turn on the job's folder: at most
  // seconds, and never past what is left of the run's wait for turns.
  // A request to stop ends the wait at once. A turn the job already holds
  // is let go of first; close_copy lets go of it too.
  virtual turn_result take_turn(copy_job& job, int seconds) = 0;
  // Makes the job work in the folder that to lies in now: another program
  // may have put another folder in the place of the one opened. The job
  // then lets go of its turn and takes its temporary file along. False
  // when the copy cannot follow (another filesystem, or no folder is
  // there): the temporary file is then gone.
  virtual bool confirm_folder(copy_job& job, const char* to) = 0;
  // Removes the temporary files that killed runs left in the job's folder:
  // only files this program made, and none a live run still holds.
  virtual void remove_leftovers(copy_job& job) = 0;
  // False when what stands at to could never be replaced by a file.
  virtual bool can_take_copy(copy_job& job, const char* to) = 0;
  // Moves the filled temporary file over to, in the job's folder.
  virtual bool move_into_place(copy_job& job, const char* to) = 0;
  // Makes the job's changes durable: its folder's after a move, the
  // destination's own after a write in place.
  virtual bool make_durable(copy_job& job) = 0;
  // Lets go of everything, the turn too, removing the temporary file if it
  // is still there. Closing a closed job does nothing.
  virtual void close_copy(copy_job& job) = 0;

  // The slot operations below name a slot by its path; a disk may look it
  // up in the job's open folder, so that the folder cannot be swapped for
  // another under the run. A job whose folder is not open looks up paths.

  // Deletes one slot. False when it is still there; a slot that did not
  // exist counts as deleted.
  virtual bool delete_file(copy_job& job, const char* path) = 0;
  // The first slot from first to last that cannot be opened for reading,
  // 0 when every one can, or -n when slot n could not be tried (no
  // descriptor to spare). Every path of the range fits a path buffer.
  // Trying them in order (scan_in_order) is the answer; a disk may find it
  // faster, never another. No slot is waited for, not even a named pipe.
  virtual int scan_for_free_slot(copy_job& job, const slot_path_former& slots,
                                 int first, int last) = 0;
  // Creates one folder, not its parents, and puts its name on disk, which
  // a backup in it relies on. The result is whether no name it made is
  // left unflushed: false only when the folder was made but its name could
  // not be flushed; true too when nothing was made, as a folder that was
  // there already, or that cannot be made, shows in the copy.
  virtual bool create_folder_flushed(const char* path) = 0;

  // Whether the user asked the run to stop (an interrupt, or a request to
  // end it). A disk lets such a request in only here, while it opens and
  // fills a copy, which then fails, and while it waits for a turn, which
  // then ends: so it never comes between a backup and its line.
  virtual bool interrupted() = 0;

  // The system's words for one of its errors (errno, GetLastError()),
  // without a line break, in words, which holds size bytes. False when
  // they do not fit.
  virtual bool describe_error(long error, char* words, size_t size) = 0;
  // The system's error for a failure the engine found itself.
  virtual long error_of(own_failure failure) = 0;

  // How this disk's paths are written.
  const path_rules& rules() const { return rules_; }

  // Copies from onto to, alone: to ends up a whole copy, or exactly as it
  // was and the outcome is failed, with why in cause when it is given.
  copy_outcome copy_file(const char* from, const char* to,
                         destination_kind kind, failure_cause* cause = nullptr);

  // Says on standard error why a failure about path happened, in the
  // system's words: "quolt: <path>: <words>".
  void say_why(line_printer& printer, const char* path, long error);
  // Prints the line of a path formed too long for a buffer, and why.
  void print_too_long(line_printer& printer, const char* path);

 protected:
  explicit disk_interface(const path_rules& rules) : rules_(rules) {}
  ~disk_interface() = default;

 private:
  path_rules rules_;
};

#endif  // QUOLT_BACKUP_DISK_INTERFACE_H_
