#ifndef QUOLT_PLATFORM_POSIX_POSIX_FOLDER_WATCH_H_
#define QUOLT_PLATFORM_POSIX_POSIX_FOLDER_WATCH_H_

#include <sys/stat.h>
#include <time.h>

#include "backup/slot_path_former.h"

// Tells whether the folder of a ring's slots may have changed since the
// watch began: an entry made, removed or renamed, or the folder itself
// moved, all of which change its change time. Where the change time is too
// close to the start to be told from a change in the same timestamp tick,
// as right after another run in the folder, an inotify watch tells instead;
// where none can be had, that counts as a change. (Removing an inotify
// watch costs the kernel a grace period, so one is set up only where the
// change time cannot tell.)
class folder_watch {
 public:
  // The folder open as folder_fd, or where the slot paths lead when it is
  // AT_FDCWD.
  folder_watch(int folder_fd, const slot_path_former& slots);
  ~folder_watch();
  folder_watch(const folder_watch&) = delete;
  folder_watch& operator=(const folder_watch&) = delete;

  bool saw_change() const;
  // Whether the watch holds a descriptor, which a scan may have lacked.
  bool holds_descriptor() const { return inotify_ >= 0; }
  // Lets go of the watch and its descriptor now; it then sees every scan
  // as a change.
  void give_way();
  // False where the folder's change time cannot be trusted to show every
  // change: a filesystem that another machine changes (NFS, SMB, FUSE and
  // the like), whose times may come from a cache. There the answer is
  // found in order.
  bool can_tell() const { return timed_; }

 private:
  bool read_change_time(struct statx_timestamp& time) const;
  bool within_first_tick(const struct statx_timestamp& time) const;
  void start_inotify();
  bool inotify_saw_change() const;

  int folder_fd_;
  char folder_[PATH_BUF_SIZE * 4];
  bool timed_ = false;
  struct statx_timestamp changed_ = {};
  struct timespec started_ = {};
  int inotify_ = -1;
  int watched_ = -1;
};

// Closes the instance that a finished watch left open, if there is one:
// true when a descriptor was given back.
bool close_lingering_watch();

#endif  // QUOLT_PLATFORM_POSIX_POSIX_FOLDER_WATCH_H_
