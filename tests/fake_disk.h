#ifndef QUOLT_TESTS_FAKE_DISK_H_
#define QUOLT_TESTS_FAKE_DISK_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "backup/disk_interface.h"
#include "backup/scan_in_order.h"
#include "expected_output.h"
#include "host_path_rules.h"

// A disk in memory that records every change asked of it, and every step
// in order, and fails the steps a test chooses. Files are kept under their
// plain spelling; a folder may also be spelled another way (an alias), as
// "./" or a link to it spells it on a real disk.
class fake_disk : public disk_interface {
 public:
  fake_disk() : disk_interface(host_path_rules()) {}

  // Slots first to last of the ring of stem, each holding "old n".
  void put_ring(const std::string& stem, int first, int last,
                const std::string& ext = "map") {
    for (int n = first; n <= last; ++n) {
      files[slot_name(stem, n, ext)] = "old " + std::to_string(n);
    }
  }

  void locate(const char* path, path_place& place) override {
    if (fails()) {
      return;
    }
    std::string plain = canonical(path);
    place.folder = identity(folder_of(plain));
    place.streams = streamed.count(plain) != 0;
    place.redirected = redirected.count(plain) != 0;
  }
  bool open_copy(const char* from, const char* to, destination_kind,
                 copy_job& job) override {
    std::string source = canonical(from);
    steps.push_back("open " + source);
    job.folder_id = identity(folder_of(canonical(to)));
    if (++opens == interrupting_open) {
      requested = true;
    }
    // A request to stop is let in where a source is opened and read, and
    // ends that copy.
    if (fails() || stopped_by_request() || files.count(source) == 0 ||
        unreadable.count(source) != 0) {
      return false;
    }
    job.own.source = next_handle++;
    sources[job.own.source] = source;
    return true;
  }
  fill_result fill_temp_file(copy_job& job) override {
    steps.push_back("fill");
    if (torn_fills > 0) {
      --torn_fills;
      return fill_result::torn;
    }
    if (fails() || stopped_by_request()) {
      return fill_result::failed;
    }
    job.own.temp = next_handle++;
    temps[job.own.temp] = files[sources[job.own.source]];
    if (named_temp_files) {
      copy_path(job.own.temp_name, "temp");
    }
    return fill_result::whole;
  }
  // The flushes are had at once, their results given when asked.
  void begin_flushing(copy_job* const* jobs, int count) override {
    flush_results.clear();
    for (int i = 0; i < count; ++i) {
      steps.push_back("flush temp");
      flush_results.push_back(
          !fails() && failing_flushes.count(sources[jobs[i]->own.source]) == 0);
    }
  }
  void end_flushing(bool* flushed) override {
    for (size_t i = 0; i < flush_results.size(); ++i) {
      flushed[i] = flush_results[i];
    }
    flush_results.clear();
  }
  turn_result take_turn(copy_job& job, int) override {
    end_turn(job);
    steps.push_back("turn");
    turn_result turn = fails() ? turn_result::timed_out : turn_answer;
    if (!fails() && !turn_answers.empty()) {
      turn = turn_answers.front();
      turn_answers.erase(turn_answers.begin());
    }
    job.own.turn = turn == turn_result::taken ? next_handle++ : -1;
    return turn;
  }
  // The folder at the path now, which may have been put in the place of
  // the one the job opened.
  bool confirm_folder(copy_job& job, const char* to) override {
    const std::string folder = folder_of(canonical(to));
    if (folders_replaced > 0) {
      --folders_replaced;
      ++replacements[folder];
    }
    if (replacements.count(folder) != 0) {
      job.folder_id = identity(folder + " put in its place " +
                               std::to_string(replacements[folder]));
    }
    return !fails();
  }
  void remove_leftovers(copy_job&) override { steps.push_back("leftovers"); }
  bool can_take_copy(copy_job&, const char* to) override {
    return !fails() && folders_at_slots.count(canonical(to)) == 0;
  }
  bool move_into_place(copy_job& job, const char* to) override {
    std::string slot = canonical(to);
    steps.push_back("move " + slot);
    if (fails() || failing_copies.count(slot) != 0) {
      return false;
    }
    changes.push_back("copy " + sources[job.own.source] + " " + slot);
    files[slot] = temps[job.own.temp];
    temps.erase(job.own.temp);
    job.own.temp = -1;
    moved = slot;
    return true;
  }
  bool flush_folder(copy_job&) override {
    steps.push_back("flush");
    return !fails() && unflushed_copies.count(moved) == 0;
  }
  // A job that holds nothing is closed already.
  void close_copy(copy_job& job) override {
    end_turn(job);
    if (job.own.source < 0 && job.own.temp < 0) {
      return;
    }
    steps.push_back("close");
    temps.erase(job.own.temp);
    job.own.source = job.own.temp = -1;
    moved.clear();
  }
  bool delete_file(copy_job&, const char* path) override {
    std::string slot = canonical(path);
    changes.push_back("delete " + slot);
    steps.push_back("delete " + slot);
    if (fails() || failing_deletes.count(slot) != 0) {
      return false;
    }
    files.erase(slot);
    return true;
  }
  bool create_folder(const char* path) override {
    changes.push_back(std::string("mkdir ") + path);
    bool had = folders.count(canonical(path)) != 0;
    folders.insert(canonical(path));
    return had || (!fails() && unflushed_folders.count(canonical(path)) == 0);
  }
  bool interrupted() override { return requested; }
  int scan_for_free_slot(copy_job&, const slot_path_former& slots, int first,
                         int last) override {
    return scan_in_order(slots, first, last, [this](const char* path) {
      return !fails() && files.count(canonical(path)) != 0 ? slot_look::taken
                                                           : slot_look::free;
    });
  }

