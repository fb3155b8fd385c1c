#include "platform/posix/posix_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_copy_data.h"
#include "platform/posix/posix_leftovers.h"
#include "platform/posix/posix_temp_file.h"

namespace {

// A source rewritten while it is copied gives a copy of neither version;
// it is tried again this many times in all before the copy fails.
constexpr int COPY_ATTEMPTS = 3;

// A device or named pipe at the destination is the user's choice of sink:
// write into it, as there is nothing to replace.
copy_outcome write_in_place(int in, const char* to) {
  int out = open(to, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (out < 0) {
    return copy_outcome::failed;
  }
  bool copied = copy_data(in, out);
  return close(out) == 0 && copied ? copy_outcome::copied
                                   : copy_outcome::failed;
}

// Filesystems such as FAT keep no modes or times, and say so in one of
// these ways; the backup is still made with what they keep. The file is
// always quolt's own, so EPERM means the same.
bool kept_or_not_kept_here(int result) {
  return result == 0 || errno == ENOSYS || errno == ENOTSUP ||
         errno == EOPNOTSUPP || errno == EPERM;
}

bool give_source_attributes(int fd, const struct stat& source) {
  // Set-id bits are dropped: the copy may belong to someone else.
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  return kept_or_not_kept_here(fchmod(fd, source.st_mode & 0777)) &&
         kept_or_not_kept_here(futimens(fd, times));
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// False when the source was written to while it was read. Only a regular
// file can be read again; anything else was read once, as it came.
bool source_unchanged(int in, struct stat& source) {
  if (!S_ISREG(source.st_mode)) {
    return true;
  }
  struct stat now;
  if (fstat(in, &now) != 0) {
    return false;
  }
  bool same = now.st_size == source.st_size &&
              same_time(now.st_mtim, source.st_mtim) &&
              same_time(now.st_ctim, source.st_ctim);
  source = now;
  return same;
}

enum class fill_result { whole, torn, failed };

fill_result fill_temp_file(int in, struct stat& source, temp_file& temp) {
  if (!copy_data(in, temp.fd)) {
    return fill_result::failed;
  }
  if (!source_unchanged(in, source)) {
    return fill_result::torn;
  }
  return give_source_attributes(temp.fd, source) && fsync(temp.fd) == 0
             ? fill_result::whole
             : fill_result::failed;
}

// Fills a new temporary file until it holds one whole version of the
// source, then renames it over the destination.
copy_outcome fill_and_publish(int in, struct stat& source,
                              const destination_folder& folder) {
  for (int attempt = 1; attempt <= COPY_ATTEMPTS; ++attempt) {
    temp_file temp;
    if (!open_temp_file(folder, temp)) {
      return copy_outcome::failed;
    }
    fill_result filled = fill_temp_file(in, source, temp);
    copy_outcome outcome = filled == fill_result::whole
                               ? publish_temp_file(folder, temp)
                               : copy_outcome::failed;
    discard_temp_file(folder, temp);
    if (filled != fill_result::torn || lseek(in, 0, SEEK_SET) != 0) {
      return outcome;
    }
  }
  return copy_outcome::failed;
}

// The copy goes into a new file beside the destination and is renamed over
// it only when whole and on disk, so a failure at any point leaves the
// destination as it was.
copy_outcome replace_through_temp_file(int in, struct stat& source,
                                       const char* to,
                                       const swept_folder& swept) {
  destination_folder folder;
  if (!open_destination_folder(to, folder)) {
    return copy_outcome::failed;
  }
  sweep_unless_swept(folder.fd, swept);
  copy_outcome outcome = fill_and_publish(in, source, folder);
  close_destination_folder(folder);
  return outcome;
}

// Anything at a slot path but a folder is replaced, never opened for
// writing: a pipe would hang the run, a device would take the backup.
copy_outcome copy_to_slot_path(int in, struct stat& source, const char* to,
                               const swept_folder& swept) {
  struct stat existing;
  if (lstat(to, &existing) == 0 ? S_ISDIR(existing.st_mode) : errno != ENOENT) {
    return copy_outcome::failed;
  }
  return replace_through_temp_file(in, source, to, swept);
}

// The path the user named is followed as a copy command would: through a
// link the file it leads to is replaced, and the link stays.
copy_outcome copy_to_named_path(int in, struct stat& source, const char* to,
                                const swept_folder& swept) {
  struct stat existing;
  if (stat(to, &existing) != 0) {
    // Where a dangling link leads was never named; nothing is made there.
    struct stat link;
    if (errno != ENOENT || lstat(to, &link) == 0) {
      return copy_outcome::failed;
    }
    return replace_through_temp_file(in, source, to, swept);
  }
  if (S_ISDIR(existing.st_mode)) {
    return copy_outcome::failed;
  }
  if (!S_ISREG(existing.st_mode)) {
    return write_in_place(in, to);
  }
  char resolved[PATH_MAX];
  if (realpath(to, resolved) == nullptr) {
    return copy_outcome::failed;
  }
  return replace_through_temp_file(in, source, resolved, swept);
}

}  // namespace

copy_outcome replace_with_copy(const char* from, const char* to,
                               destination_kind kind,
                               const swept_folder& swept) {
  int in = open(from, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (in < 0) {
    return copy_outcome::failed;
  }
  struct stat source;
  copy_outcome outcome = copy_outcome::failed;
  if (fstat(in, &source) == 0 && !S_ISDIR(source.st_mode)) {
    outcome = kind == destination_kind::slot
                  ? copy_to_slot_path(in, source, to, swept)
                  : copy_to_named_path(in, source, to, swept);
  }
  close(in);
  return outcome;
}
