#ifndef QUOLT_PLATFORM_POSIX_POSIX_NAMED_DESTINATION_H_
#define QUOLT_PLATFORM_POSIX_POSIX_NAMED_DESTINATION_H_

#include <sys/stat.h>

#include "backup/disk_interface.h"

// Opens where the destination the user named leads, as a copy command
// follows it: a relative path from the working folder the process holds,
// each link's text from the folder the link stands in, a link of /proc to
// the object the kernel gives for it. A link that another user planted in
// a shared folder, in the folder part or at the last, is not followed, as
// the kernel's rule for such links would have it. A file there, or none,
// is to be replaced by a file in job.own.folder named job.own.target_name; a
// pipe, a device or what a link of /proc leads to is written into as it stands,
// through job.own.temp with job.in_place set. False where a folder stands,
// where a link leads nowhere or may not be followed, where the place is
// the source itself, and where a descriptor's link names a descriptor that
// the program was not started with open for writing: that place was never
// named for this copy.
bool open_named_destination(const char* to, const struct stat& source,
                            copy_job& job);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_NAMED_DESTINATION_H_
