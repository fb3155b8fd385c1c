/*
 * Backs up one target as a batch of its own: added, then finished.
 */
#include "backup/rotate_backup.h"

#include "backup/backup_batch.h"

void rotate_backup(const run_settings& settings, backup_target& target,
                   disk_interface& disk) {
  backup_batch batch(settings, disk);
  batch.add(target);
  batch.finish();
}
