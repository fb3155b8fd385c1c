#include <errno.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "backup/turn_wait.h"
#include "platform/posix/posix_copy.h"
#include "platform/posix/posix_interruptions.h"

namespace {

double seconds_now() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) +
         static_cast<double>(now.tv_nsec) / 1e9;
}

// The timer's signal only has to end the blocked flock.
void on_timer(int) {}

constexpr int TIMER_SIGNAL = SIGALRM;

// Once the deadline is reached, the timer fires again this often until the
// wait ends: a signal that came just before the flock began to block woke
// nothing, and the next one must.
constexpr long REFIRE_NS = 20000000;

// How a wait ends.
struct wait_end {
  double deadline;
  // What reaching it means: the run's wait spent, or only this one.
  turn_result reached;
};

// A timer that interrupts this thread alone, with its signal let in
// whatever mask and handler the program was started with: the bound holds
// whatever a parent blocked or ignored. A signal of an inherited alarm
// only wakes the wait early, which then goes on to its deadline; the
// handler stays, so that one coming late ends nothing.
class wait_timer {
 public:
  explicit wait_timer(double seconds) {
    sigset_t timer_signal;
    sigemptyset(&timer_signal);
    sigaddset(&timer_signal, TIMER_SIGNAL);
    struct sigaction action = {};
    action.sa_handler = on_timer;
    sigemptyset(&action.sa_mask);
    pthread_sigmask(SIG_BLOCK, nullptr, &mask_);
    started_ = sigaction(TIMER_SIGNAL, &action, nullptr) == 0 &&
               pthread_sigmask(SIG_UNBLOCK, &timer_signal, nullptr) == 0 &&
               arm(seconds);
  }
  ~wait_timer() {
    if (started_) {
      timer_delete(timer_);
    }
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  wait_timer(const wait_timer&) = delete;
  wait_timer& operator=(const wait_timer&) = delete;

  bool started() const { return started_; }

 private:
  bool arm(double seconds) {
    struct sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = TIMER_SIGNAL;
    event._sigev_un._tid = gettid();
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
      return false;
    }
    struct itimerspec when = {};
    auto whole = static_cast<time_t>(seconds);
    when.it_value.tv_sec = whole;
    when.it_value.tv_nsec =
        static_cast<long>((seconds - static_cast<double>(whole)) * 1e9) + 1;
    when.it_interval.tv_nsec = REFIRE_NS;
    if (timer_settime(timer_, 0, &when, nullptr) != 0) {
      timer_delete(timer_);
      return false;
    }
    return true;
  }

  timer_t timer_{};
  sigset_t mask_;
  bool started_ = false;
};

// One try without waiting; false while the turn is busy, no stop was
// asked and the deadline is not yet reached.
bool try_turn(int fd, const wait_end& end, turn_result& turn) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    turn = turn_result::taken;
  } else if (errno != EWOULDBLOCK && errno != EINTR) {
    turn = turn_result::unsupported;
  } else if (interruption_noted()) {
    turn = turn_result::interrupted;
  } else if (seconds_now() >= end.deadline) {
    turn = end.reached;
  } else {
    return false;
  }
  return true;
}

// Where no timer can be had: short pauses at first, for the usual turn
// of a few milliseconds, longer ones later.
turn_result poll_for_turn(int fd, const wait_end& end) {
  turn_result turn;
  for (long pause = 200000;; pause = pause < 10000000 ? pause * 2 : 20000000) {
    struct timespec wait = {0, pause};
    nanosleep(&wait, nullptr);
    if (try_turn(fd, end, turn)) {
      return turn;
    }
  }
}

// Waiting in the kernel wakes a waiter as soon as the holder lets go,
// where polling would let it sleep on past that. A request to stop ends
// the wait: the copies waiting for it have changed nothing yet.
turn_result wait_in_kernel(int fd, const wait_end& end) {
  interruptible_section may_be_ended;
  wait_timer timer(end.deadline - seconds_now());
  if (!timer.started()) {
    return poll_for_turn(fd, end);
  }
  // A request held back until the section opened is looked for before
  // the flock blocks, as one that comes while it blocks ends it.
  while (!interruption_noted()) {
    if (flock(fd, LOCK_EX) == 0) {
      return turn_result::taken;
    }
    if (errno != EINTR) {
      return turn_result::unsupported;
    }
    if (seconds_now() >= end.deadline) {
      return end.reached;
    }
  }
  return turn_result::interrupted;
}

turn_result flock_until(int fd, const wait_end& end) {
  turn_result turn;
  return try_turn(fd, end, turn) ? turn : wait_in_kernel(fd, end);
}

}  // namespace

// An exclusive flock on the folder itself, so that no file is made for it
// and a killed holder lets go at once. Once the run's wait is spent, a
// busy folder is tried once.
turn_result posix_folder::take_turn(int seconds) {
  if (fd_ < 0) {
    return turn_result::unsupported;
  }
  end_turn();
  double start = seconds_now();
  double& wait_left = run_.wait_left;
  wait_end end = {start + wait_left, turn_result::timed_out};
  if (seconds < wait_left) {
    end = {start + seconds, turn_result::busy};
  }
  turn_result turn = flock_until(fd_, end);
  double spent = seconds_now() - start;
  wait_left = spent < wait_left ? wait_left - spent : 0;
  holds_turn_ = turn == turn_result::taken;
  return turn;
}

void posix_folder::end_turn() {
  if (holds_turn_) {
    flock(fd_, LOCK_UN);
    holds_turn_ = false;
  }
}
