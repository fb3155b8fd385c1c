
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/temp_name.h"
#include "platform/posix/posix_copy.h"
#include "platform/posix/posix_temp_file.h"

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What this program leaves: a file of its own, made by this user, with no
// second name; a hard link under such a name leads to someone's data.
bool looks_left_by_a_run(const struct stat& file) {
  return S_ISREG(file.st_mode) && file.st_nlink == 1 &&
         file.st_uid == geteuid();
}

// A live run holds its file locked until it moves it; a file whose lock
// can be taken belongs to no one any more.
void remove_if_abandoned(int folder_fd, const char* name) {
  int fd = openat(folder_fd, name,
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  struct stat by_fd;
  struct stat by_name;
  if (fstat(fd, &by_fd) == 0 && looks_left_by_a_run(by_fd) &&
      flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(folder_fd, name, &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
      same_file(by_fd, by_name)) {
    unlinkat(folder_fd, name, 0);
  }
  close(fd);
}

// Every marked name of the folder: where files have names from the start,
// a killed run's may have any.
void remove_leftover_temp_files(int folder_fd) {
  int listing_fd = fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) {
    return;
  }
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    close(listing_fd);
    return;
  }
  while (const struct dirent* entry = readdir(listing)) {
    if (is_temp_name(entry->d_name, TEMP_PREFIX, MAX_TEMP_DIGITS)) {
      remove_if_abandoned(folder_fd, entry->d_name);
    }
  }
  closedir(listing);
}

// Elsewhere a file is named only to replace another, and by one name: the
// folder is not listed.
void remove_replacing_leftover(int folder_fd) {
  char name[sizeof TEMP_PREFIX + MAX_TEMP_DIGITS];
  replacing_temp_name(name);
  remove_if_abandoned(folder_fd, name);
}

}  // namespace

// The temporary files that killed runs of this user left: regular files
// with a marked name and no other link, which no live run holds locked.
// Anything else is the user's, and stays.
void posix_folder::remove_leftovers() {
  if (fd_ < 0) {
    return;
  }
  if (copy_ != nullptr &&
      (copy_->temp_.name[0] != '\0' || copy_->temp_file_named())) {
    remove_leftover_temp_files(fd_);
  } else {
    remove_replacing_leftover(fd_);
  }
}
