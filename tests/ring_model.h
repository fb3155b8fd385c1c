#ifndef QUOLT_TESTS_RING_MODEL_H_
#define QUOLT_TESTS_RING_MODEL_H_

#include <map>
#include <string>
#include <vector>

// A folder: each file's name and bytes.
using folder_files = std::map<std::string, std::string>;

// Runs that back up sources of their own into one ring, started at one
// moment, must end as one of their one-at-a-time orders would.
struct ring_case {
  folder_files start;
  // The source each run backs up, in the order the runs were started.
  std::vector<std::string> sources;
  // The part of the slot names before the number, and after the dot.
  std::string prefix;
  std::string ext;
  int max_backups;
  // How each run spells the ring's folder, which its lines show before the
  // source and the slot; none where the runs name the files bare.
  std::vector<std::string> spellings;
};

// What an order of the runs leaves: the folder, and the slot each run's
// line names.
struct ring_outcome {
  folder_files folder;
  std::vector<std::string> slots;
};

// What the case's runs leave when they run one after the other in order,
// a list of indexes into its sources.
ring_outcome outcome_of_order(const ring_case& c,
                              const std::vector<size_t>& order);

// The outcomes of every order of the case's runs.
std::vector<ring_outcome> every_order(const ring_case& c);

// True when the folder after the runs, and each run's output, are those of
// one of the outcomes; as_printed turns a run's expected lines into what
// the platform prints.
bool matches_an_order(const std::vector<ring_outcome>& outcomes,
                      const ring_case& c, const std::vector<std::string>& out,
                      const folder_files& after,
                      std::string (*as_printed)(const std::string& lines));

#endif  // QUOLT_TESTS_RING_MODEL_H_
