#include <errno.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cstddef>

#include "platform/posix/posix_copy_data.h"

namespace {

// Large enough that a big file moves in few calls, small enough that a
// signal or a full disk is noticed soon.
constexpr size_t KERNEL_CHUNK = size_t{1} << 30;
constexpr size_t BUFFER_SIZE = size_t{256} << 10;

enum class outcome { done, failed, refused };

// Errors that mean "not between these two files", not "the copy broke".
bool is_refusal(int error) {
  return error == EXDEV || error == ENOSYS || error == EOPNOTSUPP ||
         error == EINVAL || error == EBADF;
}

// Runs one of the in-kernel copies until the end of in. A first call that
// moves nothing may be a file whose size the kernel does not know, as in
// /proc, so it is refused and read the ordinary way.
template <typename Step>
outcome copy_in_kernel(Step step) {
  bool first = true;
  for (;;) {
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

bool write_all(int out, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(out, data, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool copy_through_buffer(int in, int out) {
  static char buffer[BUFFER_SIZE];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      return true;
    }
    if (!write_all(out, buffer, static_cast<size_t>(got))) {
      return false;
    }
  }
}

}  // namespace

bool copy_data(int in, int out) {
  outcome result = copy_in_kernel([&] {
    return copy_file_range(in, nullptr, out, nullptr, KERNEL_CHUNK, 0);
  });
  if (result == outcome::refused) {
    result = copy_in_kernel(
        [&] { return sendfile(out, in, nullptr, KERNEL_CHUNK); });
  }
  if (result == outcome::refused) {
    return copy_through_buffer(in, out);
  }
  return result == outcome::done;
}
