#ifndef QUOLT_CLI_BACK_UP_LISTED_H_
#define QUOLT_CLI_BACK_UP_LISTED_H_

#include "backup/backup_batch.h"
#include "backup/backup_target.h"
#include "backup/disk_interface.h"
#include "backup/run_settings.h"

// Adds the backups of one path of the command line to batch, made with
// its other copies: the file itself when its name has an extension,
// otherwise its ".map" and ".rmf" companions.
void add_listed(const char* listed, const run_settings& settings,
                backup_target& target, disk_interface& disk,
                backup_batch& batch, line_printer& printer);

// The same backups on their own, made and said when it returns.
void back_up_listed(const char* listed, const run_settings& settings,
                    backup_target& target, disk_interface& disk,
                    line_printer& printer);

#endif  // QUOLT_CLI_BACK_UP_LISTED_H_
