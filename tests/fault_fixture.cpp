/*
 * Checks once whether strace can trace here, finds the process it runs through /proc, and counts
 * calls in its trace text. The polling in traced_program joins the two /proc lookups.
 */
#include "fault_fixture.h"

#include <unistd.h>

#include <cstdlib>

namespace fs = std::filesystem;

bool strace_works() {
  static int works = -1;
  if (works < 0) {
    temp_folder folder;
    works = !installed("strace").empty() &&
            run_under_strace({}, installed("true"), {}, folder.path().string())
                    .status == 0;
  }
  return works == 1;
}

pid_t traced_child(pid_t tracer) {
  const std::string children =
      read_file("/proc/" + std::to_string(tracer) + "/task/" +
                std::to_string(tracer) + "/children");
  // Only the first pid listed is read; an empty or unreadable list gives 0, which runs_program
  // refuses.
  return static_cast<pid_t>(atoi(children.c_str()));
}

bool runs_program(pid_t pid, const std::string& path) {
  // With an error code, a process already gone yields an empty path instead of throwing.
  std::error_code error;
  return pid > 0 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe",
                                     error) == fs::path(path);
}

pid_t traced_program(pid_t tracer, const std::string& path) {
  pid_t run = 0;
  for (int i = 0; i < 500 && !runs_program(run, path); ++i) {
    usleep(2000);
    run = traced_child(tracer);
  }
  return runs_program(run, path) ? run : 0;
}

int call_number(const std::string& calls, const std::string& kind,
                const std::string& name, int nth) {
  const std::string run = calls.substr(0, calls.find(' '));
  int number = 0;
  size_t from = 0;
  for (size_t end; (end = calls.find('\n', from)) != std::string::npos;
       from = end + 1) {
    const std::string line = calls.substr(from, end - from);
    // strace pads the pid to a width of its own.
    const size_t call = line.find_first_not_of(' ', run.size());
    // With run 12, a line of pid 123 fails here, since its call would start at the 3.
    if (line.rfind(run, 0) == 0 && call != std::string::npos &&
        line.compare(call, kind.size() + 1, kind + "(") == 0) {
      ++number;
      // Other names still raise number: opens of a, b, b give 3 for b's second.
      if (line.find("\"" + name + "\"") != std::string::npos && --nth == 0) {
        return number;
      }
    }
  }
  return 0;
}
