#include "backup/split_path.h"

#include <cstring>

#include "backup/lead_bytes.h"

namespace {

const char no_extension[] = "";

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// A leading "C:" names a drive, and so belongs to the directory part.
size_t drive_length(const char* path) {
#ifdef _WIN32
  char letter = path[0];
  bool is_letter =
      (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  return is_letter && path[1] == ':' ? 2 : 0;
#else
  (void)path;
  return 0;
#endif
}

// Where the last separator and the last dot stand, read forwards so that
// the second byte of a two-byte character is never taken for either.
struct landmarks {
  size_t dir_length = 0;  // up to and including the last separator
  const char* last_dot = nullptr;
  size_t length = 0;
};

landmarks find_landmarks(const char* path) {
  landmarks found;
  size_t i = 0;
  while (path[i] != '\0') {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (is_lead_byte(c) && path[i + 1] != '\0') {
      i += 2;
      continue;
    }
    if (is_separator(path[i])) {
      found.dir_length = i + 1;
    } else if (path[i] == '.') {
      found.last_dot = path + i;
    }
    ++i;
  }
  found.length = i;
  return found;
}

size_t dir_length(const char* path) {
  size_t length = find_landmarks(path).dir_length;
  return length > 0 ? length : drive_length(path);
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

// The last dot after the last separator, never the first character.
const char* cut_extension(char* name) {
  landmarks found = find_landmarks(name);
  const char* dot = found.last_dot;
  if (dot == nullptr || dot == name || dot < name + found.dir_length) {
    return no_extension;
  }
  char* cut = name + (dot - name);
  *cut = '\0';
  return cut + 1;
}
