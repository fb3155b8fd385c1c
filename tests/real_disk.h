#ifndef QUOLT_TESTS_REAL_DISK_H_
#define QUOLT_TESTS_REAL_DISK_H_

#include "platform/platform_disk.h"

// The platform's disk, one for all the in-process tests that run on it, as
// a run of the program has one.
inline system_disk& real_disk() {
  static system_disk disk;
  return disk;
}

#endif  // QUOLT_TESTS_REAL_DISK_H_
