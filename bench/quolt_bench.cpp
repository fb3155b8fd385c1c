// Measures quolt against the tools a user would otherwise reach for, in one
// run on this machine, and prints the ratios as a table.
//   quolt_bench QUOLT FLOOR_COPY [--quick | --rings | --peer | --floor |
//               --many | --turn-order | --early-gaps]
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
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

#include "backup/backup_batch.h"
#include "backup/disk_interface.h"
#include "backup/run_settings.h"
#include "backup/scan_in_order.h"
#include "backup/slot_path_former.h"
#include "backup/split_path.h"
#include "backup/turn_wait.h"
#include "platform/platform_disk.h"
#include "platform/posix/posix_path_rules.h"
#include "platform/posix/posix_slot_opens.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

// The platform's disk, one for the whole benchmark, as a run has one.
system_disk& the_disk() {
  static system_disk disk;
  return disk;
}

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

// The heading of a table of one reference: its title, then the columns.
void print_pair_table(const char* title, const char* what, const char* ours,
                      const char* theirs) {
  printf("\n%s\n\n| %s | %s | %s | ratio | target |\n|---|---|---|---|---|\n",
         title, what, ours, theirs);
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

  // One table row against the first reference alone: both times, then the
  // median ratio against its target.
  void print_pair_row(const std::string& label, double target) const {
    double r = summarise(first_ratio).median;
    printf("| %s | %s | %s | %.3f | <= %.2f: %s |\n", label.c_str(),
           range(summarise(ours)).c_str(), range(summarise(first)).c_str(), r,
           target, verdict(r, target));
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

std::string slot_file_name(int n) {
  char name[64];
  snprintf(name, sizeof name, "castle%04d.map", n);
  return name;
}

void make_slot(const fs::path& folder, int n) {
  int fd = open((folder / slot_file_name(n)).c_str(), O_CREAT | O_WRONLY, 0644);
  close(fd);
}

// Long past the timestamp tick of the folder's last change, so that a run
// measures an idle folder, not one right after a change.
void wait_until_idle() {
  usleep(50000);
}

fs::path fill_ring(const fs::path& work, int slots) {
  fs::path folder = work / "ring";
  fs::create_directories(folder);
  write_random_file(folder / "castle.map", 4096);
  for (int n = 1; n <= slots; ++n) {
    make_slot(folder, n);
  }
  return folder;
}

// A ring's slot paths, and its folder open as a run has it open.
struct ring_paths {
  backup_target target;
  slot_path_former slots;
  copy_job job;

  explicit ring_paths(const fs::path& folder) {
    snprintf(target.source_dir, sizeof target.source_dir, "%s/",
             folder.c_str());
    memcpy(target.source_name, "castle", 7);
    memcpy(target.backup_ext, "map", 4);
    run_settings settings;
    begin_slot_paths(slots, settings, target, the_disk().rules());
    job.own.folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~ring_paths() { close(static_cast<int>(job.own.folder)); }
  ring_paths(const ring_paths&) = delete;
  ring_paths& operator=(const ring_paths&) = delete;

  // The answer tried slot by slot in the open folder, as the scan must
  // give it.
  int one_by_one(int first, int last) const {
    int fd = static_cast<int>(job.own.folder);
    return scan_in_order(slots, first, last, [fd](const char* path) {
      return slot_opens(fd, name_in_folder(path)) ? slot_look::taken
                                                  : slot_look::free;
    });
  }
};

template <typename Scan>
double time_scan(Scan scan, int slots) {
  auto start = clock_type::now();
  int answer = scan();
  double seconds =
      std::chrono::duration<double>(clock_type::now() - start).count();
  if (answer != 0) {
    fprintf(stderr, "ring of %d not full: slot %d free\n", slots, answer);
    exit(1);
  }
  return seconds;
}

// A run whose ring is full: every slot is tested before it wraps to 1.
// The whole run against the loops a plain implementation would write, and
// the scan the program now makes against the one by one it made before,
// in this process over the same names.
void bench_full_ring(const std::string& quolt, const fs::path& work,
                     bool quick) {
  struct ring_case {
    int slots;
    int repetitions;
    double run_target;
    double scan_target;
  };
  std::vector<ring_case> rings = {{1000, 21, 0, 1.05},
                                  {1500, 21, 0.8, 0},
                                  {3000, 21, 0.5, 0},
                                  {100000, 5, 0.20, 0},
                                  {999999, 3, 0.20, 0}};
  if (quick) {
    rings.pop_back();
  }
  printf(
      "\n2. A run with a full ring, against the existence loop with "
      "`open`/`close` and with `fopen`/`fclose`; and the scan alone, "
      "in-process, against the scan one by one\n\n");
  printf(
      "| slots | quolt run | open loop | fopen loop | run / open loop | "
      "target | run / fopen loop | scan | scan one by one | "
      "scan / one by one | target |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  fs::path home = fs::current_path();
  disk_interface& disk = the_disk();
  for (const ring_case& ring : rings) {
    fs::path folder = fill_ring(work, ring.slots);
    ring_paths paths(folder);
    std::string limit = std::to_string(ring.slots);
    comparison runs;
    comparison scans;
    fs::current_path(folder);
    for (int rep = 0; rep < ring.repetitions; ++rep) {
      wait_until_idle();
      double q = run_command({quolt, "-max", limit, "castle.map"}, folder);
      make_slot(folder, 2);  // the wrap cleared it
      double o = scan_with_open(ring.slots);
      double f = scan_with_fopen(ring.slots);
      runs.add(q, o, f);
      double s = time_scan(
          [&] {
            return disk.scan_for_free_slot(paths.job, paths.slots, 1,
                                           ring.slots);
          },
          ring.slots);
      double b = time_scan([&] { return paths.one_by_one(1, ring.slots); },
                           ring.slots);
      scans.add(s, b, b);
    }
    fs::current_path(home);
    double run_ratio = summarise(runs.first_ratio).median;
    double scan_ratio = summarise(scans.first_ratio).median;
    auto target = [](double ratio, double bound) {
      char text[32];
      if (bound == 0) {
        return std::string("-");
      }
      snprintf(text, sizeof text, "<= %.2f: %s", bound, verdict(ratio, bound));
      return std::string(text);
    };
    printf("| %d | %s | %s | %s | %.2f | %s | %.2f | %s | %s | %.2f | %s |\n",
           ring.slots, range(summarise(runs.ours)).c_str(),
           range(summarise(runs.first)).c_str(),
           range(summarise(runs.second)).c_str(), run_ratio,
           target(run_ratio, ring.run_target).c_str(),
           summarise(runs.second_ratio).median,
           range(summarise(scans.ours)).c_str(),
           range(summarise(scans.first)).c_str(), scan_ratio,
           target(scan_ratio, ring.scan_target).c_str());
    fs::remove_all(folder);
  }
}

// A 1 GiB file with 1 MiB of data in the middle, against the copy command
// that keeps holes, followed by sync of the copy.
void bench_sparse_copy(const std::string& quolt, const fs::path& work) {
  fs::path folder = work / "sparse";
  fs::create_directories(folder);
  fs::path source = folder / "castle.map";
  int fd = open(source.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  std::vector<char> data(1 << 20, 'd');
  if (fd < 0 || ftruncate(fd, off_t{1} << 30) != 0 ||
      pwrite(fd, data.data(), data.size(), off_t{512} << 20) !=
          static_cast<ssize_t>(data.size()) ||
      close(fd) != 0) {
    fprintf(stderr, "cannot make the sparse file\n");
    exit(1);
  }
  comparison times;
  for (int rep = 0; rep < 5; ++rep) {
    double q = run_command({quolt, "castle.map"}, folder);
    fs::remove(folder / "castle0001.map");
    double c =
        run_command({"cp", "--sparse=auto", "castle.map", "copy.map"}, folder);
    double s = run_command({"sync", "copy.map"}, folder);
    fs::remove(folder / "copy.map");
    times.add(q, c + s, c + s);
  }
  print_pair_table(
      "4. A sparse 1 GiB file with 1 MiB of data, against `cp --sparse=auto "
      "SRC DST && sync DST`",
      "file", "quolt", "cp --sparse=auto && sync");
  times.print_pair_row("1 GiB, 1 MiB of data", 1.0);
  fs::remove_all(folder);
}

// One backup in-process into an empty default ring, with stdout silenced.
double time_backup(disk_interface& disk, const fs::path& folder) {
  run_settings settings;
  backup_target target;
  copy_path(target.source_path, (folder / "castle.map").c_str());
  split_dir(the_disk().rules(), target.source_path, target.source_dir);
  copy_path(target.source_name, "castle");
  copy_path(target.backup_ext, "map");
  auto start = clock_type::now();
  backup_batch batch(settings, disk);
  batch.add(target);
  batch.finish();
  double seconds =
      std::chrono::duration<double>(clock_type::now() - start).count();
  fs::remove(folder / "castle0001.map");
  return seconds;
}

// The folder's turn alone, taken on a copy opened in the folder; letting
// go of it is closing a descriptor the copy closes anyway.
double time_turn(const fs::path& folder) {
  copy_job job;
  std::string source = (folder / "castle.map").string();
  std::string slot = (folder / "castle0001.map").string();
  if (!the_disk().open_copy(source.c_str(), slot.c_str(),
                            destination_kind::slot, job)) {
    return 0;
  }
  auto start = clock_type::now();
  the_disk().take_turn(job, turn_wait_seconds());
  double seconds =
      std::chrono::duration<double>(clock_type::now() - start).count();
  the_disk().close_copy(job);
  return seconds;
}

// What taking turns costs one small backup: the backup against the same
// backup less the turn's own time, measured right after it.
void bench_turn(const fs::path& work) {
  fs::path folder = work / "turn";
  fs::create_directories(folder);
  write_random_file(folder / "castle.map", 4096);
  comparison times;
  fflush(stdout);
  int kept_stdout = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  for (int rep = 0; rep < 201; ++rep) {
    double with = time_backup(the_disk(), folder);
    double bare = with - time_turn(folder);
    times.add(with, bare, bare);
  }
  fflush(stdout);
  dup2(kept_stdout, 1);
  close(kept_stdout);
  close(null);
  print_pair_table(
      "5. The folder's turn: one 4 KiB backup into an empty default ring, "
      "in-process, against the same backup less the turn's own time (taken "
      "alone on the folder right after it)",
      "backup", "with the turn", "less the turn");
  times.print_pair_row("4 KiB", 1.05);
  fs::remove_all(folder);
}

// Many files in one run, against the floor program: every temporary file
// filled, all flushed from threads, all renamed, the folder flushed once.
void bench_many_files(const std::string& quolt, const std::string& floor,
                      const fs::path& work, bool quick) {
  struct files_case {
    int count;
    size_t size;
    double target;
  };
  std::vector<files_case> cases = {{1, 4096, 0},
                                   {8, 4096, 0},
                                   {32, 4096, 1.5},
                                   {128, 4096, 1.5},
                                   {4, size_t{256} << 20, 1.1}};
  if (quick) {
    cases.pop_back();
  }
  print_pair_table(
      "7. Many files in one run, against a floor program that fills every "
      "temporary file, flushes them from threads, renames them and flushes "
      "the folder once",
      "files", "quolt", "floor");
  for (const files_case& c : cases) {
    fs::path folder = work / "many";
    fs::create_directories(folder);
    std::vector<std::string> names;
    for (int i = 0; i < c.count; ++i) {
      names.push_back("file" + std::to_string(i) + ".map");
      write_random_file(folder / names.back(), c.size);
    }
    comparison times;
    int repetitions = c.size > 4096 ? 5 : 21;
    for (int rep = 0; rep < repetitions; ++rep) {
      std::vector<std::string> ours = {quolt};
      std::vector<std::string> theirs = {floor};
      ours.insert(ours.end(), names.begin(), names.end());
      theirs.insert(theirs.end(), names.begin(), names.end());
      double q = run_command(ours, folder);
      double f = run_command(theirs, folder);
      for (const std::string& name : names) {
        std::string stem = name.substr(0, name.size() - 4);
        fs::remove(folder / (stem + "0001.map"));
        fs::remove(folder / (name + ".floor"));
      }
      times.add(q, f, f);
    }
    std::string label = std::to_string(c.count) + " of " +
                        (c.size > 4096 ? "256 MiB" : "4 KiB");
    if (c.target == 0) {
      double r = summarise(times.first_ratio).median;
      printf("| %s | %s | %s | %.2f | - |\n", label.c_str(),
             range(summarise(times.ours)).c_str(),
             range(summarise(times.first)).c_str(), r);
    } else {
      times.print_pair_row(label, c.target);
    }
    fs::remove_all(folder);
  }
}

// The copy command's folder: its source, its copy, and as many numbered
// backups as the ring has slots.
fs::path fill_numbered_backups(const fs::path& work, int slots) {
  fs::path theirs = work / "cp-ring";
  fs::create_directories(theirs);
  write_random_file(theirs / "castle.map", 4096);
  write_random_file(theirs / "copy.map", 4096);
  for (int n = 1; n <= slots; ++n) {
    write_random_file(theirs / ("copy.map.~" + std::to_string(n) + "~"), 16);
  }
  return theirs;
}

// One run of the copy command a user would reach for instead, which finds
// its next number by listing the folder, made as durable as it can be; the
// backup it added is taken away again, outside the timing.
double run_peer(const fs::path& theirs, int slots) {
  double seconds = run_command(
      {"sh", "-c", "cp --backup=numbered castle.map copy.map && sync copy.map"},
      theirs);
  fs::remove(theirs / ("copy.map.~" + std::to_string(slots + 1) + "~"));
  return seconds;
}

// The default ring, full, against the copy command.
void bench_default_ring_against_cp(const std::string& quolt,
                                   const fs::path& work) {
  print_pair_table(
      "8. Full rings against `cp --backup=numbered SRC DST && sync DST` with "
      "as many numbered backups",
      "ring", "quolt", "cp --backup=numbered && sync");
  for (int slots : {1000, 1500, 3000}) {
    fs::path folder = fill_ring(work, slots);
    fs::path theirs = fill_numbered_backups(work, slots);
    std::string limit = std::to_string(slots);
    comparison times;
    for (int rep = 0; rep < 21; ++rep) {
      wait_until_idle();
      double q = run_command({quolt, "-max", limit, "castle.map"}, folder);
      make_slot(folder, 2);  // the wrap cleared it
      wait_until_idle();
      double c = run_peer(theirs, slots);
      times.add(q, c, c);
    }
    times.print_pair_row(limit + ", full", 0.90);
    fs::remove_all(folder);
    fs::remove_all(theirs);
  }
}

// Full rings, one run each of quolt, of the floor program (the smallest
// that keeps the same promise for one run) and of the copy command a user
// would reach for, interleaved, each after the folder has been still.
void bench_against_floor(const std::string& quolt, const std::string& floor,
                         const fs::path& work) {
  printf(
      "\n13. Full rings: quolt against the floor program and against `cp "
      "--backup=numbered SRC DST && sync DST` with as many numbered "
      "backups, interleaved\n\n");
  printf(
      "| ring | quolt | floor | cp --backup=numbered && sync | quolt / floor "
      "| target | quolt / cp | target |\n|---|---|---|---|---|---|---|---|\n");
  for (int slots : {1000, 1500, 3000}) {
    fs::path ours = fill_ring(work, slots);
    fs::path floors = fill_ring(work / "floor", slots);
    fs::path theirs = fill_numbered_backups(work, slots);
    const std::string limit = std::to_string(slots);
    comparison times;
    for (int rep = 0; rep < 41; ++rep) {
      wait_until_idle();
      double q = run_command({quolt, "-max", limit, "castle.map"}, ours);
      make_slot(ours, 2);  // the wrap cleared it
      wait_until_idle();
      double f =
          run_command({floor, limit, "castle", "map", "castle.map"}, floors);
      make_slot(floors, 2);
      wait_until_idle();
      double c = run_peer(theirs, slots);
      times.add(q, f, c);
    }
    double to_floor = summarise(times.first_ratio).median;
    double to_cp = summarise(times.second_ratio).median;
    printf(
        "| %d, full | %s | %s | %s | %.3f | <= 1.00: %s | %.3f | <= 0.90: "
        "%s |\n",
        slots, range(summarise(times.ours)).c_str(),
        range(summarise(times.first)).c_str(),
        range(summarise(times.second)).c_str(), to_floor,
        verdict(to_floor, 1.00), to_cp, verdict(to_cp, 0.90));
    fs::remove_all(ours);
    fs::remove_all(work / "floor");
    fs::remove_all(theirs);
  }
}

// A ring whose gap comes early: the scan in-process against the scan one
// by one, which it must not lag.
void bench_early_gap(const fs::path& work) {
  fs::path folder = fill_ring(work, 3000);
  fs::remove(folder / "castle0300.map");
  ring_paths paths(folder);
  disk_interface& disk = the_disk();
  comparison times;
  for (int rep = 0; rep < 101; ++rep) {
    auto start = clock_type::now();
    int ours = disk.scan_for_free_slot(paths.job, paths.slots, 1, 3000);
    double s = std::chrono::duration<double>(clock_type::now() - start).count();
    start = clock_type::now();
    int plain = paths.one_by_one(1, 3000);
    double b = std::chrono::duration<double>(clock_type::now() - start).count();
    if (ours != 300 || plain != 300) {
      fprintf(stderr, "the gap at 300 was not found: %d, %d\n", ours, plain);
      exit(1);
    }
    times.add(s, b, b);
  }
  print_pair_table(
      "9. A ring of 3000 whose gap is at slot 300: the scan in-process "
      "against the scan one by one",
      "ring", "scan", "one by one");
  times.print_pair_row("3000, gap at 300", 1.05);
  fs::remove_all(folder);
}

// The largest ring whose gap comes early, against a full ring of 1000, in
// process: the scan stops at the answer, so the slots after it cost
// nothing, and the ring needs no more of them than it would look at.
void bench_early_gap_in_the_largest_ring(const fs::path& work) {
  fs::path large = fill_ring(work / "large", 1000);
  fs::path full = fill_ring(work / "full", 1000);
  ring_paths large_paths(large);
  ring_paths full_paths(full);
  disk_interface& disk = the_disk();
  print_pair_table(
      "11. A ring of 999,999 whose gap is at slot 1 or 300, against a full "
      "ring of 1000: the scan in-process",
      "ring", "999,999 with the gap", "1000, full");
  for (int gap : {1, 300}) {
    fs::remove(large / slot_file_name(gap));
    comparison times;
    for (int rep = 0; rep < 101; ++rep) {
      auto start = clock_type::now();
      int ours = disk.scan_for_free_slot(large_paths.job, large_paths.slots, 1,
                                         MAX_BACKUP_LIMIT);
      double s =
          std::chrono::duration<double>(clock_type::now() - start).count();
      start = clock_type::now();
      int none =
          disk.scan_for_free_slot(full_paths.job, full_paths.slots, 1, 1000);
      double b =
          std::chrono::duration<double>(clock_type::now() - start).count();
      if (ours != gap || none != 0) {
        fprintf(stderr, "the gap at %d was not found: %d, %d\n", gap, ours,
                none);
        exit(1);
      }
      times.add(s, b, b);
    }
    times.print_pair_row("gap at " + std::to_string(gap), 1.10);
    make_slot(large, gap);
  }
  fs::remove_all(work / "large");
  fs::remove_all(work / "full");
}

// Sixteen runs that wait for one busy folder at once, then the folder is
// let go: how long until the last of them is done, and how far apart the
// first and the last are served. A run that polls sleeps while the folder
// is free; one that waits in the kernel is woken when it is let go.
void bench_turn_order(const std::string& quolt, const fs::path& work) {
  constexpr size_t RUNS = 16;
  constexpr int REPEATS = 7;
  const fs::path folder = work / "turn-order";
  std::vector<double> lasts;
  std::vector<double> spreads;
  for (int repeat = 0; repeat < REPEATS; ++repeat) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (size_t i = 0; i < RUNS; ++i) {
      write_random_file(folder / ("castle.s" + std::to_string(i)), 4096);
    }
    int held = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    flock(held, LOCK_EX);
    for (size_t i = 0; i < RUNS; ++i) {
      const std::string source = "castle.s" + std::to_string(i);
      std::vector<char*> argv = {
          const_cast<char*>(quolt.c_str()), const_cast<char*>("-ext"),
          const_cast<char*>("bak"), const_cast<char*>(source.c_str()), nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
      pid_t pid;
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
    }
    // Long enough for every run to be waiting, and for the pollers' pauses
    // to have grown as they do in a long wait.
    usleep(500000);
    auto released = clock_type::now();
    close(held);
    std::vector<double> finished;
    for (size_t done = 0; done < RUNS; ++done) {
      int status;
      wait(&status);
      finished.push_back(
          std::chrono::duration<double>(clock_type::now() - released).count());
    }
    lasts.push_back(finished.back());
    spreads.push_back(finished.back() - finished.front());
  }
  printf(
      "\n10. %zu runs waiting at once for one busy folder, once it is let "
      "go: until the last is done, and from the first done to the last\n\n",
      RUNS);
  printf("| until the last | first to last |\n|---|---|\n");
  printf("| %s | %s |\n", range(summarise(lasts)).c_str(),
         range(summarise(spreads)).c_str());
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr,
            "usage: quolt_bench QUOLT FLOOR_COPY [--quick | --rings | --peer | "
            "--floor | --many | --turn-order | --early-gaps]\n");
    return 2;
  }
  std::string quolt = fs::absolute(argv[1]).string();
  std::string floor = fs::absolute(argv[2]).string();
  // The floor of one backup into a ring lies beside the other floor.
  std::string floor_ring =
      (fs::absolute(argv[2]).parent_path() / "floor_ring").string();
  bool quick = argc > 3 && strcmp(argv[3], "--quick") == 0;
  bool turn_order_only = argc > 3 && strcmp(argv[3], "--turn-order") == 0;
  fs::path work =
      fs::temp_directory_path() / ("quolt-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  if (turn_order_only) {
    bench_turn_order(quolt, work);
    fs::remove_all(work);
    return 0;
  }
  if (argc > 3 && strcmp(argv[3], "--peer") == 0) {
    bench_default_ring_against_cp(quolt, work);
    fs::remove_all(work);
    return 0;
  }
  if (argc > 3 && strcmp(argv[3], "--many") == 0) {
    bench_many_files(quolt, floor, work, false);
    fs::remove_all(work);
    return 0;
  }
  if (argc > 3 && strcmp(argv[3], "--floor") == 0) {
    bench_against_floor(quolt, floor_ring, work);
    fs::remove_all(work);
    return 0;
  }
  if (argc > 3 && strcmp(argv[3], "--rings") == 0) {
    bench_full_ring(quolt, work, false);
    bench_default_ring_against_cp(quolt, work);
    fs::remove_all(work);
    return 0;
  }
  if (argc > 3 && strcmp(argv[3], "--early-gaps") == 0) {
    bench_early_gap(work);
    bench_early_gap_in_the_largest_ring(work);
    fs::remove_all(work);
    return 0;
  }
  bench_copy(quolt, work, quick);
  bench_full_ring(quolt, work, quick);
  bench_sparse_copy(quolt, work);
  bench_turn(work);
  bench_many_files(quolt, floor, work, quick);
  bench_default_ring_against_cp(quolt, work);
  bench_early_gap(work);
  bench_early_gap_in_the_largest_ring(work);
  bench_turn_order(quolt, work);
  bench_against_floor(quolt, floor_ring, work);
  fs::remove_all(work);
  return 0;
}
