#ifndef QUOLT_BACKUP_DISK_INTERFACE_H_
#define QUOLT_BACKUP_DISK_INTERFACE_H_

#include "backup/slot_paths.h"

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

// The few file operations the ring needs, so that it can run against the
// platform's disk or a test's.
class disk_interface {
 public:
  // Copies the file from onto to. Either to ends up a whole copy, or it is
  // left exactly as it was and the outcome is failed.
  virtual copy_outcome copy_file(const char* from, const char* to,
                                 destination_kind kind) = 0;
  // Deletes one file. False when it is still there; a file that did not
  // exist counts as deleted.
  virtual bool delete_file(const char* path) = 0;
  // Creates one folder, not its parents; the outcome does not matter.
  virtual void create_folder(const char* path) = 0;
  // True when path can be opened for reading. Never waits, not even for
  // a named pipe.
  virtual bool slot_taken(const char* path) = 0;
  // The first slot from first to last that slot_taken calls free, or 0 when
  // every one is taken. Every path of the range fits a path buffer. This
  // loop in order is the answer; a disk may find it faster, never another.
  virtual int first_free_slot(const slot_paths& slots, int first, int last);

 protected:
  ~disk_interface() = default;
};

// The disk of the platform the program was built for.
disk_interface& platform_disk();

#endif  // QUOLT_BACKUP_DISK_INTERFACE_H_
