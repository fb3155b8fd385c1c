#include "platform/posix/posix_path_rules.h"

#include <errno.h>

#include <cstring>

namespace {

bool no_lead_bytes(unsigned char) {
  return false;
}

const path_rules POSIX_RULES = {'/',        false, no_lead_bytes,
                                same_bytes, false, true};

}  // namespace

const path_rules& posix_path_rules() {
  return POSIX_RULES;
}

size_t kernel_folder_length(const char* path, size_t length) {
  while (length > 0 && path[length - 1] != '/') {
    --length;
  }
  return length;
}

bool kernel_folder_of(const char* path, char* folder, size_t size) {
  size_t found = kernel_folder_length(path, strlen(path));
  const char* from = found == 0 ? "." : path;
  // Without its last "/", but for the root itself.
  size_t length = found <= 1 ? 1 : found - 1;
  if (length >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(folder, from, length);
  folder[length] = '\0';
  return true;
}

const char* name_in_folder(const char* path) {
  return path + kernel_folder_length(path, strlen(path));
}
