/*
 * Carries out disk calls with POSIX functions and leaves copying to replace_with_copy. The disk
 * object holds no state of its own, and platform_disk hands out the same one at each call.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/disk_interface.h"
#include "backup/posix_copy.h"

namespace {

class posix_disk : public disk_interface {
 public:
  bool copy_file(const char* from, const char* to) override {
    return replace_with_copy(from, to);
  }

  void delete_file(const char* path) override { unlink(path); }

  // The result is not looked at, so a folder that already exists is simply kept.
  void create_folder(const char* path) override { mkdir(path, 0777); }

  bool slot_taken(const char* path) override {
    // O_NONBLOCK: a named pipe opens at once instead of waiting for a
    // writer.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      return false;
    }
    close(fd);
    return true;
  }
};

posix_disk the_disk;

}  // namespace

disk_interface& platform_disk() {
  return the_disk;
}
