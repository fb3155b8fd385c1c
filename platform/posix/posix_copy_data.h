#ifndef QUOLT_PLATFORM_POSIX_POSIX_COPY_DATA_H_
#define QUOLT_PLATFORM_POSIX_POSIX_COPY_DATA_H_

// Moves everything that is left to read from in to out. False on any read
// or write error.
bool copy_data(int in, int out);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_COPY_DATA_H_
