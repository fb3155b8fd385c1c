/*
 * Splits and compares paths as text, without asking the disk. One forward scan finds the last
 * separator and the last dot, and the folder and extension functions build on it; path_rules
 * decides on drive letters, two-byte characters and trimmed name ends.
 */
#include "backup/path_rules.h"

#include <cstring>

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

size_t drive_length(const path_rules& rules, const char* path) {
  char letter = path[0];
  bool is_letter =
      (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  return rules.drive_letters && is_letter && path[1] == ':' ? 2 : 0;
}

// Where the last separator and the last dot stand, read forwards so that
// the second byte of a two-byte character is never taken for either.
struct landmarks {
  size_t folder_length = 0;  // up to and including the last separator
  const char* last_dot = nullptr;
};

landmarks find_landmarks(const path_rules& rules, const char* path) {
  landmarks found;
  size_t i = 0;
  while (path[i] != '\0') {
    unsigned char c = static_cast<unsigned char>(path[i]);
    // The check for the terminator keeps a lead byte at the very end from carrying the scan past
    // it.
    if (rules.is_lead_byte(c) && path[i + 1] != '\0') {
      i += 2;
      continue;
    }
    if (is_separator(path[i])) {
      found.folder_length = i + 1;
      // A dot before a separator belongs to a folder: "a.b/c" has no dot in its name.
      found.last_dot = nullptr;
    } else if (path[i] == '.') {
      found.last_dot = path + i;
    }
    ++i;
  }
  return found;
}

}  // namespace

size_t folder_part_length(const path_rules& rules, const char* path) {
  size_t length = find_landmarks(rules, path).folder_length;
  // With drive letters, "C:name" has no separator but still has the folder part "C:", length 2.
  return length > 0 ? length : drive_length(rules, path);
}

bool folder_part_with(const path_rules& rules, const char* path,
                      const char* name, char* out, size_t size) {
  size_t folder = folder_part_length(rules, path);
  size_t length = strlen(name);
  // Equality fails too, as the terminator needs a byte: 3 and 4 characters need a size of 8.
  if (size == 0 || folder + length >= size) {
    if (size > 0) {
      out[0] = '\0';
    }
    return false;
  }
  // memmove lets out be the same buffer as path; name must not overlap out.
  memmove(out, path, folder);
  memcpy(out + folder, name, length + 1);
  return true;
}

const char* last_dot_in_name(const path_rules& rules, const char* path) {
  return find_landmarks(rules, path).last_dot;
}

size_t opened_length(const path_rules& rules, const char* name, size_t length) {
  while (rules.trims_name_ends && length > 0 &&
         (name[length - 1] == ' ' || name[length - 1] == '.')) {
    --length;
  }
  return length;
}

bool names_a_folder_of_its_own(const path_rules& rules, const char* name) {
  // Where ends are trimmed, "..." shrinks to length 0 and is refused; elsewhere it is an ordinary
  // name of length 3.
  size_t length = opened_length(rules, name, strlen(name));
  return length > 2 || (length == 2 && strncmp(name, "..", 2) != 0) ||
         (length == 1 && name[0] != '.');
}

bool same_bytes(const char* a, size_t a_length, const char* b,
                size_t b_length) {
  // Lengths are compared first, so memcmp never reads past the shorter text.
  return a_length == b_length && memcmp(a, b, a_length) == 0;
}
