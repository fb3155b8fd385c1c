// The disk's slot scan on rings of every kind of entry: the slot the table
// gives, as root and as another user; no pipe or device beyond the answer
// ever opened; and no link of another user's in a shared folder opened
// through.
#include <errno.h>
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
#include "expected_output.h"
#include "fault_runner.h"
#include "gtest/gtest.h"
#include "host_path_rules.h"
#include "platform/platform_disk.h"
#include "platform/posix/posix_slot_opens.h"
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
  // Planted by user 65534 in the shared ring folder: followed by that
  // user's runs alone.
  foreign_link_to_pipe,
  // A link to a pipe in a folder that user 1, neither root nor 65534,
  // made in a shared folder: that folder is not looked into.
  link_into_foreign_folder,
};

// Neither root nor user 65534.
constexpr uid_t THIRD_USER = 1;

// Spacing for the mixed rings, so that entries of every kind lie well
// apart, before the answer and after it.
constexpr int B = 64;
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

// Beside the ring, a shared folder with a folder of the third user's in
// it, and a pipe in that.
bool make_foreign_folder(const temp_folder& folder) {
  const std::string shared = folder.at("shared");
  const std::string theirs = shared + "/theirs";
  return (mkdir(shared.c_str(), 0777) == 0 || errno == EEXIST) &&
         chmod(shared.c_str(), 01777) == 0 &&
         (mkdir(theirs.c_str(), 0777) == 0 || errno == EEXIST) &&
         chown(theirs.c_str(), THIRD_USER, THIRD_USER) == 0 &&
         chmod(theirs.c_str(), 0777) == 0 &&
         (mkfifo((theirs + "/target.pipe").c_str(), 0666) == 0 ||
          errno == EEXIST);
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
    case entry::foreign_link_to_pipe:
      return symlink(folder.at("target.pipe").c_str(), path.c_str()) == 0 &&
             lchown(path.c_str(), OTHER_USER, OTHER_USER) == 0;
    case entry::link_into_foreign_folder:
      return make_foreign_folder(folder) &&
             symlink(folder.at("shared/theirs/target.pipe").c_str(),
                     path.c_str()) == 0;
  }
  return false;
}

// Entries that an open out of order would disturb: it is seen by the
// pipe's other end or by the device's driver.
bool open_disturbs(entry kind) {
  return kind == entry::pipe || kind == entry::device;
}

bool needs_root(entry kind) {
  return kind == entry::device || kind == entry::foreign_link_to_pipe ||
         kind == entry::link_into_foreign_folder;
}

// The ring lives in its own folder, shared as /tmp is (sticky, anyone may
// write) and watched; the link targets live beside it.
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
      chmod(r.folder.c_str(), 01777) != 0 ||
      !make_entry(r.top, r.top.at("target.file"), entry::file) ||
      !make_entry(r.top, r.top.at("target.pipe"), entry::pipe)) {
    return false;
  }
  for (int n = 1; n <= c.max; ++n) {
    auto listed = c.slots.find(n);
    entry kind = listed == c.slots.end() ? entry::file : listed->second;
    if (!make_entry(r.top, r.folder + "/" + slot_name("c", n), kind)) {
      return false;
    }
  }
  snprintf(r.target.source_dir, sizeof r.target.source_dir, "%s/",
           r.folder.c_str());
  memcpy(r.target.source_name, "c", 2);
  memcpy(r.target.backup_ext, "map", 4);
  run_settings settings;
  begin_slot_paths(r.slots, settings, r.target, host_path_rules());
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
  int answer = -1;
  // Names opened in the ring folder, and the link targets opened beside it.
  std::set<std::string> opened;
  std::set<std::string> opened_beside;
};

// Runs the disk's scan in a child, as the given user, in the ring folder
// opened as a run opens it, and watches what it opens.
scan_result scan_as(const ring& r, int max, uid_t user) {
  scan_result result;
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  int beside = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, r.folder.c_str(), IN_OPEN) < 0 ||
      beside < 0 ||
      inotify_add_watch(beside, r.top.path().c_str(), IN_OPEN) < 0) {
    ADD_FAILURE() << "inotify: " << strerror(errno);
    return result;
  }
  int answer[2];
  if (pipe(answer) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return result;
  }
  pid_t child = fork();
  if (child == 0) {
    if (user != getuid() && (setgroups(0, nullptr) != 0 || setgid(user) != 0 ||
                             setuid(user) != 0)) {
      _exit(2);
    }
    system_disk disk;
    std::unique_ptr<disk_folder> folder =
        disk.open_folder((r.folder + "/").c_str());
    int n = folder->scan_for_free_slot(r.slots, 1, max);
    _exit(folder->identity().known && write(answer[1], &n, sizeof n) == sizeof n
              ? 0
              : 3);
  }
  close(answer[1]);
  bool ok = read(answer[0], &result.answer, sizeof result.answer) ==
            sizeof result.answer;
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(ok && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the scanning child failed, status " << status;
  result.opened = opened_names(watch);
  result.opened_beside = opened_names(beside);
  close(answer[0]);
  close(watch);
  close(beside);
  return result;
}

bool needs_root(const ring_case& c) {
  for (const auto& [n, kind] : c.slots) {
    if (needs_root(kind)) {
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
      {"ForeignLinkToAPipeIsAGapForAnyoneElse",
       1000,
       {{400, entry::foreign_link_to_pipe}, {900, entry::missing}},
       400,
       900},
      {"LinkIntoAFolderAnotherUserMadeIsAGap",
       1000,
       {{300, entry::link_into_foreign_folder}},
       300,
       300},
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

// The pipe the links lead to is opened only through a link the scan may
// follow, before the answer.
bool target_pipe_may_be_opened(const ring_case& c, uid_t user, int expected) {
  for (const auto& [n, kind] : c.slots) {
    bool before = expected == 0 || n < expected;
    if (before &&
        (kind == entry::link_to_pipe ||
         (kind == entry::foreign_link_to_pipe && user == OTHER_USER))) {
      return true;
    }
  }
  return false;
}

void check_scan(const ring_case& c, uid_t user, int expected) {
  ring r;
  ASSERT_TRUE(build_ring(r, c))
      << "could not build the ring: " << strerror(errno);
  scan_result result = scan_as(r, c.max, user);
  EXPECT_EQ(result.answer, expected);
  for (const auto& [n, kind] : c.slots) {
    std::string name = slot_name("c", n);
    bool beyond = expected != 0 && n > expected;
    if (open_disturbs(kind)) {
      // The watch sees the opens: in order, each one before the answer.
      EXPECT_EQ(result.opened.count(name), beyond ? 0u : 1u)
          << name
          << (beyond ? " is beyond the answer but was opened"
                     : " was not opened in order");
    }
  }
  if (!target_pipe_may_be_opened(c, user, expected)) {
    EXPECT_EQ(result.opened_beside.count("target.pipe"), 0u)
        << "the pipe was opened through a link the scan may not follow";
  }
}

TEST_P(SlotScan, FindsTheSlotOfTheTable) {
  const ring_case& c = GetParam();
  if (needs_root(c) && geteuid() != 0) {
    GTEST_SKIP() << "needs root to make device nodes and another user's links";
  }
  check_scan(c, getuid(), geteuid() == 0 ? c.as_root : c.as_nobody);
}

TEST_P(SlotScan, FindsTheSlotOfTheTableForUser65534) {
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
