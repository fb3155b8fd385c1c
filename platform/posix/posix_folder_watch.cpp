#include "platform/posix/posix_folder_watch.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/posix/posix_path_rules.h"

namespace {

// Timestamps come in ticks of the kernel's coarse clock, a few
// milliseconds; whole seconds mean a filesystem such as FAT, whose
// coarsest tick is two seconds.
constexpr long FINE_TICK_NS = 20000000;
constexpr long COARSE_TICK_S = 2;

// The part of the slot paths up to their last "/", or ".".
void folder_of_slots(const slot_path_former& slots, char* folder) {
  size_t length = kernel_folder_length(slots.formed, slots.prefix_length);
  if (length == 0) {
    memcpy(folder, ".", 2);
    return;
  }
  memcpy(folder, slots.formed, length);
  folder[length] = '\0';
}

// Filesystems whose files another machine or a user program may change
// without this kernel seeing it.
bool changed_elsewhere(int fd, const char* path) {
  struct statfs fs;
  if ((fd == AT_FDCWD ? statfs(path, &fs) : fstatfs(fd, &fs)) != 0) {
    return true;
  }
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517b:      // SMB
    case 0xff534d42:  // CIFS
    case 0xfe534d42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x00c36400:  // Ceph
    case 0x5346414f:  // AFS
    case 0x47504653:  // GPFS
    case 0x013111a8:  // IBRIX
    case 0x0bd00bd0:  // Lustre
    case 0x01021997:  // 9P
      return true;
    default:
      return false;
  }
}

// Closing an inotify instance waits for the kernel to let go of its
// watches, some 15 ms, unless they were removed a few milliseconds before.
// So a watch is removed as soon as the scan is settled and its instance
// closed only when the next one is made, or at exit: one is left at a
// time, holding no watch.
std::atomic<int> lingering{-1};

void close_later(int inotify) {
  int before = lingering.exchange(inotify);
  if (before >= 0) {
    close(before);
  }
}

long long nanoseconds(long long seconds, long long nanos) {
  return seconds * 1000000000LL + nanos;
}

}  // namespace

folder_watch::folder_watch(int folder_fd, const slot_path_former& slots)
    : folder_fd_(folder_fd) {
  folder_[0] = '\0';
  if (folder_fd == AT_FDCWD) {
    folder_of_slots(slots, folder_);
  }
  clock_gettime(CLOCK_REALTIME, &started_);
  timed_ =
      !changed_elsewhere(folder_fd_, folder_) && read_change_time(changed_);
  if (timed_ && within_first_tick(changed_)) {
    start_inotify();
  }
}

folder_watch::~folder_watch() {
  if (inotify_ >= 0) {
    inotify_rm_watch(inotify_, watched_);
    close_later(inotify_);
  }
}

void folder_watch::give_way() {
  if (inotify_ >= 0) {
    close(inotify_);
    inotify_ = -1;
  }
  timed_ = false;
}

bool close_lingering_watch() {
  int before = lingering.exchange(-1);
  if (before < 0) {
    return false;
  }
  close(before);
  return true;
}

// Entries made, removed or moved, and the folder itself moved or removed.
void folder_watch::start_inotify() {
  constexpr uint32_t EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                              IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                              IN_ONLYDIR;
  char path[PATH_BUF_SIZE * 4 + 32];
  if (folder_fd_ == AT_FDCWD) {
    snprintf(path, sizeof path, "%s", folder_);
  } else {
    snprintf(path, sizeof path, "/proc/self/fd/%d", folder_fd_);
  }
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  watched_ = inotify_ >= 0 ? inotify_add_watch(inotify_, path, EVENTS) : -1;
  if (inotify_ >= 0 && watched_ < 0) {
    close(inotify_);
    inotify_ = -1;
  }
}

// Any event counts, an overflowed queue among them; so does a watch that
// can no longer be read.
bool folder_watch::inotify_saw_change() const {
  alignas(struct inotify_event) char event[sizeof(struct inotify_event) + 256];
  ssize_t got = read(inotify_, event, sizeof event);
  return got != -1 || errno != EAGAIN;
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

bool folder_watch::saw_change() const {
  struct statx_timestamp now = {};
  if (!timed_ || !read_change_time(now) || now.tv_sec != changed_.tv_sec ||
      now.tv_nsec != changed_.tv_nsec) {
    return true;
  }
  // Unchanged, but a change during the scan could have had the same
  // timestamp if the last one before it fell in the scan's first tick.
  if (!within_first_tick(now)) {
    return false;
  }
  return inotify_ < 0 || inotify_saw_change();
}

bool folder_watch::within_first_tick(const struct statx_timestamp& time) const {
  long long tick =
      time.tv_nsec == 0 ? nanoseconds(COARSE_TICK_S, 0) : FINE_TICK_NS;
  return nanoseconds(time.tv_sec, time.tv_nsec) + tick >=
         nanoseconds(started_.tv_sec, started_.tv_nsec);
}