  // The plain spelling of path: its folder part put through the aliases.
  std::string canonical(const std::string& path) const {
    size_t length = folder_part_length(rules(), path.c_str());
    auto alias = folder_aliases.find(path.substr(0, length));
    return alias == folder_aliases.end() ? path
                                         : alias->second + path.substr(length);
  }

  // Path and content of every file.
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  // Folder spellings ("./", "maps/../") and the plain one each stands for.
  std::map<std::string, std::string> folder_aliases;
  // Sources that cannot be opened; destinations whose move fails or whose
  // folder flush after it fails; files whose deletion fails; slot paths
  // where a folder stands.
  std::set<std::string> unreadable;
  std::set<std::string> failing_copies;
  std::set<std::string> unflushed_copies;
  std::set<std::string> failing_deletes;
  std::set<std::string> folders_at_slots;
  // Sources that are pipes or devices, and ones reached through a link.
  std::set<std::string> streamed;
  std::set<std::string> redirected;
  // Sources whose temporary file cannot be flushed; folders that are made
  // but whose new names cannot be.
  std::set<std::string> failing_flushes;
  std::set<std::string> unflushed_folders;
  // How many fills in a row find the source rewritten.
  int torn_fills = 0;
  // Whether temporary files have names, as where a filesystem cannot make
  // them without.
  bool named_temp_files = false;
  turn_result turn_answer = turn_result::taken;
  // Answers given first, one a wait, before turn_answer.
  std::vector<turn_result> turn_answers;
  // How many confirmations to come find another folder at the path, as
  // one put in its place while the run waited would be; how often each
  // folder was replaced so.
  int folders_replaced = 0;
  std::map<std::string, int> replacements;
  // The call, counted from 1 over every operation that can fail, that
  // fails; 0 for none. calls counts them.
  int failing_call = 0;
  int calls = 0;
  // The call, counted as above, at which the user asks the run to stop;
  // or the opening of a source, counted from 1, at which that comes.
  int interrupting_call = 0;
  int interrupting_open = 0;
  bool requested = false;
  // The sources opened so far, and the one whose copy a request stopped.
  int opens = 0;
  int stopped_copy = 0;
  std::vector<bool> flush_results;
  // What changed on disk, and every step in order.
  std::vector<std::string> changes;
  std::vector<std::string> steps;
  // The content of every temporary file not yet moved in or removed.
  std::map<intptr_t, std::string> temps;

 private:
  bool fails() {
    if (++calls == interrupting_call) {
      requested = true;
    }
    return calls == failing_call;
  }

  void end_turn(copy_job& job) {
    if (job.own.turn >= 0) {
      steps.push_back("end turn");
      job.own.turn = -1;
    }
  }

  std::string folder_of(const std::string& path) const {
    return path.substr(0, folder_part_length(rules(), path.c_str()));
  }
  folder_identity identity(const std::string& folder) {
    auto found = folder_numbers.emplace(folder, folder_numbers.size() + 1);
    folder_identity id;
    id.index = found.first->second;
    id.known = true;
    return id;
  }

  bool stopped_by_request() {
    if (requested && stopped_copy == 0) {
      stopped_copy = opens;
    }
    return requested;
  }

  intptr_t next_handle = 1;
  std::map<intptr_t, std::string> sources;
  std::map<std::string, uint64_t> folder_numbers;
  std::string moved;
};

#endif  // QUOLT_TESTS_FAKE_DISK_H_
