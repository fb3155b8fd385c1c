#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "backup/disk_interface.h"
#include "platform/posix/posix_copy.h"
#include "platform/posix/posix_leftovers.h"
#include "platform/posix/posix_slot_scan.h"

namespace {

// A new folder is reachable after a power cut only once its parent is on
// disk too; the slot inside it is flushed on its own.
void flush_parent_folder(const char* folder) {
  char parent[PATH_MAX];
  size_t length = strnlen(folder, sizeof parent);
  if (length >= sizeof parent) {
    return;
  }
  while (length > 0 && folder[length - 1] == '/') {
    --length;
  }
  while (length > 0 && folder[length - 1] != '/') {
    --length;
  }
  if (length == 0) {
    memcpy(parent, ".", 2);
  } else {
    memcpy(parent, folder, length);
    parent[length] = '\0';
  }
  int fd = open(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// The folder the slots are in: everything of the part before the number up
// to its last separator.
bool folder_of_slots(const slot_paths& slots, char* folder, size_t size) {
  size_t length = slots.prefix_length;
  while (length > 0 && slots.formed[length - 1] != '/') {
    --length;
  }
  if (length == 0) {
    memcpy(folder, ".", 2);
    return true;
  }
  if (length >= size) {
    return false;
  }
  memcpy(folder, slots.formed, length);
  folder[length] = '\0';
  return true;
}

class posix_disk : public disk_interface {
 public:
  // Write errors must come back as errors, not end the process: a file-size
  // limit or a reader that went away are failed copies like any other.
  posix_disk() {
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
  }

  copy_outcome copy_file(const char* from, const char* to,
                         destination_kind kind) override {
    copy_outcome outcome = replace_with_copy(from, to, kind, swept_);
    swept_ = swept_folder();
    return outcome;
  }

  bool delete_file(const char* path) override {
    return unlink(path) == 0 || errno == ENOENT;
  }

  void create_folder(const char* path) override {
    if (mkdir(path, 0777) == 0) {
      flush_parent_folder(path);
    }
  }

  bool slot_taken(const char* path) override { return slot_opens(path); }

  // A ring large enough for the workers lives in a folder whose listing
  // costs as much as their scan, so the folder is swept for leftovers
  // meanwhile, and the copy into it skips that.
  int first_free_slot(const slot_paths& slots, int first, int last) override {
    swept_ = swept_folder();
    char folder[PATH_MAX];
    bool known = folder_of_slots(slots, folder, sizeof folder);
    return first_slot_that_does_not_open(slots, first, last, [&] {
      if (known) {
        swept_ = sweep_folder_at(folder);
      }
    });
  }

 private:
  // Set by the last scan when it swept the slots' folder; good for the one
  // copy after it.
  swept_folder swept_;
};

}  // namespace

disk_interface& platform_disk() {
  static posix_disk the_disk;
  return the_disk;
}
