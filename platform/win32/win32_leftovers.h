#ifndef QUOLT_PLATFORM_WIN32_WIN32_LEFTOVERS_H_
#define QUOLT_PLATFORM_WIN32_WIN32_LEFTOVERS_H_

// Removes the temporary files that killed runs left in the folder of to:
// only names quolt gives them, and only those nobody holds open.
void remove_leftover_temp_files(const char* to);

#endif  // QUOLT_PLATFORM_WIN32_WIN32_LEFTOVERS_H_
