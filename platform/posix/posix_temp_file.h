#ifndef QUOLT_PLATFORM_POSIX_POSIX_TEMP_FILE_H_
#define QUOLT_PLATFORM_POSIX_POSIX_TEMP_FILE_H_

#include <climits>

#include "backup/disk_interface.h"

// The folder a copy lands in, and the destination's name inside it.
struct destination_folder {
  int fd = -1;
  const char* name = nullptr;
};

// A file being filled beside the destination. Anonymous when the
// filesystem can make one that has no name until it is whole, so a copy
// cut short by a crash leaves nothing behind. The filling run holds a lock
// on it until it is renamed, which tells a live file from a leftover.
struct temp_file {
  int fd = -1;
  bool anonymous = false;
  char name[NAME_MAX + 1] = {};
};

bool open_destination_folder(const char* to, destination_folder& folder);
void close_destination_folder(destination_folder& folder);

// Creates a new, locked temporary file in folder, readable by the owner
// alone until it is published.
bool open_temp_file(const destination_folder& folder, temp_file& temp);

// Renames temp over the destination and makes the rename durable. Failed
// means the destination was not touched.
copy_outcome publish_temp_file(const destination_folder& folder,
                               temp_file& temp);

// Closes temp and removes whatever name it still has.
void discard_temp_file(const destination_folder& folder, temp_file& temp);

// True for the names open_temp_file gives: ".quolt-" and 16 hex digits.
bool is_temp_name(const char* name);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_TEMP_FILE_H_
