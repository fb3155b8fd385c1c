#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_copy.h"
#include "platform/posix/posix_path_rules.h"
#include "platform/posix/posix_slot_folder.h"
#include "platform/posix/posix_temp_file.h"

namespace {

// A file without a name is linked into any folder of its filesystem when
// it is moved in; one with a name is renamed across now. Into another
// filesystem neither can go, and the rename would say so.
bool carry_temp_file(const posix_temp_file* temp, const struct stat& from,
                     int from_folder, const struct stat& to, int to_folder) {
  if (from.st_dev != to.st_dev) {
    errno = EXDEV;
    return false;
  }
  return temp == nullptr || temp->fd < 0 || temp->name[0] == '\0' ||
         renameat(from_folder, temp->name, to_folder, temp->name) == 0;
}

}  // namespace

bool posix_folder::follow(const char* to) {
  return follow_with(to, nullptr);
}

bool posix_copy::confirm_folder(const char* to) {
  return folder_->follow_with(to, this);
}

// When the folder that to lies in is no longer this one, its descriptor,
// and with it the turn, is let go, and the copy's temporary file is
// carried into the folder now there.
bool posix_folder::follow_with(const char* to, posix_copy* copy) {
  if (fd_ < 0) {
    return true;
  }
  // The usual answer costs one look: the path still leads to the folder.
  char path[PATH_MAX];
  struct stat found;
  if (kernel_folder_of(to, path, sizeof path) && stat(path, &found) == 0 &&
      same_folder(identity_of(found), identity_)) {
    return true;
  }
  posix_temp_file* temp = copy != nullptr ? &copy->temp_ : nullptr;
  struct stat held;
  const char* call = "fstat";
  int now = open_slot_folder(to, call);
  if (now < 0 || fstat(now, &found) != 0 || fstat(fd_, &held) != 0) {
    // Nothing the run may write into is there now: the copy fails, and no
    // slot is touched.
    note_failed_follow(copy, errno, now < 0 ? call : "fstat");
    if (now >= 0) {
      close(now);
    }
    run_.under_way.wait_until_all_done();
    if (temp != nullptr) {
      discard_temp_file(fd_, *temp);
    }
    return false;
  }
  if (held.st_dev == found.st_dev && held.st_ino == found.st_ino) {
    close(now);
    return true;
  }
  bool carried = carry_temp_file(temp, held, fd_, found, now);
  if (!carried) {
    note_failed_follow(copy, errno, "renameat");
    run_.under_way.wait_until_all_done();
    if (temp != nullptr) {
      discard_temp_file(fd_, *temp);
    }
  }
  end_turn();
  close(fd_);
  fd_ = now;
  identity_ = identity_of(found);
  return carried;
}

// The cause is the copy's where one follows, else the folder's own.
void posix_folder::note_failed_follow(posix_copy* copy, int error,
                                      const char* call) {
  if (copy != nullptr) {
    copy->failed(error, call);
  } else {
    failed(error, call);
  }
}
