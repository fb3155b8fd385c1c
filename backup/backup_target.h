#ifndef QUOLT_BACKUP_BACKUP_TARGET_H_
#define QUOLT_BACKUP_BACKUP_TARGET_H_

#include "backup/path_buffer.h"

// The backup being made: the source taken apart, and the destination
// path last formed.
struct backup_target {
  char source_path[PATH_BUF_SIZE] = {};
  // Directory part with its trailing separator; empty for a bare name.
  char source_dir[PATH_BUF_SIZE] = {};
  // File name without its extension.
  char source_name[PATH_BUF_SIZE] = {};
  // Extension of the slot files, without the dot.
  char backup_ext[PATH_BUF_SIZE] = {};
  char slot_path[PATH_BUF_SIZE] = {};
};

#endif  // QUOLT_BACKUP_BACKUP_TARGET_H_
