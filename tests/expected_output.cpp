#include "expected_output.h"

#include <cstdio>

const ring_run RING_OF_THREE[7] = {
    {1, {1}},    {2, {1, 2}},    {3, {1, 2, 3}}, {1, {1, 3}},
    {2, {1, 2}}, {3, {1, 2, 3}}, {1, {1, 3}},
};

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
