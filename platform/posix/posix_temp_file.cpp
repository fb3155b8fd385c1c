#include "platform/posix/posix_temp_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int NAME_ATTEMPTS = 64;

// An anonymous file is named through /proc, which every user may use;
// without /proc it could be filled but never named.
bool can_name_anonymous_files() {
  static int answer = -1;
  if (answer < 0) {
    answer = access("/proc/self/fd/", X_OK) == 0 ? 1 : 0;
  }
  return answer == 1;
}

// A name nobody can guess, so nobody can plant a file or link there first.
void make_temp_name(char* name) {
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != sizeof bytes) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^
                        (static_cast<unsigned long>(getpid()) << 20);
    memcpy(bytes, &mix, sizeof bytes < sizeof mix ? sizeof bytes : sizeof mix);
  }
  snprintf(name, NAME_MAX + 1, ".quolt-%02x%02x%02x%02x%02x%02x%02x%02x",
           bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6],
           bytes[7]);
}

// A filesystem without locks still gets its copy; only the clean-up of
// leftovers by other runs then leaves its files alone.
void lock_temp_file(int fd) {
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Another run may have taken the new file for a leftover in the moment
// before it was locked: it is ours only if its name still leads to it.
bool still_named(const destination_folder& folder, const temp_file& temp) {
  struct stat by_fd;
  struct stat by_name;
  return fstat(temp.fd, &by_fd) == 0 &&
         fstatat(folder.fd, temp.name, &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
         by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

bool open_named_temp_file(const destination_folder& folder, temp_file& temp) {
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    make_temp_name(temp.name);
    temp.fd =
        openat(folder.fd, temp.name,
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (temp.fd < 0 && errno != EEXIST) {
      break;
    }
    if (temp.fd >= 0) {
      lock_temp_file(temp.fd);
      if (still_named(folder, temp)) {
        return true;
      }
      close(temp.fd);
      temp.fd = -1;
    }
  }
  temp.name[0] = '\0';
  return false;
}

bool name_anonymous_file(const destination_folder& folder, temp_file& temp) {
  char fd_path[32];
  snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", temp.fd);
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    make_temp_name(temp.name);
    if (linkat(AT_FDCWD, fd_path, folder.fd, temp.name, AT_SYMLINK_FOLLOW) ==
        0) {
      return true;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  temp.name[0] = '\0';
  return false;
}

// Filesystems that cannot sync a folder say so; the rename itself is done.
bool sync_folder(int fd) {
  return fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
}

}  // namespace

bool open_destination_folder(const char* to, destination_folder& folder) {
  const char* slash = strrchr(to, '/');
  if (slash == nullptr) {
    folder.name = to;
    folder.fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder.fd >= 0;
  }
  char path[PATH_MAX];
  size_t length = slash == to ? 1 : static_cast<size_t>(slash - to);
  if (length >= sizeof path) {
    return false;
  }
  memcpy(path, to, length);
  path[length] = '\0';
  folder.name = slash + 1;
  folder.fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return folder.fd >= 0;
}

void close_destination_folder(destination_folder& folder) {
  if (folder.fd >= 0) {
    close(folder.fd);
    folder.fd = -1;
  }
}

bool open_temp_file(const destination_folder& folder, temp_file& temp) {
  temp.name[0] = '\0';
  if (can_name_anonymous_files()) {
    temp.fd = openat(folder.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (temp.fd >= 0) {
      lock_temp_file(temp.fd);
      temp.anonymous = true;
      return true;
    }
  }
  temp.anonymous = false;
  return open_named_temp_file(folder, temp);
}

copy_outcome publish_temp_file(const destination_folder& folder,
                               temp_file& temp) {
  if (temp.anonymous && !name_anonymous_file(folder, temp)) {
    return copy_outcome::failed;
  }
  // The lock goes with the descriptor, so it is closed only once renamed.
  if (renameat(folder.fd, temp.name, folder.fd, folder.name) != 0) {
    return copy_outcome::failed;
  }
  temp.name[0] = '\0';
  bool closed = close(temp.fd) == 0;
  temp.fd = -1;
  // From here on the destination holds the new copy, whatever fails.
  return closed && sync_folder(folder.fd) ? copy_outcome::copied
                                          : copy_outcome::copied_unflushed;
}

void discard_temp_file(const destination_folder& folder, temp_file& temp) {
  if (temp.fd >= 0) {
    close(temp.fd);
    temp.fd = -1;
  }
  if (temp.name[0] != '\0') {
    unlinkat(folder.fd, temp.name, 0);
    temp.name[0] = '\0';
  }
}

bool is_temp_name(const char* name) {
  static const char start[] = ".quolt-";
  const size_t start_length = sizeof start - 1;
  if (strncmp(name, start, start_length) != 0) {
    return false;
  }
  const char* hex = name + start_length;
  size_t digits = strspn(hex, "0123456789abcdef");
  return digits == 16 && hex[digits] == '\0';
}
