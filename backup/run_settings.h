#ifndef QUOLT_BACKUP_RUN_SETTINGS_H_
#define QUOLT_BACKUP_RUN_SETTINGS_H_

#include <cstdint>

#include "backup/path_buffer.h"
#include "backup/turn_wait.h"

constexpr int32_t DEFAULT_MAX_BACKUPS = 1000;
constexpr int32_t MAX_BACKUP_LIMIT = 999999;

// The settings of one run: the switch values, and what the program's entry
// sets. An empty buffer means the switch was not given.
struct run_settings {
  char forced_ext[PATH_BUF_SIZE] = {};
  char forced_out[PATH_BUF_SIZE] = {};
  bool dir_per_file = false;
  int32_t max_backups = DEFAULT_MAX_BACKUPS;
  // How long the run waits for turns in all; its disk is made with it.
  int turn_wait_seconds = DEFAULT_TURN_WAIT_SECONDS;
};

#endif  // QUOLT_BACKUP_RUN_SETTINGS_H_
