#ifndef QUOLT_PLATFORM_POSIX_POSIX_NAMED_DESTINATION_H_
#define QUOLT_PLATFORM_POSIX_POSIX_NAMED_DESTINATION_H_

#include <sys/stat.h>

#include "backup/path_buffer.h"

// Where a named destination led.
struct named_place {
  // A file there, or none, is replaced by a file in this folder of that
  // name.
  int folder = -1;
  char name[PATH_BUF_SIZE] = {};
  // A pipe, a device or what a link of /proc leads to is written into as
  // it stands, through this descriptor.
  int written_into = -1;
  // Where it could not be opened, the system call that failed.
  const char* failed_call = nullptr;
};

// Opens where the destination the user named leads, as a copy command
// follows it: a relative path from the working folder the process holds,
// each link's text from the folder the link stands in, a link of /proc to
// the object the kernel gives for it. A link that another user planted in
// a shared folder, in the folder part or at the last, is not followed, as
// the kernel's rule for such links would have it. False, with errno, where
// a folder stands, where a link leads nowhere or may not be followed,
// where the place is the source itself, and where a descriptor's link
// names a descriptor that the program was not started with open for
// writing: that place was never named for this copy. What place holds
// open is the caller's to close, whatever the answer.
bool open_named_destination(const char* to, const struct stat& source,
                            named_place& place);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_NAMED_DESTINATION_H_
