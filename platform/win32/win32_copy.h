#ifndef QUOLT_PLATFORM_WIN32_WIN32_COPY_H_
#define QUOLT_PLATFORM_WIN32_WIN32_COPY_H_

#include <windows.h>

// Clears the read-only attribute where it would stop path from being
// replaced or deleted. Returns the attributes to put back, or
// INVALID_FILE_ATTRIBUTES when nothing was changed.
DWORD make_replaceable(const char* path);
void restore_attributes(const char* path, DWORD attributes);

#endif  // QUOLT_PLATFORM_WIN32_WIN32_COPY_H_
