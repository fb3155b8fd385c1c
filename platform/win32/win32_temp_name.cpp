#define _CRT_RAND_S
#include "platform/win32/win32_temp_name.h"

#include <stdlib.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "backup/lead_bytes.h"
#include "backup/temp_name.h"

namespace {

unsigned random_word() {
  unsigned int word = 0;
  if (rand_s(&word) != 0) {
    word = GetTickCount() ^ (GetCurrentProcessId() << 16);
  }
  return word;
}

}  // namespace

size_t folder_length(const char* path) {
  size_t length = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (is_lead_byte(static_cast<unsigned char>(path[i])) &&
        path[i + 1] != '\0') {
      ++i;
    } else if (path[i] == '\\' || path[i] == '/' || path[i] == ':') {
      length = i + 1;
    }
  }
  return length;
}

// Beside the destination, so that the move is a rename.
bool make_temp_name(const char* to, char* temp, size_t size) {
  size_t folder = folder_length(to);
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
