// slow_pipe NAME MS PROGRAM [ARGS...]: runs PROGRAM while this serves the
// named pipe \\.\pipe\NAME to one reader, which gets one byte MS
// milliseconds after it connects, then the pipe's end; exits with
// PROGRAM's status. A source that keeps its reader waiting, so that a
// test can reach the run while it reads: the file NAME.connected, made in
// the working folder once the reader is there, says when.
#include <windows.h>

#include <string>

#include "run_child_win32.h"

namespace {

struct pipe_plan {
  HANDLE pipe;
  DWORD wait_ms;
  std::string connected;
};

DWORD WINAPI serve(void* planned) {
  pipe_plan* plan = static_cast<pipe_plan*>(planned);
  if (ConnectNamedPipe(plan->pipe, nullptr) ||
      GetLastError() == ERROR_PIPE_CONNECTED) {
    CloseHandle(CreateFileA(plan->connected.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    Sleep(plan->wait_ms);
    DWORD written = 0;
    WriteFile(plan->pipe, "x", 1, &written, nullptr);
    FlushFileBuffers(plan->pipe);
  }
  CloseHandle(plan->pipe);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    return 125;
  }
  const std::string name = std::string("\\\\.\\pipe\\") + argv[1];
  pipe_plan plan = {
      CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND,
                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr),
      static_cast<DWORD>(std::stoul(argv[2])),
      std::string(argv[1]) + ".connected"};
  if (plan.pipe == INVALID_HANDLE_VALUE ||
      CreateThread(nullptr, 0, serve, &plan, 0, nullptr) == nullptr) {
    return 124;
  }
  return run_child(argc, argv, 3);
}
