#ifndef QUOLT_PLATFORM_POSIX_POSIX_FOLDER_WATCH_H_
#define QUOLT_PLATFORM_POSIX_POSIX_FOLDER_WATCH_H_

#include <sys/stat.h>

#include "backup/slot_paths.h"

// Tells whether the folder of a ring's slots may have changed since the
// watch began: an entry made, removed, renamed or changed in its
// attributes, or the folder itself moved. Where inotify cannot be had, the
// folder's change time decides, and a time too close to the start to tell
// counts as a change.
class folder_watch {
 public:
  // The folder open as folder_fd, or where the slot paths lead when it is
  // AT_FDCWD.
  folder_watch(int folder_fd, const slot_paths& slots);
  ~folder_watch();
  folder_watch(const folder_watch&) = delete;
  folder_watch& operator=(const folder_watch&) = delete;

  bool saw_change();

 private:
  bool events_other_than_temp_files();

  bool read_change_time(struct statx_timestamp& time) const;

  int folder_fd_;
  char folder_[PATH_BUF_SIZE * 4];
  int inotify_ = -1;
  bool timed_ = false;
  struct statx_timestamp changed_ = {};
  struct timespec started_ = {};
};

#endif  // QUOLT_PLATFORM_POSIX_POSIX_FOLDER_WATCH_H_
