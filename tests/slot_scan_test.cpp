// The scan that looks ahead on worker threads against the scan one by one:
// the same slot on rings of every kind of entry, and no pipe or device
// beyond the answer ever opened.
#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backup/disk_interface.h"
#include "backup/scan_in_order.h"
#include "backup/slot_path_former.h"
#include "fault_runner.h"
#include "gtest/gtest.h"
#include "platform/platform_disk.h"
#include "platform/posix/posix_parallel_scan.h"
#include "platform/posix/posix_slot_scan.h"
#include "temp_folder.h"

namespace {

enum class entry {
  file,
  missing,
  // Mode 000: taken for root, free for anyone else.
  unreadable,
  pipe,
  folder,
  device,
  socket,
  link_to_file,
  link_to_pipe,
  dangling_link,
};

// A slot at the start of a block that the workers may look at before the
// calling thread reaches it (blocks count from slot 1), and the block
// size.
constexpr int B = BLOCK_SLOTS;
constexpr int P = 1 + 4 * B;

struct ring_case {
  const char* name;
  int max;
  // Every slot not listed is a readable file.
  std::map<int, entry> slots;
  // The answer as root and as user 65534.
  int as_root;
  int as_nobody;
};

std::string slot_name(int n) {
  char name[32];
  snprintf(name, sizeof name, "c%04d.map", n);
  return name;
}

bool make_entry(const temp_folder& folder, const std::string& path,
                entry kind) {
  switch (kind) {
    case entry::file:
      return close(open(path.c_str(), O_CREAT | O_WRONLY, 0644)) == 0;
    case entry::missing:
      return true;
    case entry::unreadable:
      return close(open(path.c_str(), O_CREAT | O_WRONLY, 0)) == 0;
    case entry::pipe:
      return mkfifo(path.c_str(), 0666) == 0;
    case entry::folder:
      return mkdir(path.c_str(), 0777) == 0;
    case entry::device:
      return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case entry::socket:
      return make_socket(path);
    case entry::link_to_file:
      return symlink(folder.at("target.file").c_str(), path.c_str()) == 0;
    case entry::link_to_pipe:
      return symlink(folder.at("target.pipe").c_str(), path.c_str()) == 0;
    case entry::dangling_link:
      return symlink(folder.at("nowhere").c_str(), path.c_str()) == 0;
  }
  return false;
}

// Entries that an open out of order would disturb: it is seen by the
// pipe's other end or by the device's driver.
bool open_disturbs(entry kind) {
  return kind == entry::pipe || kind == entry::device;
}

// The ring lives in its own folder, watched; the link targets live beside
// it.
struct ring {
  temp_folder top;
  std::string folder;
  // The slot paths point into the target.
  backup_target target;
  slot_path_former slots;
};

bool build_ring(ring& r, const ring_case& c) {
  r.folder = r.top.at("ring");
  if (mkdir(r.folder.c_str(), 0777) != 0 ||
      !make_entry(r.top, r.top.at("target.file"), entry::file) ||
      !make_entry(r.top, r.top.at("target.pipe"), entry::pipe)) {
    return false;
  }
  for (int n = 1; n <= c.max; ++n) {
    auto listed = c.slots.find(n);
    entry kind = listed == c.slots.end() ? entry::file : listed->second;
    if (!make_entry(r.top, r.folder + "/" + slot_name(n), kind)) {
      return false;
    }
  }
  snprintf(r.target.source_dir, sizeof r.target.source_dir, "%s/",
           r.folder.c_str());
  memcpy(r.target.source_name, "c", 2);
  memcpy(r.target.backup_ext, "map", 4);
  run_settings settings;
  begin_slot_paths(r.slots, settings, r.target, platform_disk().rules());
  return true;
}

// The names opened in the folder since the last call.
std::set<std::string> opened_names(int watch) {
  std::set<std::string> names;
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(watch, buffer, sizeof buffer);
    if (got <= 0) {
      return names;
    }
    for (char* at = buffer; at < buffer + got;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      if ((event->mask & IN_OPEN) != 0 && event->len > 0) {
        names.insert(event->name);
      }
      at += sizeof(inotify_event) + event->len;
    }
  }
}

struct scan_result {
  int parallel = -1;
  int one_by_one = -1;
  std::set<std::string> opened_by_parallel;
  std::set<std::string> opened_one_by_one;
};

bool write_int(int fd, int value) {
  return write(fd, &value, sizeof value) == sizeof value;
}

bool read_int(int fd, int& value) {
  return read(fd, &value, sizeof value) == sizeof value;
}

// Runs both scans in a child, as the given user, and watches what each
// opens. The child waits between them so that their opens stay apart.
scan_result scan_both_ways(const ring& r, int max, uid_t user) {
  scan_result result;
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, r.folder.c_str(), IN_OPEN) < 0) {
    ADD_FAILURE() << "inotify: " << strerror(errno);
    return result;
  }
  int answers[2];
  int go[2];
  if (pipe(answers) != 0 || pipe(go) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return result;
  }
  pid_t child = fork();
  if (child == 0) {
    if (user != getuid() && (setgroups(0, nullptr) != 0 || setgid(user) != 0 ||
                             setuid(user) != 0)) {
      _exit(2);
    }
    disk_interface& disk = platform_disk();
    copy_job by_path;
    int unused;
    bool ok = write_int(answers[1],
                        disk.scan_for_free_slot(by_path, r.slots, 1, max)) &&
              read_int(go[0], unused) &&
              write_int(answers[1],
                        scan_in_order(r.slots, 1, max, [](const char* path) {
                          return slot_opens(AT_FDCWD, path) ? slot_look::taken
                                                            : slot_look::free;
                        }));
    _exit(ok ? 0 : 3);
  }
  close(answers[1]);
  close(go[0]);
  bool ok = read_int(answers[0], result.parallel);
  result.opened_by_parallel = opened_names(watch);
  ok = ok && write_int(go[1], 1) && read_int(answers[0], result.one_by_one);
  result.opened_one_by_one = opened_names(watch);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(ok && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the scanning child failed, status " << status;
  close(answers[0]);
  close(go[1]);
  close(watch);
  return result;
}

