#ifndef QUOLT_BACKUP_ROTATE_BACKUP_H_
#define QUOLT_BACKUP_ROTATE_BACKUP_H_

#include "backup/backup_target.h"
#include "backup/disk_interface.h"
#include "backup/run_settings.h"

// Backs target's source up into the first free slot of its ring, or onto
// the forced destination, and prints its line. The slot after it is
// cleared, before the copy is moved in, so that the next free slot marks
// the next one.
void rotate_backup(const run_settings& settings, backup_target& target,
                   disk_interface& disk);

#endif  // QUOLT_BACKUP_ROTATE_BACKUP_H_
