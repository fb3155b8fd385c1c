#ifndef QUOLT_CLI_ENTRY_H_
#define QUOLT_CLI_ENTRY_H_

#include "backup/run_settings.h"

// The program's entry, shared by every main built of it: the one place
// that picks the platform, its disk, how its arguments arrive, and how a
// request to stop ends the process. settings holds what the main sets for
// the run (its wait for turns); the switches of the command line are read
// into it.
#ifdef _WIN32
// The wide command line, so that no argument reaches the program changed
// into another by the code page.
int run_entry(int argc, wchar_t** argv, run_settings& settings);
#else
int run_entry(int argc, char** argv, run_settings& settings);
#endif

#endif  // QUOLT_CLI_ENTRY_H_
