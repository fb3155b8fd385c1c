#define _CRT_RAND_S
#include "platform/win32/win32_temp_name.h"

#include <stdlib.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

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

// Beside the destination, so that the move is a rename.
bool make_temp_name(const char* to, char* temp, size_t size) {
  size_t folder = folder_part_length(win32_path_rules(), to);
  size_t prefix = sizeof TEMP_PREFIX - 1;
  size_t room =
      MAX_PATH - 1 > folder + prefix ? MAX_PATH - 1 - folder - prefix : 0;
  size_t digits = room < MAX_TEMP_DIGITS ? room & ~size_t{1} : MAX_TEMP_DIGITS;
  if (digits < MIN_TEMP_DIGITS || folder + prefix + digits + 1 > size) {
    return false;
  }
  memcpy(temp, to, folder);
  uint64_t random =
      (static_cast<uint64_t>(random_word()) << 32) | random_word();
  write_temp_name(temp + folder, TEMP_PREFIX, digits, random);
  return true;
}
