// The program's entry: the one place that picks the platform, its disk,
// how its arguments arrive, and how a request to stop ends the process.
#include "cli/quolt_main.h"
#include "platform/platform_disk.h"
#include "platform/platform_interruptions.h"

#ifdef _WIN32
#include "platform/win32/win32_arguments.h"
#include "platform/win32/win32_console.h"
#endif

namespace {

int end_run(int status) {
  if (status == RUN_INTERRUPTED) {
    end_as_interrupted();
  }
  return status;
}

}  // namespace

#ifdef _WIN32
// The wide command line, so that no argument reaches the program changed
// into another by the code page.
int wmain(int argc, wchar_t** argv) {
  watch_for_interruptions();
  console_output console;
  if (standard_output_is_console()) {
    print_lines_through(&console);
  }
  // Why a copy failed, on standard error, reaches a console whole too.
  console_output errors(STD_ERROR_HANDLE);
  if (standard_stream_is_console(STD_ERROR_HANDLE)) {
    print_error_lines_through(&errors);
  }
  code_page_arguments arguments(argc, argv);
  system_disk disk;
  return end_run(
      run_quolt(arguments.argc(), arguments.argv(), disk, arguments.inexact()));
}
#else
int main(int argc, char** argv) {
  watch_for_interruptions();
  system_disk disk;
  return end_run(run_quolt(argc, argv, disk));
}
#endif
