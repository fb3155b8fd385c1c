#ifndef QUOLT_BACKUP_RUN_SETTINGS_H_
#define QUOLT_BACKUP_RUN_SETTINGS_H_

#include <cstdint>

#include "backup/path_buffer.h"

constexpr int32_t DEFAULT_MAX_BACKUPS = 1000;
constexpr int32_t MAX_BACKUP_LIMIT = 999999;

// The switch values of one run. An empty buffer means the switch was not
// given.
struct run_settings {
  char forced_ext[PATH_BUF_SIZE] = {};
  char forced_out[PATH_BUF_SIZE] = {};
  bool dir_per_file = false;
  int32_t max_backups = DEFAULT_MAX_BACKUPS;
};

#endif  // QUOLT_BACKUP_RUN_SETTINGS_H_
