// Measures quolt against the tools a user would otherwise reach for, in one
// run on this machine, and prints the ratios as tables, each measured in
// the file that bench/tables.h names for it.
//   quolt_bench QUOLT FLOOR_COPY [--quick | --rings | --peer | --floor |
//               --many | --turn-order | --early-gaps]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/tables.h"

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
