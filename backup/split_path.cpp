/*
 * Splits a path where its folder part ends, so that both halves joined spell it again, and cuts
 * extensions in place.
 */
#include "backup/split_path.h"

#include <cstring>

namespace {

const char no_extension[] = "";

}  // namespace

void split_folder(const path_rules& rules, const char* path, char* out) {
  size_t length = folder_part_length(rules, path);
  memcpy(out, path, length);
  out[length] = '\0';
}

const char* split_name(const path_rules& rules, const char* path) {
  return path + folder_part_length(rules, path);
}

// The last dot after the last separator, never the first character.
const char* cut_extension(const path_rules& rules, char* name) {
  const char* dot = last_dot_in_name(rules, name);
  if (dot == nullptr || dot == name) {
    return no_extension;
  }
  // The offset turns the const dot into a writable pointer: "castle.map" becomes "castle", and the
  // returned "map" still lies in name's buffer.
  char* cut = name + (dot - name);
  *cut = '\0';
  return cut + 1;
}
