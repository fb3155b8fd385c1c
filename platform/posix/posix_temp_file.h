#ifndef QUOLT_PLATFORM_POSIX_POSIX_TEMP_FILE_H_
#define QUOLT_PLATFORM_POSIX_POSIX_TEMP_FILE_H_

#include "backup/path_buffer.h"

// Temporary files that have names are called this and marked hex digits.
constexpr char TEMP_PREFIX[] = ".quolt-";

// A file made without a name takes this one, this user's own, when it
// must replace a file, so that the next run finds a killed run's file at
// once. Another's file at the name sends it to a random one.
void replacing_temp_name(char* name);

// A copy's temporary file: its descriptor, and its name in the copy's
// folder while it has one.
struct posix_temp_file {
  int fd = -1;
  char name[PATH_BUF_SIZE] = {};
};

// Creates a new temporary file in the folder, readable by the owner alone,
// and locked by this run until it is moved into place. It has no name at
// all where the filesystem can make such files. A file without a name is
// made only where the run can name it later (can_name_anonymous, as
// can_name_anonymous_files tells). False, with errno and the call that
// failed, when none could be made.
bool open_temp_file(int folder, posix_temp_file& temp, bool can_name_anonymous,
                    const char*& failed_call);

// The same where the filesystem can make a file without a name; false,
// with nothing made, where it cannot.
bool open_anonymous_temp_file(int folder, posix_temp_file& temp,
                              bool can_name_them);

// Whether a file without a name can be named: through /proc, which every
// user may use; without it such a file could be filled but never named.
bool can_name_anonymous_files();

// Gives the temporary file the name in the folder, replacing what stands
// there. False, with errno and the call that failed, when the name was not
// touched.
bool move_temp_file(int folder, posix_temp_file& temp, const char* name,
                    const char*& failed_call);

// Closes the temporary file and removes whatever name it still has.
void discard_temp_file(int folder, posix_temp_file& temp);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_TEMP_FILE_H_
