#include "platform/posix/posix_leftovers.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_temp_file.h"

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A live run holds its file locked until it renames it; a file whose lock
// can be taken belongs to no one any more.
void remove_if_abandoned(int folder_fd, const char* name) {
  int fd = openat(folder_fd, name,
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  struct stat by_fd;
  struct stat by_name;
  if (fstat(fd, &by_fd) == 0 && S_ISREG(by_fd.st_mode) &&
      flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(folder_fd, name, &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
      same_file(by_fd, by_name)) {
    unlinkat(folder_fd, name, 0);
  }
  close(fd);
}

}  // namespace

void remove_leftover_temp_files(int folder_fd) {
  int listing_fd = dup(folder_fd);
  if (listing_fd < 0) {
    return;
  }
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    close(listing_fd);
    return;
  }
  while (const struct dirent* entry = readdir(listing)) {
    if (is_temp_name(entry->d_name)) {
      remove_if_abandoned(folder_fd, entry->d_name);
    }
  }
  closedir(listing);
}

swept_folder sweep_folder_at(const char* path) {
  swept_folder swept;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return swept;
  }
  struct stat st;
  if (fstat(fd, &st) == 0) {
    remove_leftover_temp_files(fd);
    swept = {true, st.st_dev, st.st_ino};
  }
  close(fd);
  return swept;
}

void sweep_unless_swept(int folder_fd, const swept_folder& swept) {
  struct stat st;
  if (swept.valid && fstat(folder_fd, &st) == 0 && st.st_dev == swept.device &&
      st.st_ino == swept.inode) {
    return;
  }
  remove_leftover_temp_files(folder_fd);
}
