#ifndef QUOLT_PLATFORM_PLATFORM_INTERRUPTIONS_H_
#define QUOLT_PLATFORM_PLATFORM_INTERRUPTIONS_H_

// A request to stop (Ctrl-C, or on POSIX SIGINT, SIGTERM and SIGHUP) is
// taken by the program from here on, and reaches the run only where its
// disk lets it in. A second one ends the process at once, as the first
// would have without this. Every other signal the run meets is set up
// here too, before the disk is made: a write past a file-size limit or
// into a pipe whose reader went away fails as that copy's error, and a
// turn's timer only wakes its wait.
void watch_for_interruptions();

// Ends the process as the request to stop would have ended it.
[[noreturn]] void end_as_interrupted();

#endif  // QUOLT_PLATFORM_PLATFORM_INTERRUPTIONS_H_