bool has_device(const ring_case& c) {
  for (const auto& [n, kind] : c.slots) {
    if (kind == entry::device) {
      return true;
    }
  }
  return false;
}

// Every kind of entry before the answer, and pipes and devices after it.
std::map<int, entry> mixed_before(int answer, entry at_answer) {
  return {{3, entry::pipe},
          {17, entry::folder},
          {P - 1, entry::device},
          {P, entry::pipe},
          {P + 3, entry::link_to_pipe},
          {P + B - 1, entry::folder},
          {P + B, entry::device},
          {P + 2 * B + 7, entry::link_to_file},
          {P + 3 * B, entry::unreadable},
          {answer, at_answer},
          {answer + 1, entry::pipe},
          {answer + 2, entry::device},
          {answer + B, entry::pipe},
          {answer + 40 * B, entry::device}};
}

const std::vector<ring_case>& ring_cases() {
  static const std::vector<ring_case> cases = {
      {"FirstSlotFree", 4000, {{1, entry::missing}}, 1, 1},
      {"LastSlotOfAnEarlierBlock",
       4000,
       {{P - 1, entry::missing}},
       P - 1,
       P - 1},
      {"FirstSlotOfALaterBlock", 4000, {{P, entry::missing}}, P, P},
      {"LastSlotOfABlock",
       4000,
       {{P + B - 1, entry::missing}},
       P + B - 1,
       P + B - 1},
      {"FirstSlotOfABlock", 4000, {{P + B, entry::missing}}, P + B, P + B},
      {"LastSlotOfTheRing", 4000, {{4000, entry::missing}}, 4000, 4000},
      {"EverySlotTaken", 4000, {}, 0, 0},
      {"RingEndsMidBlock", P + 3 * B + 5, {}, 0, 0},
      {"TwoGapsTheFirstWins",
       20000,
       {{P + 9 * B + 1, entry::missing}, {P + 2 * B + 5, entry::missing}},
       P + 2 * B + 5,
       P + 2 * B + 5},
      {"DanglingLinkAfterMixedSlots", 20000,
       mixed_before(P + 5 * B, entry::dangling_link), P + 5 * B, P + 3 * B},
      {"SocketAfterMixedSlots", 20000,
       mixed_before(P + 7 * B - 1, entry::socket), P + 7 * B - 1, P + 3 * B},
      {"PipeStartingABlockThenAGap",
       4000,
       {{P + B, entry::pipe}, {P + B + 1, entry::missing}},
       P + B + 1,
       P + B + 1},
      {"UnreadableFileInTheMiddle",
       4000,
       {{2500, entry::unreadable}, {3999, entry::missing}},
       3999,
       2500},
      {"FolderAndLinksThenTheEnd",
       3000,
       {{P + 1, entry::folder},
        {P + 2, entry::link_to_file},
        {P + 3, entry::link_to_pipe},
        {3000, entry::dangling_link}},
       3000,
       3000},
  };
  return cases;
}

// Test names show the case's name, not its bytes.
void PrintTo(const ring_case& c, std::ostream* out) {
  *out << c.name;
}

class SlotScan : public testing::TestWithParam<ring_case> {};

void check_scan(const ring_case& c, uid_t user, int expected) {
  ring r;
  ASSERT_TRUE(build_ring(r, c))
      << "could not build the ring: " << strerror(errno);
  scan_result result = scan_both_ways(r, c.max, user);
  EXPECT_EQ(result.one_by_one, expected);
  EXPECT_EQ(result.parallel, result.one_by_one);
  for (const auto& [n, kind] : c.slots) {
    std::string name = slot_name(n);
    bool beyond = expected == 0 ? false : n > expected;
    if (open_disturbs(kind) && beyond) {
      EXPECT_EQ(result.opened_by_parallel.count(name), 0u)
          << name << " is beyond the answer but was opened";
    }
    if (open_disturbs(kind) && !beyond) {
      // The watch sees the opens: the scan one by one makes this one.
      EXPECT_EQ(result.opened_one_by_one.count(name), 1u)
          << name << " was not seen opened one by one";
    }
  }
}

TEST_P(SlotScan, SameSlotAsOneByOne) {
  const ring_case& c = GetParam();
  if (has_device(c) && geteuid() != 0) {
    GTEST_SKIP() << "needs root to make device nodes";
  }
  check_scan(c, getuid(), geteuid() == 0 ? c.as_root : c.as_nobody);
}

TEST_P(SlotScan, SameSlotAsOneByOneForUser65534) {
  const ring_case& c = GetParam();
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run the scan as user 65534";
  }
  check_scan(c, OTHER_USER, c.as_nobody);
}

INSTANTIATE_TEST_SUITE_P(Rings, SlotScan, testing::ValuesIn(ring_cases()),
                         [](const testing::TestParamInfo<ring_case>& ring) {
                           return std::string(ring.param.name);
                         });

}  // namespace
