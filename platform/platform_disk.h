#ifndef QUOLT_PLATFORM_PLATFORM_DISK_H_
#define QUOLT_PLATFORM_PLATFORM_DISK_H_

#include "backup/disk_interface.h"

// The disk of the platform the program was built for; each platform's
// folder defines it.
disk_interface& platform_disk();

#endif  // QUOLT_PLATFORM_PLATFORM_DISK_H_
