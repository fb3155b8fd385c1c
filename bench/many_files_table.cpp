// Many files in one run.
#include <cstdio>
#include <vector>

#include "bench/tables.h"

// Many files in one run, against the floor program: every temporary file
// filled, all flushed from threads, all renamed, the folder flushed once.
void bench_many_files(const std::string& quolt, const std::string& floor,
                      const fs::path& work, bool quick) {
  // A target of 0 means none was set: the row then shows its ratio with a dash and no verdict.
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
    // Quick mode drops whichever case stands last, so the 256 MiB one, 1 GiB of sources in all,
    // has to stay at the end of the list.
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
    // Large files get 5 repetitions and small ones 21; both are odd, so the median is a time or
    // ratio that was really measured.
    int repetitions = c.size > 4096 ? 5 : 21;
    for (int rep = 0; rep < repetitions; ++rep) {
      std::vector<std::string> ours = {quolt};
      std::vector<std::string> theirs = {floor};
      ours.insert(ours.end(), names.begin(), names.end());
      theirs.insert(theirs.end(), names.begin(), names.end());
      double q = run_command(ours, folder);
      double f = run_command(theirs, folder);
      // Both programs' copies go after each repetition, outside the timing, so the next one starts
      // from the sources alone. For file0.map these are file00001.map and file0.map.floor. A name
      // that doesn't exist is passed over without an error, so a change in how either program
      // names its copies must be followed here.
      for (const std::string& name : names) {
        std::string stem = name.substr(0, name.size() - 4);
        fs::remove(folder / (stem + "0001.map"));
        fs::remove(folder / (name + ".floor"));
      }
      // There is one reference here, so its time fills both places; the rows below read just the
      // first.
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
