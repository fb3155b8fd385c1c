#ifndef QUOLT_TESTS_FAKE_DISK_H_
#define QUOLT_TESTS_FAKE_DISK_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "backup/disk_interface.h"
#include "platform/platform_disk.h"

// A disk in memory that records every change asked of it, and every step
// in order, and fails the steps a test chooses.
class fake_disk : public disk_interface {
 public:
  bool source_streams(const char* path) override {
    return streamed.count(path) != 0;
  }
  bool open_copy(const char* from, const char*, destination_kind,
                 copy_job& job) override {
    steps.push_back(std::string("open ") + from);
    if (files.count(from) == 0 || unreadable.count(from) != 0) {
      return false;
    }
    job.source = next_handle++;
    sources[job.source] = from;
    return true;
  }
  fill_result fill_temp_file(copy_job& job) override {
    steps.push_back("fill");
    if (torn_fills > 0) {
      --torn_fills;
      return fill_result::torn;
    }
    job.temp = next_handle++;
    temps[job.temp] = files[sources[job.source]];
    if (named_temp_files) {
      copy_path(job.temp_name, "temp");
    }
    return fill_result::whole;
  }
  bool flush_temp_file(copy_job& job) override {
    steps.push_back("flush temp");
    return failing_flushes.count(sources[job.source]) == 0;
  }
  turn_result take_turn(copy_job&) override {
    steps.push_back("turn");
    return turn_answer;
  }
  void end_turn(copy_job&) override { steps.push_back("end turn"); }
  void remove_leftovers(copy_job&) override { steps.push_back("leftovers"); }
  bool can_take_copy(copy_job&, const char* to) override {
    return folders_at_slots.count(to) == 0;
  }
  bool move_into_place(copy_job& job, const char* to) override {
    steps.push_back(std::string("move ") + to);
    if (failing_copies.count(to) != 0) {
      return false;
    }
    changes.push_back("copy " + sources[job.source] + " " + to);
    files[to] = temps[job.temp];
    moved = to;
    return true;
  }
  bool flush_folder(copy_job&) override {
    steps.push_back("flush");
    return unflushed_copies.count(moved) == 0;
  }
  void close_copy(copy_job&) override {
    steps.push_back("close");
    moved.clear();
  }
  bool delete_file(copy_job&, const char* path) override {
    changes.push_back(std::string("delete ") + path);
    steps.push_back(std::string("delete ") + path);
    if (failing_deletes.count(path) != 0) {
      return false;
    }
    files.erase(path);
    return true;
  }
  void create_folder(const char* path) override {
    changes.push_back(std::string("mkdir ") + path);
    folders.insert(path);
  }
  const path_rules& rules() const override { return platform_disk().rules(); }
  bool slot_taken(copy_job&, const char* path) override {
    return files.count(path) != 0;
  }

  // Path and content of every file.
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  // Sources that cannot be opened; destinations whose move fails or whose
  // folder flush after it fails; files whose deletion fails; slot paths
  // where a folder stands.
  std::set<std::string> unreadable;
  std::set<std::string> failing_copies;
  std::set<std::string> unflushed_copies;
  std::set<std::string> failing_deletes;
  std::set<std::string> folders_at_slots;
  // Sources that are pipes or devices.
  std::set<std::string> streamed;
  // Sources whose temporary file cannot be flushed.
  std::set<std::string> failing_flushes;
  // How many fills in a row find the source rewritten.
  int torn_fills = 0;
  // Whether temporary files have names, as where a filesystem cannot make
  // them without.
  bool named_temp_files = false;
  turn_result turn_answer = turn_result::taken;
  // What changed on disk, and every step in order.
  std::vector<std::string> changes;
  std::vector<std::string> steps;

 private:
  intptr_t next_handle = 1;
  std::map<intptr_t, std::string> sources;
  std::map<intptr_t, std::string> temps;
  std::string moved;
};

#endif  // QUOLT_TESTS_FAKE_DISK_H_
