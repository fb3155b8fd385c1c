#ifndef QUOLT_PLATFORM_WIN32_WIN32_LEFTOVERS_H_
#define QUOLT_PLATFORM_WIN32_WIN32_LEFTOVERS_H_

// Removes the temporary files that killed runs left in the folder of to:
// files with a marked name, none of the attributes a copy gets only once
// it is moved into place, one link, and nobody holding them open.
void remove_leftover_temp_files(const char* to);

#endif  // QUOLT_PLATFORM_WIN32_WIN32_LEFTOVERS_H_
