/*
 * Starts programs with their output going into a pipe, and collects what they print and their exit
 * status. Each run goes through start_suspended, then ResumeThread, then finish, which reads the
 * pipe to its end, waits and closes the handles. A started program has to be resumed before
 * finish, which would otherwise wait forever. The public functions differ in how they build the
 * command line, and in what they do between starting and finishing.
 */
#include <windows.h>

#include "platform/win32/win32_code_page.h"
#include "run_program.h"
#include "windows_command_line.h"

namespace {

// Wine hands the tests Unix paths from the build; Windows wants its own.
std::string windows_path(const std::string& path) {
  std::string result = path;
  // For example, /tmp/a.exe becomes Z:\tmp\a.exe; a path that doesn't begin with a slash only has
  // its slashes turned.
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
  return wide_from(code_page, text);
}

// A program started but held before its first instruction, with its
// output going into a pipe of the test's.
struct started_process {
  PROCESS_INFORMATION process = {};
  // The read end of the pipe, owned by this struct until finish closes it; null when no pipe could
  // be made.
  HANDLE out = nullptr;
  bool started = false;
};

// Takes line by value because CreateProcessW may write into the buffer it is given.
started_process start_suspended(const std::wstring& exe, std::wstring line,
                                const std::string& folder,
                                bool errors_too = false) {
  started_process one;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE write_end;
  if (!CreatePipe(&one.out, &write_end, &inherit, 0)) {
    one.out = nullptr;
    return one;
  }
  // The pipe was made with both ends inheritable; the program needs only the write end, so the
  // read end is withdrawn.
  SetHandleInformation(one.out, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = errors_too ? write_end : GetStdHandle(STD_ERROR_HANDLE);
  std::wstring dir = wide(folder, CP_ACP);
  one.started = CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, TRUE,
                               CREATE_SUSPENDED, nullptr, dir.c_str(), &startup,
                               &one.process) != 0;
  // The program now holds its own copy. Were this one left open, the reads in finish would never
  // see the end of the output, and programs started later would inherit it too.
  CloseHandle(write_end);
  return one;
}

// A program that never started gives the default result, with status -1 and no output.
program_result finish(started_process& one) {
  program_result result;
  if (one.started) {
    char buffer[65536];
    DWORD got = 0;
    // Reading comes before waiting: a program that fills the pipe blocks until someone reads, so
    // waiting first could hang both. The loop ends when the last write handle is closed and
    // ReadFile fails.
    while (ReadFile(one.out, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      result.out.append(buffer, got);
    }
    WaitForSingleObject(one.process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(one.process.hProcess, &status);
    result.status = static_cast<int>(status);
    CloseHandle(one.process.hThread);
    CloseHandle(one.process.hProcess);
  }
  // Outside the block above, since the pipe exists even when CreateProcessW failed.
  if (one.out != nullptr) {
    CloseHandle(one.out);
  }
  return result;
}

program_result run_command_line(const std::wstring& exe, std::wstring line,
                                const std::string& folder,
                                bool errors_too = false) {
  started_process one = start_suspended(exe, line, folder, errors_too);
  if (one.started) {
    ResumeThread(one.process.hThread);
  }
  return finish(one);
}

// The program's path comes first, quoted like the rest, because a Windows program finds its own
// name at the head of its command line.
std::string command_line(const std::string& exe,
                         const std::vector<std::string>& args) {
  std::string line;
  append_quoted(line, exe);
  for (const std::string& arg : args) {
    line += ' ';
    append_quoted(line, arg);
  }
  return line;
}

// The code page applies to the command line; the path that CreateProcessW opens is read as CP_ACP
// either way.
program_result run_in(const std::string& program,
                      const std::vector<std::string>& args,
                      const std::string& folder, unsigned code_page) {
  std::string exe = windows_path(program);
  return run_command_line(wide(exe, CP_ACP),
                          wide(command_line(exe, args), code_page), folder);
}

}  // namespace

program_result run_program(const std::string& program,
                           const std::vector<std::string>& args,
                           const std::string& folder) {
  return run_in(program, args, folder, CP_ACP);
}

program_result run_program_with_errors(const std::string& program,
                                       const std::vector<std::string>& args,
                                       const std::string& folder) {
  std::string exe = windows_path(program);
  return run_command_line(wide(exe, CP_ACP),
                          wide(command_line(exe, args), CP_ACP), folder, true);
}

program_result run_program_utf8(const std::string& program,
                                const std::vector<std::string>& args,
                                const std::string& folder) {
  return run_in(program, args, folder, CP_UTF8);
}

program_result run_program_wide(const std::string& program,
                                const std::vector<std::wstring>& args,
                                const std::string& folder) {
  const std::wstring exe = wide(windows_path(program), CP_ACP);
  // Quotes are added without any escaping, which is why no argument may hold one.
  std::wstring line = L"\"" + exe + L"\"";
  for (const std::wstring& arg : args) {
    line += L" \"" + arg + L"\"";
  }
  return run_command_line(exe, line, folder);
}

program_result run_program_meanwhile(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& folder,
                                     const std::string& printed,
                                     const std::function<void()>& meanwhile) {
  std::string exe = windows_path(program);
  started_process one = start_suspended(
      wide(exe, CP_ACP), wide(command_line(exe, args), CP_ACP), folder);
  std::string seen;
  if (one.started) {
    ResumeThread(one.process.hThread);
    char buffer[4096];
    DWORD got = 0;
    // The search covers everything seen so far, not just the last read, so text split over two
    // reads is still found.
    while (seen.find(printed) == std::string::npos &&
           ReadFile(one.out, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      seen.append(buffer, got);
    }
  }
  // Called even if the program ended early or never started. Nothing reads the pipe during the
  // call, so a program that prints a lot may block until finish.
  meanwhile();
  program_result result = finish(one);
  // What was read above is gone from the pipe, so finish returns only the rest.
  result.out = seen + result.out;
  return result;
}

std::vector<program_result> run_programs_together(
    const std::string& program,
    const std::vector<std::vector<std::string>>& runs,
    const std::string& folder) {
  std::string exe = windows_path(program);
  std::vector<started_process> started;
  // All are created before the first is resumed, so the slow work of process creation doesn't
  // spread out their starts.
  for (const std::vector<std::string>& args : runs) {
    started.push_back(start_suspended(
        wide(exe, CP_ACP), wide(command_line(exe, args), CP_ACP), folder));
  }
  for (started_process& one : started) {
    if (one.started) {
      ResumeThread(one.process.hThread);
    }
  }
  std::vector<program_result> results;
  // Each has a pipe of its own, so outputs don't mix, and results keep the order of runs whichever
  // ends first.
  for (started_process& one : started) {
    results.push_back(finish(one));
  }
  return results;
}
