// hold_turn PATH PROGRAM [ARGS...]: runs PROGRAM while the turn of the
// folder that PATH lies in is held, as a run in its turn holds it, and
// exits with PROGRAM's status.
#include <windows.h>

#include "platform/win32/win32_folder_identity.h"
#include "platform/win32/win32_turn.h"
#include "run_child_win32.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    return 125;
  }
  folder_identity folder;
  char name[96];
  if (!identify_folder_of(argv[1], folder) ||
      !turn_name(folder, name, sizeof name)) {
    return 124;
  }
  HANDLE held = CreateMutexA(nullptr, TRUE, name);
  if (held == nullptr) {
    return 124;
  }
  int status = run_child(argc, argv, 2);
  ReleaseMutex(held);
  CloseHandle(held);
  return status;
}
