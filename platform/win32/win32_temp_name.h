#ifndef QUOLT_PLATFORM_WIN32_WIN32_TEMP_NAME_H_
#define QUOLT_PLATFORM_WIN32_WIN32_TEMP_NAME_H_

#include <windows.h>

#include <cstddef>

#include "backup/folder_identity.h"

// Temporary files are called this and marked hex digits.
constexpr char TEMP_PREFIX[] = ".q";

// The full path of the folder last asked about, whose asking costs the
// system a round to the mount manager: a run asks for one folder's again
// and again, so its disk keeps it and hands it to each function below. It
// counts the digits alone; a temporary file's folder is never taken from
// it.
struct known_folder_path {
  // The folder part as the destination spelled it, and its identity.
  char spelled[MAX_PATH] = {};
  folder_identity folder;
  char path[MAX_PATH] = {};
};

// How many digits the temporary files in the folder of to have: all of
// them, but where the folder's full path leaves no room for all before
// MAX_PATH. 0 when not even the fewest fit. Worked out from the full path,
// so every spelling of the folder gives the same count.
size_t temp_digits_for(const char* to, known_folder_path& known);

// Writes into folder, which holds size bytes, the folder part that the
// temporary names of to's folder, with digits digits, are formed after: as
// spelled where a name fits MAX_PATH so, else the full path Windows gives
// for the folder that to opens. False when no name fits.
bool temp_folder_of(const char* to, size_t digits, char* folder, size_t size);

// Writes into temp, which holds size bytes, a new random name in the
// folder of to with temp_digits_for(to) digits. False when that is 0 or the
// name does not fit.
bool make_temp_name(const char* to, char* temp, size_t size,
                    known_folder_path& known);

#endif  // QUOLT_PLATFORM_WIN32_WIN32_TEMP_NAME_H_
