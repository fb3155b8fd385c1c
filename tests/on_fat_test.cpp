// A FAT filesystem through FUSE, which keeps no modes, times or names for
// files without one.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"
#include "fault_fixture.h"
#include "fault_runner.h"

namespace fs = std::filesystem;

namespace {

// A FAT filesystem through FUSE, as on a USB stick.
class OnFat : public FaultInjection {
 protected:
  void SetUp() override {
    FaultInjection::SetUp();
    if (installed("mkfs.vfat").empty() || installed("fusefat").empty()) {
      GTEST_SKIP() << "needs mkfs.vfat and fusefat "
                      "(apt-get install dosfstools fusefat)";
    }
    const std::string image = tools.at("fat.img");
    write_file(image, std::string(8 << 20, '\0'));
    dir = folder.path() / "fat";
    fs::create_directory(dir);
    if (run_program(installed("mkfs.vfat"), {image}, tools.path().string())
                .status != 0 ||
        run_program(installed("fusefat"), {"-o", "rw+", image, dir.string()},
                    tools.path().string())
                .status != 0) {
      GTEST_SKIP() << "cannot mount a FAT image with fusefat here (needs "
                      "/dev/fuse and the right to mount)";
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) {
      umount2(dir.c_str(), MNT_DETACH);
    }
  }
  bool mounted = false;
};

// FAT makes no anonymous files, so a run killed in the middle of a copy
// leaves a named one; the next run in the folder removes it, and nothing
// of the user's that only looks like one, also when that run's list
// begins with a source that fails before its turn.
TEST_F(OnFat, LeftoverOfAKilledRunIsRemovedLookAlikesKept) {
  struct next_run {
    const char* what;
    std::vector<std::string> args;
    std::string printed;
  };
  const next_run cases[] = {
      {"one source",
       {"castle.map"},
       backed_up_line("castle.map", "castle0001.map") + COMPLETE},
      {"a missing source first",
       {"missing.map", "castle.map"},
       failed_line("missing.map", "missing0001.map") +
           backed_up_line("castle.map", "castle0001.map") + COMPLETE},
      {"a missing source first, then one of another folder",
       {"missing.map", "sub/other.map", "castle.map"},
       failed_line("missing.map", "missing0001.map") +
           backed_up_line("sub/other.map", "sub/other0001.map") +
           backed_up_line("castle.map", "castle0001.map") + COMPLETE},
  };
  const fs::path pipe = tools.path() / "endless.map";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const next_run& c : cases) {
    empty_folder();
    started_program killed = start_with_faults(
        program, {"-out", (dir / "latest.map").string(), pipe.string()},
        dir.string(), {});
    int feed = feed_pipe(pipe, std::string(256 * 1024, 'k'));
    EXPECT_GE(feed, 0) << c.what;
    signal_process(killed.pid, SIGKILL);
    if (feed >= 0) {
      close(feed);
    }
    finish_program(killed);
    snapshot left = take_snapshot(dir);
    ASSERT_EQ(left.size(), 1u)
        << c.what << ": the killed run left its temporary file";
    const std::string leftover = left.begin()->first;
    const char* const look_alikes[] = {".quolt-0123456789abcdef",
                                       ".quolt-deadbeefdeadbeef"};
    for (const char* name : look_alikes) {
      put(name, "the user's");
    }
    put("castle.map", "new");
    fs::create_directory(dir / "sub");
    put("sub/other.map", "other");
    run(c.args, c.printed);
    snapshot after = take_snapshot(dir);
    EXPECT_EQ(after.count(leftover), 0u) << c.what << ": " << leftover;
    for (const char* name : look_alikes) {
      EXPECT_EQ(after[name], "the user's") << c.what << ": " << name;
    }
  }
}

TEST_F(OnFat, BackupsAreMadeAndTheRingTurns) {
  put("castle.map", "new");
  put("castle0001.map", "one");
  run({"castle.map"},
      backed_up_line("castle.map", "castle0002.map") + COMPLETE);
  run({"-max", "2", "castle.map"},
      backed_up_line("castle.map", "castle0001.map") + COMPLETE);
  snapshot expected = {{"castle.map", "new"}, {"castle0001.map", "new"}};
  EXPECT_EQ(take_snapshot(dir), expected);
}

