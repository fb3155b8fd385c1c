#include "fault_fixture.h"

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
  return static_cast<pid_t>(atoi(children.c_str()));
}

bool runs_program(pid_t pid, const std::string& path) {
  std::error_code error;
  return pid > 0 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe",
                                     error) == fs::path(path);
}
