#include "backup/turn_wait.h"

// Set at build time, so that the tests can have a program that waits for
// moments, not half a minute.
#ifndef QUOLT_TURN_WAIT_SECONDS
#define QUOLT_TURN_WAIT_SECONDS 30
#endif

int turn_wait_seconds() {
  return QUOLT_TURN_WAIT_SECONDS;
}
