#ifndef QUOLT_PLATFORM_WIN32_WIN32_TEMP_NAME_H_
#define QUOLT_PLATFORM_WIN32_WIN32_TEMP_NAME_H_

#include <cstddef>

// Temporary files are called this and marked hex digits.
constexpr char TEMP_PREFIX[] = ".q";

// Writes into temp, which holds size bytes, a new random name in the
// folder of to, never past MAX_PATH: fewer digits only where the folder
// leaves no room for all. False when not even the fewest fit.
bool make_temp_name(const char* to, char* temp, size_t size);

#endif  // QUOLT_PLATFORM_WIN32_WIN32_TEMP_NAME_H_
