#include "platform/posix/posix_interruptions.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform_interruptions.h"

namespace {

volatile sig_atomic_t noted_signal = 0;
sigset_t stop_signals;
// The stop signals and the wake-up's: what a section lets in.
sigset_t section_signals;
sigset_t wake_signal;
bool watching = false;
timer_t wake_timer;
bool wake_ready = false;

constexpr int STOP_SIGNALS[] = {SIGHUP, SIGINT, SIGTERM};

// Once a request is noted, this thread is woken this often for as long as
// it runs: a request let in after the last look for one but before a call
// began to block woke nothing, and the next wake-up must end that call.
constexpr long WAKE_NS = 20000000;

// The wake-up, and a turn's timer that shares its signal, only have to
// end the blocked call.
void on_wake(int) {}

// Write errors must come back as errors, not end the process: a file-size
// limit or a reader that went away are failed copies like any other.
void ignore_write_signals() {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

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
  if (wake_ready) {
    struct itimerspec every = {};
    every.it_value.tv_nsec = WAKE_NS;
    every.it_interval.tv_nsec = WAKE_NS;
    timer_settime(wake_timer, 0, &every, nullptr);
  }
}

// A timer that signals this thread alone, with a handler that ends a
// blocked call and nothing else. Without one, a request still ends the
// calls that begin after it is let in.
void ready_wake_timer() {
  int number = SIGRTMIN;
  sigemptyset(&wake_signal);
  sigaddset(&wake_signal, number);
  struct sigaction action = {};
  action.sa_handler = on_wake;
  sigfillset(&action.sa_mask);
  struct sigevent event = {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = number;
  event._sigev_un._tid = gettid();
  wake_ready = sigaction(number, &action, nullptr) == 0 &&
               timer_create(CLOCK_MONOTONIC, &event, &wake_timer) == 0;
  if (!wake_ready) {
    sigemptyset(&wake_signal);
  }
}

}  // namespace

// A signal ignored when the program started (nohup, a background job) is
// left ignored, as the one who started it asked.
void watch_for_interruptions() {
  ignore_write_signals();
  ready_wake_timer();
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
  section_signals = stop_signals;
  if (wake_ready) {
    sigaddset(&section_signals, SIGRTMIN);
  }
  // Threads started later inherit the mask, so none of them takes a
  // signal that the program's own thread should see.
  pthread_sigmask(SIG_BLOCK, &section_signals, nullptr);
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
    pthread_sigmask(SIG_UNBLOCK, &section_signals, nullptr);
  }
}

// The wake-up is held back again whatever came: it would cut a line's
// write short.
interruptible_section::~interruptible_section() {
  if (watching) {
    pthread_sigmask(SIG_BLOCK,
                    noted_signal == 0 ? &section_signals : &wake_signal,
                    nullptr);
  }
}

bool interruption_noted() {
  return noted_signal != 0;
}

int wake_signal_number() {
  return wake_ready ? SIGRTMIN : 0;
}

// A signal that was held back is delivered before the mask call returns.
bool posix_interrupted() {
  { interruptible_section open; }
  return interruption_noted();
}
