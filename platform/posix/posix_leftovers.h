#ifndef QUOLT_PLATFORM_POSIX_POSIX_LEFTOVERS_H_
#define QUOLT_PLATFORM_POSIX_POSIX_LEFTOVERS_H_

// Removes the temporary files that killed runs left in the folder: only
// names quolt gives them, and only those no live run holds locked.
void remove_leftover_temp_files(int folder_fd);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_LEFTOVERS_H_
