#include "cli/quolt_main.h"

#include <cstdio>

#include "backup/backup_target.h"
#include "cli/argument_scan.h"
#include "cli/back_up_listed.h"
#include "cli/backup_files.h"
#include "cli/banner.h"

namespace {

int with_output_flushed(int status) {
  fflush(stdout);
  return status;
}

}  // namespace

int run_quolt(int argc, char** argv, run_settings& settings,
              disk_interface& disk, line_printer& printer,
              const bool* inexact) {
  print_banner();
  backup_target target;
  backup_files files;
  if (!scan_arguments(argc, argv, inexact, settings, files, printer)) {
    return with_output_flushed(1);
  }
  backup_batch batch(settings, disk, printer);
  for (int i = 0; i < files.count && !batch.stopped(); ++i) {
    add_listed(files.paths[i], settings, target, disk, batch, printer);
  }
  batch.make_pending_copies();
  // A request that came after the last copy was filled still ends the run
  // as a request: every backup is made and said, the run not complete.
  if (batch.stopped() || disk.interrupted()) {
    return with_output_flushed(RUN_INTERRUPTED);
  }
  fputs("\nProcess complete.\n", stdout);
  return with_output_flushed(0);
}
