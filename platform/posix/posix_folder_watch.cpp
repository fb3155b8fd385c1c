#include "platform/posix/posix_folder_watch.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "backup/temp_name.h"
#include "platform/posix/posix_path_rules.h"
#include "platform/posix/posix_temp_file.h"

namespace {

constexpr uint32_t CHANGES = IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                             IN_MOVE_SELF;
// Changes this close to the start may share its timestamp tick: two seconds
// covers FAT's coarsest one.
constexpr long COARSEST_TICK_SECONDS = 2;

// The part of the slot paths up to their last "/", or ".".
void folder_of_slots(const slot_paths& slots, char* folder) {
  size_t length = kernel_folder_length(slots.formed, slots.prefix_length);
  if (length == 0) {
    memcpy(folder, ".", 2);
    return;
  }
  memcpy(folder, slots.formed, length);
  folder[length] = '\0';
}

}  // namespace

folder_watch::folder_watch(int folder_fd, const slot_paths& slots)
    : folder_fd_(folder_fd) {
  if (folder_fd == AT_FDCWD) {
    folder_of_slots(slots, folder_);
  } else {
    snprintf(folder_, sizeof folder_, "/proc/self/fd/%d", folder_fd);
  }
  clock_gettime(CLOCK_REALTIME, &started_);
  timed_ = read_change_time(changed_);
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ >= 0 &&
      inotify_add_watch(inotify_, folder_, CHANGES | IN_ONLYDIR) < 0) {
    close(inotify_);
    inotify_ = -1;
  }
}

bool folder_watch::read_change_time(struct statx_timestamp& time) const {
  struct statx st;
  bool read = folder_fd_ == AT_FDCWD
                  ? statx(AT_FDCWD, folder_, 0, STATX_CTIME, &st) == 0
                  : statx(folder_fd_, "", AT_EMPTY_PATH, STATX_CTIME, &st) == 0;
  if (!read || (st.stx_mask & STATX_CTIME) == 0) {
    return false;
  }
  time = st.stx_ctime;
  return true;
}

folder_watch::~folder_watch() {
  if (inotify_ >= 0) {
    close(inotify_);
  }
}

// Temporary files come and go beside the slots as other runs fill them;
// they are never a slot.
bool folder_watch::events_other_than_temp_files() {
  alignas(struct inotify_event) char buffer[8192];
  for (;;) {
    ssize_t got = read(inotify_, buffer, sizeof buffer);
    if (got < 0) {
      return errno != EAGAIN && errno != EINTR;
    }
    for (ssize_t at = 0; at < got;) {
      const struct inotify_event* event =
          reinterpret_cast<const struct inotify_event*>(buffer + at);
      if (event->len == 0 || !is_temp_name(event->name, TEMP_PREFIX)) {
        return true;
      }
      at += static_cast<ssize_t>(sizeof *event + event->len);
    }
  }
}

bool folder_watch::saw_change() {
  struct statx_timestamp now = {};
  if (!timed_ || !read_change_time(now) || now.tv_sec != changed_.tv_sec ||
      now.tv_nsec != changed_.tv_nsec) {
    return true;
  }
  if (inotify_ >= 0) {
    return events_other_than_temp_files();
  }
  return now.tv_sec + COARSEST_TICK_SECONDS >= started_.tv_sec;
}
