// The scan in-process of rings whose gap comes early.
#include <cstdio>
#include <cstdlib>

#include "backup/run_settings.h"
#include "bench/ring_setup.h"
#include "bench/tables.h"

// A ring whose gap comes early: the scan in-process against the scan one
// by one, which it must not lag.
void bench_early_gap(const fs::path& work) {
  fs::path folder = fill_ring(work, 3000);
  fs::remove(folder / "castle0300.map");
  ring_paths paths(folder);
  comparison times;
  for (int rep = 0; rep < 101; ++rep) {
    auto start = clock_type::now();
    int ours = paths.folder->scan_for_free_slot(paths.slots, 1, 3000);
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
  print_pair_table(
      "11. A ring of 999,999 whose gap is at slot 1 or 300, against a full "
      "ring of 1000: the scan in-process",
      "ring", "999,999 with the gap", "1000, full");
  for (int gap : {1, 300}) {
    fs::remove(large / slot_file_name(gap));
    comparison times;
    for (int rep = 0; rep < 101; ++rep) {
      auto start = clock_type::now();
      int ours = large_paths.folder->scan_for_free_slot(large_paths.slots, 1,
                                                        MAX_BACKUP_LIMIT);
      double s =
          std::chrono::duration<double>(clock_type::now() - start).count();
      start = clock_type::now();
      int none =
          full_paths.folder->scan_for_free_slot(full_paths.slots, 1, 1000);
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
