#ifndef QUOLT_TESTS_FAKE_DISK_H_
#define QUOLT_TESTS_FAKE_DISK_H_

#include <set>
#include <string>
#include <vector>

#include "backup/disk_interface.h"

// A disk in memory that records every change asked of it.
class fake_disk : public disk_interface {
 public:
  bool copy_file(const char* from, const char* to) override {
    if (files.count(from) == 0) {
      return false;
    }
    files.insert(to);
    changes.push_back(std::string("copy ") + from + " " + to);
    return true;
  }
  void delete_file(const char* path) override {
    files.erase(path);
    changes.push_back(std::string("delete ") + path);
  }
  void create_folder(const char* path) override {
    changes.push_back(std::string("mkdir ") + path);
  }
  bool slot_taken(const char* path) override { return files.count(path) != 0; }

  std::set<std::string> files;
  std::vector<std::string> changes;
};

#endif  // QUOLT_TESTS_FAKE_DISK_H_
