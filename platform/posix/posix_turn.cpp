#include "platform/posix/posix_turn.h"

#include <errno.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "backup/turn_wait.h"
#include "platform/platform_disk.h"
#include "platform/posix/posix_interruptions.h"

namespace {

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

// The timer's signal only has to end the blocked flock.
void on_timer(int) {}

constexpr int TIMER_SIGNAL = SIGALRM;

// Once the deadline is reached, the timer fires again this often until the
// wait ends: a signal that came just before the flock began to block woke
// nothing, and the next one must.
constexpr long REFIRE_NS = 20000000;

// A timer that interrupts this thread alone, so that no scan worker still
// winding down ever sees the signal.
bool start_timer(timer_t& timer, double seconds) {
  struct sigaction action = {};
  action.sa_handler = on_timer;
  sigemptyset(&action.sa_mask);
  if (sigaction(TIMER_SIGNAL, &action, nullptr) != 0) {
    return false;
  }
  struct sigevent event = {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = TIMER_SIGNAL;
  event._sigev_un._tid = gettid();
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    return false;
  }
  struct itimerspec when = {};
  when.it_value.tv_sec = static_cast<time_t>(seconds);
  when.it_value.tv_nsec =
      static_cast<long>((seconds - static_cast<double>(when.it_value.tv_sec)) *
                        1e9) +
      1;
  when.it_interval.tv_nsec = REFIRE_NS;
  if (timer_settime(timer, 0, &when, nullptr) != 0) {
    timer_delete(timer);
    return false;
  }
  return true;
}

// One try without waiting; false while the turn is busy and the deadline
// not yet reached.
bool try_turn(int fd, double deadline, turn_result& turn) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    turn = turn_result::taken;
  } else if (errno != EWOULDBLOCK && errno != EINTR) {
    turn = turn_result::unsupported;
  } else if (seconds_now() >= deadline) {
    turn = turn_result::timed_out;
  } else {
    return false;
  }
  return true;
}

// Where no timer can be had: short pauses at first, for the usual turn
// of a few milliseconds, longer ones later.
turn_result poll_for_turn(int fd, double deadline) {
  turn_result turn;
  for (long pause = 200000;; pause = pause < 10000000 ? pause * 2 : 20000000) {
    struct timespec wait = {0, pause};
    nanosleep(&wait, nullptr);
    if (try_turn(fd, deadline, turn)) {
      return turn;
    }
  }
}

// Waiting in the kernel wakes a waiter as soon as the holder lets go,
// where polling would let it sleep on past that.
turn_result wait_in_kernel(int fd, double deadline) {
  // A request to stop is noted, and the wait goes on: the copies waiting
  // are whole, and are made. A second request ends the run at once.
  interruptible_section may_be_ended;
  timer_t timer;
  if (!start_timer(timer, deadline - seconds_now())) {
    return poll_for_turn(fd, deadline);
  }
  turn_result turn = turn_result::timed_out;
  for (;;) {
    if (flock(fd, LOCK_EX) == 0) {
      turn = turn_result::taken;
      break;
    }
    if (errno != EINTR) {
      turn = turn_result::unsupported;
      break;
    }
    if (seconds_now() >= deadline) {
      break;
    }
  }
  timer_delete(timer);
  return turn;
}

turn_result wait_for_turn(int fd, double deadline) {
  turn_result turn;
  return try_turn(fd, deadline, turn) ? turn : wait_in_kernel(fd, deadline);
}

}  // namespace

// An exclusive flock on the folder itself, so that no file is made for it
// and a killed holder lets go at once. Once the run's wait is spent, a
// busy folder is tried once.
turn_result system_disk::take_turn(copy_job& job) {
  if (job.folder < 0) {
    return turn_result::unsupported;
  }
  end_posix_turn(job);
  double start = seconds_now();
  turn_result turn =
      wait_for_turn(static_cast<int>(job.folder), start + wait_left());
  double spent = seconds_now() - start;
  wait_left() = spent < wait_left() ? wait_left() - spent : 0;
  if (turn == turn_result::taken) {
    job.turn = job.folder;
  }
  return turn;
}

void end_posix_turn(copy_job& job) {
  if (job.turn >= 0) {
    flock(static_cast<int>(job.turn), LOCK_UN);
    job.turn = -1;
  }
}
