#include "platform/win32/win32_folder_identity.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "backup/path_buffer.h"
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

// Marks an identity made from a folder's full path, which no volume's
// serial number is: a volume that gives it as its serial is taken as one
// without a number.
constexpr uint64_t BY_PATH = ~uint64_t{0};
// Marks an identity made from a file number alone, on a volume that gives
// no serial number.
constexpr uint64_t BY_NUMBER_ALONE = ~uint64_t{0} - 1;

uint64_t bytes_to_number(const BYTE* bytes) {
  uint64_t n = 0;
  for (int i = 7; i >= 0; --i) {
    n = (n << 8) | bytes[i];
  }
  return n;
}

// The volume's serial number and the file number, as the handle gives
// them. False when it gives neither.
bool read_numbers(HANDLE file, uint64_t& volume, uint64_t& index_high,
                  uint64_t& index) {
  file_id_info info = {};
  if (GetFileInformationByHandleEx(file, FILE_ID_INFO_CLASS, &info,
                                   sizeof info)) {
    volume = info.volume;
    index = bytes_to_number(info.id);
    index_high = bytes_to_number(info.id + 8);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION older;
  if (!GetFileInformationByHandle(file, &older)) {
    return false;
  }
  volume = older.dwVolumeSerialNumber;
  index_high = 0;
  index =
      (static_cast<uint64_t>(older.nFileIndexHigh) << 32) | older.nFileIndexLow;
  return true;
}

// FNV-1a, over the path with its case folded as the file system folds it:
// every spelling of one folder gives one value.
uint64_t folded_path_hash(const char* path) {
  wchar_t wide[4 * PATH_BUF_SIZE];
  int length =
      MultiByteToWideChar(CP_ACP, 0, path, -1, wide, 4 * PATH_BUF_SIZE);
  if (length <= 0) {
    return 0;
  }
  // In place, as the file system's own table folds, without USER32.
  LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide, length, wide, length);
  uint64_t hash = 14695981039346656037ull;
  for (int i = 0; i < length; ++i) {
    hash = (hash ^ static_cast<uint16_t>(wide[i])) * 1099511628211ull;
  }
  return hash;
}

bool copy_fitting(char* out, size_t size, const char* text) {
  size_t length = strlen(text);
  if (length >= size) {
    return false;
  }
  memcpy(out, text, length + 1);
  return true;
}

}  // namespace

bool folder_to_open(const char* path, char* folder, size_t size) {
  const path_rules& rules = win32_path_rules();
  size_t length = folder_part_length(rules, path);
  bool ends_in_separator =
      length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/');
  return folder_part_with(rules, path, ends_in_separator ? "" : ".", folder,
                          size);
}

HANDLE open_folder_of(const char* path) {
  char folder[MAX_PATH];
  if (!folder_to_open(path, folder, sizeof folder)) {
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(folder, FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

bool full_path_of(HANDLE folder, char* path, size_t size) {
  char final_path[4 * PATH_BUF_SIZE];
  DWORD length = GetFinalPathNameByHandleA(
      folder, final_path, sizeof final_path, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= sizeof final_path) {
    return false;
  }
  const char* shown = final_path;
  char share[4 * PATH_BUF_SIZE];
  if (strncmp(final_path, "\\\\?\\UNC\\", 8) == 0) {
    snprintf(share, sizeof share, "\\\\%s", final_path + 8);
    shown = share;
  } else if (strncmp(final_path, "\\\\?\\", 4) == 0) {
    shown = final_path + 4;
  }
  return copy_fitting(path, size, shown);
}

bool identity_by_number(uint64_t volume, uint64_t index_high, uint64_t index,
                        folder_identity& id) {
  if (volume == 0 || volume == BY_PATH || volume == BY_NUMBER_ALONE ||
      (index == 0 && index_high == 0)) {
    return false;
  }
  id.volume = volume;
  id.index_high = index_high;
  id.index = index;
  id.known = true;
  return true;
}

bool identity_by_number_alone(uint64_t index_high, uint64_t index,
                              folder_identity& id) {
  if (index == 0 && index_high == 0) {
    return false;
  }
  id.volume = BY_NUMBER_ALONE;
  id.index_high = index_high;
  id.index = index;
  id.known = true;
  return true;
}

bool identity_by_path(const char* full_path, uint64_t index,
                      folder_identity& id) {
  uint64_t hash = folded_path_hash(full_path);
  if (hash == 0) {
    return false;
  }
  id.volume = BY_PATH;
  id.index_high = hash;
  id.index = index;
  id.known = true;
  return true;
}

bool identify_open_folder(HANDLE folder, folder_identity& id) {
  id = folder_identity();
  uint64_t volume = 0;
  uint64_t index_high = 0;
  uint64_t index = 0;
  if (read_numbers(folder, volume, index_high, index) &&
      (identity_by_number(volume, index_high, index, id) ||
       ((volume == 0 || volume == BY_PATH || volume == BY_NUMBER_ALONE) &&
        identity_by_number_alone(index_high, index, id)))) {
    return true;
  }
  char path[4 * PATH_BUF_SIZE];
  return full_path_of(folder, path, sizeof path) &&
         identity_by_path(path, index, id);
}

// Without a serial number, two volumes may number two files alike: such
// files are one only if they were also made and last written at one
// moment and are one size, as two names of one file always are.
bool same_file(HANDLE a, HANDLE b) {
  folder_identity first;
  folder_identity second;
  if (!identify_open_folder(a, first) || !identify_open_folder(b, second) ||
      !same_folder(first, second)) {
    return false;
  }
  if (first.volume != BY_NUMBER_ALONE) {
    return true;
  }
  BY_HANDLE_FILE_INFORMATION one;
  BY_HANDLE_FILE_INFORMATION other;
  // Not told apart, they are taken as one: the copy is refused rather than
  // risk writing over its own source.
  if (!GetFileInformationByHandle(a, &one) ||
      !GetFileInformationByHandle(b, &other)) {
    return true;
  }
  return CompareFileTime(&one.ftCreationTime, &other.ftCreationTime) == 0 &&
         CompareFileTime(&one.ftLastWriteTime, &other.ftLastWriteTime) == 0 &&
         one.nFileSizeHigh == other.nFileSizeHigh &&
         one.nFileSizeLow == other.nFileSizeLow;
}

bool identify_folder_of(const char* path, folder_identity& id) {
  HANDLE handle = open_folder_of(path);
  if (handle == INVALID_HANDLE_VALUE) {
    id.known = false;
    return false;
  }
  identify_open_folder(handle, id);
  CloseHandle(handle);
  return true;
}
