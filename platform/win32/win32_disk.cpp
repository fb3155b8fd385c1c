// The Windows disk: its start, and the operations that are a call or two,
// the folder's among them. The copy's steps and the flushes of temporary
// files are in win32_copy.cpp, the turn and the folder's confirmation in
// win32_turn.cpp, the clean-up in win32_leftovers.cpp.
#include <windows.h>

#include <cstring>

#include "backup/path_buffer.h"
#include "backup/scan_in_order.h"
#include "backup/split_path.h"
#include "platform/platform_disk.h"
#include "platform/win32/win32_copy.h"
#include "platform/win32/win32_folder_identity.h"
#include "platform/win32/win32_interruptions.h"
#include "platform/win32/win32_path_rules.h"
#include "platform/win32/win32_retry.h"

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

}  // namespace

system_disk::system_disk(int turn_wait_seconds)
    : disk_interface(win32_path_rules()) {
  state_.wait_left_ms = static_cast<DWORD>(turn_wait_seconds) * 1000;
}

// Only the device namespace (\\.\) names pipes and devices. A short name
// (CASTLE~1.MAP) may stand for a slot's long one.
void system_disk::locate(const char* path, path_place& place) {
  place.streams = strncmp(path, "\\\\.\\", 4) == 0;
  DWORD attributes = GetFileAttributesA(path);
  place.redirected =
      strchr(split_name(win32_path_rules(), path), '~') != nullptr ||
      (attributes != INVALID_FILE_ATTRIBUTES &&
       (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
  identify_folder_of(path, place.folder);
}

win32_folder::win32_folder(disk_state& run, const char* to) : run_(run) {
  copy_path(destination_, to);
}

win32_folder::~win32_folder() {
  end_turn();
}

bool win32_folder::identify() {
  return identify_folder_of(destination_, identity_);
}

std::unique_ptr<disk_folder> system_disk::open_folder(const char* to) {
  auto folder = std::make_unique<win32_folder>(state_, to);
  if (fits_path_buffer(to)) {
    folder->identify();
  }
  return folder;
}

// A slot another program holds for a moment is waited for, as a move is.
bool win32_folder::delete_file(const char* path) {
  if (retry_while_held([path] { return delete_once(path); })) {
    return true;
  }
  DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         failed(static_cast<long>(error), "DeleteFileA");
}

// The new name is written through by the file system, as a move is.
bool system_disk::create_folder_flushed(const char* path) {
  CreateDirectoryA(path, nullptr);
  return true;
}

bool system_disk::interrupted() {
  return win32_interrupted();
}

int win32_folder::scan_for_free_slot(const slot_path_former& slots, int first,
                                     int last) {
  return scan_in_order(slots, first, last, open_for_reading);
}
