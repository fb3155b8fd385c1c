#include "platform/posix/posix_named_destination.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix/posix_path_rules.h"
#include "platform/posix/posix_slot_folder.h"

namespace {

// As many links as the kernel follows in one path.
constexpr int MOST_LINKS = 40;
constexpr int WRITE_FLAGS = O_WRONLY | O_NOCTTY | O_CLOEXEC;

// The folder that path lies in, from the folder at.
int open_folder_part(int at, const char* path) {
  char folder[PATH_MAX];
  return kernel_folder_of(path, folder, sizeof folder)
             ? openat(at, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
             : -1;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_own_descriptor_folder(int folder) {
  struct stat here;
  struct stat own;
  if (fstat(folder, &here) != 0) {
    return false;
  }
  return (stat("/proc/self/fd", &own) == 0 && same_file(here, own)) ||
         (stat("/proc/thread-self/fd", &own) == 0 && same_file(here, own));
}

// The process's own descriptor that name in folder stands for, as
// /dev/stdout stands for 1; -1 where it is not one, or is not open for
// writing.
int own_writable_descriptor(int folder, const char* name) {
  if (name[0] < '0' || name[0] > '9' || !is_own_descriptor_folder(folder)) {
    return -1;
  }
  char* end = nullptr;
  long number = strtol(name, &end, 10);
  if (*end != '\0' || number > INT_MAX) {
    return -1;
  }
  int fd = static_cast<int>(number);
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY ? fd : -1;
}

bool in_place(int out, copy_job& job) {
  job.temp = out;
  job.in_place = true;
  return out >= 0;
}

// A link of /proc leads to an object, which may have no name left that
// could be replaced: it is written into. Through the descriptor itself
// where it is the process's own, so that the copy lands where that stream
// stands, after the lines written to it before.
bool write_where_proc_link_leads(int folder, const char* name, copy_job& job) {
  struct stat object;
  if (fstatat(folder, name, &object, 0) != 0 || S_ISDIR(object.st_mode)) {
    return false;
  }
  int own = own_writable_descriptor(folder, name);
  if (own >= 0) {
    return in_place(fcntl(own, F_DUPFD_CLOEXEC, 0), job);
  }
  int truncated = S_ISREG(object.st_mode) ? O_TRUNC : 0;
  return in_place(openat(folder, name, WRITE_FLAGS | truncated), job);
}

// The file at name in folder, or the new one made there, is replaced.
bool replace_in(int folder, const char* name, copy_job& job) {
  if (!copy_path(job.target_name, name)) {
    return false;
  }
  job.folder = dup(folder);
  return job.folder >= 0;
}

// What stands at name in folder, not a link, decides: a file is replaced,
// a device or a pipe is the user's choice of sink and is written into.
bool settle(int folder, const char* name, const struct stat& found,
            copy_job& job) {
  if (S_ISDIR(found.st_mode)) {
    return false;
  }
  if (!S_ISREG(found.st_mode)) {
    return in_place(openat(folder, name, WRITE_FLAGS), job);
  }
  return replace_in(folder, name, job);
}

// Where the link at name in folder leads: the folder its text names, from
// folder, and the name it ends in. False when it cannot be read.
bool step_through_link(int& folder, char* name) {
  char text[PATH_MAX];
  ssize_t length = readlinkat(folder, name, text, sizeof text);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof text) {
    return false;
  }
  text[length] = '\0';
  int next = open_folder_part(folder, text);
  close(folder);
  folder = next;
  const char* last = name_in_folder(text);
  memmove(name, last, strlen(last) + 1);
  return folder >= 0;
}

// Follows name in folder, which it owns, to what it leads to.
bool open_from(int& folder, char* name, copy_job& job) {
  for (int links = 0; name[0] != '\0'; ++links) {
    struct stat found;
    if (fstatat(folder, name, &found, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT && links == 0 && replace_in(folder, name, job);
    }
    if (!S_ISLNK(found.st_mode)) {
      return settle(folder, name, found, job);
    }
    if (on_proc(folder)) {
      return write_where_proc_link_leads(folder, name, job);
    }
    if (links == MOST_LINKS || !step_through_link(folder, name)) {
      return false;
    }
  }
  return false;
}

}  // namespace

bool open_named_destination(const char* to, copy_job& job) {
  char name[PATH_MAX];
  const char* last = name_in_folder(to);
  size_t length = strlen(last);
  int folder = open_folder_part(AT_FDCWD, to);
  if (folder < 0 || length >= sizeof name) {
    if (folder >= 0) {
      close(folder);
    }
    return false;
  }
  memcpy(name, last, length + 1);
  bool opened = open_from(folder, name, job);
  if (folder >= 0) {
    close(folder);
  }
  return opened;
}
