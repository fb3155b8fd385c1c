// Whole runs driven in-process from argument vectors made of the input,
// on the disk in memory: the run ends with 0 or 1 (or as stopped, where it
// was asked to stop), touches nothing but paths the command line names or
// derives, and every file it leaves is a whole copy of a source, whichever
// one call of the run fails.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "backup/disk_interface.h"
#include "cli/quolt_main.h"
#include "fake_disk.h"

namespace {

const char* const SOURCES[][2] = {
    {"castle.map", "castle map bytes\n"},
    {"castle.rmf", "castle rmf bytes\n"},
    {"a.b.c", "abc"},
    {"sub/inner.txt", "inner file\n"},
    {"sub/castle.map", "inner castle\n"},
};

void check(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "broken: %s\n", what);
    abort();
  }
}

bool starts_with(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// What a listed path may lead to: its directory and the name up to its
// last dot (a leading dot does not count).
std::string derived_prefix(const std::string& listed) {
  size_t slash = listed.find_last_of("/\\");
  size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = listed.rfind('.');
  if (dot != std::string::npos && dot > name_start) {
    return listed.substr(0, dot);
  }
  return listed;
}

// True when the command line names path or a path derived from one of its
// arguments.
bool named_by(const std::vector<std::string>& args, const std::string& path) {
  for (const std::string& arg : args) {
    if (path == arg || starts_with(path, derived_prefix(arg))) {
      return true;
    }
  }
  return false;
}

// The disk in memory, stopping the run when an operation names a path the
// command line did not give.
class guarded_disk final : public fake_disk {
 public:
  explicit guarded_disk(const std::vector<std::string>& args) : args_(args) {
    for (const auto& source : SOURCES) {
      files[source[0]] = source[1];
    }
  }

  bool open_copy(const char* from, const char* to, destination_kind kind,
                 copy_job& job) override {
    check(is_named(from), "copied from a path the command line does not name");
    check(is_named(to), "copied to a path the command line does not name");
    return fake_disk::open_copy(from, to, kind, job);
  }
  bool move_into_place(copy_job& job, const char* to) override {
    check(is_named(to),
          "moved a copy to a path the command line does not name");
    return fake_disk::move_into_place(job, to);
  }
  bool delete_file(copy_job& job, const char* path) override {
    check(is_named(path), "deleted a path the command line does not name");
    return fake_disk::delete_file(job, path);
  }
  bool create_folder(const char* path) override {
    check(is_named(path), "made a folder the command line does not name");
    return fake_disk::create_folder(path);
  }

  void check_files_left() const {
    std::set<std::string> allowed;
    for (const auto& source : SOURCES) {
      allowed.insert(source[1]);
    }
    for (const auto& file : files) {
      check(allowed.count(file.second) == 1,
            "a file is not a whole copy of a source");
    }
    check(temps.empty(), "a temporary file was left");
  }

 private:
  bool is_named(const std::string& path) const { return named_by(args_, path); }

  const std::vector<std::string>& args_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  check(freopen("/dev/null", "w", stdout) != nullptr, "no /dev/null");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arguments are separated by NUL bytes.
  std::vector<std::string> args;
  std::string arg;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\0') {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  args.push_back(arg);

  std::vector<char*> argv = {const_cast<char*>("quolt")};
  for (std::string& a : args) {
    argv.push_back(&a[0]);
  }
  argv.push_back(nullptr);

  guarded_disk disk(args);
  // Most runs fail no call; the rest fail one of their first few.
  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i) {
    sum += data[i];
  }
  disk.failing_call = static_cast<int>(sum % 64 < 24 ? sum % 24 : 0);
  // Some are asked to stop at one of their first calls, as a signal would.
  disk.interrupting_call = static_cast<int>(sum % 89 < 20 ? sum % 20 + 1 : 0);
  int status = run_quolt(static_cast<int>(argv.size() - 1), argv.data(), disk);
  check(status == 0 || status == 1 || status == RUN_INTERRUPTED,
        "exit status other than 0, 1 or that of a stopped run");
  check(status != RUN_INTERRUPTED || disk.requested,
        "a run that nobody asked to stop ended as stopped");
  disk.check_files_left();
  return 0;
}
