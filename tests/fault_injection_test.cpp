// Faults from outside the program, end to end: whatever fails, every slot
// that was there keeps its bytes, no stray file is left, and the failure is
// one printed line.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"
#include "fault_fixture.h"
#include "fault_runner.h"

namespace fs = std::filesystem;

namespace {

struct limit_case {
  std::vector<std::string> args;
  std::string slot;
};

TEST_F(FaultInjection, FileSizeLimitBelowTheSourceSize) {
  const limit_case cases[] = {
      {{"castle.map"}, "castle0002.map"},
      {{"-max", "1", "castle.map"}, "castle0001.map"},
  };
  for (const limit_case& c : cases) {
    put("castle.map", std::string(200 * 1024, 's'));
    put("castle0001.map", "one");
    snapshot before = take_snapshot(dir);
    fault_setup setup;
    setup.file_size_limit = 64 * 1024;
    run(c.args, failed_line("castle.map", c.slot) + COMPLETE, setup);
    EXPECT_EQ(take_snapshot(dir), before) << c.slot;
  }
}

// The source is a named pipe, so the copy stops where the test stops
// feeding it, and the program is killed there, or asked to stop: the copy
// in flight is dropped with its temporary file, and nothing is said of it.
TEST_F(FaultInjection, KilledInTheMiddleOfACopy) {
  const limit_case cases[] = {
      {{"castle.map"}, "castle0004.map"},
      {{"-max", "3", "castle.map"}, "castle0001.map"},
  };
  for (int signal_number : {SIGKILL, SIGINT, SIGTERM})
    for (const limit_case& c : cases) {
      fs::remove(dir / "castle.map");
      ASSERT_EQ(mkfifo((dir / "castle.map").c_str(), 0600), 0);
      put("castle0001.map", "one");
      put("castle0002.map", "two");
      put("castle0003.map", "three");
      snapshot before = take_snapshot(dir);
      started_program started =
          start_with_faults(program, c.args, dir.string(), {});
      // More than a pipe holds, so the program has copied part of it; the
      // pipe stays open, so the copy is not finished when it is killed.
      int feed = feed_pipe(dir / "castle.map", std::string(256 * 1024, 'k'));
      signal_process(started.pid, signal_number);
      EXPECT_GE(feed, 0) << c.slot;
      program_result result = finish_program(started);
      if (feed >= 0) {
        close(feed);
      }
      EXPECT_EQ(result.status, 128 + signal_number) << c.slot;
      EXPECT_EQ(after_banner(result.out), "") << c.slot;
      EXPECT_EQ(take_snapshot(dir), before) << c.slot;
    }
}

struct read_failure {
  const char* what;
  void (*make_source)(const fs::path& source);
};

TEST_F(FaultInjection, SourceThatCannotBeRead) {
  REQUIRE_UNPRIVILEGED_RUNNER();
  const read_failure cases[] = {
      {"a folder",
       [](const fs::path& source) { fs::create_directory(source); }},
      {"unreadable",
       [](const fs::path& source) {
         write_file(source.string(), "secret");
         chmod(source.c_str(), 0);
       }},
      {"vanished", [](const fs::path&) {}},
  };
  for (const read_failure& c : cases) {
    empty_folder();
    hand_over(dir);
    c.make_source(dir / "castle.map");
    put("castle0001.map", "one");
    snapshot before = take_snapshot(dir);
    fault_setup setup;
    setup.unprivileged = true;
    run({"castle.map"}, failed_line("castle.map", "castle0002.map") + COMPLETE,
        setup);
    EXPECT_EQ(take_snapshot(dir), before) << c.what;
    // Nor is its folder per file made.
    run({"-dir", "castle.map"},
        failed_line("castle.map", "castle/castle0001.map") + COMPLETE, setup);
    EXPECT_EQ(take_snapshot(dir), before) << c.what << " with -dir";
  }
}

TEST_F(FaultInjection, FolderThatIsNotWritable) {
  REQUIRE_UNPRIVILEGED_RUNNER();
  fs::create_directory(dir / "maps");
  put("maps/castle.map", "new");
  put("maps/castle0001.map", "one");
  hand_over(dir / "maps/castle0001.map");
  chmod((dir / "maps").c_str(), 0555);
  snapshot before = take_snapshot(dir);
  fault_setup setup;
  setup.unprivileged = true;
  // Into a free slot, and over a slot that is itself writable.
  run({"maps/castle.map"},
      failed_line("maps/castle.map", "maps/castle0002.map") + COMPLETE, setup);
  run({"-max", "1", "maps/castle.map"},
      failed_line("maps/castle.map", "maps/castle0001.map") + COMPLETE, setup);
  EXPECT_EQ(take_snapshot(dir), before);
}

// In a folder everyone may write into (sticky), another user's file at
// the chosen slot cannot be replaced: the copy fails before the slot after
// it, the newest backup here, is deleted. Where the folder lets the runner
// replace it, it is replaced: a folder anyone may write into that is not
// sticky, a sticky folder of the runner's own, and any folder for root.
TEST_F(FaultInjection, AnotherUsersSlotIsReplacedOnlyWhereTheFolderAllows) {
  REQUIRE_UNPRIVILEGED_RUNNER();
  struct allow_case {
    const char* what;
    mode_t mode;
    bool folder_handed_over;
    bool unprivileged;
    bool replaced;
  };
  const allow_case cases[] = {
      {"sticky", 01777, false, true, false},
      {"not sticky", 0777, false, true, true},
      {"sticky, the runner's", 01777, true, true, true},
      {"sticky, run by root", 01777, false, false, true},
  };
  for (const allow_case& c : cases) {
    fs::remove_all(dir / "shared");
    fs::create_directory(dir / "shared");
    chmod((dir / "shared").c_str(), c.mode);
    put("shared/castle.map", "new");
    put("shared/castle0001.map", "another user's");
    chmod((dir / "shared/castle0001.map").c_str(), 0644);
    put("shared/castle0002.map", "newest");
    if (c.unprivileged) {
      for (const char* own : {"shared/castle.map", "shared/castle0002.map"}) {
        hand_over(dir / own);
      }
    } else {
      ASSERT_EQ(chown((dir / "shared").c_str(), OTHER_USER, OTHER_USER), 0);
      ASSERT_EQ(chown((dir / "shared/castle0001.map").c_str(), OTHER_USER,
                      OTHER_USER),
                0);
    }
    if (c.folder_handed_over) {
      hand_over(dir / "shared");
    }
    snapshot before = take_snapshot(dir);
    fault_setup setup;
    setup.unprivileged = c.unprivileged;
    const std::string source = "shared/castle.map";
    const std::string slot = "shared/castle0001.map";
    run({"-max", "2", source},
        (c.replaced ? backed_up_line(source, slot)
                    : failed_line(source, slot)) +
            COMPLETE,
        setup);
    if (c.replaced) {
      EXPECT_EQ(read_file((dir / slot).string()), "new") << c.what;
    } else {
      EXPECT_EQ(take_snapshot(dir), before) << c.what;
    }
  }
}

TEST_F(FaultInjection, FolderPerFileThatCannotBeMade) {
  REQUIRE_UNPRIVILEGED_RUNNER();
  put("castle.map", "new");
  chmod(dir.c_str(), 0555);
  snapshot before = take_snapshot(dir);
  fault_setup setup;
  setup.unprivileged = true;
  run({"-dir", "castle.map"},
      failed_line("castle.map", "castle/castle0001.map") + COMPLETE, setup);
  EXPECT_EQ(take_snapshot(dir), before);
}

TEST_F(FaultInjection, SlotThatCannotBeOpenedIsFreeAndReplaced) {
  REQUIRE_UNPRIVILEGED_RUNNER();
  hand_over(dir);
  put("castle.map", "new");
  put("castle0001.map", "unreadable");
  chmod((dir / "castle0001.map").c_str(), 0);
  put("castle0003.map", "three");
  fault_setup setup;
  setup.unprivileged = true;
  run({"castle.map"}, backed_up_line("castle.map", "castle0001.map") + COMPLETE,
      setup);
  snapshot expected = {{"castle.map", "new"},
                       {"castle0001.map", "new"},
                       {"castle0003.map", "three"}};
  EXPECT_EQ(take_snapshot(dir), expected);
}

TEST_F(FaultInjection, LinkAtASlotIsReplacedAndItsTargetNeverWritten) {
  temp_folder outside;
  const std::string target = outside.at("precious");
  write_file(target, "outside");
  put("castle.map", "new");
  fs::create_symlink(target, dir / "castle0001.map");
  fs::create_symlink(outside.at("absent"), dir / "castle0002.map");
  // Slot 1 is taken (its target opens); slot 2 dangles, so it is free.
  run({"castle.map"},
      backed_up_line("castle.map", "castle0002.map") + COMPLETE);
  run({"-max", "1", "castle.map"},
      backed_up_line("castle.map", "castle0001.map") + COMPLETE);
  snapshot expected = {{"castle.map", "new"}, {"castle0001.map", "new"}};
  EXPECT_EQ(take_snapshot(dir), expected);
  EXPECT_EQ(read_file(target), "outside");
  EXPECT_EQ(outside.entries(), names{"precious"});
}

// A slot held under another program's lease (as file servers take them)
// would open once they let go: taken, in a small ring and a large one.
TEST_F(FaultInjection, SlotUnderALeaseIsTaken) {
  struct lease_case {
    int slots;
    int leased;
    int gap;
  };
  const lease_case cases[] = {{5, 1, 3}, {3000, 1500, 2500}};
  signal(SIGIO, SIG_IGN);
  for (const lease_case& c : cases) {
    empty_folder();
    put("castle.map", "new");
    put_ring_with_gap(c.slots, c.gap);
    const fs::path leased = dir / slot_name("castle", c.leased, "map");
    int holder = open(leased.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    if (fcntl(holder, F_SETLEASE, F_WRLCK) != 0) {
      close(holder);
      GTEST_SKIP() << "no leases here: " << strerror(errno);
    }
    run({"-max", std::to_string(c.slots), "castle.map"},
        backed_up_line("castle.map", slot_name("castle", c.gap, "map")) +
            COMPLETE);
    fcntl(holder, F_SETLEASE, F_UNLCK);
    close(holder);
    EXPECT_EQ(read_file(leased.string()), "old " + std::to_string(c.leased))
        << c.slots;
  }
}

// Where no descriptor is to spare, an open tells nothing of the slot: a
// run with few descriptors finds the gap or fails, and never takes a slot
// that holds a backup for free, in a small ring and a large one. More
// descriptors never fail a run that fewer back up.
TEST_F(FaultInjection, FewDescriptorsNeverMakeATakenSlotFree) {
  if (SANITIZED) {
    GTEST_SKIP() << "the sanitizers' own checks need descriptors (UBSan "
                    "tests memory through a pipe) and report falsely here";
  }
  struct ring_case {
    int slots;
    int gap;
  };
  for (const ring_case& c : {ring_case{100, 80}, ring_case{2000, 1500}}) {
    int found = 0;
    int failed = 0;
    long first_found = 0;
    for (long limit = 4; limit <= 14; ++limit) {
      empty_folder();
      put("castle.map", "new");
      put_ring_with_gap(c.slots, c.gap);
      snapshot before = take_snapshot(dir);
      fault_setup setup;
      setup.descriptor_limit = limit;
      started_program started = start_with_faults(
          program, {"-max", std::to_string(c.slots), "castle.map"},
          dir.string(), setup);
      const std::string printed = after_banner(finish_program(started).out);
      const std::string gap = slot_name("castle", c.gap, "map");
      snapshot expected = before;
      if (printed == backed_up_line("castle.map", gap) + COMPLETE) {
        ++found;
        first_found = first_found != 0 ? first_found : limit;
        expected[gap] = "new";
        expected.erase(slot_name("castle", c.gap + 1, "map"));
      } else {
        ++failed;
        EXPECT_EQ(first_found, 0)
            << c.slots << " slots: backed up with " << first_found
            << " descriptors, not with " << limit;
        EXPECT_EQ(printed.rfind("Error: file backup from castle.map to ", 0),
                  0u)
            << c.slots << " slots, " << limit << " descriptors: " << printed;
      }
      EXPECT_EQ(take_snapshot(dir), expected)
          << c.slots << " slots, " << limit << " descriptors";
    }
    // Both sides of the limit were reached.
    EXPECT_GT(found, 0) << c.slots;
    EXPECT_GT(failed, 0) << c.slots;
  }
}

// Slots that are links to links cost the scan descriptors while each is
// followed, never one a slot that stays held: two descriptors more than
// the fewest a ring of files is backed up with (a step through a link
// holds the folder it leads to) back up a ring of two links a slot, each
// link and file behind it untouched.
TEST_F(FaultInjection, LinksAtSlotsCostNoDescriptorPerSlot) {
  if (SANITIZED) {
    GTEST_SKIP() << "the sanitizers' own checks need descriptors";
  }
  constexpr int SLOTS = 30;
  const std::string gap = slot_name("castle", SLOTS + 1, "map");
  auto backed_up = [&](bool linked, long limit, snapshot& before) {
    empty_folder();
    put("castle.map", "new");
    for (int n = 1; n <= SLOTS; ++n) {
      const std::string slot = slot_name("castle", n, "map");
      const std::string n_text = std::to_string(n);
      if (!linked) {
        put(slot, "old " + n_text);
        continue;
      }
      put("target" + n_text, "old " + n_text);
      fs::create_symlink("target" + n_text, dir / ("link" + n_text));
      fs::create_symlink("link" + n_text, dir / slot);
    }
    before = take_snapshot(dir);
    fault_setup setup;
    setup.descriptor_limit = limit;
    started_program started = start_with_faults(
        program, {"-max", "40", "castle.map"}, dir.string(), setup);
    return after_banner(finish_program(started).out) ==
           backed_up_line("castle.map", gap) + COMPLETE;
  };
  snapshot before;
  long limit = 4;
  while (limit <= 64 && !backed_up(false, limit, before)) {
    ++limit;
  }
  ASSERT_LE(limit, 64) << "a ring of files is never backed up";
  EXPECT_TRUE(backed_up(true, limit + 2, before)) << limit + 2;
  snapshot expected = before;
  expected[gap] = "new";
  EXPECT_EQ(take_snapshot(dir), expected);
}

// Started with its standard input closed, the run's first file is
// descriptor 0, a folder or a source like any other: every copy is made.
TEST_F(FaultInjection, RunWithoutStandardInputBacksUpAsAny) {
  struct input_case {
    std::vector<std::string> args;
    std::string destination;
  };
  const input_case cases[] = {
      {{"castle.map"}, "castle0001.map"},
      {{"-out", "got.map", "castle.map"}, "got.map"},
  };
  for (const input_case& c : cases) {
    empty_folder();
    put("castle.map", "new");
    fault_setup setup;
    setup.input_closed = true;
    run(c.args, backed_up_line("castle.map", c.destination) + COMPLETE, setup);
    EXPECT_EQ(read_file((dir / c.destination).string()), "new")
        << c.destination;
  }
  // Its folder at descriptor 0 has a turn as any other: the run waits for
  // the one held here, and backs up once it is let go.
  empty_folder();
  put("castle.map", "new");
  int held = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  fault_setup setup;
  setup.input_closed = true;
  setup.time_limit_seconds = 60;
  started_program waiting =
      start_with_faults(program, {"castle.map"}, dir.string(), setup);
  EXPECT_TRUE(wait_until_in_call(
      waiting.pid, {SYS_flock, SYS_clock_nanosleep, SYS_nanosleep}));
  close(held);
  EXPECT_EQ(without_waiting_lines(after_banner(finish_program(waiting).out)),
            backed_up_line("castle.map", "castle0001.map") + COMPLETE);
}

TEST_F(FaultInjection, NamedPipeAtTheWrappedSlotNeverHangsTheRun) {
  put("castle.map", "new");
  ASSERT_EQ(mkfifo((dir / "castle0001.map").c_str(), 0600), 0);
  put("castle0002.map", "the only backup");
  put("other.map", "other");
  fault_setup setup;
  setup.time_limit_seconds = 20;
  started_program started = start_with_faults(
      program, {"-max", "2", "castle.map", "other.map"}, dir.string(), setup);
  program_result result = finish_program(started);
  EXPECT_EQ(result.status, 0) << "ended by signal " << result.status - 128;
  EXPECT_EQ(after_banner(result.out),
            backed_up_line("castle.map", "castle0001.map") +
                backed_up_line("other.map", "other0001.map") + COMPLETE);
  snapshot expected = {{"castle.map", "new"},
                       {"castle0001.map", "new"},
                       {"other.map", "other"},
                       {"other0001.map", "other"}};
  EXPECT_EQ(take_snapshot(dir), expected);
}

// Two versions of the source, each all one byte.
bool is_one_version(const std::string& bytes, size_t size) {
  return bytes.size() == size &&
         (bytes.find_first_not_of('A') == std::string::npos ||
          bytes.find_first_not_of('B') == std::string::npos);
}

// Rewrites a file in place, version after version, each all one byte,
// until stopped.
class rewriter {
 public:
  rewriter(const fs::path& path, size_t size)
      : fd_(open(path.c_str(), O_WRONLY)), size_(size) {
    thread_ = std::thread([this] { run(); });
  }
  ~rewriter() {
    done_ = true;
    thread_.join();
    close(fd_);
  }

 private:
  void run() {
    std::string chunk(1 << 20, 'A');
    while (!done_ && fd_ >= 0) {
      chunk.assign(chunk.size(), chunk[0] == 'A' ? 'B' : 'A');
      for (size_t at = 0; at < size_ && !done_; at += chunk.size()) {
        if (pwrite(fd_, chunk.data(), chunk.size(), static_cast<off_t>(at)) <
            0) {
          return;
        }
      }
    }
  }

  int fd_;
  size_t size_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// In memory where it can be: on tmpfs the kernel's copy does not hold the
// writer off, so a copy taken mid-rewrite mixes versions.
TEST_F(FaultInjection, SourceRewrittenDuringTheCopyIsNeverATornBackup) {
  char shm[] = "/dev/shm/quolt-torn-XXXXXX";
  if (mkdtemp(shm) != nullptr) {
    dir = shm;
  }
  const size_t size = 64 << 20;
  const std::string slot = (dir / "castle0001.map").string();
  put("castle.map", std::string(size, 'A'));
  for (int run = 1; run <= 5; ++run) {
    put("castle0001.map", "one");
    program_result result;
    {
      rewriter writer(dir / "castle.map", size);
      started_program started = start_with_faults(
          program, {"-max", "1", "castle.map"}, dir.string(), {});
      result = finish_program(started);
    }
    EXPECT_EQ(result.status, 0);
    const std::string printed = after_banner(result.out);
    if (printed == backed_up_line("castle.map", "castle0001.map") + COMPLETE) {
      EXPECT_TRUE(is_one_version(read_file(slot), size))
          << "run " << run << " kept a torn copy";
    } else {
      EXPECT_EQ(printed,
                failed_line("castle.map", "castle0001.map") + COMPLETE);
      EXPECT_EQ(read_file(slot), "one") << "run " << run;
    }
  }
  if (dir != folder.path()) {
    fs::remove_all(dir);
  }
}

}  // namespace
