// A run of many files on the real disk leaves what runs of one file each,
// one after the other, leave: the same folder and the same lines.
#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"
#include "fault_fixture.h"
#include "fault_runner.h"

namespace fs = std::filesystem;

namespace {

struct batch_run_case {
  const char* what;
  std::vector<std::string> listed;
  snapshot start;
};

class BatchRuns : public testing::Test {
 protected:
  static void lay_out(const fs::path& dir, const snapshot& start) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& [name, bytes] : start) {
      fs::create_directories((dir / name).parent_path());
      write_file((dir / name).string(), bytes);
    }
  }

  // Runs the listed paths one run each, then all in one run, each time
  // from what lay_out_case puts in dir: the same lines, the same folder.
  void expect_one_run_as_runs_of_one(
      const char* what, const std::vector<std::string>& switches,
      const std::vector<std::string>& listed,
      const std::function<void()>& lay_out_case) {
    lay_out_case();
    // One run ends once: the lines of the runs alone, then the end.
    std::string alone;
    for (const std::string& path : listed) {
      std::vector<std::string> args = switches;
      args.push_back(path);
      std::string out = after_banner(run_program(QUOLT_EXE, args, dir).out);
      alone += out.substr(0, out.size() - COMPLETE.size());
    }
    snapshot after_alone = take_snapshot(dir);
    lay_out_case();
    std::vector<std::string> args = switches;
    args.insert(args.end(), listed.begin(), listed.end());
    program_result together = run_program(QUOLT_EXE, args, dir);
    EXPECT_EQ(after_banner(together.out), alone + COMPLETE) << what;
    EXPECT_EQ(take_snapshot(dir), after_alone) << what;
  }

  temp_folder folder;
  const std::string dir = (folder.path() / "work").string();
};

snapshot ring(const std::string& stem, int first, int last,
              snapshot files = {}) {
  for (int n = first; n <= last; ++n) {
    files[slot_name(stem, n)] = stem + " " + std::to_string(n);
  }
  return files;
}

TEST_F(BatchRuns, LeaveWhatRunsOfOneFileEachLeave) {
  snapshot many;
  std::vector<std::string> many_listed;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "file" + std::to_string(i);
    many[name + ".map"] = name;
    many_listed.push_back(name + ".map");
  }
  snapshot twice = ring("castle", 1, 2, ring("castle", 4, 5));
  twice["castle.map"] = "new";
  snapshot pair = {{"castle.map", "map"}, {"castle.rmf", "rmf"}};
  snapshot written = ring("castle", 2, 3);
  written["castle.map"] = "new";
  snapshot missing = {{"a.map", "a"}, {"c.map", "c"}};
  const batch_run_case cases[] = {
      {"forty files", many_listed, many},
      {"a file listed twice in a ring with a gap",
       {"castle.map", "castle.map"},
       twice},
      {"companions and their own files", {"castle", "castle.map"}, pair},
      {"a source that an earlier file writes",
       {"castle.map", "castle0001.map"},
       written},
      {"a missing source among them", {"a.map", "b.map", "c.map"}, missing},
  };
  for (const batch_run_case& c : cases) {
    expect_one_run_as_runs_of_one(c.what, {}, c.listed,
                                  [&] { lay_out(dir, c.start); });
  }
}

// Two rings that meet exactly at the -max bound: castle's slot 10000 is its
// last, and the slot after it, which its backup clears, is castle1's slot
// 1. One after the other, castle1's copy then goes into that slot; a batch
// that took the two rings for apart would put it in castle10002.map.
TEST_F(BatchRuns, RingsThatMeetAtTheBoundAreOneAfterTheOther) {
  snapshot start = ring("castle", 1, 9999);
  start["castle.map"] = "castle";
  start["castle1.map"] = "castle1";
  start["castle10001.map"] = "castle1 1";
  expect_one_run_as_runs_of_one(
      "rings meeting at -max 10000", {"-max", "10000"},
      {"castle.map", "castle1.map"}, [&] { lay_out(dir, start); });
}

