// hold_file [--for MS] PATH PROGRAM [ARGS...]: runs PROGRAM while PATH is
// held open without delete sharing, as an editor or a scanner may hold a
// file (for MS milliseconds from the start, or for all of the run), and
// exits with PROGRAM's status.
#include <windows.h>

#include <string>

#include "run_child_win32.h"

static DWORD hold_ms = INFINITE;

namespace {

DWORD WINAPI let_go_later(void* held) {
  Sleep(hold_ms);
  CloseHandle(static_cast<HANDLE>(held));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--for") {
    hold_ms = static_cast<DWORD>(std::stoul(argv[2]));
    argv += 2;
    argc -= 2;
  }
  if (argc < 3) {
    return 125;
  }
  HANDLE held =
      CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    return 124;
  }
  if (hold_ms != INFINITE &&
      CreateThread(nullptr, 0, let_go_later, held, 0, nullptr) == nullptr) {
    return 122;
  }
  int status = run_child(argc, argv, 2);
  if (hold_ms == INFINITE) {
    CloseHandle(held);
  }
  return status;
}
