#ifndef QUOLT_BACKUP_SPLIT_PATH_H_
#define QUOLT_BACKUP_SPLIT_PATH_H_

#include "backup/path_rules.h"

// Taking a path apart. Both "/" and "\" separate, except as the second byte
// of a two-byte character; where the rules have drives, a leading "C:"
// belongs to the folder part.

// Writes into the path buffer out the start of path up to and including
// its last separator; empty when there is none. path is a path buffer, so
// its folder part always fits.
void split_folder(const path_rules& rules, const char* path, char* out);

// The part of path after its last separator: all of it when there is none,
// empty when path ends with a separator.
const char* split_name(const path_rules& rules, const char* path);

// Cuts the extension off name in place and returns it; returns an empty
// string, leaving name whole, when there is none. The first character is
// never taken as the dot, and a separator ends the search.
const char* cut_extension(const path_rules& rules, char* name);

#endif  // QUOLT_BACKUP_SPLIT_PATH_H_
