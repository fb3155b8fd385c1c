// The program's entry: the one place that picks the platform, its disk and
// how its arguments arrive.
#include "cli/quolt_main.h"
#include "platform/platform_disk.h"

#ifdef _WIN32
#include "platform/win32/win32_arguments.h"

// The wide command line, so that no argument reaches the program changed
// into another by the code page.
int wmain(int argc, wchar_t** argv) {
  code_page_arguments arguments(argc, argv);
  return run_quolt(arguments.argc(), arguments.argv(), platform_disk(),
                   arguments.inexact());
}
#else
int main(int argc, char** argv) {
  return run_quolt(argc, argv, platform_disk());
}
#endif
