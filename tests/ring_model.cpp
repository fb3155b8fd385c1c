/*
 * Works out by brute force what runs sharing a ring may leave, and checks a real result against
 * it. every_order plays each permutation of the runs through outcome_of_order, which starts from a
 * fresh copy of the case's folder; matches_an_order then wants a single outcome that agrees with
 * both the final folder and every run's output. The work grows with the factorial of the number of
 * sources.
 */
#include "ring_model.h"

#include <algorithm>
#include <numeric>

#include "expected_output.h"

// The ring's rule: the first free slot from 1, or slot 1 when all are
// taken, then the slot after it cleared.
ring_outcome outcome_of_order(const ring_case& c,
                              const std::vector<size_t>& order) {
  ring_outcome outcome;
  outcome.folder = c.start;
  outcome.slots.resize(c.sources.size());
  for (size_t index : order) {
    int n = 1;
    while (n <= c.max_backups &&
           outcome.folder.count(slot_name(c.prefix, n, c.ext)) != 0) {
      ++n;
    }
    if (n > c.max_backups) {
      n = 1;
    }
    const std::string slot = slot_name(c.prefix, n, c.ext);
    outcome.folder[slot] = outcome.folder[c.sources[index]];
    // With max_backups 3, using slot 3 clears slot 4, and a full ring wraps to slot 1 and clears
    // slot 2.
    outcome.folder.erase(slot_name(c.prefix, n + 1, c.ext));
    // Stored by source, not by turn, so that it lines up with the outputs whatever the order.
    outcome.slots[index] = slot;
  }
  return outcome;
}

bool matches_an_order(const std::vector<ring_outcome>& outcomes,
                      const ring_case& c, const std::vector<std::string>& out,
                      const folder_files& after,
                      std::string (*as_printed)(const std::string& lines)) {
  for (const ring_outcome& outcome : outcomes) {
    bool lines_match = outcome.folder == after;
    for (size_t i = 0; lines_match && i < c.sources.size(); ++i) {
      const std::string folder = c.spellings.empty() ? "" : c.spellings[i];
      lines_match =
          out[i] == as_printed(backed_up_line(folder + c.sources[i],
                                              folder + outcome.slots[i]) +
                               COMPLETE);
    }
    if (lines_match) {
      return true;
    }
  }
  return false;
}

std::vector<ring_outcome> every_order(const ring_case& c) {
  std::vector<size_t> order(c.sources.size());
  // next_permutation stops after the last order in sorted sequence, so only a sorted start visits
  // them all.
  std::iota(order.begin(), order.end(), 0);
  std::vector<ring_outcome> outcomes;
  do {
    outcomes.push_back(outcome_of_order(c, order));
  } while (std::next_permutation(order.begin(), order.end()));
  return outcomes;
}
