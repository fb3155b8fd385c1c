/*
 * Starts a program in a forked child under chosen limits and faults, lets a test watch it through
 * /proc, and collects its output and exit status. A test gets a started_program from
 * start_with_faults, may wait on it, signal it or read part of its pipe, and then hands it to
 * finish_program or finish_program_within, which drain the pipe and reap the child. The text read
 * so far and the filler length travel in that struct, so the final output can be put together
 * without the filler. Separate helpers list a folder tree and feed a named pipe.
 */
#include "fault_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e_support.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs in the child between fork and exec: only async-signal-safe calls.
void enter_setup(const fault_setup& setup) {
  // A negative limit means none, while 0 is a real limit. A child that cannot be set up exits with
  // 126, which keeps it apart from the 127 of a failed chdir or exec.
  if (setup.file_size_limit >= 0) {
    struct rlimit limit;
    limit.rlim_cur = static_cast<rlim_t>(setup.file_size_limit);
    limit.rlim_max = static_cast<rlim_t>(setup.file_size_limit);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      _exit(126);
    }
  }
  // The child must close its own copy of the write end first, or its read would never see end of
  // file. The gate stands before alarm, so time spent waiting does not count against the time
  // limit.
  if (setup.start_gate != nullptr) {
    char ignored;
    close(setup.start_gate[1]);
    while (read(setup.start_gate[0], &ignored, 1) < 0 && errno == EINTR) {
    }
  }
  // A pending alarm survives exec, so it runs on in the program itself.
  if (setup.time_limit_seconds > 0) {
    alarm(setup.time_limit_seconds);
  }
  if (setup.alarm_blocked) {
    sigset_t alarm_signal;
    sigemptyset(&alarm_signal);
    sigaddset(&alarm_signal, SIGALRM);
    sigaddset(&alarm_signal, SIGRTMIN);
    sigprocmask(SIG_BLOCK, &alarm_signal, nullptr);
  }
  // Must follow the gate, whose descriptors close_range closes too. The limit bounds descriptor
  // numbers: with 4, numbers 0 to 3 are allowed, leaving one beyond the standard three.
  if (setup.descriptor_limit >= 0) {
    struct rlimit limit;
    limit.rlim_cur = static_cast<rlim_t>(setup.descriptor_limit);
    limit.rlim_max = static_cast<rlim_t>(setup.descriptor_limit);
    if (close_range(3, ~0U, 0) != 0 || setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      _exit(126);
    }
  }
  if (setup.input_closed) {
    close(STDIN_FILENO);
  }
  // Groups go first and the user id last, because after setuid the process may no longer change
  // its groups.
  if (setup.unprivileged && geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(OTHER_USER) != 0 ||
        setuid(OTHER_USER) != 0) {
      _exit(126);
    }
  }
}

// A pipe of a single page, so that a write that does not fit beside what
// it holds waits for the page to be read whole.
bool fill_but(int pipe, long room, started_program& started) {
  // The kernel returns the size it really set, which may be larger than asked, so the filler is
  // computed from that. With 4096 and room for 100, the filler is 3996 bytes; it always fits, so
  // this write cannot block.
  int size = fcntl(pipe, F_SETPIPE_SZ, 4096);
  if (size < 0 || room > size) {
    ADD_FAILURE() << "no pipe of a page with room for " << room << " bytes";
    return false;
  }
  const std::string filler(static_cast<size_t>(size - room), '\0');
  started.filler = filler.size();
  return write(pipe, filler.data(), filler.size()) ==
         static_cast<ssize_t>(filler.size());
}

}  // namespace

uid_t runner_uid() {
  return geteuid() == 0 ? OTHER_USER : geteuid();
}

