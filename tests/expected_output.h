#ifndef QUOLT_TESTS_EXPECTED_OUTPUT_H_
#define QUOLT_TESTS_EXPECTED_OUTPUT_H_

// What the tests expect to see: slot names, printed lines, folder listings.
#include <set>
#include <string>
#include <vector>

using names = std::set<std::string>;

// Written where a per-file folder is joined into a path: on POSIX a
// backslash is an ordinary file-name character.
#ifdef _WIN32
#define FOLDER_SEPARATOR "\\"
#else
#define FOLDER_SEPARATOR "/"
#endif

// The slot name of slot n: castle + 0007 + . + map.
std::string slot_name(const std::string& stem, int n,
                      const std::string& ext = "map");

std::string backed_up_line(const std::string& from, const std::string& to);
std::string failed_line(const std::string& from, const std::string& to);
std::string too_long_line(const std::string& path);
// The lines before a copy's failure where its folder's turn was held by
// another for the whole wait, or could not be had at all.
std::string busy_line(const std::string& source, int seconds);
std::string no_turn_line(const std::string& source);
// The line of a run that has waited a second for a folder's turn.
std::string waiting_line(const std::string& source);
// The printed lines less those of waits, for runs that may wait a moment
// for each other's turns, or not.
std::string without_waiting_lines(const std::string& printed);

// The copy lines of a run's output, in order: the source, the slot, and
// whether it was backed up there or failed.
struct copy_line {
  std::string source;
  std::string slot;
  bool backed_up;
};
std::vector<copy_line> copy_lines(const std::string& printed);

// The lines that end every run that got past the command line.
extern const std::string COMPLETE;

// Seven runs of a ring of three slots from none: the slot each writes, and
// the slots there afterwards.
struct ring_run {
  int written;
  std::set<int> present;
};
extern const ring_run RING_OF_THREE[7];

#endif  // QUOLT_TESTS_EXPECTED_OUTPUT_H_
