// The program as it is installed: a run with the settings it is built
// with.
#include "cli/entry.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  run_settings settings;
  return run_entry(argc, argv, settings);
}
#else
int main(int argc, char** argv) {
  run_settings settings;
  return run_entry(argc, argv, settings);
}
#endif
