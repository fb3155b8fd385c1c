#ifndef QUOLT_BACKUP_DISK_INTERFACE_H_
#define QUOLT_BACKUP_DISK_INTERFACE_H_

#include <cstddef>
#include <memory>

#include "backup/disk_copy.h"
#include "backup/folder_identity.h"
#include "backup/path_buffer.h"
#include "backup/path_rules.h"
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

// Why open_copy gave no copy.
struct open_failure {
  copy_error cause;
  // The source opened, but the slot folder is not there: a folder per file
  // is made only once its source is open, so that a copy that fails at its
  // source makes nothing.
  bool folder_missing = false;
  // The process is near its limit of open files.
  bool handles_short = false;
  // The folder a slot's copy would have worked in, as far as it was had
  // (never null for a slot, null for a named destination): its slots are
  // still looked at, to say the slot the copy would have taken.
  std::unique_ptr<disk_folder> folder;
};

// The file operations the ring needs, so that it can run against the
// platform's disk or a test's: those of the whole run here, those of one
// copy and its folder in disk_copy.h.
class disk_interface {
 public:
  // Where path leads: the folder its last part lies in, whether that part
  // redirects, and whether it streams.
  virtual void locate(const char* path, path_place& place) = 0;
  // Opens the source and the folder that to lies in (disk_copy.h says
  // what follows). Null when either cannot be had, with why; nothing but
  // why.folder is then held.
  virtual std::unique_ptr<disk_copy> open_copy(const char* from, const char* to,
                                               destination_kind kind,
                                               open_failure& why) = 0;
  // The folder that the slot path to lies in, opened as open_copy opens
  // it, for its slots without a copy: never null. One that cannot be
  // opened looks up paths.
  virtual std::unique_ptr<disk_folder> open_folder(const char* to) = 0;
  // Begins to put the data of count whole temporary files on disk, before
  // they get names that a reader could trust. A disk may flush them side by
  // side, which costs little more than one, and beside what the run does
  // until end_flushing; or at once. The copies stay as they are until then,
  // but that their files may be closed; each is one this disk opened.
  virtual void begin_flushing(disk_copy* const* copies, int count) = 0;
  // Waits until those flushes are done, each result in flushed, and why
  // one failed in its copy.
  virtual void end_flushing(bool* flushed) = 0;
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
  const path_rules& rules() const { return *rules_; }

  // Copies from onto to, alone: to ends up a whole copy, or exactly as it
  // was and the outcome is failed, with why in cause when it is given.
  copy_outcome copy_file(const char* from, const char* to,
                         destination_kind kind, failure_cause* cause = nullptr);

  // Says on standard error why a failure about path happened, in the
  // system's words: "quolt: <path>: <words>".
  void say_why(const char* path, long error);
  // Prints the line of a path formed too long for a buffer, and why.
  void print_too_long(const char* path);

 protected:
  explicit disk_interface(const path_rules& rules) : rules_(&rules) {}
  ~disk_interface() = default;

 private:
  const path_rules* rules_;
};

#endif  // QUOLT_BACKUP_DISK_INTERFACE_H_
