// One backup's copy: files of each size, and a sparse one.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/tables.h"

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
