#include "platform/posix/posix_slot_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/posix_path_rules.h"

namespace {

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool may_follow(const struct stat& link, const struct stat& parent) {
  return link.st_uid == geteuid() || link.st_uid == parent.st_uid ||
         (parent.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The link at name in parent, followed if the rule allows it and the link
// is still the one looked at once the folder is open.
int follow_if_allowed(int parent, const char* name) {
  struct stat link;
  struct stat folder;
  if (fstatat(parent, name, &link, AT_SYMLINK_NOFOLLOW) != 0 ||
      fstat(parent, &folder) != 0) {
    return -1;
  }
  if (!S_ISLNK(link.st_mode) || !may_follow(link, folder)) {
    errno = ELOOP;
    return -1;
  }
  int fd = openat(parent, name, FOLDER_FLAGS);
  struct stat again;
  if (fd >= 0 && (fstatat(parent, name, &again, AT_SYMLINK_NOFOLLOW) != 0 ||
                  !same_inode(again, link))) {
    close(fd);
    errno = ELOOP;
    return -1;
  }
  return fd;
}

// The folder path split into its parent and its last part; false when it
// has no last part to look at ("/", or one that ends in "." or "..").
bool split_last_part(char* folder, const char*& parent, const char*& last) {
  size_t length = strlen(folder);
  while (length > 1 && folder[length - 1] == '/') {
    folder[--length] = '\0';
  }
  char* slash = strrchr(folder, '/');
  last = slash == nullptr ? folder : slash + 1;
  if (last[0] == '\0' || strcmp(last, ".") == 0 || strcmp(last, "..") == 0) {
    return false;
  }
  if (slash == nullptr) {
    parent = ".";
  } else if (slash == folder) {
    parent = "/";
  } else {
    *slash = '\0';
    parent = folder;
  }
  return true;
}

}  // namespace

int open_slot_folder(const char* to) {
  char folder[PATH_MAX];
  if (!kernel_folder_of(to, folder, sizeof folder)) {
    return -1;
  }
  char whole[PATH_MAX];
  memcpy(whole, folder, strlen(folder) + 1);
  const char* parent_path = nullptr;
  const char* last = nullptr;
  if (!split_last_part(folder, parent_path, last)) {
    return open(whole, FOLDER_FLAGS);
  }
  int parent = open(parent_path, FOLDER_FLAGS);
  if (parent < 0) {
    return -1;
  }
  int fd = openat(parent, last, FOLDER_FLAGS | O_NOFOLLOW);
  if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
    fd = follow_if_allowed(parent, last);
  }
  int error = errno;
  close(parent);
  errno = error;
  return fd;
}
