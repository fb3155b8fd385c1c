#ifndef QUOLT_TESTS_RUN_CHILD_WIN32_H_
#define QUOLT_TESTS_RUN_CHILD_WIN32_H_

#include <windows.h>

#include <string>

#include "windows_command_line.h"

// Runs argv[first] with the arguments after it, sharing this program's
// standard handles and console, and returns its exit status; 123 when it
// could not be started.
inline int run_child(int argc, char** argv, int first) {
  std::string line;
  for (int i = first; i < argc; ++i) {
    if (i > first) {
      line += ' ';
    }
    append_quoted(line, argv[i]);
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return 123;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

#endif  // QUOLT_TESTS_RUN_CHILD_WIN32_H_
