// The system's words for an error, as every tool on the system says it.
#include <errno.h>

#include <cstring>

#include "platform/platform_disk.h"

bool system_disk::describe_error(long error, char* words, size_t size) {
  // Only the main thread prints, so strerror's own buffer is safe here.
  const char* text = strerror(static_cast<int>(error));
  size_t length = strlen(text);
  if (length >= size) {
    return false;
  }
  memcpy(words, text, length + 1);
  return true;
}

long system_disk::error_of(own_failure failure) {
  switch (failure) {
    case own_failure::path_too_long:
      return ENAMETOOLONG;
    case own_failure::turn_timed_out:
      // What a lock that another holds answers.
      return EWOULDBLOCK;
    case own_failure::turn_refused:
      return ENOLCK;
    case own_failure::no_name:
      return EINVAL;
    case own_failure::no_descriptors:
      return EMFILE;
    case own_failure::slot_is_folder:
      return EISDIR;
    case own_failure::folder_changed:
      return ESTALE;
  }
  return EINVAL;
}
