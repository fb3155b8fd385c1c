#include "platform/win32/win32_leftovers.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/win32/win32_temp_name.h"

namespace {

// Opened with no sharing, so the open fails while any other program, a
// live run among them, has the file open. The read-only attribute a copy
// may carry is cleared through the same handle, then the file is deleted
// when it is closed.
void remove_if_abandoned(const char* path) {
  HANDLE file =
      CreateFileA(path, DELETE | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return;
  }
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
  FILE_DISPOSITION_INFO disposition = {TRUE};
  SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                             sizeof disposition);
  CloseHandle(file);
}

}  // namespace

void remove_leftover_temp_files(const char* to) {
  size_t folder = folder_length(to);
  char pattern[MAX_PATH];
  if (folder + 4 > sizeof pattern) {
    return;
  }
  memcpy(pattern, to, folder);
  memcpy(pattern + folder, ".q*", 4);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    char path[MAX_PATH];
    bool is_file = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (is_file && is_temp_name(found.cFileName) &&
        snprintf(path, sizeof path, "%.*s%s", static_cast<int>(folder), to,
                 found.cFileName) < static_cast<int>(sizeof path)) {
      remove_if_abandoned(path);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}
