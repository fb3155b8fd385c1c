#ifndef QUOLT_TESTS_FAKE_DISK_H_
#define QUOLT_TESTS_FAKE_DISK_H_

#include <cstdio>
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
  bool open_copy(const char* from, const char* to, destination_kind kind,
                 copy_job& job) override {
    std::string source = canonical(from);
    // A slot folder is there once made, or where a file lies in it; where
    // it is not, the source is looked at, not opened.
    if (kind == destination_kind::slot &&
        !holds_files(folder_of(canonical(to)))) {
      steps.push_back("look at " + source);
      job.folder_missing =
          !fails() && files.count(source) != 0 && unreadable.count(source) == 0;
      return false;
    }
    steps.push_back("open " + source);
    job.folder_id = identity(folder_of(canonical(to)));
    if (++opens == interrupting_open) {
      requested = true;
    }
    // A job let go of before it was read, opened again for its source, is
    // the same copy: the batch lets a source go for a move over its file.
    auto let_go = let_go_copies.find(&job);
    copy_of[&job] =
        let_go != let_go_copies.end() && let_go->second.first == source
            ? let_go->second.second
            : opens;
    let_go_copies.erase(&job);
    // A request to stop is let in where a source is opened and read, and
    // ends that copy.
    if (fails() || stopped_by_request(job) || files.count(source) == 0 ||
        unreadable.count(source) != 0) {
      return false;
    }
    job.own.source = next_handle++;
    sources[job.own.source] = source;
    unread.insert(job.own.source);
    job.temp_file_named = temp_files_seen;
    return true;
  }
  fill_result fill_temp_file(copy_job& job) override {
    steps.push_back("fill");
    if (torn_fills > 0) {
      --torn_fills;
      return fill_result::torn;
    }
    if (fails() || stopped_by_request(job)) {
      return fill_result::failed;
    }
    job.own.temp = next_handle++;
    temps[job.own.temp] = files[sources[job.own.source]];
    unread.erase(job.own.source);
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
    if (turns_busy && stopped_by_request(job)) {
      turn = turn_result::interrupted;
    }
    if (!fails() && !turn_answers.empty() && !requested) {
      turn = turn_answers.front();
      turn_answers.erase(turn_answers.begin());
    }
    job.own.turn = turn == turn_result::taken ? next_handle++ : -1;
    turn_folder = job.own.turn >= 0 ? job.folder_id.index : 0;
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
  // A file held open by a source not yet read cannot be replaced, as on
  // Windows.
  bool can_take_copy(copy_job&, const char* to) override {
    if (fails() || folders_at_slots.count(canonical(to)) != 0) {
      return false;
    }
    for (intptr_t source : unread) {
      auto link = hard_links.find(sources[source]);
      if (link != hard_links.end() && link->second == canonical(to)) {
        return false;
      }
    }
    return true;
  }
  bool move_into_place(copy_job& job, const char* to) override {
    std::string slot = canonical(to);
    steps.push_back("move " + slot);
    if (fails() || failing_copies.count(slot) != 0) {
      return false;
    }
    changes.push_back("copy " + sources[job.own.source] + " " + slot);
    if (turn_folder != 0 && turn_folder != identity(folder_of(slot)).index) {
      steps.push_back("move outside its folder's turn");
    }
    if (!requested) {
      last_moved_before_request = copy_of[&job];
    }
    files[slot] = temps[job.own.temp];
    temps.erase(job.own.temp);
    job.own.temp = -1;
    moved = slot;
    return true;
  }
  bool make_durable(copy_job&) override {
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
    if (unread.count(job.own.source) != 0) {
      let_go_copies[&job] = {sources[job.own.source], copy_of[&job]};
    }
    temps.erase(job.own.temp);
    unread.erase(job.own.source);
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
  bool create_folder_flushed(const char* path) override {
    changes.push_back(std::string("mkdir ") + path);
    bool had = folders.count(canonical(path)) != 0;
    folders.insert(canonical(path));
    return had || (!fails() && unflushed_folders.count(canonical(path)) == 0);
  }
  bool interrupted() override { return requested; }
  bool describe_error(long error, char* words, size_t size) override {
    int length = snprintf(words, size, "fake error %ld", error);
    return length >= 0 && static_cast<size_t>(length) < size;
  }
  long error_of(own_failure failure) override {
    return 9000 + static_cast<long>(failure);
  }
  int scan_for_free_slot(copy_job&, const slot_path_former& slots, int first,
                         int last) override {
    return scan_in_order(slots, first, last, [this](const char* path) {
      if (untried_slots.count(canonical(path)) != 0) {
        return slot_look::unknown;
      }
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
  // Sources that are another name of a slot (a hard link), and that slot.
  std::map<std::string, std::string> hard_links;
  // Slots whose look tells nothing, as with no descriptor to spare.
  std::set<std::string> untried_slots;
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
  // Whether temporary files would be seen in their folder, as on Windows
  // and on FAT: they are then filled only in the folder's turn.
  bool temp_files_seen = false;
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
  // Whether every turn is busy when asked for, so that a request to stop
  // ends the wait for it, as a real disk's wait does.
  bool turns_busy = false;
  // The sources opened so far; the first whose copy a request stopped
  // (opened, read or waiting for its turn once it came); the last whose
  // copy was moved in before it came.
  int opens = 0;
  int stopped_copy = 0;
  int last_moved_before_request = 0;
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
      turn_folder = 0;
    }
  }

  bool holds_files(const std::string& folder) const {
    if (folder.empty() || folders.count(folder) != 0) {
      return true;
    }
    auto next = files.lower_bound(folder);
    return next != files.end() &&
           next->first.compare(0, folder.size(), folder) == 0;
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

  bool stopped_by_request(const copy_job& job) {
    const int copy = copy_of[&job];
    if (requested && (stopped_copy == 0 || copy < stopped_copy)) {
      stopped_copy = copy;
    }
    return requested;
  }

  intptr_t next_handle = 1;
  std::map<intptr_t, std::string> sources;
  // The sources held open and not yet read whole.
  std::set<intptr_t> unread;
  std::map<std::string, uint64_t> folder_numbers;
  // The folder whose turn is held, 0 for none.
  uint64_t turn_folder = 0;
  // The opening, counted as opens, of the copy each job is; and of each
  // job closed before it was read, its source and its copy.
  std::map<const copy_job*, int> copy_of;
  std::map<const copy_job*, std::pair<std::string, int>> let_go_copies;
  std::string moved;
};

#endif  // QUOLT_TESTS_FAKE_DISK_H_
