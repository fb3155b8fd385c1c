#include <windows.h>

#include "backup/disk_interface.h"
#include "platform/win32/win32_copy.h"

namespace {

// Virus scanners and indexers open new files for a moment; a slot they
// hold is tried again for about a second before it is given up.
constexpr int DELETE_ATTEMPTS = 10;
constexpr DWORD DELETE_RETRY_MS = 100;

bool held_by_another_program(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// A read-only slot is cleared all the same; one that still cannot be
// deleted keeps its attributes.
bool delete_once(const char* path) {
  if (DeleteFileA(path)) {
    return true;
  }
  DWORD error = GetLastError();
  DWORD kept = error == ERROR_ACCESS_DENIED ? make_replaceable(path)
                                            : INVALID_FILE_ATTRIBUTES;
  if (kept != INVALID_FILE_ATTRIBUTES) {
    if (DeleteFileA(path)) {
      return true;
    }
    error = GetLastError();
    restore_attributes(path, kept);
  }
  SetLastError(error);
  return false;
}

class win32_disk : public disk_interface {
 public:
  copy_outcome copy_file(const char* from, const char* to,
                         destination_kind kind) override {
    return replace_with_copy(from, to, kind);
  }

  bool delete_file(const char* path) override {
    for (int attempt = 1;; ++attempt) {
      if (delete_once(path)) {
        return true;
      }
      DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return true;
      }
      if (attempt == DELETE_ATTEMPTS || !held_by_another_program(error)) {
        return false;
      }
      Sleep(DELETE_RETRY_MS);
    }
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

}  // namespace

disk_interface& platform_disk() {
  static win32_disk the_disk;
  return the_disk;
}
