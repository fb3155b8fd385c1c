#include "platform/win32/win32_copy.h"

#include <windows.h>

#include <cstring>

#include "platform/win32/win32_leftovers.h"
#include "platform/win32/win32_temp_name.h"

namespace {

constexpr int NAME_ATTEMPTS = 64;
// A source rewritten while it is copied gives a copy of neither version;
// it is tried again this many times in all before the copy fails.
constexpr int COPY_ATTEMPTS = 3;

void remove_temp_file(const char* temp) {
  // The copy carries the source's attributes, read-only among them.
  SetFileAttributesA(temp, FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(temp);
}

// Copies into a file that did not exist before, so nothing else is ever
// written over; a new file also takes the source's attributes.
bool copy_to_new_temp_file(const char* from, const char* to, char* temp) {
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    if (!make_temp_name(to, temp, MAX_PATH)) {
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

// What tells one version of the source from another.
struct source_version {
  DWORD size_high;
  DWORD size_low;
  FILETIME written;
};

bool read_version(const char* from, source_version& version) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(from, GetFileExInfoStandard, &data)) {
    return false;
  }
  version = {data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime};
  return true;
}

bool same_version(const source_version& a, const source_version& b) {
  return a.size_high == b.size_high && a.size_low == b.size_low &&
         CompareFileTime(&a.written, &b.written) == 0;
}

// A reported backup must survive a power cut: its data goes to the disk
// before its name does.
bool flush_file(const char* path) {
  DWORD kept = make_replaceable(path);
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool flushed = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
  }
  restore_attributes(path, kept);
  return flushed;
}

copy_outcome move_over(const char* temp, const char* to) {
  DWORD kept = make_replaceable(to);
  if (MoveFileExA(temp, to,
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return copy_outcome::copied;
  }
  restore_attributes(to, kept);
  remove_temp_file(temp);
  return copy_outcome::failed;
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
// it only when whole and flushed, so a failure part way leaves the
// destination as it was.
copy_outcome replace_through_temp_file(const char* from, const char* to) {
  remove_leftover_temp_files(to);
  for (int attempt = 1; attempt <= COPY_ATTEMPTS; ++attempt) {
    source_version before;
    source_version after;
    char temp[MAX_PATH];
    if (!read_version(from, before) || !copy_to_new_temp_file(from, to, temp)) {
      return copy_outcome::failed;
    }
    if (!read_version(from, after) || !same_version(before, after)) {
      remove_temp_file(temp);
      continue;
    }
    if (!flush_file(temp)) {
      remove_temp_file(temp);
      return copy_outcome::failed;
    }
    return move_over(temp, to);
  }
  return copy_outcome::failed;
}

}  // namespace

DWORD make_replaceable(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      !SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributes;
}

void restore_attributes(const char* path, DWORD attributes) {
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    SetFileAttributesA(path, attributes);
  }
}

copy_outcome replace_with_copy(const char* from, const char* to,
                               destination_kind kind) {
  if (kind == destination_kind::named && is_device(to)) {
    return CopyFileA(from, to, FALSE) ? copy_outcome::copied
                                      : copy_outcome::failed;
  }
  return replace_through_temp_file(from, to);
}
