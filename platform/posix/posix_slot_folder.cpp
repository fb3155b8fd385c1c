#include "platform/posix/posix_slot_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/posix_path_rules.h"

namespace {

constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A step needs only the right to pass through, as the kernel's own walk.
constexpr int STEP_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
// As many links as the kernel follows in one path.
constexpr int MOST_LINKS = 40;

int walk(int at, const char* path, int& links, const char*& failed_call);

// A link the rule does not let the run follow, refused as the kernel's
// open refuses one.
int refuse(const char*& failed_call) {
  errno = ELOOP;
  failed_call = "openat";
  return -1;
}

// What the link open as link holds, where the rule lets it be followed
// from folder; -1 otherwise.
ssize_t read_if_followable(int link, int folder, char* text, size_t size,
                           const char*& failed_call) {
  struct stat found;
  struct stat parent;
  failed_call = "fstat";
  if (fstat(link, &found) != 0 || fstat(folder, &parent) != 0) {
    return -1;
  }
  if (!S_ISLNK(found.st_mode)) {
    // No link: as the open that found no folder there.
    errno = ENOTDIR;
    failed_call = "openat";
    return -1;
  }
  if (!link_may_be_followed(found, parent)) {
    return refuse(failed_call);
  }
  ssize_t length = readlinkat(link, "", text, size);
  if (length < 0) {
    failed_call = "readlinkat";
    return -1;
  }
  if (length == 0 || static_cast<size_t>(length) >= size) {
    return refuse(failed_call);
  }
  return length;
}

// The link at name in parent, followed if the rule allows it.
int follow_link(int parent, const char* name, int& links,
                const char*& failed_call) {
  char target[PATH_MAX];
  if (!read_followable_link(parent, name, target, sizeof target, failed_call)) {
    return -1;
  }
  if (++links > MOST_LINKS) {
    return refuse(failed_call);
  }
  // A link of /proc (a descriptor's, a working folder's, a root's) leads to
  // an object that its text only describes, and may no longer name: the
  // kernel follows it.
  if (on_proc(parent)) {
    failed_call = "openat";
    return openat(parent, name, STEP_FLAGS);
  }
  return walk(parent, target, links, failed_call);
}

int open_part(int at, const char* part, int& links, const char*& failed_call) {
  failed_call = "openat";
  int fd = openat(at, part, STEP_FLAGS | O_NOFOLLOW);
  if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
    fd = follow_link(at, part, links, failed_call);
  }
  return fd;
}

// path from at, or from the root when it begins with "/", one part at a
// time; ".." goes where the kernel would take it, to the parent of the
// folder reached.
int walk(int at, const char* path, int& links, const char*& failed_call) {
  char parts[PATH_MAX];
  size_t length = strlen(path);
  failed_call = "openat";
  if (length >= sizeof parts) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(parts, path, length + 1);
  int current = openat(at, path[0] == '/' ? "/" : ".", STEP_FLAGS);
  char* rest = parts;
  while (current >= 0 && rest != nullptr) {
    char* part = rest;
    rest = strchr(rest, '/');
    if (rest != nullptr) {
      *rest++ = '\0';
    }
    if (part[0] == '\0' || strcmp(part, ".") == 0) {
      continue;
    }
    int next = open_part(current, part, links, failed_call);
    int error = errno;
    close(current);
    errno = error;
    current = next;
  }
  return current;
}

// One call where no link is met, as is usual.
int open_without_links(int at, const char* folder) {
#ifdef SYS_openat2
  struct open_how how = {};
  how.flags = FOLDER_FLAGS;
  how.resolve = RESOLVE_NO_SYMLINKS;
  return static_cast<int>(syscall(SYS_openat2, at, folder, &how, sizeof how));
#else
  (void)at;
  (void)folder;
  errno = ENOSYS;
  return -1;
#endif
}

// Errors that a walk part by part may not meet: a link on the way, or a
// kernel or filter without openat2.
bool walk_may_differ(int error) {
  return error == ELOOP || error == ENOSYS || error == EPERM ||
         error == E2BIG || error == EINVAL || error == EXDEV || error == EAGAIN;
}

