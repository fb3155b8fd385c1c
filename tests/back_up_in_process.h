#ifndef QUOLT_TESTS_BACK_UP_IN_PROCESS_H_
#define QUOLT_TESTS_BACK_UP_IN_PROCESS_H_

#include <string>

#include "backup/disk_interface.h"
#include "backup/run_settings.h"
#include "captured_lines.h"
#include "cli/back_up_listed.h"

// Backs the listed path up once on disk, in this process, and returns what
// was printed.
inline std::string back_up_on(disk_interface& disk,
                              const run_settings& settings,
                              const std::string& listed) {
  backup_target target;
  captured_lines lines(disk.rules());
  back_up_listed(listed.c_str(), settings, target, disk, lines.printer());
  return lines.text();
}

#endif  // QUOLT_TESTS_BACK_UP_IN_PROCESS_H_