started_program start_with_faults(const std::string& program,
                                  const std::vector<std::string>& args,
                                  const std::string& folder,
                                  const fault_setup& setup) {
  started_program started;
  // Built before the fork because allocating is not safe in the child. The pointers borrow from
  // program and args, and exec does not change the strings.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  int out[2];
  // Close-on-exec keeps both ends out of the started program; the copies made by dup2 lack the
  // flag, so only standard output and error stay open there.
  if (pipe2(out, O_CLOEXEC) != 0) {
    return started;
  }
  if (setup.output_room >= 0 && !fill_but(out[1], setup.output_room, started)) {
    close(out[0]);
    close(out[1]);
    return started;
  }
  started.pid = fork();
  if (started.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (setup.error_into_output) {
      dup2(out[1], STDERR_FILENO);
    }
    // Happens before privileges are dropped, so the folder need only be open to the test's own
    // user. A relative program path is then resolved inside folder.
    if (chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    enter_setup(setup);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held this end, finish_program would never reach end of file.
  close(out[1]);
  if (started.pid < 0) {
    close(out[0]);
    return started;
  }
  started.out = out[0];
  return started;
}

namespace {

bool thread_in_call(const std::filesystem::path& task,
                    std::initializer_list<long> calls) {
  // The first field is the call number, or -1 for a thread blocked outside a system call, which
  // matches no listed call.
  std::ifstream in(task / "syscall");
  long number = -1;
  if (!(in >> number)) {
    return false;  // "running", or gone
  }
  for (long call : calls) {
    if (number == call) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool wait_until_in_call(pid_t pid, std::initializer_list<long> calls,
                        double seconds) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  auto until =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code ignored;
    // Listed afresh each round, since threads come and go. A process that is gone gives an empty
    // listing, and the wait runs on to its deadline.
    for (const auto& task :
         std::filesystem::directory_iterator(tasks, ignored)) {
      if (thread_in_call(task.path(), calls)) {
        return true;
      }
    }
    usleep(1000);
  }
  return false;
}

namespace {

// Whether a "SigPnd:" or "ShdPnd:" line of a status file has the signal.
bool pending_in(const std::filesystem::path& status, int signal_number) {
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    // SigPnd holds what is pending for the one thread, ShdPnd what is pending for the whole
    // process.
    if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
      unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      // Signal n is bit n - 1 of the hexadecimal mask: SIGALRM, 14, shows as 2000.
      if ((mask >> (signal_number - 1)) & 1) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool signal_pending(pid_t pid, int signal_number) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  bool pending = false;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
    pending = pending || pending_in(task.path() / "status", signal_number);
  }
  return pending;
}

bool wait_until_signal_taken(pid_t pid, int signal_number, double seconds) {
  auto until =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (!signal_pending(pid, signal_number)) {
      return true;
    }
    usleep(1000);
  }
  return false;
}

bool signal_process(pid_t pid, int signal_number) {
  if (pid <= 0) {
    ADD_FAILURE() << "refused to signal pid " << pid
                  << ": no process was started or found";
    return false;
  }
  return kill(pid, signal_number) == 0;
}

bool read_output(started_program& started, size_t bytes, double seconds) {
  auto until =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buffer[4096];
  while (bytes > 0 && std::chrono::steady_clock::now() < until) {
    struct pollfd ready = {started.out, POLLIN, 0};
    // The short poll lets the deadline be checked about every 10 ms. A closed pipe also counts as
    // ready, and the read then returns 0.
    if (poll(&ready, 1, 10) != 1) {
      continue;
    }
    // Never asks for more than is still wanted, so the rest stays in the pipe and keeps holding up
    // the writer.
    ssize_t got = read(started.out, buffer,
                       bytes < sizeof buffer ? bytes : sizeof buffer);
    if (got <= 0) {
      return false;
    }
    started.read_so_far.append(buffer, static_cast<size_t>(got));
    bytes -= static_cast<size_t>(got);
  }
  return bytes == 0;
}

size_t banner_bytes(const std::string& program) {
  temp_folder empty;
  const std::string out = run_program(program, {}, empty.path().string()).out;
  return out.size() - after_banner(out).size();
}

// Call once for each started program, as it closes the pipe and reaps the pid. A start that failed
// gives a default result.
program_result finish_program(started_program& started) {
  program_result result;
  if (started.pid < 0) {
    return result;
  }
  result.out = started.read_so_far;
  char buffer[65536];
  // Reading to the end comes before waitpid: a program blocked on a full pipe would never exit.
  for (;;) {
    ssize_t got = read(started.out, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    result.out.append(buffer, static_cast<size_t>(got));
  }
  close(started.out);
  result.out.erase(0, started.filler);
  int status = 0;
  while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A signal is reported as a shell does, so SIGKILL gives 137; the signal field tells that from a
  // plain exit with 137.
  result.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

std::string installed(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"}) {
    std::string path = dir + name;
    if (access(path.c_str(), X_OK) == 0) {
      return path;
    }
  }
  return "";
}

program_result run_under_strace(const std::vector<std::string>& options,
                                const std::string& program,
                                const std::vector<std::string>& args,
                                const std::string& folder,
                                const std::string& trace,
                                const fault_setup& setup) {
  // LeakSanitizer cannot run under ptrace; the other tests look for leaks.
  std::vector<std::string> all = {
      "-f", "-qq",
      "-o", trace,
      "-E", "ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=0"};
  all.insert(all.end(), options.begin(), options.end());
  all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  // The pid is strace's own, and setup applies to strace, from which the program inherits it.
  // Without strace installed the path is empty, exec fails and the status is 127.
  started_program started =
      start_with_faults(installed("strace"), all, folder, setup);
  return finish_program(started);
}

snapshot take_snapshot(const fs::path& root) {
  snapshot files;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(root)) {
    // Named as listed: relative() would name a link by what it leads to.
    std::string name = entry.path().lexically_relative(root).string();
    // Links are tested first because is_regular_file follows them. Pipes fall to the last branch
    // and are never opened, which could block.
    if (entry.is_symlink()) {
      files[name] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
    } else if (entry.is_regular_file()) {
      files[name] = read_file(entry.path().string());
    } else {
      files[name] = "<not a file>";
    }
  }
  return files;
}

int feed_pipe(const fs::path& pipe, const std::string& bytes) {
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 1000; ++tries) {
    // A non-blocking open for writing fails until some reader has the pipe open, so it is retried
    // for about 10 seconds.
    fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
      usleep(10000);
    }
  }
  if (fd < 0) {
    return -1;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    struct pollfd ready = {fd, POLLOUT, 0};
    if (poll(&ready, 1, 10000) != 1) {
      break;
    }
    ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
    } else if (errno != EAGAIN) {
      break;
    }
  }
  if (done != bytes.size()) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

// Ended and not yet waited for: a zombie, whose output is all written.
bool has_ended(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself hold a parenthesis or spaces, so the last one is sought: in
  // "812 (a) b) Z 1" the state letter is two places after it. Text without a state letter counts
  // as ended.
  size_t after_name = stat.rfind(')');
  return after_name == std::string::npos || after_name + 2 >= stat.size() ||
         stat[after_name + 2] == 'Z';
}

}  // namespace

bounded_result finish_program_within(started_program& started, double seconds) {
  bounded_result bounded;
  auto began = std::chrono::steady_clock::now();
  auto taken = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         began)
        .count();
  };
  // Nothing is read here, so a program that fills the pipe would block until the time is up. The
  // zombie is left for finish_program to reap, which keeps its pid from being reused meanwhile.
  while (started.pid > 0 && !has_ended(started.pid) && taken() < seconds) {
    usleep(10000);
  }
  // Checked again so that a program ending just at the deadline is not reported as killed.
  bounded.ended_by_itself = started.pid > 0 && has_ended(started.pid);
  bounded.seconds_taken = taken();
  if (!bounded.ended_by_itself && started.pid > 0) {
    signal_process(started.pid, SIGKILL);
  }
  bounded.result = finish_program(started);
  return bounded;
}
