#include <windows.h>

#include "run_program.h"

namespace {

// Quotes one argument so that the C runtime's start-up splits it back out
// unchanged.
void append_quoted(std::string& line, const std::string& arg) {
  line += '"';
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

// Wine hands the tests Unix paths from the build; Windows wants its own.
std::string windows_path(const std::string& path) {
  std::string result = path;
  if (!result.empty() && result[0] == '/') {
    result = "Z:" + result;
  }
  for (char& c : result) {
    if (c == '/') {
      c = '\\';
    }
  }
  return result;
}

}  // namespace

program_result run_program(const std::string& program,
                           const std::vector<std::string>& args,
                           const std::string& folder) {
  program_result result;
  std::string exe = windows_path(program);
  std::string line;
  append_quoted(line, exe);
  for (const std::string& arg : args) {
    line += ' ';
    append_quoted(line, arg);
  }

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end;
  HANDLE write_end;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    return result;
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  BOOL started = CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, TRUE,
                                0, nullptr, folder.c_str(), &startup, &process);
  CloseHandle(write_end);
  if (started) {
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
      result.out.append(buffer, got);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    result.status = static_cast<int>(status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(read_end);
  return result;
}
