// Measures quolt against the tools a user would otherwise reach for, in one
// run on this machine, and prints the ratios as a table.
//   quolt_bench QUOLT [--quick]
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

// Starts argv in folder with its output discarded and waits for it.
double run_command(const std::vector<std::string>& args,
                   const fs::path& folder) {
  std::vector<char*> argv;
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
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

struct summary {
  double median, low, high;
};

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

// quolt's times against two references, repetition by repetition, so that
// each ratio compares runs made side by side.
struct comparison {
  std::vector<double> ours, first, second, first_ratio, second_ratio;

  void add(double q, double a, double b) {
    ours.push_back(q);
    first.push_back(a);
    second.push_back(b);
    first_ratio.push_back(q / a);
    second_ratio.push_back(q / b);
  }

  // One table row: the three times, then the median ratios, the first
  // against its target.
  void print_row(const std::string& label, double target) const {
    double r = summarise(first_ratio).median;
    printf("| %s | %s | %s | %s | %.2f | %s | %.2f |\n", label.c_str(),
           range(summarise(ours)).c_str(), range(summarise(first)).c_str(),
           range(summarise(second)).c_str(), r, verdict(r, target),
           summarise(second_ratio).median);
  }
};

// One backup of a file of each size, against cp followed by sync of the
// copy (the same durability) and against plain cp.
void bench_copy(const std::string& quolt, const fs::path& work, bool quick) {
  struct size_case {
    const char* name;
    size_t bytes;
    int repetitions;
  };
  std::vector<size_case> sizes = {{"4 KiB", 4 << 10, 15},
                                  {"1 MiB", 1 << 20, 11},
                                  {"64 MiB", 64 << 20, 5},
                                  {"1 GiB", size_t{1} << 30, 3}};
  if (quick) {
    sizes.pop_back();
  }
  printf(
      "\n1. One backup, against `cp SRC DST && sync DST` and plain `cp`\n\n");
  printf(
      "| size | quolt | cp && sync | cp | quolt / (cp && sync) | target "
      "<= 1.05 | quolt / cp |\n");
  printf("|---|---|---|---|---|---|---|\n");
  for (const size_case& size : sizes) {
    fs::path folder = work / "copy";
    fs::create_directories(folder);
    write_random_file(folder / "castle.map", size.bytes);
    comparison times;
    for (int rep = 0; rep < size.repetitions; ++rep) {
      double q = run_command({quolt, "castle.map"}, folder);
      fs::remove(folder / "castle0001.map");
      double c = run_command({"cp", "castle.map", "copy.map"}, folder);
      double s = run_command({"sync", "copy.map"}, folder);
      fs::remove(folder / "copy.map");
      double p = run_command({"cp", "castle.map", "copy.map"}, folder);
      fs::remove(folder / "copy.map");
      times.add(q, c + s, p);
    }
    times.print_row(size.name, 1.05);
    fs::remove_all(folder);
  }
}

// The existence loop a plain implementation would write, over the same
// slot names that quolt tests.
double scan_with_fopen(int slots) {
  auto start = clock_type::now();
  char name[64];
  int taken = 0;
  for (int n = 1; n <= slots; ++n) {
    snprintf(name, sizeof name, "castle%04d.map", n);
    if (FILE* file = fopen(name, "r")) {
      fclose(file);
      ++taken;
    }
  }
  if (taken != slots) {
    fprintf(stderr, "ring not full\n");
    exit(1);
  }
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

double scan_with_open(int slots) {
  auto start = clock_type::now();
  char name[64];
  for (int n = 1; n <= slots; ++n) {
    snprintf(name, sizeof name, "castle%04d.map", n);
    int fd = open(name, O_RDONLY);
    if (fd >= 0) {
      close(fd);
    }
  }
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

void make_slot(const fs::path& folder, int n) {
  char name[64];
  snprintf(name, sizeof name, "castle%04d.map", n);
  int fd = open((folder / name).c_str(), O_CREAT | O_WRONLY, 0644);
  close(fd);
}

// A run whose ring is full: every slot is tested before it wraps to 1.
void bench_full_ring(const std::string& quolt, const fs::path& work,
                     bool quick) {
  struct ring_case {
    int slots;
    int repetitions;
  };
  std::vector<ring_case> rings = {{1000, 21}, {999999, 3}};
  if (quick) {
    rings = {{1000, 11}, {100000, 3}};
  }
  printf(
      "\n2. A run with a full ring, against the same existence loop with "
      "`fopen`/`fclose` and with `open`/`close`\n\n");
  printf(
      "| slots | quolt run | fopen loop | open loop | quolt / fopen | "
      "target <= 0.75 | quolt / open |\n");
  printf("|---|---|---|---|---|---|---|\n");
  fs::path home = fs::current_path();
  for (const ring_case& ring : rings) {
    fs::path folder = work / "ring";
    fs::create_directories(folder);
    write_random_file(folder / "castle.map", 4096);
    for (int n = 1; n <= ring.slots; ++n) {
      make_slot(folder, n);
    }
    std::string limit = std::to_string(ring.slots);
    comparison times;
    fs::current_path(folder);
    for (int rep = 0; rep < ring.repetitions; ++rep) {
      double q = run_command({quolt, "-max", limit, "castle.map"}, folder);
      make_slot(folder, 2);  // the wrap cleared it
      double f = scan_with_fopen(ring.slots);
      double o = scan_with_open(ring.slots);
      times.add(q, f, o);
    }
    fs::current_path(home);
    times.print_row(std::to_string(ring.slots), 0.75);
    fs::remove_all(folder);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: quolt_bench QUOLT [--quick]\n");
    return 2;
  }
  std::string quolt = fs::absolute(argv[1]).string();
  bool quick = argc > 2 && strcmp(argv[2], "--quick") == 0;
  fs::path work =
      fs::temp_directory_path() / ("quolt-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  bench_copy(quolt, work, quick);
  bench_full_ring(quolt, work, quick);
  fs::remove_all(work);
  return 0;
}
