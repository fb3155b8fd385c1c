#ifndef QUOLT_PLATFORM_POSIX_POSIX_INTERRUPTIONS_H_
#define QUOLT_PLATFORM_POSIX_POSIX_INTERRUPTIONS_H_

// The signals that ask a run to stop are held back, but where a section of
// this kind is open in the program's own thread: while a copy's source and
// destination are opened and it is filled, and while a turn is waited for.
// There a blocked call returns with EINTR, and the signal's number is
// noted; a call that may block looks for a noted request before it begins,
// and one that begins all the same is ended by a wake-up soon after.
// Nothing is held back where the program does not watch for them, as in
// tests run in-process.
class interruptible_section {
 public:
  interruptible_section();
  ~interruptible_section();
  interruptible_section(const interruptible_section&) = delete;
  interruptible_section& operator=(const interruptible_section&) = delete;
};

// Whether a request to stop has come, as noted so far.
bool interruption_noted();

// The same, after letting in any request held back until now.
bool posix_interrupted();

// The signal for a timer that ends a call blocked in the kernel, as a
// turn's wait is: the wake-up's, whose handler watch_for_interruptions
// set and which only ends that call. 0 where it has none (nothing
// watches, as in tests run in-process), which would end the process.
int wake_signal_number();

#endif  // QUOLT_PLATFORM_POSIX_POSIX_INTERRUPTIONS_H_
