#ifndef QUOLT_PLATFORM_POSIX_POSIX_COPY_H_
#define QUOLT_PLATFORM_POSIX_POSIX_COPY_H_

#include "backup/disk_interface.h"

// Copies from onto to so that to is either replaced whole, durably, or
// left exactly as it was. At a slot, whatever stands there but a folder is
// replaced by the copy; at a named destination a link is followed and a
// device or pipe is written into.
copy_outcome replace_with_copy(const char* from, const char* to,
                               destination_kind kind);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_COPY_H_
