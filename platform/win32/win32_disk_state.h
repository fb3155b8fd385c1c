#ifndef QUOLT_PLATFORM_WIN32_WIN32_DISK_STATE_H_
#define QUOLT_PLATFORM_WIN32_WIN32_DISK_STATE_H_

#include <windows.h>

#include "backup/disk_copy.h"
#include "platform/win32/win32_temp_name.h"

// What the Windows disk keeps for its run, so that two disks in one
// process never share it.
struct disk_state {
  // What the last flushes came to, until the run asks.
  bool flush_results[BATCH_COPIES];
  int flushes_done = 0;
  // What is left of the run's wait for turns, spent by every folder alike;
  // once it is spent, a busy folder is tried once.
  DWORD wait_left_ms;
  // The full path of the folder whose temporary names were last formed.
  known_folder_path full_path;
};

#endif  // QUOLT_PLATFORM_WIN32_WIN32_DISK_STATE_H_
