#include "platform/posix/posix_slot_opens.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backup/path_buffer.h"
#include "platform/posix/posix_path_rules.h"
#include "platform/posix/posix_slot_folder.h"

namespace {

// O_NONBLOCK: a named pipe opens at once instead of waiting for a writer.
constexpr int SLOT_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// As many links as the kernel follows in one path.
constexpr int MOST_LINKS = 40;

// The link at name in folder, followed by the rule on who may plant it:
// each link on the way is read through the descriptor it was checked by,
// and what its text names is opened in a folder opened by the same rule,
// without following a link put there since.
int open_through_links(int folder, const char* name) {
  char part[PATH_BUF_SIZE];
  if (!copy_path(part, name)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int at = folder;
  int held = -1;
  int fd = -1;
  // A slot's look keeps no cause.
  const char* failed_call = nullptr;
  for (int links = 0; links < MOST_LINKS; ++links) {
    char text[PATH_MAX];
    if (!read_followable_link(at, part, text, sizeof text, failed_call)) {
      break;
    }
    if (on_proc(at)) {
      fd = openat(at, part, SLOT_FLAGS);
      break;
    }
    int next = open_folder_of_at(at, text, failed_call);
    int error = errno;
    if (held >= 0) {
      close(held);
    }
    errno = error;
    at = held = next;
    if (next < 0) {
      break;
    }
    if (!copy_path(part, name_in_folder(text))) {
      errno = ENAMETOOLONG;
      break;
    }
    fd = openat(at, part, SLOT_FLAGS | O_NOFOLLOW);
    if (fd >= 0 || errno != ELOOP) {
      break;
    }
  }
  int error = errno;
  if (held >= 0) {
    close(held);
  }
  errno = error;
  return fd;
}

// Links are rare at slots, so the common open stays one call. A whole
// path's link is followed from the folder it stands in.
int open_slot(int folder, const char* name) {
  int fd = openat(folder, name, SLOT_FLAGS | O_NOFOLLOW);
  if (fd >= 0 || errno != ELOOP) {
    return fd;
  }
  if (folder != AT_FDCWD) {
    return open_through_links(folder, name);
  }
  const char* failed_call = nullptr;
  int parent = open_folder_of_at(AT_FDCWD, name, failed_call);
  if (parent < 0) {
    return -1;
  }
  fd = open_through_links(parent, name_in_folder(name));
  int error = errno;
  close(parent);
  errno = error;
  return fd;
}

}  // namespace

slot_lookup slot_lookup_of(int folder_fd, const slot_path_former& slots) {
  if (folder_fd < 0) {
    return {AT_FDCWD, 0};
  }
  return {folder_fd, kernel_folder_length(slots.formed, slots.prefix_length)};
}

bool slot_opens(int folder, const char* name) {
  slot_opener opener;
  return opener.look(folder, name) == slot_look::taken;
}

slot_look slot_opener::look(int folder, const char* name) {
  int fd = open_slot(folder, name);
  // The batch's own descriptors are given back before a slot is said to
  // be beyond telling.
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && count_ > 0) {
    close_all();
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
// program was started with may break in two.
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

int scan_opening_in_order(const slot_lookup& where,
                          const slot_path_former& slots, int first, int last) {
  slot_opener opener;
  return scan_in_order(slots, first, last, [&](const char* path) {
    return opener.look(where.fd, path + where.name_offset);
  });
}
