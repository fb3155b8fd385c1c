#ifndef QUOLT_TESTS_FAKE_DISK_H_
#define QUOLT_TESTS_FAKE_DISK_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "backup/disk_interface.h"

// A disk in memory that records every change asked of it, and fails the
// copies and deletions a test chooses.
class fake_disk : public disk_interface {
 public:
  copy_outcome copy_file(const char* from, const char* to,
                         destination_kind) override {
    changes.push_back(std::string("copy ") + from + " " + to);
    auto source = files.find(from);
    if (source == files.end() || failing_copies.count(to) != 0) {
      return copy_outcome::failed;
    }
    files[to] = source->second;
    return unflushed_copies.count(to) != 0 ? copy_outcome::copied_unflushed
                                           : copy_outcome::copied;
  }
  bool delete_file(const char* path) override {
    changes.push_back(std::string("delete ") + path);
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
  bool slot_taken(const char* path) override { return files.count(path) != 0; }

  // Path and content of every file.
  std::map<std::string, std::string> files;
  std::set<std::string> folders;
  // Destinations whose copy fails or is not confirmed on disk, files whose
  // deletion fails.
  std::set<std::string> failing_copies;
  std::set<std::string> unflushed_copies;
  std::set<std::string> failing_deletes;
  std::vector<std::string> changes;
};

#endif  // QUOLT_TESTS_FAKE_DISK_H_
