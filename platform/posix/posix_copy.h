#ifndef QUOLT_PLATFORM_POSIX_POSIX_COPY_H_
#define QUOLT_PLATFORM_POSIX_POSIX_COPY_H_

// Copies from onto to so that to is either replaced whole, durably, or
// left exactly as it was. A link at to is replaced, never followed; a
// device or pipe at to is written into.
bool replace_with_copy(const char* from, const char* to);

#endif  // QUOLT_PLATFORM_POSIX_POSIX_COPY_H_
