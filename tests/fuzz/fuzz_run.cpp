// Whole runs driven in-process from argument vectors made of the input,
// in a private folder: the run ends with 0 or 1, writes nothing but paths
// the command line names or derives, and every file it leaves is a whole
// copy of a source.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "backup/disk_interface.h"
#include "backup/forwarding_disk.h"
#include "cli/quolt_main.h"
#include "platform/platform_disk.h"

namespace fs = std::filesystem;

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

// Paths that stay inside the working folder, read by their bytes alone.
bool stays_inside(const std::string& path) {
  if (path.empty() || path[0] == '/') {
    return false;
  }
  std::string part;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (part == "..") {
        return false;
      }
      part.clear();
    } else {
      part += path[i];
    }
  }
  return true;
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

// The names the program gives its own temporary files.
bool is_temp_name(const std::string& name) {
  const std::string start = ".quolt-";
  if (name.size() != start.size() + 16 || !starts_with(name, start)) {
    return false;
  }
  return name.find_first_not_of("0123456789abcdef", start.size()) ==
         std::string::npos;
}

// Passes operations to the real disk when they stay in the folder, and
// stops the run when one names a path the command line did not give.
class guarded_disk final : public forwarding_disk {
 public:
  explicit guarded_disk(const std::vector<std::string>& args)
      : forwarding_disk(platform_disk()), args_(args) {}

  bool open_copy(const char* from, const char* to, destination_kind kind,
                 copy_job& job) override {
    check(is_named(from), "copied from a path the command line does not name");
    check(is_named(to), "copied to a path the command line does not name");
    return stays_inside(from) && stays_inside(to) &&
           forwarding_disk::open_copy(from, to, kind, job);
  }
  bool move_into_place(copy_job& job, const char* to) override {
    check(is_named(to),
          "moved a copy to a path the command line does not name");
    return stays_inside(to) && forwarding_disk::move_into_place(job, to);
  }
  bool delete_file(copy_job& job, const char* path) override {
    check(is_named(path), "deleted a path the command line does not name");
    return !stays_inside(path) || forwarding_disk::delete_file(job, path);
  }
  void create_folder(const char* path) override {
    check(is_named(path), "made a folder the command line does not name");
    if (stays_inside(path)) {
      forwarding_disk::create_folder(path);
    }
  }
  bool slot_taken(copy_job& job, const char* path) override {
    return stays_inside(path) && forwarding_disk::slot_taken(job, path);
  }
  // One by one, so that every slot looked at passes the guard.
  int scan_for_free_slot(copy_job& job, const slot_path_former& slots,
                         int first, int last) override {
    return disk_interface::scan_for_free_slot(job, slots, first, last);
  }

 private:
  bool is_named(const std::string& path) const { return named_by(args_, path); }

  const std::vector<std::string>& args_;
};

void lay_out_sources() {
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
    fs::remove_all(entry.path(), ignored);
  }
  fs::create_directory("sub");
  for (const auto& source : SOURCES) {
    FILE* file = fopen(source[0], "wb");
    fputs(source[1], file);
    fclose(file);
  }
}

std::string contents(const fs::path& path) {
  std::string bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return "<unreadable>";
  }
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.append(buffer, got);
  }
  fclose(file);
  return bytes;
}

void check_files_left(const std::vector<std::string>& args) {
  std::set<std::string> allowed;
  for (const auto& source : SOURCES) {
    allowed.insert(source[1]);
  }
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(".")) {
    // A name the command line asked for may look like a temporary one.
    std::string name = entry.path().filename().string();
    std::string path = entry.path().lexically_relative(".").string();
    check(!is_temp_name(name) || named_by(args, path),
          "a temporary file was left");
    if (entry.is_regular_file()) {
      check(allowed.count(contents(entry.path())) == 1,
            "a file is not a whole copy of a source");
    }
  }
}

char private_folder[64];

void remove_private_folder() {
  std::error_code ignored;
  fs::remove_all(private_folder, ignored);
}

}  // namespace

// The run works in a folder of this process's own, in memory where there
// is /dev/shm. Corpus paths must therefore be absolute.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  snprintf(private_folder, sizeof private_folder, "/dev/shm/quolt-fuzz-XXXXXX");
  if (mkdtemp(private_folder) == nullptr) {
    snprintf(private_folder, sizeof private_folder, "/tmp/quolt-fuzz-XXXXXX");
    check(mkdtemp(private_folder) != nullptr, "no private folder");
  }
  check(chdir(private_folder) == 0, "cannot enter the private folder");
  atexit(remove_private_folder);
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

  lay_out_sources();
  guarded_disk disk(args);
  int status = run_quolt(static_cast<int>(argv.size() - 1), argv.data(), disk);
  check(status == 0 || status == 1, "exit status other than 0 or 1");
  check_files_left(args);
  return 0;
}
