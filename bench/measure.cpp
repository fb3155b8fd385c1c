/*
 * Times a child process from spawn to exit, reduces repeated timings to a median with its
 * extremes, and turns those into the text of table cells. A timing passes from run_command through
 * summarise to range, while verdict judges a ratio of two timings. A command that can't start or
 * that fails ends the whole benchmark, so no table holds the time of a failed run.
 */
#include "bench/measure.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

extern char** environ;

system_disk& the_disk() {
  static system_disk disk;
  return disk;
}

double run_command(const std::vector<std::string>& args,
                   const fs::path& folder) {
  // These pointers borrow the strings in args, which must stay unchanged until the spawn; the null
  // added below ends the list.
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The change of folder happens in the child, so this process stays where it is. A relative
  // program path would be looked up from the new folder, hence the absolute paths that main
  // prepares.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // As from a shell: whatever this program was given beyond the standard
  // three is not the measured program's.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  auto start = clock_type::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) !=
      0) {
    fprintf(stderr, "cannot start %s\n", argv[0]);
    exit(1);
  }
  int status;
  waitpid(pid, &status, 0);
  double seconds =
      std::chrono::duration<double>(clock_type::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s failed\n", argv[0]);
    exit(1);
  }
  return seconds;
}

// Takes its own copy, so sorting leaves the caller's repetitions in order. Needs at least one
// value; an even count averages the middle two, so 1, 2, 3, 4 gives 2.5.
summary summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  double median =
      n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

void write_random_file(const fs::path& path, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  std::vector<char> block(1 << 20);
  // The fixed start value gives every file the same bytes on every run; beyond 1 MiB the block
  // repeats.
  unsigned value = 12345;
  for (char& c : block) {
    value = value * 1103515245u + 12345u;
    c = static_cast<char>(value >> 24);
  }
  for (size_t left = size; left > 0;) {
    size_t part = std::min(left, block.size());
    fwrite(block.data(), 1, part, file);
    left -= part;
  }
  fclose(file);
}

// The unit follows the size: 0.0005 gives "500 us", 0.25 gives "250.00 ms".
std::string human_time(double seconds) {
  char text[32];
  if (seconds < 1e-3) {
    snprintf(text, sizeof text, "%.0f us", seconds * 1e6);
  } else if (seconds < 1) {
    snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  } else {
    snprintf(text, sizeof text, "%.2f s", seconds);
  }
  return text;
}

std::string range(const summary& s) {
  return human_time(s.median) + " (" + human_time(s.low) + "-" +
         human_time(s.high) + ")";
}

const char* verdict(double ratio, double target) {
  return ratio <= target ? "met" : "MISSED";
}

void print_pair_table(const char* title, const char* what, const char* ours,
                      const char* theirs) {
  printf("\n%s\n\n| %s | %s | %s | ratio | target |\n|---|---|---|---|---|\n",
         title, what, ours, theirs);
}
