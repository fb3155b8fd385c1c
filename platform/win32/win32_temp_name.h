#ifndef QUOLT_PLATFORM_WIN32_WIN32_TEMP_NAME_H_
#define QUOLT_PLATFORM_WIN32_WIN32_TEMP_NAME_H_

#include <cstddef>

// The length of the folder part of path: up to its last separator, or its
// drive colon.
size_t folder_length(const char* path);

// Writes into temp, which holds size bytes, a new random name in the
// folder of to: ".q" and hex digits, no longer than to's own name where
// that leaves eight digits, and never past MAX_PATH. False when no such
// name fits.
bool make_temp_name(const char* to, char* temp, size_t size);

// True for a name make_temp_name gives, or an older ".quolt-" one.
bool is_temp_name(const char* name);

#endif  // QUOLT_PLATFORM_WIN32_WIN32_TEMP_NAME_H_
