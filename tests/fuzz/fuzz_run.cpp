// Whole runs driven in-process from argument vectors made of the input,
// on the disk in memory: the run ends with 0 or 1 (or as stopped, where it
// was asked to stop), touches nothing but paths the command line names or
// derives, every file it leaves is a whole copy of a source, whichever
// one call of the run fails, and nothing it prints reaches a terminal as
// a control.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "backup/disk_interface.h"
#include "captured_lines.h"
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

// The code point of the well-formed UTF-8 character at text[at], with its
// length; a length of 0 where none begins there.
uint32_t decode_utf8(const std::string& text, size_t at, size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t expected = lead >= 0xf0   ? 4
                          : lead >= 0xe0 ? 3
                          : lead >= 0xc0 ? 2
                                         : 0;
  uint32_t code = lead & (0x7fu >> expected);
  size_t taken = 1;
  while (taken < expected && at + taken < text.size() &&
         (static_cast<unsigned char>(text[at + taken]) & 0xc0) == 0x80) {
    code = code << 6 | (static_cast<unsigned char>(text[at + taken]) & 0x3f);
    ++taken;
  }
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool whole = expected > 0 && taken == expected &&
                     code >= least[expected] && code <= 0x10ffff &&
                     (code < 0xd800 || code > 0xdfff);
  length = whole ? expected : 0;
  return code;
}

// True when printed holds what a terminal may take as a control: a byte
// below 0x20 but the line break, DEL, or a C1 control, as U+0080 to
// U+009F or as a byte of 0x80 to 0x9f outside a well-formed character.
bool reaches_a_control(const std::string& printed) {
  for (size_t at = 0; at < printed.size();) {
    const auto c = static_cast<unsigned char>(printed[at]);
    size_t length = 1;
    uint32_t code = c;
    if (c >= 0x80) {
      code = decode_utf8(printed, at, length);
      if (length == 0) {
        code = c;
        length = 1;
      }
    }
    if ((code < 0x20 && code != '\n') || (code >= 0x7f && code <= 0x9f)) {
      return true;
    }
    at += length;
  }
  return false;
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

  std::unique_ptr<disk_copy> open_copy(const char* from, const char* to,
                                       destination_kind kind,
                                       open_failure& why) override {
    check(is_named(from), "copied from a path the command line does not name");
    check(is_named(to), "copied to a path the command line does not name");
    return fake_disk::open_copy(from, to, kind, why);
  }
  bool move_into_place(fake_copy& copy, const char* to) override {
    check(is_named(to),
          "moved a copy to a path the command line does not name");
    return fake_disk::move_into_place(copy, to);
  }
  bool delete_file(const char* path) override {
    check(is_named(path), "deleted a path the command line does not name");
    return fake_disk::delete_file(path);
  }
  bool create_folder_flushed(const char* path) override {
    check(is_named(path), "made a folder the command line does not name");
    return fake_disk::create_folder_flushed(path);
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
  captured_lines lines;
  int status = run_quolt(static_cast<int>(argv.size() - 1), argv.data(), disk);
  check(!reaches_a_control(lines.text()),
        "a printed line holds a control a terminal may act on");
  check(status == 0 || status == 1 || status == RUN_INTERRUPTED,
        "exit status other than 0, 1 or that of a stopped run");
  check(status != RUN_INTERRUPTED || disk.requested,
        "a run that nobody asked to stop ended as stopped");
  disk.check_files_left();
  return 0;
}
