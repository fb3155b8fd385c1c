#include "platform/posix/posix_turn.h"

#include <errno.h>
#include <sys/file.h>
#include <time.h>

#include "backup/turn_wait.h"

namespace {

// Short at first, for the usual turn of a few milliseconds; longer later,
// so that a long wait costs little.
constexpr long FIRST_PAUSE_NS = 200000;
constexpr long LONGEST_PAUSE_NS = 20000000;

double seconds_now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) +
         static_cast<double>(now.tv_nsec) / 1e9;
}

// What is left of the run's wait for turns, spent by every folder alike.
double& wait_left() {
  static double left = turn_wait_seconds();
  return left;
}

turn_result wait_for_turn(int fd, double deadline) {
  long pause = FIRST_PAUSE_NS;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return turn_result::taken;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return turn_result::unsupported;
    }
    if (seconds_now() >= deadline) {
      return turn_result::timed_out;
    }
    struct timespec wait = {0, pause};
    nanosleep(&wait, nullptr);
    pause = pause * 2 < LONGEST_PAUSE_NS ? pause * 2 : LONGEST_PAUSE_NS;
  }
}

}  // namespace

// Once the run's wait is spent, a busy folder is tried once.
turn_result take_posix_turn(copy_job& job) {
  if (job.folder < 0) {
    return turn_result::unsupported;
  }
  double start = seconds_now();
  turn_result turn =
      wait_for_turn(static_cast<int>(job.folder), start + wait_left());
  double spent = seconds_now() - start;
  wait_left() = spent < wait_left() ? wait_left() - spent : 0;
  if (turn == turn_result::taken) {
    job.turn = 1;
  }
  return turn;
}

void end_posix_turn(copy_job& job) {
  if (job.turn == 1) {
    flock(static_cast<int>(job.folder), LOCK_UN);
    job.turn = -1;
  }
}
