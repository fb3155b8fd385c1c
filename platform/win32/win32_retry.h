#ifndef QUOLT_PLATFORM_WIN32_WIN32_RETRY_H_
#define QUOLT_PLATFORM_WIN32_WIN32_RETRY_H_

#include <windows.h>

// Virus scanners, indexers and backup agents open new files for a moment.
bool held_by_another_program(DWORD error);

// Tries step again, with a short backoff, for about a second in all while
// another program holds the file; a refusal that lasts is given up after
// that second. The last error is step's own.
template <typename Step>
bool retry_while_held(Step step) {
  DWORD pause = 10;
  for (DWORD waited = 0;;
       waited += pause, pause = pause < 160 ? pause * 2 : 200) {
    if (step()) {
      return true;
    }
    DWORD error = GetLastError();
    if (!held_by_another_program(error) || waited >= 1000) {
      SetLastError(error);
      return false;
    }
    Sleep(pause);
  }
}

#endif  // QUOLT_PLATFORM_WIN32_WIN32_RETRY_H_
