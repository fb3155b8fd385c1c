#include "platform/posix/posix_interruptions.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform_interruptions.h"

namespace {

volatile sig_atomic_t noted_signal = 0;
sigset_t stop_signals;
bool watching = false;

constexpr int STOP_SIGNALS[] = {SIGHUP, SIGINT, SIGTERM};

// The first request is noted for the run to act on. From then on every
// kind it watches is left to the system, and let in wherever the run is
// (see below): a second request, of any kind, ends the process at once.
void note_signal(int number) {
  noted_signal = number;
  struct sigaction by_default = {};
  by_default.sa_handler = SIG_DFL;
  for (int watched : STOP_SIGNALS) {
    if (sigismember(&stop_signals, watched) == 1) {
      sigaction(watched, &by_default, nullptr);
    }
  }
}

}  // namespace

// A signal ignored when the program started (nohup, a background job) is
// left ignored, as the one who started it asked.
void watch_for_interruptions() {
  sigemptyset(&stop_signals);
  for (int number : STOP_SIGNALS) {
    struct sigaction before;
    if (sigaction(number, nullptr, &before) != 0 ||
        before.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action = {};
    action.sa_handler = note_signal;
    sigfillset(&action.sa_mask);
    // No SA_RESTART: a read of a pipe that never ends must come back.
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    if (sigaction(number, &action, nullptr) == 0) {
      sigaddset(&stop_signals, number);
    }
  }
  // Threads started later inherit the mask, so none of them takes a
  // signal that the program's own thread should see.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  watching = true;
}

void end_as_interrupted() {
  int number = noted_signal != 0 ? noted_signal : SIGINT;
  fflush(stdout);
  signal(number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, number);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(number);
  _exit(128 + number);
}

interruptible_section::interruptible_section() {
  if (watching) {
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
  }
}

interruptible_section::~interruptible_section() {
  if (watching && noted_signal == 0) {
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  }
}

bool interruption_noted() {
  return noted_signal != 0;
}

// A signal that was held back is delivered before the mask call returns.
bool posix_interrupted() {
  { interruptible_section open; }
  return interruption_noted();
}
