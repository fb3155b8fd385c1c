// The floor for one backup into a ring, for the benchmark: the smallest
// program that keeps the promise of one run, and nothing more. It takes
// the folder's turn, tests the slots in order, copies the source into a
// file without a name whose data it flushes beside the scan, deletes the
// slot after the chosen one and flushes the folder, names the copy and
// flushes the folder again, and prints its line. No link rule, no clean-up
// of leftovers, no torn-copy check, no path buffers, no signals, no batch,
// no scan with workers: a floor, not a backup tool.
//   floor_ring MAX NAME EXT SOURCE, in the slots' folder
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

bool fill(const char* source, int out) {
  int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return false;
  }
  ssize_t moved;
  do {
    moved = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
  } while (moved > 0);
  close(in);
  return moved == 0;
}

// Straight into a free slot; over a taken one through a name of its own,
// renamed over it.
bool name_copy(int folder, int temp, const char* slot, bool taken) {
  char fd_path[32];
  snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", temp);
  if (!taken) {
    return linkat(AT_FDCWD, fd_path, folder, slot, AT_SYMLINK_FOLLOW) == 0;
  }
  const char* named = ".floor-ring-copy";
  return linkat(AT_FDCWD, fd_path, folder, named, AT_SYMLINK_FOLLOW) == 0 &&
         renameat(folder, named, folder, slot) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: floor_ring MAX NAME EXT SOURCE\n");
    return 2;
  }
  const int max = atoi(argv[1]);
  const char* name = argv[2];
  const char* ext = argv[3];
  const char* source = argv[4];
  int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int temp = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (folder < 0 || temp < 0 || !fill(source, temp)) {
    return 1;
  }
  bool flushed = false;
  std::thread flusher([&] { flushed = fsync(temp) == 0; });
  flock(folder, LOCK_EX);
  char slot[512];
  int n = 1;
  for (; n <= max; ++n) {
    snprintf(slot, sizeof slot, "%s%04d.%s", name, n, ext);
    int fd = openat(folder, slot, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      break;
    }
    close(fd);
  }
  const bool wrapped = n > max;
  n = wrapped ? 1 : n;
  snprintf(slot, sizeof slot, "%s%04d.%s", name, n, ext);
  flusher.join();
  char after[512];
  snprintf(after, sizeof after, "%s%04d.%s", name, n + 1, ext);
  if (!flushed || (unlinkat(folder, after, 0) != 0 && errno != ENOENT) ||
      fsync(folder) != 0 || !name_copy(folder, temp, slot, wrapped) ||
      fsync(folder) != 0) {
    return 1;
  }
  printf("%s backed up to %s\n", source, slot);
  return 0;
}
