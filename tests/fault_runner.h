#ifndef QUOLT_TESTS_FAULT_RUNNER_H_
#define QUOLT_TESTS_FAULT_RUNNER_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "run_program.h"

// How the program is started: as an unprivileged user (when the tests run
// as root, as they do in CI) and under a file-size limit.
struct fault_setup {
  bool unprivileged = false;
  long file_size_limit = -1;
};

// The user id that unprivileged runs use.
uid_t runner_uid();

struct started_program {
  pid_t pid = -1;
  int out = -1;
};

started_program start_with_faults(const std::string& program,
                                  const std::vector<std::string>& args,
                                  const std::string& folder,
                                  const fault_setup& setup);

// Reads what the program printed and waits for it.
program_result finish_program(started_program& started);

#endif  // QUOLT_TESTS_FAULT_RUNNER_H_
