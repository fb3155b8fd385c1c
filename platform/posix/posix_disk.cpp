// The POSIX disk: its start, and the operations that are a call or two.
// The copy's steps are in posix_copy.cpp, the turn in posix_turn.cpp, the
// flush of temporary files in posix_flush.cpp, the folder's confirmation
// in posix_confirm_folder.cpp, the clean-up in posix_leftovers.cpp;
// posix_copy.h declares the copy and its folder.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/turn_wait.h"
#include "platform/platform_disk.h"
#include "platform/posix/posix_copy.h"
#include "platform/posix/posix_interruptions.h"
#include "platform/posix/posix_path_rules.h"
#include "platform/posix/posix_slot_folder.h"
#include "platform/posix/posix_slot_opens.h"
#include "platform/posix/posix_temp_file.h"

namespace {

// Where a folder's slots are looked up: in it, so that a folder swapped
// in meanwhile is never written; by whole paths when it is not open.
int lookup_folder(int fd) {
  return fd >= 0 ? fd : AT_FDCWD;
}

const char* lookup_name(int fd, const char* path) {
  return fd >= 0 ? name_in_folder(path) : path;
}

}  // namespace

// Write errors must come back as errors, not end the process: a file-size
// limit or a reader that went away are failed copies like any other.
system_disk::system_disk() : disk_interface(posix_path_rules()) {
  state_.wait_left = turn_wait_seconds();
  state_.names_anonymous_files = can_name_anonymous_files();
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

// A source is read wherever its path leads; where that is decides only
// whether it may be a slot that an earlier copy of the run replaces.
void system_disk::locate(const char* path, path_place& place) {
  struct stat st;
  if (lstat(path, &st) == 0) {
    place.redirected = S_ISLNK(st.st_mode);
    bool reached = !place.redirected || stat(path, &st) == 0;
    place.streams = reached && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  }
  char folder[PATH_MAX];
  if (kernel_folder_of(path, folder, sizeof folder) && stat(folder, &st) == 0) {
    place.folder = identity_of(st);
  }
}

bool posix_folder::delete_file(const char* path) {
  return unlinkat(lookup_folder(fd_), lookup_name(fd_, path), 0) == 0 ||
         errno == ENOENT || failed(errno, "unlinkat");
}

int posix_folder::scan_for_free_slot(const slot_path_former& slots, int first,
                                     int last) {
  return scan_opening_in_order(slot_lookup_of(fd_, slots), slots, first, last);
}

bool system_disk::create_folder_flushed(const char* path) {
  return make_checked_folder(path);
}

bool system_disk::interrupted() {
  return posix_interrupted();
}
