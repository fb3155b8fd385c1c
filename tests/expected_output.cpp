#include "expected_output.h"

#include <cstdio>

const std::string COMPLETE = "\nProcess complete.\n";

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
