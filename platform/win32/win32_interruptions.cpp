#include "platform/win32/win32_interruptions.h"

#include <windows.h>

#include <cstdlib>

#include "platform/platform_interruptions.h"

namespace {

volatile LONG requests = 0;
// Set by the first request, so that a wait, or a read that blocks, can end
// on it.
HANDLE requested = nullptr;

// Called on a thread of its own. The first request is noted for the run
// to act on; a second is left to the system, which ends the process.
BOOL WINAPI note_request(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    return FALSE;
  }
  if (InterlockedIncrement(&requests) != 1) {
    return FALSE;
  }
  if (requested != nullptr) {
    SetEvent(requested);
  }
  return TRUE;
}

}  // namespace

void watch_for_interruptions() {
  requested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(note_request, TRUE);
}

HANDLE interruption_event() {
  return requested;
}

// The status of a console program that Ctrl-C ended, the output flushed.
void end_as_interrupted() {
  exit(static_cast<int>(STATUS_CONTROL_C_EXIT));
}

bool win32_interrupted() {
  return requests != 0;
}
