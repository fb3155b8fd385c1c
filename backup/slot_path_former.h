#ifndef QUOLT_BACKUP_SLOT_PATH_FORMER_H_
#define QUOLT_BACKUP_SLOT_PATH_FORMER_H_

#include <cstddef>

#include "backup/backup_target.h"
#include "backup/path_buffer.h"
#include "backup/path_rules.h"
#include "backup/run_settings.h"

// The slot paths of one source's ring. The part before the number is
// formed once, so a long scan rewrites only the number and the extension.
struct slot_path_former {
  // Wide enough for any slot path formed from path buffers, so that one
  // too long for slot_path can still be shown whole.
  char formed[WIDE_PATH_BUF_SIZE];
  size_t prefix_length;
  const char* ext;
};

// Forms the part of the slot paths before the number: directory, name, and
// with a per-file folder the folder and the name again.
void begin_slot_paths(slot_path_former& slots, const run_settings& settings,
                      const backup_target& target, const path_rules& rules);

// Writes the path of slot n into slot_path. Returns false when it does not
// fit, leaving slot_path empty and the whole path in slots.formed.
bool format_slot_path(slot_path_former& slots, int n, char* slot_path);

#endif  // QUOLT_BACKUP_SLOT_PATH_FORMER_H_
