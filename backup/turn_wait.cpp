#include "backup/turn_wait.h"

// Set by the build for each program that links it, so that the tests can
// have a program that waits for moments, not half a minute.
#ifndef QUOLT_TURN_WAIT_SECONDS
#error "the build sets QUOLT_TURN_WAIT_SECONDS"
#endif

int turn_wait_seconds() {
  return QUOLT_TURN_WAIT_SECONDS;
}
