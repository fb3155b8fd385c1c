#include "cli/quolt_main.h"

#ifdef _WIN32
#include "cli/code_page_arguments.h"

// The wide command line, so that no argument reaches the program changed
// into another by the code page.
int wmain(int argc, wchar_t** argv) {
  code_page_arguments arguments(argc, argv);
  return quolt_main(arguments.argc(), arguments.argv(), arguments.inexact());
}
#else
int main(int argc, char** argv) {
  return quolt_main(argc, argv, nullptr);
}
#endif
