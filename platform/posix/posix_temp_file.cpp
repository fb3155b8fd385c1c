#include "platform/posix/posix_temp_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "backup/temp_name.h"
#include "platform/posix/posix_path_rules.h"

namespace {

constexpr int NAME_ATTEMPTS = 64;

// A name nobody can guess, so nobody can plant a file or link there first.
void make_temp_name(char* name) {
  uint64_t random = 0;
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    random = static_cast<uint64_t>(now.tv_nsec) ^
             (static_cast<uint64_t>(getpid()) << 32);
  }
  write_temp_name(name, TEMP_PREFIX, MAX_TEMP_DIGITS, random);
}

// A filesystem without locks still gets its copy; only the clean-up of
// leftovers by other runs then leaves its files alone.
void lock_temp_file(int fd) {
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Another run may have taken the new file for a leftover in the moment
// before it was locked: it is this run's only if its name still leads to
// it.
bool still_named(int folder, const posix_temp_file& temp) {
  struct stat by_fd;
  struct stat by_name;
  return fstat(temp.fd, &by_fd) == 0 &&
         fstatat(folder, temp.name, &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
         by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

bool open_named_temp_file(int folder, posix_temp_file& temp,
                          const char*& failed_call) {
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    failed_call = "openat";
    make_temp_name(temp.name);
    int fd = openat(folder, temp.name,
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      break;
    }
    if (fd >= 0) {
      temp.fd = fd;
      lock_temp_file(fd);
      if (still_named(folder, temp)) {
        return true;
      }
      failed_call = "fstatat";
      close(fd);
      temp.fd = -1;
    }
  }
  temp.name[0] = '\0';
  return false;
}

void anonymous_file_path(const posix_temp_file& temp, char* path, size_t size) {
  snprintf(path, size, "/proc/self/fd/%d", temp.fd);
}

bool link_anonymous_file(int folder, const posix_temp_file& temp,
                         const char* name) {
  char fd_path[32];
  anonymous_file_path(temp, fd_path, sizeof fd_path);
  return linkat(AT_FDCWD, fd_path, folder, name, AT_SYMLINK_FOLLOW) == 0;
}

bool name_anonymous_file(int folder, posix_temp_file& temp) {
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    if (attempt == 0) {
      replacing_temp_name(temp.name);
    } else {
      make_temp_name(temp.name);
    }
    if (link_anonymous_file(folder, temp, temp.name)) {
      return true;
    }
    if (errno != EEXIST) {
      break;
    }
  }
  temp.name[0] = '\0';
  return false;
}

}  // namespace

void replacing_temp_name(char* name) {
  uint64_t user = static_cast<uint64_t>(geteuid());
  write_temp_name(name, TEMP_PREFIX, MAX_TEMP_DIGITS,
                  (user * 0x9e3779b97f4a7c15ull) ^ 0x71756f6cull);
}

bool can_name_anonymous_files() {
  return access("/proc/self/fd/", X_OK) == 0;
}

bool open_anonymous_temp_file(int folder, posix_temp_file& temp,
                              bool can_name_them) {
  temp.name[0] = '\0';
  if (!can_name_them) {
    return false;
  }
  int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  temp.fd = fd;
  lock_temp_file(fd);
  return true;
}

bool open_temp_file(int folder, posix_temp_file& temp, bool can_name_anonymous,
                    const char*& failed_call) {
  return open_anonymous_temp_file(folder, temp, can_name_anonymous) ||
         open_named_temp_file(folder, temp, failed_call);
}

bool move_temp_file(int folder, posix_temp_file& temp, const char* name,
                    const char*& failed_call) {
  if (temp.name[0] == '\0') {
    // Straight into a name nothing holds: no moment with a second name.
    if (link_anonymous_file(folder, temp, name)) {
      return true;
    }
    failed_call = "linkat";
    if (errno != EEXIST || !name_anonymous_file(folder, temp)) {
      return false;
    }
  }
  if (renameat(folder, temp.name, folder, name) != 0) {
    failed_call = "renameat";
    return false;
  }
  temp.name[0] = '\0';
  return true;
}

void discard_temp_file(int folder, posix_temp_file& temp) {
  // The lock goes with the descriptor, so the name goes first.
  if (temp.name[0] != '\0') {
    unlinkat(folder, temp.name, 0);
    temp.name[0] = '\0';
  }
  if (temp.fd >= 0) {
    close(temp.fd);
    temp.fd = -1;
  }
}
