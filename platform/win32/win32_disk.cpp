#define _CRT_RAND_S
#include <stdlib.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "backup/disk_interface.h"

namespace {

// The start of to up to its last separator or drive colon: the prefix that
// puts a temporary file in the same folder as to.
bool destination_folder(const char* to, char* folder, size_t size) {
  size_t length = 0;
  for (size_t i = 0; to[i] != '\0'; ++i) {
    if (to[i] == '\\' || to[i] == '/' || to[i] == ':') {
      length = i + 1;
    }
  }
  if (length >= size) {
    return false;
  }
  memcpy(folder, to, length);
  folder[length] = '\0';
  return true;
}

void remove_temp_file(const char* temp) {
  // The copy carries the source's attributes, read-only among them.
  SetFileAttributesA(temp, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(temp);
}

constexpr int NAME_ATTEMPTS = 64;

// A name nobody can guess, in folder.
bool make_temp_name(const char* folder, char* temp, size_t size) {
  unsigned int high = 0;
  unsigned int low = 0;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) {
    high = GetTickCount();
    low = GetCurrentProcessId();
  }
  int length = snprintf(temp, size, "%s.quolt-%08x%08x", folder, high, low);
  return length > 0 && static_cast<size_t>(length) < size;
}

// Copies into a file that did not exist before, so nothing else is ever
// written over; a new file also takes the source's attributes.
bool copy_to_new_temp_file(const char* from, const char* folder, char* temp,
                           size_t size) {
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    if (!make_temp_name(folder, temp, size)) {
      return false;
    }
    if (CopyFileA(from, temp, TRUE)) {
      return true;
    }
    DWORD error = GetLastError();
    // A copy that failed part way may have left its file.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      remove_temp_file(temp);
      return false;
    }
  }
  return false;
}

// A device such as NUL at the destination is the user's choice of sink:
// there is nothing to replace, so it is written into.
bool is_device(const char* path) {
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool device = GetFileType(handle) == FILE_TYPE_CHAR;
  CloseHandle(handle);
  return device;
}

// The copy goes into a new file beside the destination and is moved over
// it only when whole, so a failure part way leaves the destination as it
// was.
bool replace_with_copy(const char* from, const char* to) {
  if (is_device(to)) {
    return CopyFileA(from, to, FALSE);
  }
  char folder[MAX_PATH];
  char temp[MAX_PATH];
  if (!destination_folder(to, folder, sizeof folder) ||
      !copy_to_new_temp_file(from, folder, temp, sizeof temp)) {
    return false;
  }
  if (!MoveFileExA(temp, to,
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    remove_temp_file(temp);
    return false;
  }
  return true;
}

class win32_disk : public disk_interface {
 public:
  copy_outcome copy_file(const char* from, const char* to,
                         destination_kind) override {
    return replace_with_copy(from, to) ? copy_outcome::copied
                                       : copy_outcome::failed;
  }

  bool delete_file(const char* path) override {
    return DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND;
  }

  void create_folder(const char* path) override {
    CreateDirectoryA(path, nullptr);
  }

  bool slot_taken(const char* path) override {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      return false;
    }
    CloseHandle(file);
    return true;
  }
};

win32_disk the_disk;

}  // namespace

disk_interface& platform_disk() {
  return the_disk;
}
