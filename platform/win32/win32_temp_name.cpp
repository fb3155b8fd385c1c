#define _CRT_RAND_S
#include "platform/win32/win32_temp_name.h"

#include <stdlib.h>
#include <windows.h>

#include <cstring>

namespace {

constexpr size_t MIN_DIGITS = 8;
constexpr size_t MAX_DIGITS = 16;
const char HEX[] = "0123456789abcdef";

unsigned random_word() {
  unsigned int word = 0;
  if (rand_s(&word) != 0) {
    word = GetTickCount() ^ (GetCurrentProcessId() << 16);
  }
  return word;
}

bool all_hex(const char* text, size_t count) {
  return strspn(text, HEX) == count && text[count] == '\0';
}

}  // namespace

size_t folder_length(const char* path) {
  size_t length = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') {
      length = i + 1;
    }
  }
  return length;
}

// Beside the destination, so that the move is a rename; as short as the
// destination's name where it can be, so that a destination near MAX_PATH
// does not fail for its temporary file's sake.
bool make_temp_name(const char* to, char* temp, size_t size) {
  size_t folder = folder_length(to);
  size_t name = strlen(to) - folder;
  size_t digits = name > MIN_DIGITS + 2 ? name - 2 : MIN_DIGITS;
  digits = digits > MAX_DIGITS ? MAX_DIGITS : digits;
  if (folder + 2 + digits > MAX_PATH - 1) {
    digits = MAX_PATH - 1 > folder + 2 ? MAX_PATH - 1 - folder - 2 : 0;
  }
  if (digits == 0 || folder + 2 + digits + 1 > size) {
    return false;
  }
  memcpy(temp, to, folder);
  char* out = temp + folder;
  *out++ = '.';
  *out++ = 'q';
  unsigned word = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (i % 8 == 0) {
      word = random_word();
    }
    *out++ = HEX[word & 15];
    word >>= 4;
  }
  *out = '\0';
  return true;
}

bool is_temp_name(const char* name) {
  if (strncmp(name, ".quolt-", 7) == 0) {
    return all_hex(name + 7, 16);
  }
  if (strncmp(name, ".q", 2) != 0) {
    return false;
  }
  size_t digits = strlen(name + 2);
  return digits >= MIN_DIGITS && digits <= MAX_DIGITS &&
         all_hex(name + 2, digits);
}
