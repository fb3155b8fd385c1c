#include <errno.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

#include "platform/posix/posix_copy_data.h"
#include "platform/posix/posix_interruptions.h"

namespace {

// Large enough that a big file moves in few calls. The kernel returns
// early at a signal or a full disk whatever the size, so it bounds nothing
// else.
constexpr size_t KERNEL_CHUNK = size_t{1} << 30;
constexpr size_t BUFFER_SIZE = size_t{256} << 10;

enum class outcome { done, failed, refused };

// Errors that mean "not between these two files", not "the copy broke".
bool is_refusal(int error) {
  return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP ||
         error == EINVAL || error == EBADF;
}

// Runs one of the in-kernel copies, the system call named call, until the
// end of in. A first call that moves nothing may be a file whose size the
// kernel does not know, as in /proc, so it is refused and read the
// ordinary way. A failure is said as call's.
template <typename Step>
outcome copy_in_kernel(Step step, const char* call, const char*& failed_call) {
  failed_call = call;
  bool first = true;
  for (;;) {
    // The kernel comes back early at a signal; one asking the run to stop
    // ends the copy.
    if (interruption_noted()) {
      errno = EINTR;
      return outcome::failed;
    }
    ssize_t moved = step();
    if (moved > 0) {
      first = false;
      continue;
    }
    if (moved == 0) {
      return first ? outcome::refused : outcome::done;
    }
    if (errno == EINTR) {
      continue;
    }
    return first && is_refusal(errno) ? outcome::refused : outcome::failed;
  }
}

// Where the buffered copy reads and writes: from at up to end in both
// files, or, for a source that may be a pipe, on from where each stands to
// the end of in.
struct buffered_range {
  bool positioned;
  off_t at;
  off_t end;
};

bool write_all(int out, const char* data, size_t size, buffered_range& range,
               const char*& failed_call) {
  failed_call = range.positioned ? "pwrite" : "write";
  for (size_t done = 0; done < size;) {
    if (interruption_noted()) {
      errno = EINTR;
      return false;
    }
    ssize_t written = range.positioned
                          ? pwrite(out, data + done, size - done,
                                   range.at + static_cast<off_t>(done))
                          : write(out, data + done, size - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

// A source cut short ends the copy early; that shows in its size, which
// the copy checks.
// The buffer is the caller's own, on its stack, so that no two threads
// ever share one.
bool copy_through_buffer(int in, int out, buffered_range range,
                         const char*& failed_call) {
  char buffer[BUFFER_SIZE];
  for (;;) {
    failed_call = range.positioned ? "pread" : "read";
    if (interruption_noted()) {
      errno = EINTR;
      return false;
    }
    size_t chunk = sizeof buffer;
    if (range.positioned) {
      off_t left = range.end - range.at;
      if (left <= 0) {
        return true;
      }
      chunk =
          static_cast<size_t>(left) < chunk ? static_cast<size_t>(left) : chunk;
    }
    ssize_t got = range.positioned ? pread(in, buffer, chunk, range.at)
                                   : read(in, buffer, chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return got == 0;
    }
    if (!write_all(out, buffer, static_cast<size_t>(got), range, failed_call)) {
      return false;
    }
    range.at += got;
  }
}

// One data range at the same offset in out, in the kernel where it can.
bool copy_range(int in, int out, off_t offset, off_t length,
                const char*& failed_call) {
  off_t in_offset = offset;
  off_t out_offset = offset;
  outcome result = copy_in_kernel(
      [&]() -> ssize_t {
        off_t left = offset + length - in_offset;
        if (left <= 0) {
          return 0;
        }
        size_t chunk = static_cast<size_t>(left) < KERNEL_CHUNK
                           ? static_cast<size_t>(left)
                           : KERNEL_CHUNK;
        return copy_file_range(in, &in_offset, out, &out_offset, chunk, 0);
      },
      "copy_file_range", failed_call);
  if (result != outcome::refused) {
    return result == outcome::done;
  }
  return copy_through_buffer(in, out, {true, offset, offset + length},
                             failed_call);
}

// The size of a regular source read from its start into a new regular
// file, when the source has a hole; 0 otherwise, and then in is where it
// was; -1 when it could not be put back there.
off_t sparse_size(int in, int out) {
  struct stat source;
  struct stat target;
  if (fstat(in, &source) != 0 || fstat(out, &target) != 0 ||
      !S_ISREG(source.st_mode) || !S_ISREG(target.st_mode) ||
      source.st_size == 0 || target.st_size != 0 ||
      lseek(in, 0, SEEK_CUR) != 0) {
    return 0;
  }
  off_t hole = lseek(in, 0, SEEK_HOLE);
  if (lseek(in, 0, SEEK_SET) != 0) {
    return -1;
  }
  return hole >= 0 && hole < source.st_size ? source.st_size : 0;
}

// Only the data is copied, so holes stay holes; the size comes last, as a
// file that ends in a hole has no data there to write.
bool copy_data_ranges(int in, int out, off_t size, const char*& failed_call) {
  for (off_t at = 0; at < size;) {
    failed_call = "lseek";
    off_t data = lseek(in, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) {
        break;
      }
      return false;
    }
    if (data >= size) {
      break;
    }
    off_t end = lseek(in, data, SEEK_HOLE);
    if (end < 0) {
      return false;
    }
    if (end > size) {
      end = size;
    }
    if (!copy_range(in, out, data, end - data, failed_call)) {
      return false;
    }
    at = end;
  }
  failed_call = "ftruncate";
  return ftruncate(out, size) == 0;
}

}  // namespace

bool copy_data(int in, int out, const char*& failed_call) {
  outcome result = copy_in_kernel(
      [&] {
        return copy_file_range(in, nullptr, out, nullptr, KERNEL_CHUNK, 0);
      },
      "copy_file_range", failed_call);
  if (result == outcome::refused) {
    result =
        copy_in_kernel([&] { return sendfile(out, in, nullptr, KERNEL_CHUNK); },
                       "sendfile", failed_call);
  }
  if (result == outcome::refused) {
    return copy_through_buffer(in, out, {false, 0, 0}, failed_call);
  }
  return result == outcome::done;
}

bool copy_data_into_new_file(int in, int out, const char*& failed_call) {
  off_t size = sparse_size(in, out);
  if (size != 0) {
    // Where the source could not be put back to its start.
    failed_call = "lseek";
    return size > 0 && copy_data_ranges(in, out, size, failed_call);
  }
  return copy_data(in, out, failed_call);
}
