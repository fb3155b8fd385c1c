#include <windows.h>

#include <cstdio>
#include <cstring>

#include "backup/temp_name.h"
#include "platform/win32/win32_copy.h"
#include "platform/win32/win32_path_rules.h"
#include "platform/win32/win32_temp_name.h"

namespace {

// A temporary file is made plain and gets the source's attributes only
// once it is a slot; a read-only or system file is the user's. (Hidden
// tells nothing: Wine shows every name with a leading dot as hidden.)
constexpr DWORD USER_ATTRIBUTES =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM |
    FILE_ATTRIBUTE_REPARSE_POINT;

// Opened with no sharing, so the open fails while any other program, a
// live run among them, has the file open. It is deleted when closed.
void remove_if_abandoned(const char* path) {
  HANDLE file =
      CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return;
  }
  // A second link under such a name leads to someone's data.
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info) && info.nNumberOfLinks == 1 &&
      (info.dwFileAttributes & USER_ATTRIBUTES) == 0) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                               sizeof disposition);
  }
  CloseHandle(file);
}

void remove_leftover_temp_files(const char* to, known_folder_path& known) {
  // Only the names quolt writes in this folder, through the folder part its
  // names are written after: a user's shorter look-alike is never taken
  // for one, whatever the spelling.
  size_t digits = temp_digits_for(to, known);
  char folder[MAX_PATH];
  char pattern[MAX_PATH];
  if (!temp_folder_of(to, digits, folder, sizeof folder) ||
      snprintf(pattern, sizeof pattern, "%s%s*", folder, TEMP_PREFIX) >=
          static_cast<int>(sizeof pattern)) {
    return;
  }
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    char path[MAX_PATH];
    if ((found.dwFileAttributes & USER_ATTRIBUTES) == 0 &&
        is_temp_name(found.cFileName, TEMP_PREFIX, digits) &&
        snprintf(path, sizeof path, "%s%s", folder, found.cFileName) <
            static_cast<int>(sizeof path)) {
      remove_if_abandoned(path);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace

// Leftover temporary files of killed runs: files with a marked name, none
// of the attributes a copy gets only once it is moved into place, one link,
// and nobody holding them open.
void win32_folder::remove_leftovers() {
  if (destination_[0] != '\0') {
    remove_leftover_temp_files(destination_, run_.full_path);
  }
}
