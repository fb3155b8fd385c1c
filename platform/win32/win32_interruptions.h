#ifndef QUOLT_PLATFORM_WIN32_WIN32_INTERRUPTIONS_H_
#define QUOLT_PLATFORM_WIN32_WIN32_INTERRUPTIONS_H_

#include <windows.h>

// Whether Ctrl-C or Ctrl-Break has been pressed at the console.
bool win32_interrupted();

// An event set from the first request on, for a wait or a read to end on;
// null where the program does not watch for requests (as in tests run
// in-process).
HANDLE interruption_event();

#endif  // QUOLT_PLATFORM_WIN32_WIN32_INTERRUPTIONS_H_
