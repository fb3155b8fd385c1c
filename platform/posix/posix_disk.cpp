#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "backup/disk_interface.h"
#include "platform/platform_disk.h"
#include "platform/posix/posix_confirm_folder.h"
#include "platform/posix/posix_copy.h"
#include "platform/posix/posix_flush.h"
#include "platform/posix/posix_interruptions.h"
#include "platform/posix/posix_leftovers.h"
#include "platform/posix/posix_path_rules.h"
#include "platform/posix/posix_slot_folder.h"
#include "platform/posix/posix_slot_scan.h"
#include "platform/posix/posix_temp_file.h"
#include "platform/posix/posix_turn.h"

namespace {

// A source is read wherever its path leads; where that is decides only
// whether it may be a slot that an earlier copy of the run replaces.
void locate_posix_path(const char* path, path_place& place) {
  struct stat st;
  if (lstat(path, &st) == 0) {
    place.redirected = S_ISLNK(st.st_mode);
    bool reached = !place.redirected || stat(path, &st) == 0;
    place.streams = reached && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  }
  char folder[PATH_MAX];
  if (kernel_folder_of(path, folder, sizeof folder) && stat(folder, &st) == 0) {
    place.folder = identity_of(st);
  }
}

// Where a job's slots are looked up: in its open folder, so that a folder
// swapped in meanwhile is never written; by whole paths when it has none.
int lookup_folder(const copy_job& job) {
  return job.folder >= 0 ? static_cast<int>(job.folder) : AT_FDCWD;
}

const char* lookup_name(const copy_job& job, const char* path) {
  return job.folder >= 0 ? name_in_folder(path) : path;
}

class posix_disk : public disk_interface {
 public:
  // Write errors must come back as errors, not end the process: a file-size
  // limit or a reader that went away are failed copies like any other.
  posix_disk() : disk_interface(posix_path_rules()) {
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
  }

  void locate(const char* path, path_place& place) override {
    locate_posix_path(path, place);
  }
  bool open_copy(const char* from, const char* to, destination_kind kind,
                 copy_job& job) override {
    return open_posix_copy(from, to, kind, job);
  }
  fill_result fill_temp_file(copy_job& job) override {
    return fill_posix_temp_file(job);
  }
  void flush_temp_files(copy_job* const* jobs, int count,
                        bool* flushed) override {
    flush_side_by_side(jobs, count, flushed);
  }
  turn_result take_turn(copy_job& job) override { return take_posix_turn(job); }
  bool confirm_folder(copy_job& job, const char* to) override {
    return confirm_posix_folder(job, to);
  }
  void remove_leftovers(copy_job& job) override {
    if (job.folder < 0) {
      return;
    }
    // Where files have names from the start, a killed run's may have any;
    // elsewhere a file is named only to replace another, and by one name.
    if (job.temp_name[0] != '\0') {
      remove_leftover_temp_files(static_cast<int>(job.folder));
    } else {
      remove_replacing_leftover(static_cast<int>(job.folder));
    }
  }
  bool can_take_copy(copy_job& job, const char* to) override {
    return posix_can_take_copy(job, to);
  }
  bool move_into_place(copy_job& job, const char* to) override {
    return move_posix_copy(job, to);
  }
  bool flush_folder(copy_job& job) override { return flush_posix_folder(job); }
  void close_copy(copy_job& job) override { close_posix_copy(job); }

  bool delete_file(copy_job& job, const char* path) override {
    return unlinkat(lookup_folder(job), lookup_name(job, path), 0) == 0 ||
           errno == ENOENT;
  }

  bool create_folder(const char* path) override {
    return make_checked_folder(path);
  }

  bool interrupted() override { return posix_interrupted(); }

  int scan_for_free_slot(copy_job& job, const slot_path_former& slots,
                         int first, int last) override {
    return first_slot_that_does_not_open(
        slot_folder_of(static_cast<int>(job.folder), slots), slots, first,
        last);
  }
};

}  // namespace

disk_interface& platform_disk() {
  static posix_disk the_disk;
  return the_disk;
}
