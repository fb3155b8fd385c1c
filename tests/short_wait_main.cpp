// The program with a bound of two seconds on its wait for turns, so that
// the tests of that wait need not wait half a minute.
#include "cli/entry.h"

namespace {

run_settings short_wait() {
  run_settings settings;
  settings.turn_wait_seconds = 2;
  return settings;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  run_settings settings = short_wait();
  return run_entry(argc, argv, settings);
}
#else
int main(int argc, char** argv) {
  run_settings settings = short_wait();
  return run_entry(argc, argv, settings);
}
#endif