// FAT makes no file without a name, so a copy's temporary file would be
// seen in the folder: it is made only in the folder's turn. A run that
// waits out a held turn there makes nothing in the folder, during the wait
// as after it, where temporary files filled before the turn would stand
// there for the whole wait.
TEST_F(OnFat, RunWaitingOutAHeldTurnMakesNothingThere) {
  put("a.map", "a");
  put("b.map", "b");
  const snapshot before = take_snapshot(dir);
  int held = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  if (flock(held, LOCK_EX) != 0) {
    close(held);
    GTEST_SKIP() << "this FAT mount keeps no locks: " << strerror(errno);
  }
  started_program started = start_with_faults(
      QUOLT_SHORT_WAIT_EXE, {"a.map", "b.map"}, dir.string(), {});
  std::set<std::string> seen;
  for (int i = 0; i < 400 && signal_process(started.pid, 0); ++i) {
    for (const auto& [name, bytes] : take_snapshot(dir)) {
      seen.insert(name);
    }
    usleep(5000);
  }
  program_result result = finish_program(started);
  close(held);
  for (const std::string& name : seen) {
    EXPECT_NE(before.count(name), 0u) << name << " was made during the wait";
  }
  EXPECT_EQ(after_banner(result.out),
            waiting_line("a.map") + busy_line("a.map", 2) +
                failed_line("a.map", "a0001.map") + busy_line("b.map", 2) +
                failed_line("b.map", "b0001.map") + COMPLETE);
  EXPECT_EQ(take_snapshot(dir), before);
}

// FAT makes no file without a name, so each copy is filled in its
// folder's turn. A stop during any copy's fill, in a batch over two
// folders, leaves what runs of one file each, up to that copy, leave: no
// temporary file, no line for the copies dropped, and no later copy made
// (a/3.map's, made with a/1.map's in one turn, would cost a/30002.map).
TEST_F(OnFat, StopDuringAFillOverTwoFoldersLeavesWhatRunsPerFileLeave) {
  REQUIRE_STRACE();
  const std::vector<std::string> listed = {"a/1.map", "b/2.map", "a/3.map"};
  auto lay_out = [&] {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      fs::remove_all(entry.path());
    }
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    put("a/1.map", "one");
    put("b/2.map", "two");
    put("a/3.map", "three");
    put("a/30001.map", "old 1");
    put("a/30002.map", "old 2");
  };
  std::vector<std::string> args = {"-max", "2"};
  args.insert(args.end(), listed.begin(), listed.end());
  for (size_t stopped = 0; stopped < listed.size(); ++stopped) {
    lay_out();
    std::string lines;
    for (size_t i = 0; i < stopped; ++i) {
      started_program alone = start_with_faults(
          program, {"-max", "2", listed[i]}, dir.string(), {});
      const std::string printed = after_banner(finish_program(alone).out);
      ASSERT_GE(printed.size(), COMPLETE.size()) << printed;
      lines += printed.substr(0, printed.size() - COMPLETE.size());
    }
    const snapshot per_file = take_snapshot(dir);
    lay_out();
    program_result result =
        run_under_strace({"-P", (dir / listed[stopped]).string(), "-e",
                          "inject=copy_file_range,read:signal=SIGINT:when=1"},
                         program, args, dir.string(), tools.at("trace"));
    EXPECT_EQ(result.status, 128 + SIGINT) << listed[stopped];
    EXPECT_EQ(after_banner(result.out), lines) << listed[stopped];
    EXPECT_EQ(take_snapshot(dir), per_file) << listed[stopped];
  }
}

// A request that comes as b.map's fill finds its end leaves b.map filled:
// it is made and said, as a run of b.map alone stopped there would make it.
TEST_F(OnFat, StopAsAFillEndsKeepsThatCopy) {
  REQUIRE_STRACE();
  put("a.map", "a");
  put("b.map", "b");
  program_result result =
      run_under_strace({"-P", (dir / "b.map").string(), "-e",
                        "inject=copy_file_range,read:signal=SIGINT:when=2"},
                       program, {"a.map", "b.map"}, dir.string());
  EXPECT_EQ(result.status, 128 + SIGINT);
  EXPECT_EQ(after_banner(result.out), backed_up_line("a.map", "a0001.map") +
                                          backed_up_line("b.map", "b0001.map"));
  EXPECT_EQ(read_file((dir / "b0001.map").string()), "b");
}

}  // namespace
