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

// text in the given code page, as wide characters.
std::wstring wide(const std::string& text, unsigned code_page) {
  int length = MultiByteToWideChar(code_page, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()),
                      &result[0], length);
  return result;
}

program_result run_command_line(const std::wstring& exe, std::wstring line,
                                const std::string& folder) {
  program_result result;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end;
  HANDLE write_end;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    return result;
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  std::wstring dir = wide(folder, CP_ACP);
  BOOL started = CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, TRUE,
                                0, nullptr, dir.c_str(), &startup, &process);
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

program_result run_in(const std::string& program,
                      const std::vector<std::string>& args,
                      const std::string& folder, unsigned code_page) {
  std::string exe = windows_path(program);
  std::string line;
  append_quoted(line, exe);
  for (const std::string& arg : args) {
    line += ' ';
    append_quoted(line, arg);
  }
  return run_command_line(wide(exe, CP_ACP), wide(line, code_page), folder);
}

}  // namespace

program_result run_program(const std::string& program,
                           const std::vector<std::string>& args,
                           const std::string& folder) {
  return run_in(program, args, folder, CP_ACP);
}

program_result run_program_utf8(const std::string& program,
                                const std::vector<std::string>& args,
                                const std::string& folder) {
  return run_in(program, args, folder, CP_UTF8);
}
