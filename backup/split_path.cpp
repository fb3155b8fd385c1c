#include "backup/split_path.h"

#include <cstring>

namespace {

const char no_extension[] = "";

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Length of the directory part: up to and including the last separator.
size_t dir_length(const char* path) {
  size_t length = strlen(path);
  while (length > 0 && !is_separator(path[length - 1])) {
    --length;
  }
  return length;
}

}  // namespace

void split_dir(const char* path, char* out) {
  size_t length = dir_length(path);
  memcpy(out, path, length);
  out[length] = '\0';
}

const char* split_name(const char* path) {
  return path + dir_length(path);
}

const char* cut_extension(char* name) {
  size_t length = strlen(name);
  if (length < 2) {
    return no_extension;
  }
  for (size_t p = length - 1; p > 0; --p) {
    if (name[p] == '.') {
      name[p] = '\0';
      return name + p + 1;
    }
    if (is_separator(name[p - 1])) {
      break;
    }
  }
  return no_extension;
}
