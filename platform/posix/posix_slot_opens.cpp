#include "platform/posix/posix_slot_opens.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/posix/posix_folder_watch.h"

namespace {

// O_NONBLOCK: a named pipe opens at once instead of waiting for a writer.
int open_slot(int folder, const char* name) {
  return openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

}  // namespace

bool slot_opens(int folder, const char* name) {
  slot_opener opener;
  return opener.look(folder, name) == slot_look::taken;
}

// A descriptor held for the scan's own sake (the batch, a finished watch)
// is given back before a slot is said to be beyond telling.
slot_look slot_opener::look(int folder, const char* name) {
  int fd = open_slot(folder, name);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && count_ > 0) {
    close_all();
    fd = open_slot(folder, name);
  }
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) &&
      close_lingering_watch()) {
    fd = open_slot(folder, name);
  }
  if (fd < 0) {
    int error = errno;
    if (error == EMFILE || error == ENFILE || error == ENOMEM ||
        error == EINTR) {
      return slot_look::unknown;
    }
    // A file under another's lease would open once they let go; a
    // blocking open would wait for that, so it is taken.
    return error == EWOULDBLOCK ? slot_look::taken : slot_look::free;
  }
  if (count_ == BATCH) {
    close_all();
  }
  fds_[count_++] = fd;
  return slot_look::taken;
}

// Each descriptor was the lowest free one when it was had, so they stand
// in runs of numbers: one close_range a run, which a descriptor the
// program was started with, or another thread's, may break in two.
void slot_opener::close_all() {
  for (int i = 0; i < count_;) {
    int end = i + 1;
    while (end < count_ && fds_[end] == fds_[end - 1] + 1) {
      ++end;
    }
    bool ranged = end - i > 1 &&
                  close_range(static_cast<unsigned>(fds_[i]),
                              static_cast<unsigned>(fds_[end - 1]), 0) == 0;
    for (int k = i; k < end && !ranged; ++k) {
      close(fds_[k]);
    }
    i = end;
  }
  count_ = 0;
}

int scan_opening_in_order(const slot_folder& where,
                          const slot_path_former& slots, int first, int last) {
  slot_opener opener;
  return scan_in_order(slots, first, last, [&](const char* path) {
    return opener.look(where.fd, path + where.name_offset);
  });
}
