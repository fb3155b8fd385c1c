#ifndef QUOLT_BACKUP_POSIX_COPY_H_
#define QUOLT_BACKUP_POSIX_COPY_H_

#include <sys/stat.h>

// Copies from onto to so that to is either replaced whole, durably, or
// left exactly as it was. A link at to is replaced, never followed; a
// device or pipe at to is written into.
bool replace_with_copy(const char* from, const char* to);

// Moves everything that is left to read from in to out. False on any read
// or write error.
bool copy_data(int in, int out);

#endif  // QUOLT_BACKUP_POSIX_COPY_H_
