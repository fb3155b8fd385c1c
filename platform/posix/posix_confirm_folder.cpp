#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform_disk.h"
#include "platform/posix/posix_path_rules.h"
#include "platform/posix/posix_slot_folder.h"
#include "platform/posix/posix_temp_file.h"
#include "platform/posix/posix_turn.h"

namespace {

// A file without a name is linked into any folder of its filesystem when
// it is moved in; one with a name is renamed across now.
bool carry_temp_file(const copy_job& job, int to_folder) {
  return job.own.temp < 0 || job.own.temp_name[0] == '\0' ||
         renameat(static_cast<int>(job.own.folder), job.own.temp_name,
                  to_folder, job.own.temp_name) == 0;
}

}  // namespace

// When the folder that to lies in is no longer the job's, the job's
// descriptor, and with it the turn, is let go, and the temporary file is
// carried into the folder now there.
bool system_disk::confirm_folder(copy_job& job, const char* to) {
  if (job.own.folder < 0) {
    return true;
  }
  // The usual answer costs one look: the path still leads to the folder.
  char path[PATH_MAX];
  struct stat found;
  if (kernel_folder_of(to, path, sizeof path) && stat(path, &found) == 0 &&
      same_folder(identity_of(found), job.folder_id)) {
    return true;
  }
  int held_fd = static_cast<int>(job.own.folder);
  struct stat held;
  int now = open_slot_folder(to);
  if (now < 0 || fstat(now, &found) != 0 || fstat(held_fd, &held) != 0) {
    // Nothing the run may write into is there now: the copy fails, and no
    // slot is touched.
    if (now >= 0) {
      close(now);
    }
    state_.under_way.wait_until_all_done();
    discard_temp_file(job);
    return false;
  }
  if (held.st_dev == found.st_dev && held.st_ino == found.st_ino) {
    close(now);
    return true;
  }
  bool carried = held.st_dev == found.st_dev && carry_temp_file(job, now);
  if (!carried) {
    state_.under_way.wait_until_all_done();
    discard_temp_file(job);
  }
  end_posix_turn(job);
  close(held_fd);
  job.own.folder = now;
  job.folder_id = identity_of(found);
  return carried;
}
