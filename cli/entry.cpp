/*
 * Sets up what a run needs on its platform, passes it to run_quolt and turns the result into the
 * process's end. Interruptions are watched first, then the disk is made, whose path rules the
 * printer needs.
 */
#include "cli/entry.h"

#include "backup/print_line.h"
#include "cli/quolt_main.h"
#include "platform/platform_disk.h"
#include "platform/platform_interruptions.h"

#ifdef _WIN32
#include "platform/win32/win32_arguments.h"
#include "platform/win32/win32_console.h"
#endif

namespace {

// RUN_INTERRUPTED is -1 and never reaches main as a status, since end_as_interrupted does not
// return.
int end_run(int status) {
  if (status == RUN_INTERRUPTED) {
    end_as_interrupted();
  }
  return status;
}

}  // namespace

#ifdef _WIN32
int run_entry(int argc, wchar_t** argv, run_settings& settings) {
  watch_for_interruptions();
  // Has to live until run_quolt returns, because the listed file paths point into its argv.
  code_page_arguments arguments(argc, argv);
  system_disk disk(settings.turn_wait_seconds);
  line_printer printer(disk.rules());
  console_output console;
  if (standard_output_is_console()) {
    printer.print_lines_through(&console);
  }
  // Why a copy failed, on standard error, reaches a console whole too.
  console_output errors(STD_ERROR_HANDLE);
  if (standard_stream_is_console(STD_ERROR_HANDLE)) {
    printer.print_error_lines_through(&errors);
  }
  return end_run(run_quolt(arguments.argc(), arguments.argv(), settings, disk,
                           printer, arguments.inexact()));
}
#else
int run_entry(int argc, char** argv, run_settings& settings) {
  watch_for_interruptions();
  system_disk disk(settings.turn_wait_seconds);
  line_printer printer(disk.rules());
  return end_run(run_quolt(argc, argv, settings, disk, printer));
}
#endif
