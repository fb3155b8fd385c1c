#ifndef QUOLT_CLI_BACKUP_FILES_H_
#define QUOLT_CLI_BACKUP_FILES_H_

constexpr int MAX_SCRIPTS = 128;

// The file paths of the command line, in order. They point into the
// argument vector, which nothing changes.
struct backup_files {
  const char* paths[MAX_SCRIPTS] = {};
  int count = 0;
};

#endif  // QUOLT_CLI_BACKUP_FILES_H_
