#ifndef QUOLT_TESTS_FAULT_RUNNER_H_
#define QUOLT_TESTS_FAULT_RUNNER_H_

#include <sys/types.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "run_program.h"

// How the program is started: as an unprivileged user (when the tests run
// as root, as they do in CI) and under a file-size limit.
// A time limit ends a run that hangs with SIGALRM instead of hanging the
// test.
struct fault_setup {
  bool unprivileged = false;
  long file_size_limit = -1;
  unsigned time_limit_seconds = 0;
  // The most descriptors the program may hold; it starts with only the
  // standard three.
  long descriptor_limit = -1;
  // A pipe whose write end the test closes to let every run it started
  // go at one moment: each waits for that before it starts the program.
  const int* start_gate = nullptr;
  // The program starts with SIGALRM and the first real-time signal (that
  // of the wait's timer) blocked, as a parent may hand on its mask; a time
  // limit then ends nothing.
  bool alarm_blocked = false;
  // Standard output is a pipe already filled but for this many bytes: the
  // program's write that goes past them blocks until the test reads the
  // pipe (read_output), as a reader that falls behind leaves it.
  long output_room = -1;
  // Standard error goes into the same pipe as standard output, so that
  // the order of their lines shows.
  bool error_into_output = false;
  // The program starts with its standard input closed, as a job started
  // with <&- does: the first file it opens is descriptor 0.
  bool input_closed = false;
};

// Built with AddressSanitizer, as the whole suite is in its preset.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// Another user than the one running the tests, where they run as root.
constexpr uid_t OTHER_USER = 65534;

// The user id that unprivileged runs use.
uid_t runner_uid();

struct started_program {
  pid_t pid = -1;
  int out = -1;
  // The bytes that filled the pipe before the program wrote, and what the
  // test has read of it so far, those bytes first.
  size_t filler = 0;
  std::string read_so_far;
};

started_program start_with_faults(const std::string& program,
                                  const std::vector<std::string>& args,
                                  const std::string& folder,
                                  const fault_setup& setup);

// The path of an installed program, or empty when it is not there.
std::string installed(const std::string& name);

// Runs program under strace with the given strace options before it, as
// strace -f -qq -o trace OPTIONS program ARGS.
program_result run_under_strace(const std::vector<std::string>& options,
                                const std::string& program,
                                const std::vector<std::string>& args,
                                const std::string& folder,
                                const std::string& trace = "/dev/null",
                                const fault_setup& setup = {});

// Sends signal_number to the process pid, the one place the tests signal
// one: a pid of 0 or below would reach a whole process group, or as root
// every process on the machine, so the test fails there instead and nothing
// is sent. True when the signal was delivered (for 0: the process lives).
bool signal_process(pid_t pid, int signal_number);

// Waits, up to seconds, until a thread of process pid is inside one of the
// system calls (by number): blocked in it, or held there by a tracer.
// True when one is; the tests use it where a fixed sleep would guess.
bool wait_until_in_call(pid_t pid, std::initializer_list<long> calls,
                        double seconds = 10);

// Reads bytes more of what is in the program's pipe, the filler first, so
// that a write the full pipe held up goes on; false where they did not
// come within seconds.
bool read_output(started_program& started, size_t bytes, double seconds = 10);

// How many bytes the banner of program takes, as a run of it prints it.
size_t banner_bytes(const std::string& program);
// Waits, up to seconds, until signal_number is pending for neither process
// pid nor any of its threads: taken by a handler, or dropped as ignored.
bool wait_until_signal_taken(pid_t pid, int signal_number, double seconds = 10);

// Whether signal_number is pending for process pid or any of its threads:
// held back by its mask.
bool signal_pending(pid_t pid, int signal_number);

// Reads what the program printed and waits for it.
program_result finish_program(started_program& started);

// The same for a program that prints little, but one still running after
// seconds is killed, and the result says so; seconds_taken is how long it
// ran from this call on.
struct bounded_result {
  program_result result;
  bool ended_by_itself = false;
  double seconds_taken = 0;
};
bounded_result finish_program_within(started_program& started, double seconds);

// Every entry below root with its bytes; folders, links and pipes by kind.
using snapshot = std::map<std::string, std::string>;
snapshot take_snapshot(const std::filesystem::path& root);

// Opens the pipe for writing once the program reads it and writes all of
// bytes, without ever hanging. Returns the pipe, still open so that the
// reader sees no end, or -1 if the program did not take it all.
int feed_pipe(const std::filesystem::path& pipe, const std::string& bytes);

#endif  // QUOLT_TESTS_FAULT_RUNNER_H_
