#include "platform/posix/posix_temp_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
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

bool open_named_temp_file(const destination_folder& folder, temp_file& temp) {
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    make_temp_name(temp.name);
    temp.fd =
        openat(folder.fd, temp.name,
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (temp.fd >= 0 || errno != EEXIST) {
      break;
    }
  }
  if (temp.fd < 0) {
    temp.name[0] = '\0';
    return false;
  }
  return true;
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
      temp.anonymous = true;
      return true;
    }
  }
  temp.anonymous = false;
  return open_named_temp_file(folder, temp);
}

bool publish_temp_file(const destination_folder& folder, temp_file& temp) {
  if (temp.anonymous && !name_anonymous_file(folder, temp)) {
    return false;
  }
  int fd = temp.fd;
  temp.fd = -1;
  if (close(fd) != 0) {
    return false;
  }
  if (renameat(folder.fd, temp.name, folder.fd, folder.name) != 0) {
    return false;
  }
  temp.name[0] = '\0';
  return sync_folder(folder.fd);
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
