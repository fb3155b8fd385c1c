#include "cli/back_up_listed.h"

#include <cstdio>

#include "backup/path_buffer.h"
#include "backup/split_path.h"

namespace {

// Each companion is a source of its own: one whose path does not fit is
// reported, after the lines of the copies before it, and the other still
// goes ahead.
void back_up_companion(const char* listed, const char* ext,
                       backup_target& target, disk_interface& disk,
                       backup_batch& batch, line_printer& printer) {
  copy_path(target.backup_ext, ext);
  int length =
      snprintf(target.source_path, PATH_BUF_SIZE, "%s.%s", listed, ext);
  if (length < 0 || length >= PATH_BUF_SIZE) {
    batch.make_pending_copies();
    char whole[WIDE_PATH_BUF_SIZE];
    form_path(target.source_path, whole, "%s.%s", listed, ext);
    disk.print_too_long(printer, whole);
    return;
  }
  batch.add(target);
}

}  // namespace

void add_listed(const char* listed, const run_settings& settings,
                backup_target& target, disk_interface& disk,
                backup_batch& batch, line_printer& printer) {
  copy_path(target.source_path, listed);
  const path_rules& rules = disk.rules();
  split_folder(rules, target.source_path, target.source_dir);
  copy_path(target.source_name, split_name(rules, target.source_path));
  char own_ext[PATH_BUF_SIZE];
  copy_path(own_ext, cut_extension(rules, target.source_name));
  if (own_ext[0] == '\0') {
    // The companions keep their own extensions whatever -ext says.
    back_up_companion(listed, "map", target, disk, batch, printer);
    back_up_companion(listed, "rmf", target, disk, batch, printer);
    return;
  }
  const char* ext =
      settings.forced_ext[0] != '\0' ? settings.forced_ext : own_ext;
  copy_path(target.backup_ext, ext);
  batch.add(target);
}

void back_up_listed(const char* listed, const run_settings& settings,
                    backup_target& target, disk_interface& disk,
                    line_printer& printer) {
  backup_batch batch(settings, disk, printer);
  add_listed(listed, settings, target, disk, batch, printer);
  batch.make_pending_copies();
}
