#ifndef QUOLT_PLATFORM_POSIX_POSIX_COPY_DATA_H_
#define QUOLT_PLATFORM_POSIX_POSIX_COPY_DATA_H_

// Moves everything that is left to read from in to out, written on from
// where out stands, holes as zeros: out may be a stream that others write
// to before and after. False on any read or write error, with errno and
// the system call that failed (EINTR where a request to stop ended it).
bool copy_data(int in, int out, const char*& failed_call);

// The same into an empty file of the copy's own, which keeps the source's
// holes: its data is written at the source's offsets.
bool copy_data_into_new_file(int in, int out, const char*& failed_call);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_COPY_DATA_H_
