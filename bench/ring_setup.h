// Full rings on disk for the tables that measure them, and the scan of one
// in this process.
#ifndef QUOLT_BENCH_RING_SETUP_H_
#define QUOLT_BENCH_RING_SETUP_H_

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "backup/backup_target.h"
#include "backup/disk_interface.h"
#include "backup/slot_path_former.h"
#include "bench/measure.h"

std::string slot_file_name(int n);

void make_slot(const fs::path& folder, int n);

// Long past the timestamp tick of the folder's last change, so that a run
// measures an idle folder, not one right after a change.
void wait_until_idle();

// A folder ring under work holding castle.map and its slots 1 to slots.
fs::path fill_ring(const fs::path& work, int slots);

// A ring's slot paths, and its folder open as a run has it open; fd is
// the folder open for the scan one by one.
struct ring_paths {
  backup_target target;
  slot_path_former slots;
  std::unique_ptr<disk_folder> folder;
  int fd = -1;

  explicit ring_paths(const fs::path& ring);
  ~ring_paths();
  ring_paths(const ring_paths&) = delete;
  ring_paths& operator=(const ring_paths&) = delete;

  // The answer tried slot by slot in the open folder, as the scan must
  // give it.
  int one_by_one(int first, int last) const;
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

#endif  // QUOLT_BENCH_RING_SETUP_H_
