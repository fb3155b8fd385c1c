#include "platform/win32/win32_interruptions.h"

#include <windows.h>

#include <cstdlib>

#include "platform/platform_interruptions.h"

namespace {

volatile LONG requests = 0;
// Set by the first request, so that a wait can end on it.
HANDLE requested = nullptr;
// The program's own thread, whose blocking read of a pipe or a device the
// first request cancels: the handler runs on a thread of its own.
HANDLE program_thread = nullptr;
constexpr int CANCEL_TRIES = 20;
constexpr DWORD CANCEL_PAUSE_MS = 50;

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
  // A read that began a moment after the run last looked at the request
  // is cancelled too: the handler goes on cancelling for a while.
  for (int i = 0; i < CANCEL_TRIES && program_thread != nullptr; ++i) {
    CancelSynchronousIo(program_thread);
    Sleep(CANCEL_PAUSE_MS);
  }
  return TRUE;
}

}  // namespace

void watch_for_interruptions() {
  requested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, GetCurrentThread(), process, &program_thread,
                       THREAD_TERMINATE, FALSE, 0)) {
    program_thread = nullptr;
  }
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
