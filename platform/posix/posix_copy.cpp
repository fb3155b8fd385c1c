#include "platform/posix/posix_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_copy_data.h"
#include "platform/posix/posix_temp_file.h"

namespace {

// A device or named pipe at the destination is the user's choice of sink:
// write into it, as there is nothing to replace.
bool write_in_place(int in, const char* to) {
  int out = open(to, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (out < 0) {
    return false;
  }
  bool copied = copy_data(in, out);
  return close(out) == 0 && copied;
}

bool give_source_attributes(int fd, const struct stat& source) {
  // Set-id bits are dropped: the copy may belong to someone else.
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  return fchmod(fd, source.st_mode & 0777) == 0 && futimens(fd, times) == 0;
}

bool fill_temp_file(int in, const struct stat& source, temp_file& temp) {
  return copy_data(in, temp.fd) && give_source_attributes(temp.fd, source) &&
         fsync(temp.fd) == 0;
}

// The copy goes into a new file beside the destination and is renamed over
// it only when whole and on disk, so a failure at any point leaves the
// destination as it was.
bool replace_through_temp_file(int in, const struct stat& source,
                               const char* to) {
  destination_folder folder;
  if (!open_destination_folder(to, folder)) {
    return false;
  }
  temp_file temp;
  bool replaced = false;
  if (open_temp_file(folder, temp)) {
    replaced =
        fill_temp_file(in, source, temp) && publish_temp_file(folder, temp);
    discard_temp_file(folder, temp);
  }
  close_destination_folder(folder);
  return replaced;
}

}  // namespace

bool replace_with_copy(const char* from, const char* to) {
  int in = open(from, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (in < 0) {
    return false;
  }
  struct stat source;
  struct stat existing;
  bool copied = false;
  if (fstat(in, &source) == 0 && !S_ISDIR(source.st_mode)) {
    if (lstat(to, &existing) != 0) {
      copied = errno == ENOENT && replace_through_temp_file(in, source, to);
    } else if (S_ISREG(existing.st_mode) || S_ISLNK(existing.st_mode)) {
      copied = replace_through_temp_file(in, source, to);
    } else if (!S_ISDIR(existing.st_mode)) {
      copied = write_in_place(in, to);
    }
  }
  close(in);
  return copied;
}
