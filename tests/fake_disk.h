#ifndef QUOLT_TESTS_FAKE_DISK_H_
#define QUOLT_TESTS_FAKE_DISK_H_

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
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
  // The folder a copy works in: its steps are the disk's.
  class fake_folder final : public disk_folder {
   public:
    fake_folder(fake_disk& disk, int copy) : disk_(disk), copy_(copy) {}
    ~fake_folder() override { disk_.end_turn(*this); }
    turn_result take_turn(int seconds) override {
      return disk_.take_turn(*this, seconds);
    }
    bool follow(const char* to) override { return disk_.follow(*this, to); }
    void remove_leftovers() override { disk_.remove_leftovers(); }
    bool can_take_copy(const char* to) override {
      return disk_.can_take_copy(to);
    }
    bool delete_file(const char* path) override {
      return disk_.delete_file(path) ||
             failed(fake_disk::DELETE_REFUSED, "unlinkat");
    }
    int scan_for_free_slot(const slot_path_former& slots, int first,
                           int last) override {
      return disk_.scan_for_free_slot(slots, first, last);
    }
    bool make_durable() override { return disk_.make_durable(); }

   private:
    friend class fake_disk;
    fake_disk& disk_;
    // The opening of the copy it was opened for, 0 for none.
    int copy_;
    intptr_t turn_ = -1;
  };

  // One copy: its steps are the disk's too.
  class fake_copy final : public disk_copy {
   public:
    fake_copy(fake_disk& disk, int number, std::string key)
        : disk_(disk), folder_(disk, number), key_(std::move(key)) {}
    ~fake_copy() override { disk_.close(*this); }
    disk_folder& folder() override { return folder_; }
    fill_result fill_temp_file() override { return disk_.fill(*this); }
    bool confirm_folder(const char* to) override {
      return disk_.follow(folder_, to);
    }
    bool move_into_place(const char* to) override {
      return disk_.move_into_place(*this, to);
    }
    bool make_durable() override { return disk_.make_durable(); }

   private:
    friend class fake_disk;
    fake_disk& disk_;
    fake_folder folder_;
    // Its source and the slot it was opened for: a copy let go of before
    // it was read is the same copy when that is opened again.
    std::string key_;
    intptr_t source_ = -1;
    intptr_t temp_ = -1;
  };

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
  // A slot folder is there once made, or where a file lies in it; where
  // it is not, the source is looked at, not opened.
  std::unique_ptr<disk_copy> open_copy(const char* from, const char* to,
                                       destination_kind kind,
                                       open_failure& why) override {
    std::string source = canonical(from);
    if (kind == destination_kind::slot &&
        !holds_files(folder_of(canonical(to)))) {
      steps.push_back("look at " + source);
      why.folder_missing =
          !fails() && files.count(source) != 0 && unreadable.count(source) == 0;
      why.folder = std::make_unique<fake_folder>(*this, 0);
      return nullptr;
    }
    steps.push_back("open " + source);
    const folder_identity id = identity(folder_of(canonical(to)));
    if (++opens == interrupting_open) {
      requested = true;
    }
    std::string key = source + "\n" + to;
    auto let_go = let_go_copies.find(key);
    const int number = let_go != let_go_copies.end() ? let_go->second : opens;
    if (let_go != let_go_copies.end()) {
      let_go_copies.erase(let_go);
    }
    // A request to stop is let in where a source is opened and read, and
    // ends that copy.
    if (fails() || stopped_by_request(number) || files.count(source) == 0 ||
        unreadable.count(source) != 0) {
      if (files.count(source) == 0) {
        why.cause = {SOURCE_MISSING, "open", true};
      }
      auto failed = std::make_unique<fake_folder>(*this, number);
      failed->identity_ = id;
      why.folder = std::move(failed);
      return nullptr;
    }
    auto opened = std::make_unique<fake_copy>(*this, number, std::move(key));
    opened->folder_.identity_ = id;
    opened->source_ = next_handle++;
    sources[opened->source_] = source;
    unread.insert(opened->source_);
    opened->temp_file_named_ = temp_files_seen;
    return opened;
  }
  std::unique_ptr<disk_folder> open_folder(const char* to) override {
    auto opened = std::make_unique<fake_folder>(*this, 0);
    opened->identity_ = identity(folder_of(canonical(to)));
    return opened;
  }
  // The flushes are had at once, their results given when asked.
  void begin_flushing(disk_copy* const* copies, int count) override {
    flush_results.clear();
    flushing.clear();
    for (int i = 0; i < count; ++i) {
      const fake_copy& c = static_cast<const fake_copy&>(*copies[i]);
      flushing.push_back(&c);
      steps.push_back("flush temp");
      flush_results.push_back(!fails() &&
                              failing_flushes.count(sources[c.source_]) == 0);
    }
  }
  void end_flushing(bool* flushed) override {
    for (size_t i = 0; i < flush_results.size(); ++i) {
      flushed[i] = flush_results[i];
    }
    flush_results.clear();
    flushing.clear();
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

  // The steps of copies and folders, here so that a test's disk may watch
  // them.
  virtual bool move_into_place(fake_copy& c, const char* to) {
    std::string slot = canonical(to);
    steps.push_back("move " + slot);
    if (fails() || failing_copies.count(slot) != 0) {
      return false;
    }
    changes.push_back("copy " + sources[c.source_] + " " + slot);
    // The folder the copy works in, which may have been put in the place
    // of the one its slot's name first led to.
    if (turn_folder != 0 && turn_folder != c.folder_.identity_.index) {
      steps.push_back("move outside its folder's turn");
    }
    if (!requested) {
      last_moved_before_request = c.folder_.copy_;
    }
    files[slot] = temps[c.temp_];
    temps.erase(c.temp_);
    c.temp_ = -1;
    moved = slot;
    auto removed = removed_on_move.find(slot);
    if (removed != removed_on_move.end()) {
      files.erase(removed->second);
    }
    return true;
  }
  virtual bool delete_file(const char* path) {
    std::string slot = canonical(path);
    changes.push_back("delete " + slot);
    steps.push_back("delete " + slot);
    if (fails() || failing_deletes.count(slot) != 0) {
      return false;
    }
    files.erase(slot);
    return true;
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
  // Once a copy is moved over the slot, another program removes the file.
  std::map<std::string, std::string> removed_on_move;
  // The error a source that is not there gives, and a refused delete.
  static constexpr long SOURCE_MISSING = 2;
  static constexpr long DELETE_REFUSED = 13;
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
  // The seconds each wait for a turn was given, in order.
  std::vector<int> turn_waits;
  // The copies whose flush is under way, and how many were closed before
  // it ended: a real disk may still be writing their files.
  std::vector<const fake_copy*> flushing;
  int closed_while_flushing = 0;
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

  fill_result fill(fake_copy& c) {
    steps.push_back("fill");
    if (torn_fills > 0) {
      --torn_fills;
      return fill_result::torn;
    }
    if (fails() || stopped_by_request(c.folder_.copy_)) {
      return fill_result::failed;
    }
    c.temp_ = next_handle++;
    temps[c.temp_] = files[sources[c.source_]];
    unread.erase(c.source_);
    return fill_result::whole;
  }
  turn_result take_turn(fake_folder& f, int seconds) {
    end_turn(f);
    steps.push_back("turn");
    turn_waits.push_back(seconds);
    turn_result turn = fails() ? turn_result::timed_out : turn_answer;
    if (turns_busy && stopped_by_request(f.copy_)) {
      turn = turn_result::interrupted;
    }
    if (!fails() && !turn_answers.empty() && !requested) {
      turn = turn_answers.front();
      turn_answers.erase(turn_answers.begin());
    }
    f.turn_ = turn == turn_result::taken ? next_handle++ : -1;
    turn_folder = f.turn_ >= 0 ? f.identity_.index : 0;
    return turn;
  }
  // The folder at the path now, which may have been put in the place of
  // the one opened.
  bool follow(fake_folder& f, const char* to) {
    const std::string name = folder_of(canonical(to));
    if (folders_replaced > 0) {
      --folders_replaced;
      ++replacements[name];
    }
    if (replacements.count(name) != 0) {
      f.identity_ = identity(name + " put in its place " +
                             std::to_string(replacements[name]));
    }
    return !fails();
  }
  void remove_leftovers() { steps.push_back("leftovers"); }
  // A file held open by a source not yet read cannot be replaced, as on
  // Windows.
  bool can_take_copy(const char* to) {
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
  bool make_durable() {
    steps.push_back("flush");
    return !fails() && unflushed_copies.count(moved) == 0;
  }
  int scan_for_free_slot(const slot_path_former& slots, int first, int last) {
    return scan_in_order(slots, first, last, [this](const char* path) {
      if (untried_slots.count(canonical(path)) != 0) {
        return slot_look::unknown;
      }
      return !fails() && files.count(canonical(path)) != 0 ? slot_look::taken
                                                           : slot_look::free;
    });
  }
  // A copy that holds nothing more than its folder leaves no step.
  void close(fake_copy& c) {
    if (std::find(flushing.begin(), flushing.end(), &c) != flushing.end()) {
      ++closed_while_flushing;
    }
    end_turn(c.folder_);
    if (c.source_ < 0 && c.temp_ < 0) {
      return;
    }
    // A real disk's flush may still be working on the file.
    if (!flush_results.empty()) {
      steps.push_back("close while flushing");
    }
    steps.push_back("close");
    if (unread.count(c.source_) != 0) {
      let_go_copies[c.key_] = c.folder_.copy_;
    }
    temps.erase(c.temp_);
    unread.erase(c.source_);
    moved.clear();
  }
  void end_turn(fake_folder& f) {
    if (f.turn_ >= 0) {
      steps.push_back("end turn");
      f.turn_ = -1;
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

  bool stopped_by_request(int number) {
    if (requested && (stopped_copy == 0 || number < stopped_copy)) {
      stopped_copy = number;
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
  // Of each copy let go of before it was read, by its source and slot, the
  // opening it was.
  std::map<std::string, int> let_go_copies;
  std::string moved;
};

#endif  // QUOLT_TESTS_FAKE_DISK_H_
