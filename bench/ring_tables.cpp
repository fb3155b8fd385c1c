// Full rings: whole runs against the loops and the programs a user would
// otherwise run, and against the floor of one backup into a full ring.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/ring_setup.h"
#include "bench/tables.h"

namespace {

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

}  // namespace

// A run whose ring is full: every slot is tested before it wraps to 1.
// The whole run against the loops a plain implementation would write, and
// the program's scan, which closes its slots' descriptors together,
// against the same scan closing each slot as it goes, in this process over
// the same names.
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
            return paths.folder->scan_for_free_slot(paths.slots, 1, ring.slots);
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
