// What every table is measured with: programs started as from a shell,
// medians of repetitions, and the rows of a table.
#ifndef QUOLT_BENCH_MEASURE_H_
#define QUOLT_BENCH_MEASURE_H_

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform_disk.h"

namespace fs = std::filesystem;

// The platform's disk, one for the whole benchmark, as a run has one.
system_disk& the_disk();

using clock_type = std::chrono::steady_clock;

// Starts argv in folder with its output discarded and waits for it.
double run_command(const std::vector<std::string>& args,
                   const fs::path& folder);

struct summary {
  double median, low, high;
};

summary summarise(std::vector<double> values);

void write_random_file(const fs::path& path, size_t size);

std::string human_time(double seconds);

std::string range(const summary& s);

const char* verdict(double ratio, double target);

// The heading of a table of one reference: its title, then the columns.
void print_pair_table(const char* title, const char* what, const char* ours,
                      const char* theirs);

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

#endif  // QUOLT_BENCH_MEASURE_H_
