#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/disk_interface.h"
#include "platform/posix/posix_copy.h"

namespace {

class posix_disk : public disk_interface {
 public:
  // Write errors must come back as errors, not end the process: a file-size
  // limit or a reader that went away are failed copies like any other.
  posix_disk() {
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
  }

  bool copy_file(const char* from, const char* to) override {
    return replace_with_copy(from, to);
  }

  void delete_file(const char* path) override { unlink(path); }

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

}  // namespace

disk_interface& platform_disk() {
  static posix_disk the_disk;
  return the_disk;
}