// A folder that another user made where others may write could have been
// put there, with that user's links at its slots, before the run came to
// make its own: it is used only where a link in its place would be
// followed, or where root made it. Its parent is where it stands now.
int refuse_unless_trusted(int fd, const char*& failed_call) {
  struct stat here;
  struct stat parent;
  bool known = fstat(fd, &here) == 0;
  if (known && (here.st_uid == geteuid() || here.st_uid == 0)) {
    return fd;
  }
  int up = known ? openat(fd, "..", STEP_FLAGS) : -1;
  failed_call = !known || up >= 0 ? "fstat" : "openat";
  known = up >= 0 && fstat(up, &parent) == 0;
  // Refused, it is refused as the open of a link in its place would be.
  if (known) {
    failed_call = "openat";
  }
  int error = known ? ELOOP : errno;
  if (up >= 0) {
    close(up);
  }
  if (known && link_may_be_followed(here, parent)) {
    return fd;
  }
  close(fd);
  errno = error;
  return -1;
}

}  // namespace

int open_checked_folder(const char* folder, const char*& failed_call) {
  return open_checked_folder_at(AT_FDCWD, folder, failed_call);
}

int open_checked_folder_at(int at, const char* folder,
                           const char*& failed_call) {
  failed_call = "openat2";
  int fd = open_without_links(at, folder);
  if (fd < 0 && walk_may_differ(errno)) {
    int links = 0;
    int reached = walk(at, folder, links, failed_call);
    if (reached < 0) {
      return -1;
    }
    failed_call = "openat";
    fd = openat(reached, ".", FOLDER_FLAGS);
    int error = errno;
    close(reached);
    errno = error;
  }
  return fd < 0 ? -1 : refuse_unless_trusted(fd, failed_call);
}

int open_slot_folder(const char* to, const char*& failed_call) {
  return open_folder_of_at(AT_FDCWD, to, failed_call);
}

// A folder path too long for the kernel is refused as its open would be.
int open_folder_of_at(int at, const char* path, const char*& failed_call) {
  char folder[PATH_MAX];
  if (!kernel_folder_of(path, folder, sizeof folder)) {
    failed_call = "openat";
    return -1;
  }
  return open_checked_folder_at(at, folder, failed_call);
}

bool make_checked_folder(const char* path) {
  char folder[PATH_MAX];
  size_t length = strnlen(path, sizeof folder);
  if (length >= sizeof folder) {
    return true;
  }
  memcpy(folder, path, length + 1);
  while (length > 1 && folder[length - 1] == '/') {
    folder[--length] = '\0';
  }
  char parent[PATH_MAX];
  if (!kernel_folder_of(folder, parent, sizeof parent)) {
    return true;
  }
  const char* failed_call = nullptr;
  int parent_fd = open_checked_folder(parent, failed_call);
  if (parent_fd < 0) {
    return true;
  }
  // A new folder is reachable after a power cut only once its parent is on
  // disk too; the slot inside it is flushed on its own.
  bool flushed = mkdirat(parent_fd, name_in_folder(folder), 0777) != 0 ||
                 fsync(parent_fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  close(parent_fd);
  return flushed;
}

bool link_may_be_followed(const struct stat& link, const struct stat& folder) {
  return link.st_uid == geteuid() || link.st_uid == folder.st_uid ||
         (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool read_followable_link(int folder, const char* name, char* text, size_t size,
                          const char*& failed_call) {
  failed_call = "openat";
  int link = openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link < 0) {
    return false;
  }
  ssize_t length = read_if_followable(link, folder, text, size, failed_call);
  int error = errno;
  close(link);
  errno = error;
  if (length < 0) {
    return false;
  }
  text[length] = '\0';
  return true;
}

folder_identity identity_of(const struct stat& folder) {
  folder_identity id;
  id.volume = static_cast<uint64_t>(folder.st_dev);
  id.index = static_cast<uint64_t>(folder.st_ino);
  id.known = true;
  return id;
}

bool on_proc(int folder) {
  struct statfs fs;
  return fstatfs(folder, &fs) == 0 &&
         static_cast<unsigned long>(fs.f_type) == PROC_SUPER_MAGIC;
}
