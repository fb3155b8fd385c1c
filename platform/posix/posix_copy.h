#ifndef QUOLT_PLATFORM_POSIX_POSIX_COPY_H_
#define QUOLT_PLATFORM_POSIX_POSIX_COPY_H_

#include "backup/disk_interface.h"
#include "platform/posix/posix_leftovers.h"

// Copies from onto to so that to is either replaced whole, durably, or
// left exactly as it was. At a slot, whatever stands there but a folder is
// replaced by the copy; at a named destination a link is followed and a
// device or pipe is written into. Leftovers are swept from the folder the
// copy goes into, unless it is the one already swept.
copy_outcome replace_with_copy(const char* from, const char* to,
                               destination_kind kind,
                               const swept_folder& swept);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_COPY_H_
