#ifndef QUOLT_PLATFORM_POSIX_POSIX_SLOT_OPENS_H_
#define QUOLT_PLATFORM_POSIX_POSIX_SLOT_OPENS_H_

#include <cstddef>

#include "backup/scan_in_order.h"
#include "backup/slot_path_former.h"

// Where a ring's slots are looked up: in an open folder, by the part of
// their paths from name_offset on; or, fd being AT_FDCWD, by whole paths.
struct slot_lookup {
  int fd;
  size_t name_offset;
};

// The slots in the folder open as folder_fd; by whole paths when it is -1.
slot_lookup slot_lookup_of(int folder_fd, const slot_path_former& slots);

// True when the name in folder can be opened for reading, as the ring asks
// it, for one slot alone. Never waits for a named pipe's writer.
bool slot_opens(int folder, const char* name);

// The same question for slots tried one after the other, told apart from
// an open that failed for want of a descriptor or memory, which tells
// nothing of the slot. Each slot is opened and left open, and the
// descriptors are closed together, in one call a batch instead of one a
// slot; a slot that finds the descriptor table full is tried again once
// the batch is closed, so holding them never changes an answer. A link
// that another user planted in a shared folder is not opened through: it
// is a slot that cannot be opened, as the kernel's rule for such links
// makes it.
class slot_opener {
 public:
  slot_opener() = default;
  ~slot_opener() { close_all(); }
  slot_opener(const slot_opener&) = delete;
  slot_opener& operator=(const slot_opener&) = delete;

  slot_look look(int folder, const char* name);

 private:
  static constexpr int BATCH = 64;

  void close_all();

  int fds_[BATCH];
  int count_ = 0;
};

// The first slot from first to last that does not open, or 0, or -n when
// slot n could not be told: tried in order, where they are.
int scan_opening_in_order(const slot_lookup& where,
                          const slot_path_former& slots, int first, int last);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_SLOT_OPENS_H_
