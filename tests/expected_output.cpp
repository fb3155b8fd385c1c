/*
 * Builds the slot names and lines the tests expect, and takes printed output apart again. Each
 * line builder gives one whole line with its \n, so expected output is made by joining them and
 * ending with COMPLETE. The scanners go the other way over the same wordings, so a wording changed
 * in a builder must be changed there too.
 */
#include "expected_output.h"

#include <cstdio>

// Run 3 fills the last slot and clears nothing; run 4 finds the ring full, wraps to slot 1 and
// clears slot 2.
const ring_run RING_OF_THREE[7] = {
    {1, {1}},    {2, {1, 2}},    {3, {1, 2, 3}}, {1, {1, 3}},
    {2, {1, 2}}, {3, {1, 2, 3}}, {1, {1, 3}},
};

const std::string COMPLETE = "\nProcess complete.\n";

// Pads to four digits but cuts nothing: 7 gives 0007, 12345 stays 12345.
std::string slot_name(const std::string& stem, int n, const std::string& ext) {
  char number[16];
  snprintf(number, sizeof number, "%04d", n);
  return stem + number + "." + ext;
}

std::string backed_up_line(const std::string& from, const std::string& to) {
  return from + " backed up to " + to + "\n";
}

std::string failed_line(const std::string& from, const std::string& to) {
  return "Error: file backup from " + from + " to " + to + " failed\n";
}

std::string too_long_line(const std::string& path) {
  return "Error: path too long: " + path + "\n";
}

std::string busy_line(const std::string& source, int seconds) {
  return "Error: another run kept the slots of " + source + " busy for " +
         std::to_string(seconds) + " seconds\n";
}

std::string no_turn_line(const std::string& source) {
  return "Error: no turn could be had on the slots of " + source + "\n";
}

std::string waiting_line(const std::string& source) {
  return "Waiting for another run to finish with the slots of " + source + "\n";
}

std::string without_waiting_lines(const std::string& printed) {
  const std::string start = "Waiting for another run to finish with the ";
  std::string kept;
  size_t from = 0;
  for (size_t end; (end = printed.find('\n', from)) != std::string::npos;
       from = end + 1) {
    if (printed.compare(from, start.size(), start) != 0) {
      kept += printed.substr(from, end + 1 - from);
    }
  }
  return kept + printed.substr(from);
}

std::vector<copy_line> copy_lines(const std::string& printed) {
  const std::string backed = " backed up to ";
  const std::string failed_start = "Error: file backup from ";
  std::vector<copy_line> lines;
  size_t start = 0;
  for (size_t end; (end = printed.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = printed.substr(start, end - start);
    size_t at = line.find(backed);
    if (line.rfind(failed_start, 0) == 0) {
      // For a.map to b.map this is 29: the source is the 5 characters from 24, the slot the 5 from
      // 33, leaving out 4 for " to " and 7 for " failed".
      size_t to = line.find(" to ");
      lines.push_back(
          {line.substr(failed_start.size(), to - failed_start.size()),
           line.substr(to + 4, line.size() - to - 4 - 7), false});
    } else if (at != std::string::npos && line.rfind("Error: ", 0) != 0) {
      lines.push_back(
          {line.substr(0, at), line.substr(at + backed.size()), true});
    }
  }
  return lines;
}
