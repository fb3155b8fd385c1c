#define _CRT_RAND_S
#include "platform/win32/win32_temp_name.h"

#include <stdlib.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "backup/path_rules.h"
#include "backup/temp_name.h"
#include "platform/win32/win32_path_rules.h"

namespace {

unsigned random_word() {
  unsigned int word = 0;
  if (rand_s(&word) != 0) {
    word = GetTickCount() ^ (GetCurrentProcessId() << 16);
  }
  return word;
}

}  // namespace

namespace {

// The digits that fit after a folder part of this length and the prefix,
// never past MAX_PATH.
size_t digits_after(size_t folder_length) {
  size_t used = folder_length + sizeof TEMP_PREFIX - 1;
  size_t room = MAX_PATH - 1 > used ? MAX_PATH - 1 - used : 0;
  size_t digits = room < MAX_TEMP_DIGITS ? room & ~size_t{1} : MAX_TEMP_DIGITS;
  return digits < MIN_TEMP_DIGITS ? 0 : digits;
}

}  // namespace

size_t temp_digits_for(const char* to) {
  char folder[MAX_PATH];
  char full[MAX_PATH];
  if (!folder_part_with(win32_path_rules(), to, ".", folder, sizeof folder)) {
    return 0;
  }
  DWORD length = GetFullPathNameA(folder, sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) {
    return 0;
  }
  // The full path of "folder\." is the folder without its separator, but
  // for a drive's root; the name goes after a separator.
  size_t base = length;
  if (length >= 2 && full[length - 2] == '\\' && full[length - 1] == '.') {
    base = length - 1;
  } else if (full[length - 1] != '\\') {
    base = length + 1;
  }
  return digits_after(base);
}

// Beside the destination, so that the move is a rename.
bool make_temp_name(const char* to, char* temp, size_t size) {
  // The name is opened as spelled, which must fit MAX_PATH too.
  size_t folder = folder_part_length(win32_path_rules(), to);
  size_t digits = temp_digits_for(to);
  size_t spelled = digits_after(folder);
  digits = spelled < digits ? spelled : digits;
  size_t prefix = sizeof TEMP_PREFIX - 1;
  if (digits == 0 || folder + prefix + digits + 1 > size) {
    return false;
  }
  memcpy(temp, to, folder);
  uint64_t random =
      (static_cast<uint64_t>(random_word()) << 32) | random_word();
  write_temp_name(temp + folder, TEMP_PREFIX, digits, random);
  return true;
}
