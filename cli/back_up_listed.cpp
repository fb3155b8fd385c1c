#include "cli/back_up_listed.h"

#include "backup/path_buffer.h"
#include "backup/rotate_backup.h"
#include "backup/split_path.h"

namespace {

// Each companion is a source of its own: one whose path does not fit is
// reported and the other still goes ahead.
void back_up_companion(const char* listed, const char* ext,
                       const run_settings& settings, backup_target& target,
                       disk_interface& disk) {
  copy_path(target.backup_ext, ext);
  if (form_path(target.source_path, "%s.%s", listed, ext)) {
    rotate_backup(settings, target, disk);
  }
}

// The companions keep their own extensions whatever -ext says.
void back_up_companions(const char* listed, const run_settings& settings,
                        backup_target& target, disk_interface& disk) {
  back_up_companion(listed, "map", settings, target, disk);
  back_up_companion(listed, "rmf", settings, target, disk);
}

}  // namespace

void back_up_listed(const char* listed, const run_settings& settings,
                    backup_target& target, disk_interface& disk) {
  copy_path(target.source_path, listed);
  const path_rules& rules = disk.rules();
  split_dir(rules, target.source_path, target.source_dir);
  copy_path(target.source_name, split_name(rules, target.source_path));
  char own_ext[PATH_BUF_SIZE];
  copy_path(own_ext, cut_extension(rules, target.source_name));
  if (own_ext[0] == '\0') {
    back_up_companions(listed, settings, target, disk);
    return;
  }
  const char* ext =
      settings.forced_ext[0] != '\0' ? settings.forced_ext : own_ext;
  copy_path(target.backup_ext, ext);
  rotate_backup(settings, target, disk);
}