// One folder or file named in the ways people and scripts name it: the run
// of them all still leaves and prints what runs of one path each leave.
TEST_F(BatchRuns, SpellingsOfOneFolderAreOneFolder) {
  struct spelling_case {
    const char* what;
    std::vector<std::string> switches;
    std::vector<std::string> listed;
    snapshot start;
  };
  snapshot castle = {{"maps/castle.map", "new"}, {"maps/sub/keep", "x"}};
  snapshot castle_ring = castle;
  castle_ring["maps/" + slot_name("castle", 1)] = "old 1";
  castle_ring["maps/" + slot_name("castle", 2)] = "old 2";
  snapshot plain = {{"a.txt", "a"}};
  const spelling_case cases[] = {
      {"./ before the name",
       {"-max", "2"},
       {"a.txt", "./a.txt", "a.txt"},
       plain},
      {"a slot of an earlier file, spelled with ./",
       {},
       {"maps/castle.map", "./maps/castle0001.map"},
       castle},
      {"a doubled separator",
       {"-max", "3"},
       {"maps//castle.map", "maps/castle.map", "maps//castle.map"},
       castle_ring},
      {"a way up and down",
       {"-max", "3", "-ext", "bak"},
       {"maps/sub/../castle.map", "maps/castle.map"},
       castle},
      {"a link to the folder",
       {"-max", "2"},
       {"link/castle.map", "maps/castle.map", "link/castle.map"},
       castle_ring},
      {"a slot of an earlier file through a link to its folder",
       {},
       {"maps/castle.map", "link/castle0001.map"},
       castle},
      {"a per-file folder reached through a link",
       {"-dir", "-max", "2"},
       {"maps/castle.map", "link/castle.map", "maps/castle.map"},
       castle},
      {"a link to a slot of an earlier file as the source",
       {},
       {"maps/castle.map", "maps/latest.map"},
       castle},
      {"a hard link to a source",
       {"-max", "2"},
       {"maps/castle.map", "maps/hard.map", "maps/castle.map"},
       castle_ring},
  };
  for (const spelling_case& c : cases) {
    expect_one_run_as_runs_of_one(c.what, c.switches, c.listed, [&] {
      lay_out(dir, c.start);
      if (fs::exists(fs::path(dir) / "maps/castle.map")) {
        fs::create_directory_symlink("maps", fs::path(dir) / "link");
        fs::create_symlink("castle0001.map", fs::path(dir) / "maps/latest.map");
        fs::create_hard_link(fs::path(dir) / "maps/castle.map",
                             fs::path(dir) / "maps/hard.map");
      }
    });
  }
}

// The folder and a bind mount of it, in a mount namespace of this test
// process's own: one folder, by its device and number.
TEST_F(BatchRuns, BindMountOfTheFolderIsTheSameFolder) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "cannot have a mount namespace of its own ("
                 << strerror(errno)
                 << "); needs root or CAP_SYS_ADMIN outside a chroot";
  }
  const fs::path bound = fs::path(dir) / "bound";
  snapshot start = ring("maps/castle", 1, 1);
  start["maps/castle.map"] = "new";
  bool mounted = false;
  auto lay_out_case = [&] {
    if (mounted) {
      umount2(bound.c_str(), MNT_DETACH);
    }
    lay_out(dir, start);
    fs::create_directory(bound);
    mounted = mount((fs::path(dir) / "maps").c_str(), bound.c_str(), nullptr,
                    MS_BIND, nullptr) == 0;
    ASSERT_TRUE(mounted) << strerror(errno);
  };
  expect_one_run_as_runs_of_one(
      "a bind mount of the folder", {"-max", "2"},
      {"maps/castle.map", "bound/castle.map", "maps/castle.map"}, lay_out_case);
  if (mounted) {
    umount2(bound.c_str(), MNT_DETACH);
  }
}

// Temporary files flushed side by side, the first flush of every thread
// failing (strace counts calls per thread): each failed copy costs only its
// own file, whose ring is as it was, and the others are made.
TEST_F(BatchRuns, FlushThatFailsCostsOnlyItsOwnFile) {
  if (installed("strace").empty()) {
    GTEST_SKIP() << "needs strace (apt-get install strace)";
  }
  snapshot start;
  std::vector<std::string> listed;
  for (int i = 0; i < 24; ++i) {
    const std::string name = "file" + std::to_string(i);
    start[name + ".map"] = name;
    listed.push_back(name + ".map");
  }
  lay_out(dir, start);
  const std::string trace = folder.at("trace");
  // Each failure is followed by why, on standard error.
  fault_setup saying_why;
  saying_why.error_into_output = true;
  program_result result = run_under_strace(
      {"-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=1"}, QUOLT_EXE,
      listed, dir, trace, saying_why);
  ASSERT_NE(read_file(trace).find("(INJECTED)"), std::string::npos);
  snapshot after = take_snapshot(dir);
  int failed = 0;
  std::string expected;
  for (const std::string& source : listed) {
    const std::string name = source.substr(0, source.size() - 4);
    const std::string slot = slot_name(name, 1);
    const std::string printed = after_banner(result.out);
    if (after.count(slot) != 0) {
      EXPECT_EQ(after[slot], name);
      expected += backed_up_line(source, slot);
      // The folder's flush may be a thread's first too: then it is said.
      const std::string unflushed = "Error: could not flush to disk: " + slot +
                                    "\nquolt: " + slot +
                                    ": Input/output error\n";
      if (printed.find(unflushed) != std::string::npos) {
        expected += unflushed;
      }
    } else {
      ++failed;
      expected += failed_line(source, slot) + "quolt: " + slot +
                  ": Input/output error\n";
    }
  }
  EXPECT_GE(failed, 1);
  EXPECT_LT(failed, static_cast<int>(listed.size()));
  EXPECT_EQ(after_banner(result.out), expected + COMPLETE);
  EXPECT_EQ(after.size(),
            start.size() + listed.size() - static_cast<size_t>(failed));
}

