#ifndef QUOLT_PLATFORM_POSIX_POSIX_PATH_RULES_H_
#define QUOLT_PLATFORM_POSIX_POSIX_PATH_RULES_H_

#include <cstddef>

#include "backup/path_rules.h"

// Paths on POSIX: "/" is written between folders, there are no drives, and
// paths are bytes, no byte part of another character. A printed name shows
// its escapes with a backslash.
path_rules posix_path_rules();

// The kernel knows only "/": a "\" is an ordinary byte of a file name,
// however the engine takes names apart. The length of the first length
// bytes of path up to and including their last "/"; 0 when there is none.
size_t kernel_folder_length(const char* path, size_t length);

// Writes into folder, which holds size bytes, the folder that path lies
// in: "." when it has no "/", "/" for one at the root. False, with errno
// ENAMETOOLONG, when it does not fit.
bool kernel_folder_of(const char* path, char* folder, size_t size);

// The part of path after its last "/".
const char* name_in_folder(const char* path);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_PATH_RULES_H_
