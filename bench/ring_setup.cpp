/*
 * Builds a folder with a small source file and empty slot files numbered from 1, then opens it for
 * scans inside this process. The names made here must agree with the name and extension that
 * ring_paths hands to the path former, or a scan would miss the slots.
 */
#include "bench/ring_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "backup/run_settings.h"
#include "backup/scan_in_order.h"
#include "platform/posix/posix_path_rules.h"
#include "platform/posix/posix_slot_opens.h"

std::string slot_file_name(int n) {
  // Four digits is a minimum: 7 gives castle0007.map, 100000 gives castle100000.map.
  char name[64];
  snprintf(name, sizeof name, "castle%04d.map", n);
  return name;
}

void make_slot(const fs::path& folder, int n) {
  int fd = open((folder / slot_file_name(n)).c_str(), O_CREAT | O_WRONLY, 0644);
  close(fd);
}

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

ring_paths::ring_paths(const fs::path& ring) {
  snprintf(target.source_dir, sizeof target.source_dir, "%s/", ring.c_str());
  // The lengths 7 and 4 include the terminating null.
  memcpy(target.source_name, "castle", 7);
  memcpy(target.backup_ext, "map", 4);
  run_settings settings;
  // The target has to be filled in before the slot paths are begun from it.
  begin_slot_paths(slots, settings, target, the_disk().rules());
  folder = the_disk().open_folder((ring / "castle.map").c_str());
  fd = open(ring.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ring_paths::~ring_paths() {
  close(fd);
}

int ring_paths::one_by_one(int first, int last) const {
  const int at = fd;
  return scan_in_order(slots, first, last, [at](const char* path) {
    return slot_opens(at, name_in_folder(path)) ? slot_look::taken
                                                : slot_look::free;
  });
}
