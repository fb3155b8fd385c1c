#define _CRT_RAND_S
#include "platform/win32/win32_temp_name.h"

#include <stdlib.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "backup/path_rules.h"
#include "backup/temp_name.h"
#include "platform/win32/win32_folder_identity.h"
#include "platform/win32/win32_path_rules.h"

namespace {

unsigned random_word() {
  unsigned int word = 0;
  if (rand_s(&word) != 0) {
    word = GetTickCount() ^ (GetCurrentProcessId() << 16);
  }
  return word;
}

// The digits that fit after a folder part of this length and the prefix,
// never past MAX_PATH.
size_t digits_after(size_t folder_length) {
  size_t used = folder_length + sizeof TEMP_PREFIX - 1;
  size_t room = MAX_PATH - 1 > used ? MAX_PATH - 1 - used : 0;
  size_t digits = room < MAX_TEMP_DIGITS ? room & ~size_t{1} : MAX_TEMP_DIGITS;
  return digits < MIN_TEMP_DIGITS ? 0 : digits;
}

// The full path Windows gives for the folder that to lies in, asked of
// the folder that to's own path opens.
bool full_path_given(const char* to, char* full, size_t size) {
  HANDLE folder = open_folder_of(to);
  if (folder == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool given = full_path_of(folder, full, size);
  CloseHandle(folder);
  return given;
}

// The same, kept in last for the same spelling of the same folder: any
// other spelling, or another folder put in its place, asks again.
bool full_path_known(const char* to, char* full, size_t size,
                     known_folder_path& last) {
  char spelled[MAX_PATH];
  if (!folder_to_open(to, spelled, sizeof spelled)) {
    return false;
  }
  HANDLE folder = open_folder_of(to);
  if (folder == INVALID_HANDLE_VALUE) {
    return false;
  }
  folder_identity id;
  bool identified = identify_open_folder(folder, id);
  if (!identified || !same_folder(id, last.folder) ||
      strcmp(spelled, last.spelled) != 0) {
    last = known_folder_path();
    if (full_path_of(folder, last.path, sizeof last.path)) {
      last.folder = id;
      memcpy(last.spelled, spelled, sizeof spelled);
    }
  }
  CloseHandle(folder);
  size_t length = strlen(last.path);
  if (!last.folder.known || length >= size) {
    return false;
  }
  memcpy(full, last.path, length + 1);
  return true;
}

// The length of the folder's full path with the separator a name goes
// after: as Windows gives it for the opened folder, so that every spelling
// of one folder gives one length; else as its spelling makes it.
size_t full_folder_length(const char* to, known_folder_path& known) {
  char full[MAX_PATH];
  bool given = full_path_known(to, full, sizeof full, known);
  if (!given) {
    char spelled[MAX_PATH];
    DWORD length = 0;
    if (folder_to_open(to, spelled, sizeof spelled)) {
      length = GetFullPathNameA(spelled, sizeof full, full, nullptr);
    }
    if (length == 0 || length >= sizeof full) {
      return MAX_PATH;
    }
  }
  size_t length = strlen(full);
  return length > 0 && full[length - 1] == '\\' ? length : length + 1;
}

}  // namespace

size_t temp_digits_for(const char* to, known_folder_path& known) {
  return digits_after(full_folder_length(to, known));
}

bool temp_folder_of(const char* to, size_t digits, char* folder, size_t size) {
  size_t length = folder_part_length(win32_path_rules(), to);
  if (digits == 0 || length >= size) {
    return false;
  }
  memcpy(folder, to, length);
  folder[length] = '\0';
  const size_t name_length = sizeof TEMP_PREFIX - 1 + digits;
  if (length + name_length >= MAX_PATH) {
    // Asked again: a folder found by what another spelling gave could be
    // another volume's, where the move would fail after the gap.
    bool full = full_path_given(to, folder, size - 1);
    length = full ? strlen(folder) : MAX_PATH;
    if (full && folder[length - 1] != '\\') {
      folder[length++] = '\\';
      folder[length] = '\0';
    }
  }
  return length + name_length < MAX_PATH && length + name_length < size;
}

// Beside the destination, so that the move is a rename.
bool make_temp_name(const char* to, char* temp, size_t size,
                    known_folder_path& known) {
  size_t digits = temp_digits_for(to, known);
  if (!temp_folder_of(to, digits, temp, size)) {
    return false;
  }
  uint64_t random =
      (static_cast<uint64_t>(random_word()) << 32) | random_word();
  write_temp_name(temp + strlen(temp), TEMP_PREFIX, digits, random);
  return true;
}