// A source that cannot be opened is no sign of a process short of
// descriptors: it is tried once, and the copies after it go on beside it.
TEST_F(BatchRuns, MissingSourceIsTriedOnce) {
  if (installed("strace").empty()) {
    GTEST_SKIP() << "needs strace (apt-get install strace)";
  }
  lay_out(dir, {{"a.map", "a"}, {"c.map", "c"}});
  const std::string trace = folder.at("trace");
  program_result result =
      run_under_strace({"-e", "trace=open,openat"}, QUOLT_EXE,
                       {"a.map", "missing.map", "c.map"}, dir, trace);
  EXPECT_EQ(after_banner(result.out),
            backed_up_line("a.map", "a0001.map") +
                failed_line("missing.map", "missing0001.map") +
                backed_up_line("c.map", "c0001.map") + COMPLETE);
  const std::string calls = read_file(trace);
  EXPECT_GT(call_number(calls, "openat", "missing.map"), 0) << calls;
  EXPECT_EQ(call_number(calls, "openat", "missing.map", 2), 0) << calls;
}

// Short of descriptors, a batch makes what it holds and goes on with fewer
// at once: under each limit its files and lines are those of one run per
// file under it. A batch that held three descriptors for every copy would
// leave the scan after them none: with 16, all five of five files fail. A
// copy that fails before it holds anything leaves the one after it the
// room it would have alone.
TEST_F(BatchRuns, FewDescriptorsCostNoCopyThatRunsOfOneFileMake) {
  if (SANITIZED) {
    GTEST_SKIP() << "the sanitizers' own checks need descriptors";
  }
  struct limit_case {
    std::vector<std::string> listed;
    std::vector<long> limits;
    // Given before the files, to each run alike.
    std::vector<std::string> switches;
  };
  std::vector<std::string> forty;
  for (int i = 0; i < 40; ++i) {
    forty.push_back("f" + std::to_string(i) + ".map");
  }
  const limit_case cases[] = {
      {forty, {10L, 16L, 32L, 64L, 100L}, {}},
      {{"a.map", "missing.map", "c.map"}, {7L}, {}},
      {forty, {8L}, {"-out", "got.map"}},
  };
  for (const limit_case& c : cases) {
    snapshot start;
    for (const std::string& name : c.listed) {
      if (name != "missing.map") {
        start[name] = name;
      }
    }
    for (long limit : c.limits) {
      const std::string what = std::to_string(c.listed.size()) + " files, " +
                               std::to_string(limit) + " descriptors" +
                               (c.switches.empty() ? "" : ", -out");
      fault_setup setup;
      setup.descriptor_limit = limit;
      lay_out(dir, start);
      std::string alone;
      for (const std::string& path : c.listed) {
        std::vector<std::string> args = c.switches;
        args.push_back(path);
        started_program one = start_with_faults(QUOLT_EXE, args, dir, setup);
        std::string out = after_banner(finish_program(one).out);
        alone += out.substr(0, out.size() - COMPLETE.size());
      }
      const snapshot after_alone = take_snapshot(dir);
      ASSERT_NE(alone.find("backed up"), std::string::npos) << what;
      lay_out(dir, start);
      std::vector<std::string> args = c.switches;
      args.insert(args.end(), c.listed.begin(), c.listed.end());
      started_program batch = start_with_faults(QUOLT_EXE, args, dir, setup);
      EXPECT_EQ(after_banner(finish_program(batch).out), alone + COMPLETE)
          << what;
      EXPECT_EQ(take_snapshot(dir), after_alone) << what;
    }
  }
}

}  // namespace
