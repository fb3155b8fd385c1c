#ifndef QUOLT_PLATFORM_WIN32_WIN32_COPY_H_
#define QUOLT_PLATFORM_WIN32_WIN32_COPY_H_

#include <windows.h>

#include "backup/disk_interface.h"

// Copies from onto to so that to is either replaced whole, flushed, or
// left exactly as it was. A read-only file at to is replaced all the same;
// a device at a named destination is written into.
copy_outcome replace_with_copy(const char* from, const char* to,
                               destination_kind kind);

// Clears the read-only attribute where it would stop path from being
// replaced or deleted. Returns the attributes to put back, or
// INVALID_FILE_ATTRIBUTES when nothing was changed.
DWORD make_replaceable(const char* path);
void restore_attributes(const char* path, DWORD attributes);

#endif  // QUOLT_PLATFORM_WIN32_WIN32_COPY_H_
