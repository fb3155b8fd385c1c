#ifndef QUOLT_PLATFORM_POSIX_POSIX_LEFTOVERS_H_
#define QUOLT_PLATFORM_POSIX_POSIX_LEFTOVERS_H_

// Removes the temporary files that killed runs of this user left in the
// folder: regular files with a marked name and no other link, which no
// live run holds locked. Anything else is the user's, and stays.
void remove_leftover_temp_files(int folder_fd);

// The same for the one name that a file made without a name takes to
// replace another: the folder is not listed.
void remove_replacing_leftover(int folder_fd);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_LEFTOVERS_H_
