#include "platform/win32/win32_folder_identity.h"

#include <windows.h>

#include <cstdio>

#include "backup/path_rules.h"
#include "platform/win32/win32_path_rules.h"

bool identify_folder_of(const char* path, folder_identity& id) {
  size_t length = folder_part_length(win32_path_rules(), path);
  char folder[MAX_PATH];
  int formed =
      snprintf(folder, sizeof folder, "%.*s.", static_cast<int>(length), path);
  if (formed < 0 || formed >= static_cast<int>(sizeof folder)) {
    return false;
  }
  // Backup semantics open a folder; asking for its attributes alone needs
  // no right to list it, and sharing everything holds up nobody.
  HANDLE handle =
      CreateFileA(folder, FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (known) {
    id.volume = info.dwVolumeSerialNumber;
    id.index =
        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.known = true;
  }
  return known;
}
