#ifndef QUOLT_PLATFORM_WIN32_WIN32_COPY_H_
#define QUOLT_PLATFORM_WIN32_WIN32_COPY_H_

#include <windows.h>

#include "backup/disk_interface.h"

// The steps of one copy on Windows, as disk_interface names them. The
// temporary file is held open from its creation until it is moved into
// place, so no clean-up of another run can take it; a read-only file at
// the destination is replaced all the same, and a device at a named
// destination is written into.
bool open_win32_copy(const char* from, const char* to, destination_kind kind,
                     copy_job& job);
fill_result fill_win32_temp_file(copy_job& job);
bool flush_win32_temp_file(const copy_job& job);
bool win32_can_take_copy(const char* to);
bool move_win32_copy(copy_job& job, const char* to);
bool flush_win32_folder(const copy_job& job);
void close_win32_copy(copy_job& job);

// Clears the read-only attribute where it would stop path from being
// replaced or deleted. Returns the attributes to put back, or
// INVALID_FILE_ATTRIBUTES when nothing was changed.
DWORD make_replaceable(const char* path);
void restore_attributes(const char* path, DWORD attributes);

#endif  // QUOLT_PLATFORM_WIN32_WIN32_COPY_H_
