#include <windows.h>

#include <cstring>

#include "backup/disk_interface.h"
#include "backup/print_line.h"
#include "backup/scan_in_order.h"
#include "backup/split_path.h"
#include "platform/platform_disk.h"
#include "platform/win32/win32_copy.h"
#include "platform/win32/win32_folder_identity.h"
#include "platform/win32/win32_interruptions.h"
#include "platform/win32/win32_leftovers.h"
#include "platform/win32/win32_path_rules.h"
#include "platform/win32/win32_retry.h"
#include "platform/win32/win32_turn.h"

namespace {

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

slot_look open_for_reading(const char* path) {
  HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_TOO_MANY_OPEN_FILES ||
                   error == ERROR_NOT_ENOUGH_MEMORY ||
                   error == ERROR_NO_SYSTEM_RESOURCES
               ? slot_look::unknown
               : slot_look::free;
  }
  CloseHandle(file);
  return slot_look::taken;
}

class win32_disk : public disk_interface {
 public:
  // The backslash is the separator here, and is printed as it is.
  win32_disk() : disk_interface(win32_path_rules()) {
    escape_backslashes(false);
  }

  // Only the device namespace (\\.\) names pipes and devices. A short
  // name (CASTLE~1.MAP) may stand for a slot's long one.
  void locate(const char* path, path_place& place) override {
    place.streams = strncmp(path, "\\\\.\\", 4) == 0;
    DWORD attributes = GetFileAttributesA(path);
    place.redirected =
        strchr(split_name(win32_path_rules(), path), '~') != nullptr ||
        (attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
    identify_folder_of(path, place.folder);
  }
  bool open_copy(const char* from, const char* to, destination_kind kind,
                 copy_job& job) override {
    return open_win32_copy(from, to, kind, job);
  }
  fill_result fill_temp_file(copy_job& job) override {
    return fill_win32_temp_file(job);
  }
  void flush_temp_files(copy_job* const* jobs, int count,
                        bool* flushed) override {
    for (int i = 0; i < count; ++i) {
      flushed[i] = flush_win32_temp_file(*jobs[i]);
    }
  }
  turn_result take_turn(copy_job& job) override { return take_win32_turn(job); }
  bool confirm_folder(copy_job& job, const char* to) override {
    return confirm_win32_folder(job, to);
  }
  void remove_leftovers(copy_job& job) override {
    if (job.target_name[0] != '\0') {
      remove_leftover_temp_files(job.target_name);
    }
  }
  bool can_take_copy(copy_job&, const char* to) override {
    return win32_can_take_copy(to);
  }
  bool move_into_place(copy_job& job, const char* to) override {
    return move_win32_copy(job, to);
  }
  bool flush_folder(copy_job& job) override { return flush_win32_folder(job); }
  void close_copy(copy_job& job) override { close_win32_copy(job); }

  // A slot another program holds for a moment is waited for, as a move is.
  bool delete_file(copy_job&, const char* path) override {
    if (retry_while_held([path] { return delete_once(path); })) {
      return true;
    }
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }

  // The new name is written through by the file system, as a move is.
  bool create_folder(const char* path) override {
    CreateDirectoryA(path, nullptr);
    return true;
  }

  bool interrupted() override { return win32_interrupted(); }

  int scan_for_free_slot(copy_job&, const slot_path_former& slots, int first,
                         int last) override {
    return scan_in_order(slots, first, last, open_for_reading);
  }
};

}  // namespace

disk_interface& platform_disk() {
  static win32_disk the_disk;
  return the_disk;
}
