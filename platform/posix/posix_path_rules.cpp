#include "platform/posix/posix_path_rules.h"

#include <cstring>

namespace {

bool no_lead_bytes(unsigned char) {
  return false;
}

const path_rules POSIX_RULES = {'/', false, no_lead_bytes};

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

const char* name_in_folder(const char* path) {
  return path + kernel_folder_length(path, strlen(path));
}
