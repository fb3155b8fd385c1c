#ifndef QUOLT_PLATFORM_POSIX_POSIX_LEFTOVERS_H_
#define QUOLT_PLATFORM_POSIX_POSIX_LEFTOVERS_H_

#include <sys/types.h>

// A folder already swept, known by its device and inode.
struct swept_folder {
  bool valid = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// Removes the temporary files that killed runs left in the folder: only
// names quolt gives them, and only those no live run holds locked.
void remove_leftover_temp_files(int folder_fd);

// The same for the folder at path, and which folder that was.
swept_folder sweep_folder_at(const char* path);

// The same, unless the open folder is the one already swept.
void sweep_unless_swept(int folder_fd, const swept_folder& swept);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_LEFTOVERS_H_
