#include "platform/posix/posix_path_rules.h"

#include <errno.h>

#include <cstring>

namespace {

bool no_lead_bytes(unsigned char) {
  return false;
}

}  // namespace

// Made where it is asked for, not kept: a table of function pointers would
// be data the loader writes.
path_rules posix_path_rules() {
  path_rules rules = {};
  rules.folder_separator = '/';
  rules.is_lead_byte = no_lead_bytes;
  rules.same_name = same_bytes;
  rules.names_in_utf8 = true;
  rules.name_escapes = escape_style::backslash;
  return rules;
}

size_t kernel_folder_length(const char* path, size_t length) {
  while (length > 0 && path[length - 1] != '/') {
    --length;
  }
  return length;
}

bool kernel_folder_of(const char* path, char* folder, size_t size) {
  size_t found = kernel_folder_length(path, strlen(path));
  // "a/b" finds 2 and copies "a"; "/b" finds 1 and keeps "/"; "b" finds 0 and copies ".".
  const char* from = found == 0 ? "." : path;
  // Without its last "/", but for the root itself.
  size_t length = found <= 1 ? 1 : found - 1;
  // An equal length fails too, as the closing zero needs a byte.
  if (length >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(folder, from, length);
  folder[length] = '\0';
  return true;
}

const char* name_in_folder(const char* path) {
  // Points into path itself; "a/" gives an empty name.
  return path + kernel_folder_length(path, strlen(path));
}
