#include "platform/win32/win32_folder_identity.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "backup/path_rules.h"
#include "platform/win32/win32_path_rules.h"

namespace {

// FileIdInfo came with Windows 8 and ReFS's 128-bit file numbers; older
// headers do not name it.
struct file_id_info {
  ULONGLONG volume;
  BYTE id[16];
};
const FILE_INFO_BY_HANDLE_CLASS FILE_ID_INFO_CLASS =
    static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);

uint64_t bytes_to_number(const BYTE* bytes) {
  uint64_t n = 0;
  for (int i = 7; i >= 0; --i) {
    n = (n << 8) | bytes[i];
  }
  return n;
}

bool identify(HANDLE folder, folder_identity& id) {
  file_id_info info = {};
  if (GetFileInformationByHandleEx(folder, FILE_ID_INFO_CLASS, &info,
                                   sizeof info)) {
    id.volume = info.volume;
    id.index = bytes_to_number(info.id);
    id.index_high = bytes_to_number(info.id + 8);
  } else {
    BY_HANDLE_FILE_INFORMATION older;
    if (!GetFileInformationByHandle(folder, &older)) {
      return false;
    }
    id.volume = older.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(older.nFileIndexHigh) << 32) |
               older.nFileIndexLow;
  }
  // Some network shares give no file numbers: such a folder is the same
  // as no other.
  id.known = id.index != 0 || id.index_high != 0;
  return id.known;
}

}  // namespace

bool folder_to_open(const char* path, char* folder, size_t size) {
  // A \\?\ path is taken as it stands, so it can hold no "." part; its
  // folder part ends in a separator, which opens the folder as well.
  bool literal = strncmp(path, "\\\\?\\", 4) == 0;
  return folder_part_with(win32_path_rules(), path, literal ? "" : ".", folder,
                          size);
}

bool identify_folder_of(const char* path, folder_identity& id) {
  char folder[MAX_PATH];
  if (!folder_to_open(path, folder, sizeof folder)) {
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
  bool known = identify(handle, id);
  CloseHandle(handle);
  return known;
}
