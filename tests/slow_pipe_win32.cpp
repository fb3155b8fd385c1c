// slow_pipe [--disconnect | --take FILE [--until GO]] NAME MS PROGRAM
// [ARGS...]: runs PROGRAM while this serves the named pipe \\.\pipe\NAME
// to one client, and exits with PROGRAM's status. The client gets one
// byte MS milliseconds after it connects, then the pipe's end: its server
// lets go, or with --disconnect disconnects it once the byte is read. With
// --take, the pipe is one to write into instead: MS milliseconds after the
// client's first bytes wait in it (or once a file GO exists, or PROGRAM
// has ended), what it writes is read to its end and kept in FILE. A source
// that keeps its reader waiting, so that a test can reach the run while it
// reads, and a sink that keeps its writer waiting, and tells what reached
// it. Says on standard error when the client connects, and when its first
// bytes wait in the pipe.
#include <windows.h>

#include <cstdio>
#include <string>

#include "run_child_win32.h"

namespace {

struct pipe_plan {
  HANDLE pipe;
  DWORD wait_ms;
  bool disconnect;
  const char* take_to;
  const char* go;
  // Set once PROGRAM has ended: nothing more is coming.
  HANDLE ended;
};

void say(const char* line) {
  fputs(line, stderr);
  fflush(stderr);
}

bool has_ended(const pipe_plan& plan) {
  return WaitForSingleObject(plan.ended, 0) == WAIT_OBJECT_0;
}

// Until the client's bytes wait in the pipe, unread: the client is then in
// its write, or past it.
void wait_for_bytes(const pipe_plan& plan) {
  DWORD waiting = 0;
  while (PeekNamedPipe(plan.pipe, nullptr, 0, nullptr, &waiting, nullptr) &&
         waiting == 0 && !has_ended(plan)) {
    Sleep(1);
  }
  if (waiting > 0) {
    say("slow_pipe: written into\n");
  }
}

void hold_off_reading(const pipe_plan& plan) {
  for (DWORD waited = 0; waited < plan.wait_ms && !has_ended(plan);
       waited += 10) {
    if (plan.go != nullptr &&
        GetFileAttributesA(plan.go) != INVALID_FILE_ATTRIBUTES) {
      return;
    }
    Sleep(10);
  }
}

void give_one_byte(const pipe_plan& plan) {
  DWORD written = 0;
  WriteFile(plan.pipe, "x", 1, &written, nullptr);
  // Once the byte is read: a disconnect drops what is still unread.
  FlushFileBuffers(plan.pipe);
  if (plan.disconnect) {
    DisconnectNamedPipe(plan.pipe);
  }
}

void take_all(const pipe_plan& plan) {
  wait_for_bytes(plan);
  hold_off_reading(plan);
  std::string taken;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(plan.pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    taken.append(buffer, got);
  }
  HANDLE file = CreateFileA(plan.take_to, GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, taken.data(), static_cast<DWORD>(taken.size()), &written,
            nullptr);
  CloseHandle(file);
}

DWORD WINAPI serve(void* planned) {
  pipe_plan* plan = static_cast<pipe_plan*>(planned);
  if (ConnectNamedPipe(plan->pipe, nullptr) ||
      GetLastError() == ERROR_PIPE_CONNECTED) {
    // For a test to wait on: the client is at the pipe.
    say("slow_pipe: connected\n");
    if (plan->take_to != nullptr) {
      take_all(*plan);
    } else {
      Sleep(plan->wait_ms);
      give_one_byte(*plan);
    }
  }
  CloseHandle(plan->pipe);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  pipe_plan plan = {INVALID_HANDLE_VALUE, 0, false, nullptr, nullptr, nullptr};
  if (argc > 1 && std::string(argv[1]) == "--disconnect") {
    plan.disconnect = true;
    argv += 1;
    argc -= 1;
  } else if (argc > 2 && std::string(argv[1]) == "--take") {
    plan.take_to = argv[2];
    argv += 2;
    argc -= 2;
    if (argc > 2 && std::string(argv[1]) == "--until") {
      plan.go = argv[2];
      argv += 2;
      argc -= 2;
    }
  }
  if (argc < 4) {
    return 125;
  }
  const std::string name = std::string("\\\\.\\pipe\\") + argv[1];
  plan.pipe = CreateNamedPipeA(
      name.c_str(),
      plan.take_to != nullptr ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND,
      PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  plan.wait_ms = static_cast<DWORD>(std::stoul(argv[2]));
  plan.ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE server = plan.pipe == INVALID_HANDLE_VALUE || plan.ended == nullptr
                      ? nullptr
                      : CreateThread(nullptr, 0, serve, &plan, 0, nullptr);
  if (server == nullptr) {
    return 124;
  }
  int status = run_child(argc, argv, 3);
  SetEvent(plan.ended);
  if (plan.take_to != nullptr) {
    // A client that never came is stood in for, so that the server ends
    // and FILE tells what reached the pipe: nothing.
    HANDLE stand_in = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (stand_in != INVALID_HANDLE_VALUE) {
      CloseHandle(stand_in);
    }
    WaitForSingleObject(server, INFINITE);
  }
  return status;
}
